#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "pseudo_terminal.h"

#if defined(__APPLE__)
#include <util.h>
#elif defined(__FreeBSD__)
#include <libutil.h>
#else
#include <pty.h>
#endif

namespace kestrin {

PseudoTerminal::~PseudoTerminal() {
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
