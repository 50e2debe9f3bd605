#pragma once
// What the hub's browser tests and its benchmark start and drive, all on
// 127.0.0.1 with ports picked at run time: a mosquitto of their own, the
// real kestrin_hub, a headless Chromium driven over its DevTools protocol
// (--remote-debugging-pipe: no port of its own), and publishers. POSIX only.
#include <sys/types.h>

#include <boost/json/value.hpp>
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace kestrin_test {

namespace fs = std::filesystem;

// A free TCP port on 127.0.0.1 (bound, read, released).
unsigned short free_port();

// A child process: started with its standard output and error in files,
// optionally its standard input a pipe we write to.
class Process {
  public:
    Process() = default;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();
    bool start(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err,
               bool stdin_pipe = false, const std::vector<std::pair<int, int>>& extra_fds = {});
    bool write_stdin(const std::string& text);
    void signal(int sig);
    // Sends SIGTERM (then SIGKILL after a while) and reaps it; the exit status or -1.
    int stop();
    bool running();
    pid_t pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
};

// Waits until done() or the deadline; true when done.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline);

std::string read_text(const fs::path& path);

// mosquitto on a free loopback port with a config file of its own.
class Broker {
  public:
    bool start(const fs::path& dir, std::string& error);
    unsigned short port() const { return port_; }
    std::string url() const { return "tcp://127.0.0.1:" + std::to_string(port_); }
    Process process;

  private:
    unsigned short port_ = 0;
};

// A self-signed certificate for 127.0.0.1 (PEM files), made with OpenSSL.
bool make_certificate(const fs::path& cert, const fs::path& key, std::string& error);

// Headless Chromium and its DevTools protocol over a pipe.
class Chromium {
  public:
    ~Chromium();
    bool start(const std::string& exe, const fs::path& profile, std::string& error);
    void stop();
    // One command; the result object, or an object with "error".
    boost::json::value call(const std::string& method, boost::json::object params = {},
                            const std::string& session = {});
    // A new tab of width x height showing url; its session id.
    std::string open(const std::string& url, int width = 1280, int height = 900,
                     bool mobile = false);
    // The value of a script (returned by value; promises awaited).
    boost::json::value eval(const std::string& session, const std::string& script);
    // Polls script until it gives true; false at the deadline.
    bool wait_for(const std::string& session, const std::string& script,
                  std::chrono::milliseconds deadline = std::chrono::seconds(20));
    // A PNG of the tab, the whole page when full_page.
    std::string screenshot(const std::string& session, bool full_page = false);

  private:
    bool send(const std::string& text);
    bool receive(std::string& message, std::chrono::milliseconds deadline);

    Process process_;
    int to_ = -1, from_ = -1;
    std::string pending_;
    std::int64_t next_id_ = 1;
};

}  // namespace kestrin_test
