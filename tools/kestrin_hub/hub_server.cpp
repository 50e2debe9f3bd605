/*
 * Serves the hub's page over HTTP or HTTPS and keeps open pages current over WebSocket. Impl
 * accepts sockets and gives each one an HttpSession, which answers requests in turn; an upgrade on
 * /ws moves its stream into a PageSession, which registers in Impl's pages once it may view. The
 * program calls flush, which takes the changes from HubCore and broadcasts them to the registered
 * pages. Password checks run on a pool of one thread and post their answers back to the
 * io_context. Sessions, pages and counters have no lock, so flush, stop and the handlers have to
 * run on one thread. start comes first; on the way down stop ends accepting and finish_checks
 * waits for the pool.
 */
#include "tools/kestrin_hub/hub_server.h"

#include <openssl/evp.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/value.hpp>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "common/json_text.h"
#include "tools/kestrin_hub/archive_pages.h"

namespace kestrin::hub {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

constexpr const char* cookie_name = "kestrin_hub_session";
constexpr std::size_t max_connections = 256;
constexpr std::size_t max_queued = 64;  // messages waiting for a slow page before it is dropped
constexpr std::size_t max_checks = 8;   // sign-ins being checked at once, queued included

// Wall-clock seconds since 1970, used both for the age of sign-in sessions and as the hub time
// passed to HubCore.
double now_seconds() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string base64(const unsigned char* data, std::size_t n) {
    // Four characters for each three bytes begun, and one more for the NUL that EVP_EncodeBlock
    // writes: 32 bytes give 4 * 11 + 1 = 45. The returned length leaves the NUL out, so the resize
    // cuts to 44.
    std::string out(4 * ((n + 2) / 3) + 1, '\0');
    const int len =
        EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(n));
    out.resize(static_cast<std::size_t>(len));
    return out;
}

// The page's one inline script, allowed by its hash: nothing else can run
// on the page, whatever text a unit name or topic carries.
std::string script_hash(const std::string& page) {
    const std::size_t open = page.find("<script>");
    const std::size_t close = page.find("</script>");
    if (open == std::string::npos || close == std::string::npos) {
        return {};
    }
    // 8 is the length of the opening tag. The browser hashes exactly the bytes between the tags,
    // so the hashed text and the served one must be the same string, and a tag with attributes
    // would not be found.
    const std::string script = page.substr(open + 8, close - open - 8);
    unsigned char digest[32];
    unsigned int len = 0;
    EVP_Digest(script.data(), script.size(), digest, &len, EVP_sha256(), nullptr);
    return "'sha256-" + base64(digest, len) + "'";
}

// Walks the name=value parts of the Cookie header, split at ';' with leading spaces skipped, and
// returns the value of the first part with this name. No header or no such part gives an empty
// string, which callers treat as not signed in.
std::string cookie_value(const http::request<http::string_body>& req, std::string_view name) {
    const auto it = req.find(http::field::cookie);
    if (it == req.end()) {
        return {};
    }
    const std::string_view all(it->value().data(), it->value().size());
    std::size_t at = 0;
    while (at < all.size()) {
        std::size_t end = all.find(';', at);
        if (end == std::string_view::npos) {
            end = all.size();
        }
        std::string_view part = all.substr(at, end - at);
        while (!part.empty() && part.front() == ' ') {
            part.remove_prefix(1);
        }
        // The length test comes first so that the index below stays inside part, and the '=' test
        // keeps a longer name with the same beginning from matching.
        if (part.size() > name.size() && part.substr(0, name.size()) == name &&
            part[name.size()] == '=') {
            return std::string(part.substr(name.size() + 1));
        }
        at = end + 1;
    }
    return {};
}

bool read_pem(const std::string& name, std::string& text) {
    std::ifstream in(std::filesystem::u8path(name), std::ios::binary);
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    // A file that did not open has its fail bit set and gives false. The iterators read from the
    // stream's buffer and do not set the stream's own state at the end, so a file read through,
    // even an empty one, gives true.
    return static_cast<bool>(in) || in.eof();
}

// What Impl needs of a page, whatever its stream type: plain and TLS pages are different instances
// of the PageSession template, and this base lets one set hold both.
class PageLink {
  public:
    virtual ~PageLink() = default;
    virtual void send(std::shared_ptr<const std::string> text) = 0;
};

}  // namespace

// Shared with every session, so that it outlives them whatever order the
// program tears things down in.
struct HubServer::Impl : std::enable_shared_from_this<HubServer::Impl> {
    Impl(net::io_context& io_, HubCore& core_, ServerSettings settings_, ArchivePages* archive_)
        : io(io_),
          core(core_),
          settings(std::move(settings_)),
          archive(archive_),
          acceptor(io_),
          tls_context(ssl::context::tls_server) {}
    ~Impl() { checks.join(); }

    // io and core are references, and a session keeps Impl alive through its own shared_ptr, so
    // both must stay valid while sessions still run, not just while the HubServer exists.
    net::io_context& io;
    HubCore& core;
    ServerSettings settings;
    // Null when there is no archive; handle then answers /archive/ paths as not found.
    ArchivePages* archive;
    tcp::acceptor acceptor;
    ssl::context tls_context;
    bool tls = false;
    Sessions sessions;
    // Pointers that own nothing. A PageSession inserts itself once its handshake is done and takes
    // itself out when reading or writing fails, or at the latest in its destructor.
    std::set<PageLink*> pages;
    // Raised by the constructor of HttpSession, lowered by its destructor and compared with
    // max_connections in accept.
    std::size_t connections = 0;
    std::string page = hub_page_html;
    // Built by start from the script in page, before the first connection is accepted, and sent
    // with each response that respond makes.
    std::string csp;
    double last_tick = 0;
    bool stopped = false;
    // Passwords are checked here, one at a time, never on the I/O thread.
    net::thread_pool checks{1};
    // Needs no lock although a second thread does the checking: login raises it, and the answer
    // that lowers it is posted back to the I/O thread first.
    std::size_t checking = 0;  // sign-ins handed to checks and not yet answered
    bool checks_finished = false;

    void accept();
    void broadcast(const std::string& text) {
        // One copy of the text is shared by the queues of all pages. The loop relies on send not
        // changing the set: a page that is too slow has its socket closed there, and erases itself
        // later, when its pending read or write reports the error.
        const auto shared = std::make_shared<const std::string>(text);
        for (PageLink* p : pages) {
            p->send(shared);
        }
    }

    // Who a request comes from: the signed-in user, or empty.
    std::string user_of(const http::request<http::string_body>& req) {
        const std::string token = cookie_value(req, cookie_name);
        if (token.empty()) {
            return {};
        }
        return sessions.user_of(token, now_seconds()).value_or(std::string());
    }
    // Without users everyone may view, as there is nobody to sign in; with users it takes
    // open_view or a signed-in user.
    bool may_view(const std::string& user) const {
        return settings.users.empty() || settings.open_view || !user.empty();
    }
    http::response<http::string_body> respond(const http::request<http::string_body>& req,
                                              http::status status, std::string body,
                                              const char* type);
    http::response<http::string_body> handle(const http::request<http::string_body>& req);
    using Reply = std::function<void(http::response<http::string_body>)>;
    // POST /login: answers through reply, later, on the I/O thread.
    void login(const http::request<http::string_body>& req, Reply reply);
    // A WebSocket upgrade is allowed from the page itself only: a browser
    // sends the page's origin, which must name this host.
    bool same_origin(const http::request<http::string_body>& req) const {
        const auto origin = req.find(http::field::origin);
        if (origin == req.end()) {
            return true;  // not a browser: cookies are the only credential anyway
        }
        const auto host = req.find(http::field::host);
        if (host == req.end()) {
            return false;
        }
        return std::string(origin->value()) ==
               std::string(tls ? "https://" : "http://") + std::string(host->value());
    }
    void on_page_message(const std::string& user, const std::string& text, PageLink& from);
};

namespace {

// One open page after its upgrade. Nothing but its pending handlers owns it: each holds a
// shared_ptr, so the session lives while a read or a write is outstanding and is destroyed when
// neither is started again.
template <class Stream>
class PageSession : public PageLink, public std::enable_shared_from_this<PageSession<Stream>> {
  public:
    // view: false when the page must sign in first; it then gets only the
    // greeting that says so.
    PageSession(websocket::stream<Stream> ws, HubServer::Impl& server, std::string user, bool view)
        : ws_(std::move(ws)),
          keep_(server.shared_from_this()),
          server_(server),
          user_(std::move(user)),
          view_(view) {}

    template <class Request>
    void start(const Request& req) {
        // From here Beast's WebSocket timeouts guard the connection, the timer of the TCP stream
        // having been switched off before the move.
        ws_.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        // A page sends small acknowledgements; a message over 4096 bytes fails the read and so
        // ends the session.
        ws_.read_message_max(4096);
        ws_.async_accept(req, [self = this->shared_from_this()](beast::error_code ec) {
            if (ec) {
                return;
            }
            const double now = now_seconds();
            const bool can_ack = !self->user_.empty();
            self->send(std::make_shared<const std::string>(
                self->server_.core.hello_json(self->user_, can_ack, !self->view_, now)));
            // Not put into pages, so no broadcast reaches it. The read goes on all the same, since
            // it keeps the session alive and notices when the page leaves.
            if (!self->view_) {
                self->read();
                return;
            }
            // Registering and queueing the snapshot happen in one handler, with no flush between
            // them, so no change falls between the snapshot and the first update. The queue keeps
            // the order: greeting, snapshot, alarms, then broadcasts.
            self->server_.pages.insert(self.get());
            self->registered_ = true;
            self->send(std::make_shared<const std::string>(self->server_.core.snapshot_json(now)));
            self->send(std::make_shared<const std::string>(self->server_.core.alarms_json(now)));
            self->read();
        });
    }

    ~PageSession() override {
        if (registered_) {
            server_.pages.erase(this);
        }
    }

    void send(std::shared_ptr<const std::string> text) override {
        // The message being written counts too, as it stays at the front until it is done. With 64
        // in the queue the next one is dropped and the socket closed, and the pending operations
        // then fail and unregister the page.
        if (queue_.size() >= max_queued) {
            // A page that does not keep up is closed rather than let memory
            // grow; it reconnects and gets a fresh snapshot.
            beast::get_lowest_layer(ws_).close();
            return;
        }
        queue_.push_back(std::move(text));
        // A WebSocket stream allows one write at a time. A size of 1 means that none was under
        // way; otherwise the handler of the current write goes on to the next message.
        if (queue_.size() == 1) {
            write();
        }
    }

  private:
    void read() {
        ws_.async_read(buffer_,
                       [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                           if (ec) {
                               self->close_registration();
                               return;
                           }
                           const std::string text = beast::buffers_to_string(self->buffer_.data());
                           self->buffer_.consume(self->buffer_.size());
                           // What arrives from a page that has yet to sign in is read and dropped.
                           if (self->view_) {
                               self->server_.on_page_message(self->user_, text, *self);
                           }
                           self->read();
                       });
    }
    void write() {
        ws_.text(true);
        // The buffer points into the string at the front, so that entry must stay in the queue
        // until the handler runs; it is popped there and not here.
        ws_.async_write(net::buffer(*queue_.front()),
                        [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                            if (ec) {
                                self->close_registration();
                                return;
                            }
                            self->queue_.pop_front();
                            if (!self->queue_.empty()) {
                                self->write();
                            }
                        });
    }
    void close_registration() {
        // The read and the write can each end in an error; the flag makes the second call, and the
        // destructor, leave the set alone.
        if (registered_) {
            server_.pages.erase(this);
            registered_ = false;
        }
        queue_.clear();
    }

    websocket::stream<Stream> ws_;
    // Keeps Impl alive for this session, so that server_ is still valid in the handlers and in the
    // destructor, which erases from its pages.
    std::shared_ptr<HubServer::Impl> keep_;
    HubServer::Impl& server_;
    std::string user_;
    bool view_ = true;
    beast::flat_buffer buffer_;
    std::deque<std::shared_ptr<const std::string>> queue_;
    bool registered_ = false;
};

// One connection before any upgrade: read, on_request, send, and back to read while the client
// keeps the connection alive. An error starts nothing new, and the session goes with its last
// handler.
template <class Stream>
class HttpSession : public std::enable_shared_from_this<HttpSession<Stream>> {
  public:
    HttpSession(Stream stream, HubServer::Impl& server)
        : stream_(std::move(stream)), keep_(server.shared_from_this()), server_(server) {
        ++server_.connections;
    }
    ~HttpSession() { --server_.connections; }

    void start() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            read();
        } else {
            // A client that opens a TLS connection and does not finish the handshake is cut off
            // after ten seconds.
            beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(10));
            stream_.async_handshake(ssl::stream_base::server,
                                    [self = this->shared_from_this()](beast::error_code ec) {
                                        if (!ec) {
                                            self->read();
                                        }
                                    });
        }
    }

  private:
    void read() {
        // A Beast parser reads one message, so each request gets a new one. buffer_ is kept across
        // requests because it may already hold the beginning of the next.
        parser_.emplace();
        // Over 16 KiB of body the read fails and the connection ends without an answer; the
        // requests served here carry a short login at most.
        parser_->body_limit(16 * 1024);
        // Covers the wait for a request as well as its arrival, so a kept-alive connection with
        // nothing to ask ends after 30 seconds.
        beast::get_lowest_layer(stream_).expires_after(std::chrono::seconds(30));
        http::async_read(stream_, buffer_, *parser_,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             if (!ec) {
                                 self->on_request();
                             }
                         });
    }

    void on_request() {
        http::request<http::string_body> req = parser_->release();
        if (websocket::is_upgrade(req)) {
            const std::string user = server_.user_of(req);
            // An upgrade is checked here and does not reach handle. The user found before it is
            // passed on, so a page keeps the identity it connected with and must reconnect after
            // signing in.
            if (req.target() != "/ws" || !server_.same_origin(req)) {
                send(server_.respond(req, http::status::forbidden, "forbidden\n", "text/plain"));
                return;
            }
            // The WebSocket stream has timeouts of its own, and a TCP deadline left running would
            // cut the page off in the middle.
            beast::get_lowest_layer(stream_).expires_never();
            auto page =
                std::make_shared<PageSession<Stream>>(websocket::stream<Stream>(std::move(stream_)),
                                                      server_, user, server_.may_view(user));
            page->start(req);
            return;
        }
        if (req.method() == http::verb::post && req.target() == "/login") {
            // The reply may come long after this returns. No further read is started until it is
            // sent, so answers on one connection keep the order of the requests, and the captured
            // self keeps the session alive meanwhile.
            server_.login(req,
                          [self = this->shared_from_this()](http::response<http::string_body> res) {
                              self->send(std::move(res));
                          });
            return;
        }
        send(server_.handle(req));
    }

    void send(http::response<http::string_body> res) {
        // async_write refers to the response until it completes, so the handler holds it too.
        auto shared = std::make_shared<http::response<http::string_body>>(std::move(res));
        http::async_write(
            stream_, *shared,
            [self = this->shared_from_this(), shared](beast::error_code ec, std::size_t) {
                if (ec || !shared->keep_alive()) {
                    self->shutdown();
                    return;
                }
                self->read();
            });
    }

    void shutdown() {
        if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
            beast::error_code ec;
            stream_.socket().shutdown(tcp::socket::shutdown_send, ec);
        } else {
            // Sends the TLS closing message; the empty handler is there to hold the session until
            // that is done.
            stream_.async_shutdown([self = this->shared_from_this()](beast::error_code) {});
        }
    }

    Stream stream_;
    std::shared_ptr<HubServer::Impl> keep_;
    HubServer::Impl& server_;
    beast::flat_buffer buffer_;
    std::optional<http::request_parser<http::string_body>> parser_;
};

}  // namespace

void HubServer::Impl::accept() {
    // Each socket gets a strand of its own for its handlers. The loop is kept up by calling accept
    // again at the end, after a failed accept too, until stopped is set.
    acceptor.async_accept(net::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (stopped) {
            return;
        }
        // Beyond the limit the socket is not handed on, and its destruction at the end of the
        // handler closes it.
        if (!ec && connections < max_connections) {
            if (tls) {
                std::make_shared<HttpSession<ssl::stream<beast::tcp_stream>>>(
                    ssl::stream<beast::tcp_stream>(beast::tcp_stream(std::move(socket)),
                                                   tls_context),
                    *this)
                    ->start();
            } else {
                std::make_shared<HttpSession<beast::tcp_stream>>(
                    beast::tcp_stream(std::move(socket)), *this)
                    ->start();
            }
        }
        accept();
    });
}

http::response<http::string_body> HubServer::Impl::respond(
    const http::request<http::string_body>& req, http::status status, std::string body,
    const char* type) {
    http::response<http::string_body> res{status, req.version()};
    res.set(http::field::server, "kestrin_hub");
    res.set(http::field::content_type, type);
    res.set(http::field::cache_control, "no-store");
    res.set("X-Content-Type-Options", "nosniff");
    res.set("X-Frame-Options", "DENY");
    res.set("Referrer-Policy", "no-referrer");
    res.set("Content-Security-Policy", csp);
    if (tls) {
        // Tells browsers to use HTTPS for this host for a year (31536000 s), so it is sent under
        // TLS alone.
        res.set("Strict-Transport-Security", "max-age=31536000");
    }
    res.keep_alive(req.keep_alive());
    res.body() = std::move(body);
    // Sets Content-Length from the body, so it has to follow it. Callers may add headers
    // afterwards, but one that replaces the body must call it again, as login does.
    res.prepare_payload();
    return res;
}

// The order of the tests is the access rule: the page itself and /logout come before may_view, as
// signing in happens on that page, and whatever is added below may_view needs a viewer.
http::response<http::string_body> HubServer::Impl::handle(
    const http::request<http::string_body>& req) {
    const std::string target(req.target());
    const std::string path = target.substr(0, target.find('?'));
    const std::string user = user_of(req);
    const bool get = req.method() == http::verb::get || req.method() == http::verb::head;
    if (get && (path == "/" || path == "/index.html")) {
        return respond(req, http::status::ok, page, "text/html; charset=utf-8");
    }
    if (req.method() == http::verb::post && path == "/logout") {
        // Ends the session on the server as well as in the browser, where Max-Age=0 deletes the
        // cookie. The path must be the one the cookie was set with, or the browser would keep it.
        sessions.close(cookie_value(req, cookie_name));
        auto res = respond(req, http::status::ok, "{}", "application/json");
        res.set(http::field::set_cookie,
                std::string(cookie_name) + "=; Path=/; Max-Age=0; HttpOnly; SameSite=Strict");
        return res;
    }
    if (!may_view(user)) {
        return respond(req, http::status::unauthorized, "sign in on the page first\n",
                       "text/plain; charset=utf-8");
    }
    if (get && path == "/alarms.csv") {
        std::ifstream in(core.log().path(), std::ios::binary);
        if (!in) {
            return respond(req, http::status::not_found, "no alarm log\n", "text/plain");
        }
        auto res = respond(
            req, http::status::ok,
            std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()),
            "text/csv; charset=utf-8");
        res.set(http::field::content_disposition, "attachment; filename=\"kestrin_alarms.csv\"");
        return res;
    }
    if (get && archive != nullptr && path.rfind("/archive/", 0) == 0) {
        // 9 is the length of /archive/, so the archive gets the path below it without the query:
        // /archive/a/b?x asks for a/b.
        const ArchiveAnswer a = archive->answer(path.substr(9));
        return respond(req, static_cast<http::status>(a.status), a.body, a.type.c_str());
    }
    return respond(req, http::status::not_found, "not found\n", "text/plain");
}

// Reads the user and password from a JSON body. Malformed input, an unknown user and a full queue
// are answered at once through reply; otherwise the check goes to the pool and the answer comes
// back through the io_context.
void HubServer::Impl::login(const http::request<http::string_body>& req, Reply reply) {
    boost::system::error_code ec;
    const boost::json::value v = boost::json::parse(req.body(), ec);
    const boost::json::value* name =
        !ec && v.is_object() ? v.as_object().if_contains("user") : nullptr;
    const boost::json::value* password =
        !ec && v.is_object() ? v.as_object().if_contains("password") : nullptr;
    if (name == nullptr || password == nullptr || !name->is_string() || !password->is_string()) {
        reply(respond(req, http::status::bad_request, "{\"error\":\"user and password\"}",
                      "application/json"));
        return;
    }
    auto refused = [&] {
        return respond(req, http::status::unauthorized,
                       "{\"error\":\"unknown user or wrong password\"}", "application/json");
    };
    const auto it = settings.users.find(std::string(name->as_string()));
    if (it == settings.users.end()) {
        reply(refused());
        return;
    }
    // With eight sign-ins counted the ninth gets a 503 and is told to retry after a second, which
    // bounds the work queued for the single checking thread.
    if (checks_finished || checking >= max_checks) {
        auto res =
            respond(req, http::status::service_unavailable,
                    "{\"error\":\"too many sign-ins at once, try again\"}", "application/json");
        res.set(http::field::retry_after, "1");
        reply(std::move(res));
        return;
    }
    // The answer is made when the check is done; what it needs of the
    // request is kept until then.
    auto answer = [self = shared_from_this(), user = it->first, refusal = refused(),
                   granted = respond(req, http::status::ok, {}, "application/json"),
                   reply = std::move(reply)](bool ok) mutable {
        --self->checking;
        if (!ok) {
            reply(std::move(refusal));
            return;
        }
        const std::string token = self->sessions.open(user, now_seconds());
        JsonWriter j;
        j.begin_object().text("user", user).end_object();
        granted.body() = j.take();
        // HttpOnly hides the token from scripts and SameSite=Strict keeps it out of requests that
        // other sites start. Secure is added under TLS alone, since browsers send such a cookie
        // back over HTTPS.
        granted.set(http::field::set_cookie, std::string(cookie_name) + "=" + token +
                                                 "; Path=/; HttpOnly; SameSite=Strict" +
                                                 (self->tls ? "; Secure" : ""));
        // Again, because respond counted an empty body.
        granted.prepare_payload();
        reply(std::move(granted));
    };
    ++checking;
    // The pool thread works on copies of the entry, the password and the check function, and
    // touches nothing of Impl; answer is merely moved there and runs after the second post, on the
    // I/O thread.
    net::post(checks, [entry = it->second, given = std::string(password->as_string()),
                       check = settings.check, io_executor = io.get_executor(),
                       answer = std::move(answer)]() mutable {
        const bool ok = check(entry, given);
        net::post(io_executor, [ok, answer = std::move(answer)]() mutable { answer(ok); });
    });
}

// Handles an acknowledgement such as {"ack": 17}. A refusal goes back as a notice to the page that
// asked, while success sends nothing here.
void HubServer::Impl::on_page_message(const std::string& user, const std::string& text,
                                      PageLink& from) {
    boost::system::error_code ec;
    const boost::json::value v = boost::json::parse(text, ec);
    const boost::json::value* ack =
        !ec && v.is_object() ? v.as_object().if_contains("ack") : nullptr;
    if (ack == nullptr || !(ack->is_int64() || ack->is_uint64())) {
        return;  // the page asks for nothing else
    }
    const double now = now_seconds();
    JsonWriter j;
    j.begin_object().text("type", "notice");
    if (user.empty()) {
        j.text("text", "Sign in to acknowledge alarms.");
    } else if (!core.acknowledge(ack->to_number<std::uint64_t>(), user, now)) {
        j.text("text", "That alarm is unknown or already acknowledged.");
    } else {
        return;  // the changed list goes to every page with the next flush
    }
    j.end_object();
    from.send(std::make_shared<const std::string>(j.take()));
}

HubServer::HubServer(net::io_context& io, HubCore& core, ServerSettings settings,
                     ArchivePages* archive)
    : impl_(std::make_shared<Impl>(io, core, std::move(settings), archive)) {}

HubServer::~HubServer() = default;

bool HubServer::start(unsigned short& bound, std::string& error) {
    Impl& s = *impl_;
    // Must precede accept, since responses carry this policy. Everything is denied by default and
    // then opened piece by piece: the hashed script, inline styles, data: images and connections
    // to this host.
    s.csp = "default-src 'none'; script-src " + script_hash(s.page) +
            "; style-src 'unsafe-inline'; img-src data:; connect-src 'self'; form-action 'none'; "
            "frame-ancestors 'none'; base-uri 'none'";
    if (!s.settings.cert_file.empty()) {
        boost::system::error_code ec;
        s.tls_context.set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 |
                                  ssl::context::no_sslv3 | ssl::context::no_tlsv1 |
                                  ssl::context::no_tlsv1_1);
        // Read here (by their UTF-8 names), not by OpenSSL, whose file calls
        // take the ANSI code page on Windows.
        std::string cert, key;
        if (!read_pem(s.settings.cert_file, cert)) {
            error = "--http-cert " + s.settings.cert_file + ": cannot be read";
            return false;
        }
        s.tls_context.use_certificate_chain(net::buffer(cert), ec);
        if (ec) {
            error = "--http-cert " + s.settings.cert_file + ": " + ec.message();
            return false;
        }
        if (!read_pem(s.settings.key_file, key)) {
            error = "--http-key " + s.settings.key_file + ": cannot be read";
            return false;
        }
        s.tls_context.use_private_key(net::buffer(key), ssl::context::pem, ec);
        if (ec) {
            error = "--http-key " + s.settings.key_file + ": " + ec.message();
            return false;
        }
        // Set after both files have been loaded; accept, respond and same_origin go by it.
        s.tls = true;
    }
    boost::system::error_code ec;
    // make_address parses numbers and resolves no names, so the one name allowed is replaced by
    // hand.
    const std::string host = s.settings.host == "localhost" ? "127.0.0.1" : s.settings.host;
    const auto address = net::ip::make_address(host, ec);
    if (ec) {
        error = "--http " + s.settings.host + ": not an IP address";
        return false;
    }
    const tcp::endpoint at(address, s.settings.port);
    s.acceptor.open(at.protocol(), ec);
    if (!ec) {
        s.acceptor.set_option(net::socket_base::reuse_address(true), ec);
        s.acceptor.bind(at, ec);
    }
    if (!ec) {
        s.acceptor.listen(net::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = "cannot listen on " + s.settings.host + ":" + std::to_string(s.settings.port) +
                ": " + ec.message();
        return false;
    }
    // Asked of the socket because with port 0 the system has chosen the number.
    bound = s.acceptor.local_endpoint().port();
    s.accept();
    return true;
}

// The take calls clear what they return, so changes are sent once, and they are taken even with no
// page open: a page that connects later starts from a snapshot.
void HubServer::flush(double now, bool broker_connected) {
    Impl& s = *impl_;
    const std::string updates = s.core.take_updates_json(now);
    if (!updates.empty()) {
        s.broadcast(updates);
    }
    if (s.core.take_alarms_changed()) {
        s.broadcast(s.core.alarms_json(now));
    }
    // At most one tick a second, however often flush is called: after one at 100.0, a call at
    // 100.4 sends none and one at 101.0 does. last_tick starts at 0, so with wall-clock time the
    // first call sends one.
    if (now - s.last_tick >= 1) {
        s.last_tick = now;
        JsonWriter j;
        j.begin_object()
            .text("type", "tick")
            .number("now", now)
            .boolean("broker", broker_connected)
            .number("pages", static_cast<std::int64_t>(s.pages.size()))
            .end_object();
        s.broadcast(j.take());
    }
}

void HubServer::stop() {
    // Set before the close, so that the pending accept, which the close ends with an error, finds
    // it and does not start another. Connections already open are left as they are.
    impl_->stopped = true;
    boost::system::error_code ec;
    impl_->acceptor.close(ec);
}

void HubServer::finish_checks() {
    // Set on the I/O thread, or with it stopped: no sign-in is handed over
    // after this, and the ones handed over have posted their answers.
    impl_->checks_finished = true;
    // Waits for the checks already queued. Their answers are then posted to the io_context and
    // reach the clients if it still runs.
    impl_->checks.join();
}

std::size_t HubServer::pages() const {
    return impl_->pages.size();
}

}  // namespace kestrin::hub
