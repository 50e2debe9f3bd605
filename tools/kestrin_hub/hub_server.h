#pragma once
// The page's server: HTTP and WebSocket by Boost.Beast, over TLS by
// Boost.Asio's OpenSSL streams when a certificate is given. It serves the
// page, the alarm log as CSV, signing in and out, the archive's report
// pages, and pushes the hub's messages to every open page. All of it runs
// on one thread, the io_context's, as does the hub's core, except checking
// a password at sign-in: that is slow on purpose (PBKDF2), so it runs on a
// thread of its own and the pages and requests of everyone else go on
// meanwhile.
#include <boost/asio/io_context.hpp>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include "tools/kestrin_hub/hub_core.h"
#include "tools/kestrin_hub/user_auth.h"

namespace kestrin::hub {

class ArchivePages;

struct ServerSettings {
    std::string host = "127.0.0.1";
    unsigned short port = 8080;
    std::string cert_file, key_file;         // both or neither
    std::map<std::string, UserEntry> users;  // empty: no signing in (loopback only)
    bool open_view = false;                  // with users: viewing without signing in
    // How a password is checked (off the I/O thread); check_password.
    std::function<bool(const UserEntry&, std::string_view)> check = check_password;
};

class HubServer {
  public:
    HubServer(boost::asio::io_context& io, HubCore& core, ServerSettings settings,
              ArchivePages* archive);
    ~HubServer();

    // Binds and listens; the port actually bound (for port 0). False and
    // error when the address cannot be used or the TLS files not read.
    bool start(unsigned short& bound, std::string& error);

    // Sends the core's news to every page: changed units, the alarm list,
    // and once a second the clock and whether the broker is there.
    void flush(double now, bool broker_connected);
    void stop();
    // Waits for the sign-ins being checked; no new one is checked after.
    // Called before the io_context goes.
    void finish_checks();

    std::size_t pages() const;

    struct Impl;  // the sessions' view of the server (hub_server.cpp)

  private:
    std::shared_ptr<Impl> impl_;
};

// The page (hub_page.html, built in).
extern const char* const hub_page_html;

}  // namespace kestrin::hub
