#pragma once
// PtyPair on Windows: one of the serial cables the test runner under Wine
// (tests/wine/wine_run.py) made for this test program, found by the names in
// KESTRIN_TEST_COM_PAIRS ("COM20:COM21;...", the test's end first). The
// program under test opens path(); the test plays the device on the other
// end through a raw port handle, so that it needs no event loop and may
// write from any thread. Reads never wait: the port's time-outs make
// ReadFile return at once with what has arrived.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QThread>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <mutex>
#include <string>

namespace kestrin_test {

// True under Wine, whose ntdll names its version.
inline bool under_wine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

class ComCable {
  public:
    ComCable() {
        const QStringList cables = qEnvironmentVariable("KESTRIN_TEST_COM_PAIRS")
                                       .split(QLatin1Char(';'), Qt::SkipEmptyParts);
        std::lock_guard<std::mutex> lock(pool_mutex());
        for (int i = 0; i < cables.size() && i < max_cables; ++i) {
            if (pool()[static_cast<std::size_t>(i)]) {
                continue;
            }
            const QStringList ends = cables[i].split(QLatin1Char(':'));
            if (ends.size() != 2) {
                return;
            }
            const std::wstring device = L"\\\\.\\" + ends[0].toStdWString();
            handle_ = CreateFileW(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
            if (handle_ == INVALID_HANDLE_VALUE) {
                return;
            }
            DCB dcb{};
            dcb.DCBlength = sizeof dcb;
            if (GetCommState(handle_, &dcb)) {
                dcb.BaudRate = CBR_115200;
                dcb.ByteSize = 8;
                dcb.Parity = NOPARITY;
                dcb.StopBits = ONESTOPBIT;
                dcb.fBinary = TRUE;
                dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = FALSE;
                dcb.fOutX = dcb.fInX = FALSE;
                dcb.fDtrControl = DTR_CONTROL_ENABLE;
                dcb.fRtsControl = RTS_CONTROL_ENABLE;
                SetCommState(handle_, &dcb);
            }
            COMMTIMEOUTS timeouts{};
            timeouts.ReadIntervalTimeout = MAXDWORD;  // return at once with what is there
            SetCommTimeouts(handle_, &timeouts);
            pool()[static_cast<std::size_t>(i)] = true;
            index_ = i;
            path_ = ends[1];
            control_ =
                QDir::fromNativeSeparators(qEnvironmentVariable("KESTRIN_TEST_COM_CONTROL")) +
                QStringLiteral("/unplug-") + path_;
            (void)received();  // what an earlier test left on this cable
            return;
        }
    }
    ~ComCable() {
        close_handle();
        // An unplugged cable stays out of the pool: its program end is gone
        // for good, and the program runs its other cases in this process.
        if (index_ >= 0 && !unplugged_) {
            std::lock_guard<std::mutex> lock(pool_mutex());
            pool()[static_cast<std::size_t>(index_)] = false;
        }
    }
    ComCable(const ComCable&) = delete;
    ComCable& operator=(const ComCable&) = delete;

    bool ok() const { return handle_ != INVALID_HANDLE_VALUE; }
    // The port the program under test opens ("COM21").
    const QString& path() const { return path_; }

    // Takes what the line takes now (the port's write waits for that).
    std::size_t write_some(const char* data, std::size_t size) const {
        DWORD done = 0;
        if (!ok() || !WriteFile(handle_, data, static_cast<DWORD>(size), &done, nullptr)) {
            return 0;
        }
        return done;
    }

    // Writes all bytes to the device end; false once unplugged.
    bool send(const QByteArray& bytes) const {
        const char* data = bytes.constData();
        std::size_t left = static_cast<std::size_t>(bytes.size());
        while (ok() && left > 0) {
            const std::size_t n = write_some(data, left);
            data += n;
            left -= n;
            if (n == 0) {
                std::this_thread::yield();
            }
        }
        return ok();
    }

    // What the program wrote to the device so far (non-blocking).
    QByteArray received() const {
        QByteArray out;
        std::array<char, 4096> chunk{};
        DWORD got = 0;
        while (ok() &&
               ReadFile(handle_, chunk.data(), static_cast<DWORD>(chunk.size()), &got, nullptr) &&
               got > 0) {
            out.append(chunk.data(), static_cast<qsizetype>(got));
        }
        return out;
    }

    // The runner closes the program's end of the cable, as a pulled adapter
    // would; this waits until it has.
    void unplug() {
        if (!ok()) {
            return;
        }
        unplugged_ = true;
        QFile(control_).open(QIODevice::WriteOnly);
        for (int i = 0; i < 500 && QFile::exists(control_); ++i) {
            QThread::msleep(10);
        }
        close_handle();
    }

  private:
    static constexpr int max_cables = 16;
    static std::array<bool, max_cables>& pool() {
        static std::array<bool, max_cables> in_use{};
        return in_use;
    }
    static std::mutex& pool_mutex() {
        static std::mutex m;
        return m;
    }
    void close_handle() {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CloseHandle(handle_);
            handle_ = INVALID_HANDLE_VALUE;
        }
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    int index_ = -1;
    bool unplugged_ = false;
    QString path_;
    QString control_;
};

}  // namespace kestrin_test
