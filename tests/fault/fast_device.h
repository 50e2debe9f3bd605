#pragma once
// A device on a pseudo-terminal that sends as fast as the port takes bytes:
// a writer thread empties a queue into the master end, or fills it with
// random bytes while a flood is on. The test thread stays free to serve the
// window's event loop, which is what reads the other end.
#ifdef _WIN32
// psapi.h needs windows.h (from com_cable.h) before it.
// clang-format off
#include "tests/common/com_cable.h"
#include <psapi.h>
// clang-format on
#else
#include <poll.h>
#include <unistd.h>
#endif

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <mutex>
#include <random>
#include <thread>

#include "tests/common/pty_pair.h"

namespace kestrin_test {

class FastDevice {
  public:
    FastDevice() {
        if (pty_.ok()) {
            writer_ = std::thread([this] { run(); });
        }
    }
    ~FastDevice() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        wake_.notify_all();
        if (writer_.joinable()) {
            writer_.join();
        }
    }
    FastDevice(const FastDevice&) = delete;
    FastDevice& operator=(const FastDevice&) = delete;

    bool ok() const { return pty_.ok(); }
    const QString& path() const { return pty_.path(); }

    // Queues bytes for the writer; returns at once.
    void send(const QByteArray& bytes) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            queue_.insert(queue_.end(), bytes.begin(), bytes.end());
        }
        wake_.notify_all();
    }
    // Random bytes from the seed until stop_flood().
    void flood(std::uint32_t seed) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            random_.seed(seed);
            flooding_ = true;
        }
        wake_.notify_all();
    }
    void stop_flood() {
        std::lock_guard<std::mutex> lock(mutex_);
        flooding_ = false;
    }
    // Nothing queued, no flood, nothing half-written.
    bool idle() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return queue_.empty() && !flooding_ && !busy_;
    }
    std::uint64_t written() const { return written_.load(); }

  private:
    void run() {
        char chunk[4096];
        for (;;) {
            std::size_t n = 0;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [this] { return quit_ || flooding_ || !queue_.empty(); });
                if (quit_) {
                    return;
                }
                if (!queue_.empty()) {
                    n = std::min(queue_.size(), sizeof chunk);
                    std::copy(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n),
                              chunk);
                    queue_.erase(queue_.begin(), queue_.begin() + static_cast<std::ptrdiff_t>(n));
                } else {
                    n = sizeof chunk;
                    for (char& c : chunk) {
                        c = static_cast<char>(random_() & 0xFF);
                    }
                }
                busy_ = true;
            }
            write_all(chunk, n);
            std::lock_guard<std::mutex> lock(mutex_);
            busy_ = false;
        }
    }

    // Waits for room rather than spinning: the reader shares the machine.
    void write_all(const char* data, std::size_t n) {
#ifdef _WIN32
        // The COM port's write waits for the line itself, a little at a time.
        while (n > 0 && !quit_requested() && pty_.ok()) {
            const std::size_t done = pty_.write_some(data, std::min<std::size_t>(n, 1024));
            data += done;
            n -= done;
            written_ += done;
        }
#else
        while (n > 0 && !quit_requested()) {
            pollfd p{pty_.master_fd(), POLLOUT, 0};
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            const ssize_t done = ::write(pty_.master_fd(), data, n);
            if (done < 0 && errno != EAGAIN && errno != EINTR) {
                return;
            }
            if (done > 0) {
                data += done;
                n -= static_cast<std::size_t>(done);
                written_ += static_cast<std::uint64_t>(done);
            }
        }
#endif
    }
    bool quit_requested() {
        std::lock_guard<std::mutex> lock(mutex_);
        return quit_;
    }

    PtyPair pty_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<char> queue_;
    std::mt19937 random_;
    bool flooding_ = false;
    bool busy_ = false;
    bool quit_ = false;
    std::atomic<std::uint64_t> written_{0};
    std::thread writer_;
};

// Resident memory of this process, in bytes.
inline std::uint64_t resident_bytes() {
#ifdef _WIN32
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters)) {
        return 0;
    }
    return counters.WorkingSetSize;
#else
    unsigned long long pages = 0, resident = 0;
    if (std::FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%llu %llu", &pages, &resident) != 2) {
            resident = 0;
        }
        std::fclose(f);
    }
    return resident * static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE));
#endif
}

}  // namespace kestrin_test
