// run_program on POSIX: fork, then in the child only what is safe between
// fork and exec (chdir, open, dup2, execv) with everything prepared before.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "tests/common/program_run.h"

namespace kestrin_test {

RunResult run_program(const fs::path& folder, const std::vector<std::string>& command,
                      const fs::path& input) {
    RunResult r;
    // Made absolute before the fork because the child changes folder before execv, which would
    // look up a relative path from there. An empty command throws at at(0).
    const std::string program = fs::absolute(command.at(0)).string();
    const std::string dir = folder.string();
    const std::string in = input.empty() ? "/dev/null" : fs::absolute(input).string();
    const std::string out = (folder / "stdout.txt").string();
    const std::string err = (folder / "stderr.txt").string();
    // argv points into this copy, so args must not change once the pointers are taken.
    std::vector<std::string> args = command;
    std::vector<char*> argv;
    for (std::string& a : args) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    const pid_t pid = ::fork();
    if (pid < 0) {
        r.status = 127;
        r.err = std::string("fork: ") + std::strerror(errno);
        return r;
    }
    if (pid == 0) {
        const int fds[3] = {::open(in.c_str(), O_RDONLY),
                            ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
                            ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644)};
        for (int i = 0; i < 3; ++i) {
            if (fds[i] < 0 || ::dup2(fds[i], i) < 0) {
                ::_exit(127);
            }
            ::close(fds[i]);
        }
        // Comes after the opens: with a relative folder, out and err only resolve from the
        // parent's working folder.
        if (::chdir(dir.c_str()) != 0) {
            ::_exit(127);
        }
        ::execv(program.c_str(), argv.data());
        // Descriptor 2 is stderr.txt by now, so this text comes back in r.err with status 127.
        static const char why[] = "run_program: cannot start the program\n";
        (void)!::write(2, why, sizeof why - 1);
        ::_exit(127);
    }
    int raw = 0;
    // A signal can interrupt the wait; without the retry raw would stay 0 and read as a successful
    // exit.
    while (::waitpid(pid, &raw, 0) < 0 && errno == EINTR) {
    }
    // exit(3) gives 3; a child killed by a signal gives -1.
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

}  // namespace kestrin_test
