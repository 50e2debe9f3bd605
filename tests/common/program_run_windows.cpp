// run_program on Windows: CreateProcessW with the arguments quoted the way
// the C runtime splits a command line, and the three standard handles given
// as inheritable files.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include "tests/common/program_run.h"

namespace kestrin_test {

namespace {

std::wstring wide(const std::string& utf8) {
    if (utf8.empty()) {
        return {};
    }
    const int n =
        MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring w(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), w.data(), n);
    return w;
}

// One argument as the C runtime (and CommandLineToArgvW) reads it back:
// quoted when it holds a blank or a quote or is empty; inside quotes a run
// of backslashes is doubled before a quote or the closing quote, and a quote
// is escaped.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        return arg;
    }
    std::wstring q = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        q.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        q += c;
    }
    q.append(2 * backslashes, L'\\');
    return q + L"\"";
}

HANDLE open_inheritable(const fs::path& path, bool write) {
    SECURITY_ATTRIBUTES sa{sizeof sa, nullptr, TRUE};
    return CreateFileW(path.wstring().c_str(), write ? GENERIC_WRITE : GENERIC_READ,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &sa,
                       write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

RunResult run_program(const fs::path& folder, const std::vector<std::string>& command,
                      const fs::path& input) {
    RunResult r;
    const fs::path out = folder / "stdout.txt";
    const fs::path err = folder / "stderr.txt";
    const std::wstring program = fs::absolute(fs::u8path(command.at(0))).wstring();
    std::wstring line = quoted(program);
    for (std::size_t i = 1; i < command.size(); ++i) {
        line += L" " + quoted(wide(command[i]));
    }
    const HANDLE handles[3] = {open_inheritable(input.empty() ? fs::path("NUL") : input, false),
                               open_inheritable(out, true), open_inheritable(err, true)};
    STARTUPINFOW si{};
    si.cb = sizeof si;
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdInput = handles[0];
    si.hStdOutput = handles[1];
    si.hStdError = handles[2];
    PROCESS_INFORMATION pi{};
    bool started = false;
    if (handles[0] != INVALID_HANDLE_VALUE && handles[1] != INVALID_HANDLE_VALUE &&
        handles[2] != INVALID_HANDLE_VALUE) {
        // Wine, on a busy host, now and then fails to start a process with
        // ERROR_INTERNAL_ERROR before the program runs at all; that start,
        // and only that, is tried again (the program's own failures are its
        // exit status, never tried again).
        for (int attempt = 0; attempt < 3 && !started; ++attempt) {
            if (attempt > 0) {
                Sleep(500);
            }
            started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0,
                                     nullptr, folder.wstring().c_str(), &si, &pi) != 0;
            if (!started && GetLastError() != ERROR_INTERNAL_ERROR) {
                break;
            }
        }
    }
    const DWORD why = GetLastError();
    for (const HANDLE h : handles) {
        if (h != INVALID_HANDLE_VALUE) {
            CloseHandle(h);
        }
    }
    if (!started) {
        r.status = 127;
        r.err = "run_program: cannot start the program (error " + std::to_string(why) + ")";
        return r;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    r.status = static_cast<int>(code);
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

}  // namespace kestrin_test
