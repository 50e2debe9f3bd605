/*
 * Checks the hub's users by salted PBKDF2 hashes and keeps their sign-in sessions in memory.
 * hash_password_line and check_password both go through derive, so a stored hash matches only when
 * password, salt and iteration count are the same. parse_users turns the lines back into UserEntry
 * values, with salt and hash as raw bytes again. Sessions maps random tokens to a user and an
 * expiry time; the caller passes in the time, and open and user_of must be given the same clock.
 */
#include "tools/kestrin_hub/user_auth.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "common/hex_text.h"

namespace kestrin::hub {

namespace {

constexpr std::string_view scheme = "pbkdf2-sha256";

// Gives 32 bytes, the length parse_users demands of a stored hash. The casts to int hold for
// parsed entries because their iteration count has at most nine digits.
std::string derive(std::string_view password, const std::string& salt, unsigned iterations) {
    std::string out(32, '\0');
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                          reinterpret_cast<const unsigned char*>(salt.data()),
                          static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                          static_cast<int>(out.size()),
                          reinterpret_cast<unsigned char*>(out.data())) != 1) {
        throw std::runtime_error("PBKDF2 failed");
    }
    return out;
}

std::string random_bytes(std::size_t n) {
    std::string out(n, '\0');
    // A failed draw throws, so the zero-filled string never becomes a salt or a token.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(out.data()), static_cast<int>(n)) != 1) {
        throw std::runtime_error("no random bytes from OpenSSL");
    }
    return out;
}

std::string hex_of(std::string_view bytes) {
    std::string out;
    for (const char c : bytes) {
        append_hex(out, static_cast<std::uint8_t>(c));
    }
    return out;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// Two digits make one byte, high half first: "1F" gives 1 * 16 + 15 = 31. On a bad digit out is
// left with the bytes decoded so far, so use it only after true.
bool bytes_of(std::string_view hex, std::string& out) {
    if (hex.empty() || hex.size() % 2 != 0) {
        return false;
    }
    out.clear();
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int hi = hex_digit(hex[i]), lo = hex_digit(hex[i + 1]);
        if (hi < 0 || lo < 0) {
            return false;
        }
        out += static_cast<char>(hi * 16 + lo);
    }
    return true;
}

}  // namespace

// Entries are added to out without clearing it, and a later line with the same name replaces the
// earlier one. When a line is malformed, the entries of the lines before it are already in out.
bool parse_users(std::string_view text, std::map<std::string, UserEntry>& out, std::string& error) {
    int line_no = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // Counted before blank and comment lines are skipped, so the number in an error matches
        // the line in the file.
        ++line_no;
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::string_view parts[5];
        std::size_t n = 0;
        for (std::size_t at = 0; n < 5; ++n) {
            const std::size_t colon = line.find(':', at);
            parts[n] = line.substr(at, colon == std::string_view::npos ? colon : colon - at);
            // The last field has no colon after it; counting it here lets a line with too few
            // fields leave with n below 5 and be refused.
            if (colon == std::string_view::npos) {
                ++n;
                break;
            }
            at = colon + 1;
        }
        UserEntry u;
        u.name = std::string(parts[0]);
        unsigned long iterations = 0;
        // The digits are checked before std::stoul runs, so it cannot throw: at most nine digits
        // means at most 999999999, which also fits unsigned and int.
        bool ok = n == 5 && !u.name.empty() && parts[1] == scheme && !parts[2].empty() &&
                  parts[2].size() < 10 &&
                  parts[2].find_first_not_of("0123456789") == std::string_view::npos;
        if (ok) {
            iterations = std::stoul(std::string(parts[2]));
            ok = iterations >= 1000 && bytes_of(parts[3], u.salt) && bytes_of(parts[4], u.hash) &&
                 u.salt.size() >= 8 && u.hash.size() == 32;
        }
        if (!ok) {
            error = "line " + std::to_string(line_no) + ": not NAME:" + std::string(scheme) +
                    ":ITERATIONS:SALT:HASH (make lines with kestrin_hub --hash-password NAME)";
            return false;
        }
        u.iterations = static_cast<unsigned>(iterations);
        out[u.name] = std::move(u);
    }
    return true;
}

std::string hash_password_line(const std::string& name, std::string_view password,
                               unsigned iterations) {
    const std::string salt = random_bytes(16);
    return name + ":" + std::string(scheme) + ":" + std::to_string(iterations) + ":" +
           hex_of(salt) + ":" + hex_of(derive(password, salt, iterations));
}

bool check_password(const UserEntry& user, std::string_view password) {
    const std::string got = derive(password, user.salt, user.iterations);
    // The sizes are compared first because CRYPTO_memcmp reads the same number of bytes from both
    // sides.
    return got.size() == user.hash.size() &&
           CRYPTO_memcmp(got.data(), user.hash.data(), got.size()) == 0;
}

std::string random_token() {
    return hex_of(random_bytes(32));
}

std::string Sessions::open(const std::string& user, double now) {
    // Expired sessions go first, so only live ones count towards max_sessions. erase returns the
    // next iterator, which keeps the loop valid while it removes entries.
    for (auto it = sessions_.begin(); it != sessions_.end();) {
        it = it->second.expires < now ? sessions_.erase(it) : std::next(it);
    }
    if (sessions_.size() >= max_sessions) {
        sessions_.erase(sessions_.begin());
    }
    std::string token = random_token();
    sessions_[token] = {user, now + lifetime};
    return token;
}

// A lookup does not extend the session: it ends 12 hours after open, however often it is used. A
// token found expired is removed at once.
std::optional<std::string> Sessions::user_of(std::string_view token, double now) {
    const auto it = sessions_.find(token);
    if (it == sessions_.end()) {
        return std::nullopt;
    }
    if (it->second.expires < now) {
        sessions_.erase(it);
        return std::nullopt;
    }
    return it->second.user;
}

void Sessions::close(std::string_view token) {
    const auto it = sessions_.find(token);
    if (it != sessions_.end()) {
        sessions_.erase(it);
    }
}

}  // namespace kestrin::hub
