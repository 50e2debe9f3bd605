#pragma once
// The hub's users: a file of lines "name:pbkdf2-sha256:ITERATIONS:SALT:HASH"
// (salt and hash in hex; '#' lines are comments), made with
// `kestrin_hub --hash-password NAME` so that no password is ever stored.
// Sign-ins make random session tokens that the page keeps as a cookie.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace kestrin::hub {

struct UserEntry {
    std::string name;
    unsigned iterations = 0;
    std::string salt;  // bytes
    std::string hash;  // bytes
};

// Parses a users file; false and error (naming the line) when a line is malformed.
bool parse_users(std::string_view text, std::map<std::string, UserEntry>& out, std::string& error);

// The file line for name and password, with a fresh random salt.
std::string hash_password_line(const std::string& name, std::string_view password,
                               unsigned iterations = 200000);

// True when password is the user's; compares in constant time.
bool check_password(const UserEntry& user, std::string_view password);

// A random token of 32 bytes, hex.
std::string random_token();

class Sessions {
  public:
    // A new session for user; the token goes to the page as a cookie.
    std::string open(const std::string& user, double now);
    // The user of a token, or nothing when it is unknown or expired.
    std::optional<std::string> user_of(std::string_view token, double now);
    void close(std::string_view token);

    static constexpr double lifetime = 12 * 3600.0;
    static constexpr std::size_t max_sessions = 1000;

  private:
    struct Session {
        std::string user;
        double expires = 0;
    };
    std::map<std::string, Session, std::less<>> sessions_;
};

}  // namespace kestrin::hub
