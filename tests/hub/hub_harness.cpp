/*
 * Runs the real programs the hub's tests talk to: child processes, a mosquitto broker on the
 * loopback, a self-signed certificate and a headless Chromium. The broker and the browser are each
 * run through a Process, which owns the child's pid and its stdin pipe and ends the child in
 * stop(). Chromium is driven over two pipes with NUL-terminated JSON: call() sends one command and
 * reads until the answer with its id arrives. After start(), open() returns a session id, which
 * eval(), wait_for() and screenshot() need. Waiting for a condition goes through wait_until(),
 * which polls up to a deadline.
 */
#include "tests/hub/hub_harness.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>

// POSIX leaves the declaration of environ to the program. It is handed to posix_spawn so that
// children inherit the environment.
extern char** environ;

namespace kestrin_test {

namespace json = boost::json;

// Binding to port 0 lets the system choose a free port. The acceptor closes on return, so the
// caller can give the number to a server.
unsigned short free_port() {
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor a(
        io, boost::asio::ip::tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), 0));
    return a.local_endpoint().port();
}

// The condition is tested before the clock, so it is tried at least once even with a deadline of
// zero. The steady clock keeps a change of the system time from shortening or stretching the wait.
bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) {
            return false;
        }
        // Polling interval of a condition with a deadline, not a wait for time to pass.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
}

// A file that cannot be opened gives an empty string, so error messages can include a log that was
// never written.
std::string read_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Process::~Process() {
    stop();
}

// Spawns argv[0], which must be a path since posix_spawn does not search PATH. True means only
// that the child was started, not that it is ready. The file actions run in the child in the order
// they are added here, with extra_fds after the three standard ones.
bool Process::start(const std::vector<std::string>& argv, const fs::path& out, const fs::path& err,
                    bool stdin_pipe, const std::vector<std::pair<int, int>>& extra_fds) {
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    int in_pipe[2] = {-1, -1};
    if (stdin_pipe) {
        if (::pipe(in_pipe) != 0) {
            return false;
        }
        // The child closes its copy of the write end. Otherwise it would hold its own stdin open
        // and never see end of file when the parent closes stdin_.
        posix_spawn_file_actions_adddup2(&fa, in_pipe[0], 0);
        posix_spawn_file_actions_addclose(&fa, in_pipe[1]);
    } else {
        posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&fa, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&fa, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    for (const auto& [from, to] : extra_fds) {
        posix_spawn_file_actions_adddup2(&fa, from, to);
    }
    // posix_spawn wants writable char pointers, so they point into this copy. args must not change
    // or go away before the spawn.
    std::vector<std::string> args = argv;
    std::vector<char*> cargv;
    for (std::string& a : args) {
        cargv.push_back(a.data());
    }
    cargv.push_back(nullptr);
    const int rc = posix_spawn(&pid_, cargv[0], &fa, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent keeps only the write end. It is stored even when the spawn failed, and stop()
    // closes it before it looks at the pid.
    if (stdin_pipe) {
        ::close(in_pipe[0]);
        stdin_ = in_pipe[1];
    }
    // posix_spawn returns its error number, and on failure the pid it leaves is unspecified, so it
    // is reset to -1 for the checks in the other methods.
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    return true;
}

// A partial write counts as a failure, as does a process started without a stdin pipe.
bool Process::write_stdin(const std::string& text) {
    return stdin_ >= 0 &&
           ::write(stdin_, text.data(), text.size()) == static_cast<ssize_t>(text.size());
}

void Process::signal(int sig) {
    // The check matters: kill with pid -1 would signal every process the user may signal, and 0
    // the whole process group.
    if (pid_ > 0) {
        ::kill(pid_, sig);
    }
}

bool Process::running() {
    if (pid_ <= 0) {
        return false;
    }
    int status = 0;
    // A child that has ended is reaped here, after which its pid may be given to another process;
    // hence the reset. Its exit status is dropped, so a later stop() returns -1.
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
    }
    return true;
}

// Closes stdin first, so a child reading it sees the end, then sends SIGTERM and, after ten
// seconds, SIGKILL. Returns the exit code only if the child exited by itself within that time;
// death by a signal, or no child at all, gives -1. Calling it again does no harm, as both members
// are reset.
int Process::stop() {
    if (stdin_ >= 0) {
        ::close(stdin_);
        stdin_ = -1;
    }
    if (pid_ <= 0) {
        return -1;
    }
    ::kill(pid_, SIGTERM);
    int status = 0;
    const pid_t pid = pid_;
    const bool ended = wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                  std::chrono::seconds(10));
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    pid_ = -1;
    return ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool Broker::start(const fs::path& dir, std::string& error) {
    const char* exe = "/usr/sbin/mosquitto";
    if (!fs::exists(exe)) {
        error = "mosquitto is missing (install the package mosquitto)";
        return false;
    }
    port_ = free_port();
    const fs::path conf = dir / "mosquitto.conf";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before mosquitto reads it. Without persistence no messages carry over between runs.
    std::ofstream(conf) << "listener " << port_ << " 127.0.0.1\nallow_anonymous true\n"
                        << "persistence false\nmax_queued_messages 100000\n";
    if (!process.start({exe, "-c", conf.string()}, dir / "mosquitto.out", dir / "mosquitto.err")) {
        error = "mosquitto could not be started";
        return false;
    }
    // Ready once it accepts a connection.
    const bool up = wait_until(
        [&] {
            // Each try uses a new socket, which closes again as soon as the try is over.
            boost::asio::io_context io;
            boost::asio::ip::tcp::socket s(io);
            boost::system::error_code ec;
            s.connect({boost::asio::ip::make_address("127.0.0.1"), port_}, ec);
            return !ec;
        },
        std::chrono::seconds(10));
    if (!up) {
        error = "mosquitto did not listen: " + read_text(dir / "mosquitto.err");
    }
    return up;
}

bool make_certificate(const fs::path& cert, const fs::path& key, std::string& error) {
    EVP_PKEY* pkey = EVP_EC_gen("P-256");
    X509* x = X509_new();
    bool ok = pkey != nullptr && x != nullptr;
    if (ok) {
        // X.509 numbers its versions from zero, so 2 means version 3, the one that allows
        // extensions.
        X509_set_version(x, 2);
        ASN1_INTEGER_set(X509_get_serialNumber(x), 1);
        // Valid from an hour ago for one day from now, so a small difference between clocks does
        // not matter.
        X509_gmtime_adj(X509_getm_notBefore(x), -3600);
        X509_gmtime_adj(X509_getm_notAfter(x), 86400);
        X509_set_pubkey(x, pkey);
        X509_NAME* name = X509_get_subject_name(x);
        X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                                   reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
        // Subject and issuer are the same name, as the certificate is signed with its own key.
        X509_set_issuer_name(x, name);
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        // Clients compare an IP address with the subject alternative names, so the CN alone would
        // not match 127.0.0.1.
        X509_EXTENSION* san =
            X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, "IP:127.0.0.1");
        // The signature covers the whole content and so comes last. X509_add_ext stores a copy,
        // which is why the extension is freed here.
        ok =
            san != nullptr && X509_add_ext(x, san, -1) == 1 && X509_sign(x, pkey, EVP_sha256()) > 0;
        X509_EXTENSION_free(san);
    }
    if (ok) {
        FILE* c = std::fopen(cert.c_str(), "wb");
        FILE* k = std::fopen(key.c_str(), "wb");
        // The key is written without encryption, so a server can load it without a passphrase.
        ok = c != nullptr && k != nullptr && PEM_write_X509(c, x) == 1 &&
             PEM_write_PrivateKey(k, pkey, nullptr, nullptr, 0, nullptr, nullptr) == 1;
        if (c != nullptr) {
            std::fclose(c);
        }
        if (k != nullptr) {
            std::fclose(k);
        }
    }
    X509_free(x);
    EVP_PKEY_free(pkey);
    if (!ok) {
        error = "could not make a test certificate";
    }
    return ok;
}

Chromium::~Chromium() {
    stop();
}

bool Chromium::start(const std::string& exe, const fs::path& profile, std::string& error) {
    int to_child[2], from_child[2];
    // O_CLOEXEC keeps the parent's ends out of the child; the copies made by dup2 as 3 and 4 do
    // not inherit the flag.
    if (::pipe2(to_child, O_CLOEXEC) != 0 || ::pipe2(from_child, O_CLOEXEC) != 0) {
        error = "pipe failed";
        return false;
    }
    // Out of the way of 3 and 4, so the child's dup2s cannot overwrite each other.
    for (int* fd : {&to_child[0], &to_child[1], &from_child[0], &from_child[1]}) {
        // Takes the lowest free descriptor from 64 up. If from_child[1] were 3, for example,
        // copying to_child[0] to 3 would destroy it before it could be copied to 4.
        const int high = ::fcntl(*fd, F_DUPFD_CLOEXEC, 64);
        ::close(*fd);
        *fd = high;
    }
    // The directory has to exist before the spawn, because the child's output files are opened in
    // it.
    fs::create_directories(profile);
    // fd 3: commands to the browser; fd 4: its answers.
    const bool ok = process_.start(
        {exe, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--disable-extensions", "--disable-default-apps", "--mute-audio",
         "--disable-background-timer-throttling", "--disable-renderer-backgrounding",
         "--disable-backgrounding-occluded-windows",
         "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1",
         "--user-data-dir=" + profile.string(), "--remote-debugging-pipe", "about:blank"},
        profile / "chromium.out", profile / "chromium.err", false,
        {{to_child[0], 3}, {from_child[1], 4}});
    ::close(to_child[0]);
    ::close(from_child[1]);
    // Stored before ok is checked, so that stop() closes both ends after a failed start as well.
    to_ = to_child[1];
    from_ = from_child[0];
    if (!ok) {
        error = "chromium could not be started";
        return false;
    }
    const json::value v = call("Browser.getVersion");
    if (!v.is_object() || v.as_object().contains("error")) {
        error = "chromium does not answer: " + read_text(profile / "chromium.err");
        return false;
    }
    return true;
}

// Asks the browser to close without waiting for an answer, closes the pipes, and leaves the rest
// to Process::stop(), which uses signals if needed.
void Chromium::stop() {
    if (to_ >= 0) {
        send(R"({"id":999999,"method":"Browser.close"})");
        ::close(to_);
        to_ = -1;
    }
    if (from_ >= 0) {
        ::close(from_);
        from_ = -1;
    }
    process_.stop();
}

// The NUL ends a message on the pipe. A pipe may take only part of a long message, so the loop
// goes on until everything is written.
bool Chromium::send(const std::string& text) {
    std::string framed = text;
    framed += '\0';
    const char* p = framed.data();
    std::size_t left = framed.size();
    while (left > 0) {
        const ssize_t n = ::write(to_, p, left);
        if (n <= 0) {
            return false;
        }
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return true;
}

bool Chromium::receive(std::string& message, std::chrono::milliseconds deadline) {
    const auto end = std::chrono::steady_clock::now() + deadline;
    for (;;) {
        // One read may bring several messages or part of one. With "a", NUL, "b" in pending_, "a"
        // is returned and "b" waits for the next call.
        const std::size_t zero = pending_.find('\0');
        if (zero != std::string::npos) {
            message = pending_.substr(0, zero);
            pending_.erase(0, zero + 1);
            return true;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return false;
        }
        pollfd p{from_, POLLIN, 0};
        // A timeout or an interrupted poll goes back to the top, where the deadline decides.
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) {
            continue;
        }
        char buf[65536];
        const ssize_t n = ::read(from_, buf, sizeof buf);
        if (n <= 0) {
            return false;
        }
        pending_.append(buf, static_cast<std::size_t>(n));
    }
}

// Sends a command and waits for its answer. Events and other answers that arrive meanwhile are
// dropped, and the 30 seconds start anew with each message. Failures come back as an object with
// the key "error", so callers can always look for the key they expect.
json::value Chromium::call(const std::string& method, json::object params,
                           const std::string& session) {
    const std::int64_t id = next_id_++;
    json::object cmd{{"id", id}, {"method", method}, {"params", std::move(params)}};
    if (!session.empty()) {
        cmd["sessionId"] = session;
    }
    if (!send(json::serialize(cmd))) {
        return json::object{{"error", "cannot write to chromium"}};
    }
    std::string message;
    while (receive(message, std::chrono::seconds(30))) {
        boost::system::error_code ec;
        json::value v = json::parse(message, ec);
        if (ec || !v.is_object()) {
            continue;
        }
        const json::value* got = v.as_object().if_contains("id");
        if (got == nullptr || !got->is_int64() || got->as_int64() != id) {
            continue;  // an event or another answer
        }
        if (const json::value* e = v.as_object().if_contains("error")) {
            return json::object{{"error", *e}};
        }
        return v.as_object()["result"];
    }
    return json::object{{"error", "no answer from chromium to " + method}};
}

// Opens a tab and returns its session id, or an empty string on failure. Certificate errors and
// the screen size are set before navigating, so they already hold for the first load. It does not
// wait for the page to finish; wait_for() is there for that.
std::string Chromium::open(const std::string& url, int width, int height, bool mobile) {
    const json::value t = call("Target.createTarget", {{"url", "about:blank"}});
    if (!t.as_object().contains("targetId")) {
        return {};
    }
    // With flatten, commands for the tab go over the same pipe and are told apart by their
    // sessionId.
    const json::value a =
        call("Target.attachToTarget", {{"targetId", t.at("targetId")}, {"flatten", true}});
    if (!a.as_object().contains("sessionId")) {
        return {};
    }
    const std::string session(a.at("sessionId").as_string());
    call("Security.setIgnoreCertificateErrors", {{"ignore", true}}, session);
    call("Emulation.setDeviceMetricsOverride",
         {{"width", width}, {"height", height}, {"deviceScaleFactor", 1}, {"mobile", mobile}},
         session);
    call("Page.enable", {}, session);
    call("Page.navigate", {{"url", url}}, session);
    return session;
}

// Runs a script, waits for its promise if it gives one, and returns the value as JSON. An
// exception, undefined and a failed call all come back as null, just like a real null.
json::value Chromium::eval(const std::string& session, const std::string& script) {
    const json::value r =
        call("Runtime.evaluate",
             {{"expression", script}, {"returnByValue", true}, {"awaitPromise", true}}, session);
    const json::value* result = r.as_object().if_contains("result");
    if (result == nullptr || r.as_object().contains("exceptionDetails")) {
        return nullptr;
    }
    const json::value* value = result->as_object().if_contains("value");
    return value != nullptr ? *value : json::value(nullptr);
}

bool Chromium::wait_for(const std::string& session, const std::string& script,
                        std::chrono::milliseconds deadline) {
    return wait_until(
        [&] {
            const json::value v = eval(session, script);
            // Only the boolean true counts, not 1 or a non-empty string. A script that throws
            // because the page is not ready yet is simply tried again.
            return v.is_bool() && v.as_bool();
        },
        deadline);
}

std::string Chromium::screenshot(const std::string& session, bool full_page) {
    json::object params{{"format", "png"}};
    if (full_page) {
        params["captureBeyondViewport"] = true;
    }
    const json::value r = call("Page.captureScreenshot", std::move(params), session);
    const json::value* data = r.as_object().if_contains("data");
    if (data == nullptr) {
        return {};
    }
    const json::string& b64 = data->as_string();
    // Four base64 characters make three bytes; the extra three leave room for a length that is not
    // a multiple of four.
    std::string out((b64.size() / 4) * 3 + 3, '\0');
    const int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                  reinterpret_cast<const unsigned char*>(b64.data()),
                                  static_cast<int>(b64.size()));
    if (n < 0) {
        return {};
    }
    out.resize(static_cast<std::size_t>(n));
    // EVP_DecodeBlock counts the padding as bytes.
    std::size_t pad = 0;
    // "QQ==" decodes to three bytes by that count, but two are padding, so one byte remains.
    for (std::size_t i = b64.size(); i > 0 && b64[i - 1] == '='; --i) {
        ++pad;
    }
    out.resize(out.size() - pad);
    return out;
}

}  // namespace kestrin_test
