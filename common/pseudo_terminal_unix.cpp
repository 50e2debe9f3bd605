#include <fcntl.h>
#include <grp.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "common/pseudo_terminal.h"

#if defined(__APPLE__)
#include <util.h>
#elif defined(__FreeBSD__)
#include <libutil.h>
#else
#include <pty.h>
#endif

namespace kestrin {

PseudoTerminal::~PseudoTerminal() {
    remove_link();
    hang_up();
    if (slave_ >= 0) {
        ::close(slave_);
    }
}

bool PseudoTerminal::create(std::string& error) {
    char name[256] = {};
    if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        error = std::string("cannot create a pseudo-terminal: ") + std::strerror(errno);
        master_ = slave_ = -1;
        return false;
    }
    // Raw from the start: no echo, no line editing, no CR/LF translation, so
    // that bytes queued before a program opens the slave arrive unchanged.
    termios raw{};
    ::tcgetattr(slave_, &raw);
    ::cfmakeraw(&raw);
    ::cfsetispeed(&raw, B9600);
    ::cfsetospeed(&raw, B9600);
    ::tcsetattr(slave_, TCSANOW, &raw);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    path_ = name;
    return true;
}

std::size_t PseudoTerminal::write_some(const char* data, std::size_t size) {
    std::size_t done = 0;
    while (master_ >= 0 && done < size) {
        const ssize_t n = ::write(master_, data + done, size - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // full (EAGAIN) or gone: the caller keeps the rest
        }
    }
    return done;
}

void PseudoTerminal::read_available(std::string& out) {
    char buf[512];
    while (master_ >= 0) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n > 0) {
            out.append(buf, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return;  // nothing more (EAGAIN), or no program has the slave open (EIO)
        }
    }
}

void PseudoTerminal::drop_unread(std::size_t keep_max) {
    int queued = 0;
    if (slave_ >= 0 && ::ioctl(slave_, FIONREAD, &queued) == 0 &&
        static_cast<std::size_t>(queued) > keep_max) {
        ::tcflush(slave_, TCIFLUSH);
    }
}

void PseudoTerminal::hang_up() {
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
}

}  // namespace kestrin

namespace kestrin {

namespace {

// The target of the symbolic link at path; nothing read when it is not one.
bool read_link(const std::string& path, std::string& target) {
    std::vector<char> buf(4096);
    const ssize_t n = ::readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) {
        return false;
    }
    target.assign(buf.data(), static_cast<std::size_t>(n));
    return true;
}

// Whether target names a pseudo-terminal of the kind ours is: the same path
// up to its number ("/dev/pts/" and digits on Linux, "/dev/ttys" and digits
// on macOS).
bool names_a_pseudo_terminal(const std::string& target, const std::string& ours) {
    const std::size_t digits = ours.find_last_not_of("0123456789") + 1;
    if (digits == 0 || digits == ours.size() || target.size() <= digits ||
        target.compare(0, digits, ours, 0, digits) != 0) {
        return false;
    }
    return target.find_first_not_of("0123456789", digits) == std::string::npos;
}

}  // namespace

bool PseudoTerminal::serial_permissions(std::string& error) {
    if (slave_ < 0) {
        error = "no pseudo-terminal";
        return false;
    }
    // Group before mode: the mode must not open the device to the group it
    // had (tty) on the way.
    const group* dialout = ::getgrnam("dialout");
    if (dialout == nullptr) {
        error = "this system has no group dialout";
        return false;
    }
    if (::fchown(slave_, static_cast<uid_t>(-1), dialout->gr_gid) != 0) {
        error = std::string("cannot give it to group dialout: ") + std::strerror(errno);
        return false;
    }
    if (::fchmod(slave_, 0660) != 0) {
        error = std::string("cannot set its mode to 0660: ") + std::strerror(errno);
        return false;
    }
    return true;
}

bool PseudoTerminal::publish_link(const std::string& link_path, std::string& error) {
    if (path_.empty()) {
        error = "no pseudo-terminal";
        return false;
    }
    struct stat st {};
    if (::lstat(link_path.c_str(), &st) == 0) {
        std::string target;
        if (!S_ISLNK(st.st_mode) || !read_link(link_path, target) ||
            !names_a_pseudo_terminal(target, path_)) {
            error = "exists and is not a link to a pseudo-terminal; refusing to replace it";
            return false;
        }
    } else if (errno != ENOENT) {
        error = std::strerror(errno);
        return false;
    }
    // Made beside it and renamed over it: the name never points nowhere.
    const std::string fresh = link_path + ".new" + std::to_string(::getpid());
    ::unlink(fresh.c_str());
    if (::symlink(path_.c_str(), fresh.c_str()) != 0) {
        error = std::string("cannot create the link: ") + std::strerror(errno);
        return false;
    }
    if (::rename(fresh.c_str(), link_path.c_str()) != 0) {
        error = std::string("cannot create the link: ") + std::strerror(errno);
        ::unlink(fresh.c_str());
        return false;
    }
    link_ = link_path;
    return true;
}

void PseudoTerminal::remove_link() {
    std::string target;
    if (!link_.empty() && read_link(link_, target) && target == path_) {
        ::unlink(link_.c_str());
    }
    link_.clear();
}

}  // namespace kestrin
