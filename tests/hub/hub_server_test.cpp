// The page's server in the test's own process, on a loopback port: what a
// request gets while a sign-in is being checked.
#include "tools/kestrin_hub/hub_server.h"

#include <gtest/gtest.h>

#include <atomic>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <future>
#include <thread>

#include "tools/kestrin_hub/hub_core.h"
#include "tools/kestrin_hub/user_auth.h"

namespace {

using namespace kestrin::hub;
namespace net = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = net::ip::tcp;
using namespace std::chrono_literals;

http::response<http::string_body> request(unsigned short port, http::verb verb,
                                          const std::string& target, const std::string& body = {}) {
    net::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(net::ip::make_address("127.0.0.1"), port));
    http::request<http::string_body> req{verb, target, 11};
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    if (!body.empty()) {
        req.set(http::field::content_type, "application/json");
        req.body() = body;
    }
    req.prepare_payload();
    http::write(socket, req);
    beast::flat_buffer buffer;
    http::response<http::string_body> res;
    http::read(socket, buffer, res);
    return res;
}

// The hub's server on a port of its own, its I/O thread running.
struct Server {
    explicit Server(ServerSettings settings)
        : core(HubSettings{}), server(io, core, settings, nullptr) {
        std::string error;
        EXPECT_TRUE(server.start(port, error)) << error;
        runner = std::thread([this] { io.run(); });
    }
    ~Server() {
        server.stop();
        io.stop();
        runner.join();
        server.finish_checks();
    }
    net::io_context io{1};
    HubCore core;
    HubServer server;
    unsigned short port = 0;
    std::thread runner;
};

std::map<std::string, UserEntry> one_user(const std::string& name, const std::string& password) {
    std::map<std::string, UserEntry> users;
    std::string error;
    EXPECT_TRUE(parse_users(hash_password_line(name, password, 1000), users, error)) << error;
    return users;
}

// A password check is slow on purpose (PBKDF2, 200000 rounds): it must not
// hold up the server's one I/O thread. Here the check waits until another
// client has been served the page; were it run on the I/O thread, that
// could not happen until the wait gave up, and the check would see it.
TEST(HubServer, OthersAreServedWhileASignInIsChecked) {
    std::promise<void> started;
    std::promise<void> page_served;
    std::shared_future<void> served = page_served.get_future().share();
    std::atomic<bool> served_during_check{false};
    std::atomic<int> checks{0};
    ServerSettings settings;
    settings.port = 0;
    settings.users = one_user("ann", "s3cret pass");
    settings.check = [&](const UserEntry& user, std::string_view password) {
        if (checks++ == 0) {
            started.set_value();
            // A bound against a hang, not a measure: the page comes at once.
            served_during_check = served.wait_for(30s) == std::future_status::ready;
        }
        return check_password(user, password);
    };
    Server s(settings);

    auto login = std::async(std::launch::async, [&] {
        return request(s.port, http::verb::post, "/login",
                       R"({"user":"ann","password":"s3cret pass"})");
    });
    ASSERT_EQ(started.get_future().wait_for(30s), std::future_status::ready);
    const auto page = request(s.port, http::verb::get, "/");
    EXPECT_EQ(page.result(), http::status::ok);
    EXPECT_NE(page.body().find("<title>Kestrin hub</title>"), std::string::npos);
    page_served.set_value();

    const auto signed_in = login.get();
    EXPECT_TRUE(served_during_check) << "the page waited for the password check";
    EXPECT_EQ(signed_in.result(), http::status::ok) << signed_in.body();
    EXPECT_EQ(signed_in.body(), R"({"user":"ann"})");
    const std::string cookie(signed_in[http::field::set_cookie]);
    EXPECT_EQ(cookie.rfind("kestrin_hub_session=", 0), 0u) << cookie;
    EXPECT_NE(cookie.find("HttpOnly"), std::string::npos) << cookie;

    // The same path refuses a wrong password and an unknown user alike.
    for (const char* body :
         {R"({"user":"ann","password":"wrong"})", R"({"user":"bob","password":"s3cret pass"})"}) {
        const auto refused = request(s.port, http::verb::post, "/login", body);
        EXPECT_EQ(refused.result(), http::status::unauthorized) << body;
        EXPECT_EQ(refused.count(http::field::set_cookie), 0u) << body;
    }
    EXPECT_EQ(request(s.port, http::verb::post, "/login", "{\"user\":1}").result(),
              http::status::bad_request);
    EXPECT_EQ(checks, 2) << "an unknown user needs no check";
}

}  // namespace
