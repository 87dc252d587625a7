// Running the built program on Windows: a child process with its output on
// a pipe.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "test_support.h"

namespace dtfix::testing {
namespace {

std::wstring wide(const std::string& utf8) {
    // MultiByteToWideChar treats a length of 0 as an error, so an empty string is answered here.
    if (utf8.empty()) return {};
    // The first call only measures and the second converts. As the length is given explicitly, no
    // terminating null is counted or written.
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
    return text;
}

// One argument as the C runtime of the child splits a command line.
std::wstring quoted(const std::wstring& arg) {
    // Without blanks or quotes an argument passes as it is, backslashes included. An empty one
    // needs the quotes, or it would vanish from the command line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    // Counts the backslashes just read and not yet written, because their meaning depends on the
    // character that follows.
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only in front of a quote. There each is doubled and one more
        // escapes the quote, so one backslash and a quote become three backslashes and a quote.
        // Before any other character they are written unchanged.
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    // The closing quote follows these, so they are doubled to keep it from being escaped.
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

}  // namespace

RunResult run_dtfix(const std::vector<std::string>& args, const RunOptions& options) {
    // Throws instead of ignoring an option, so that no test passes without the condition it asked
    // for.
    if (options.uid >= 0 || options.file_size_limit >= 0 || options.terminal || !options.environment.empty())
        throw std::runtime_error("not on this system");
    // Makes both ends of each pipe inheritable. The parent's ends are then excluded again: if the
    // child inherited the write end of its own input, it would never see that input end.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inherit, 0)) throw std::runtime_error("no pipe");
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    const HANDLE nothing =
        ::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr);
    HANDLE error_read = nullptr;
    HANDLE error_write = nullptr;
    if (!::CreatePipe(&error_read, &error_write, &inherit, 0)) throw std::runtime_error("no pipe");
    ::SetHandleInformation(error_read, HANDLE_FLAG_INHERIT, 0);
    // Without input this is the same handle as nothing, which is why it is closed separately
    // further down only when a pipe was made.
    HANDLE input_read = nothing;
    HANDLE input_write = nullptr;
    if (options.with_input) {
        if (!::CreatePipe(&input_read, &input_write, &inherit, 0)) throw std::runtime_error("no pipe");
        ::SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
    }
    // Files in place of the streams, as cmd.exe opens them for "<" and ">>".
    HANDLE input_file = INVALID_HANDLE_VALUE;
    HANDLE output_file = INVALID_HANDLE_VALUE;
    if (!options.input_file.empty()) {
        input_file = ::CreateFileW(wide(options.input_file).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                   OPEN_EXISTING, 0, nullptr);
        if (input_file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the input");
    }
    if (!options.output_file.empty()) {
        // Append access without general write access makes each write go to the end of the file.
        // OPEN_ALWAYS creates the file when it is missing.
        output_file = ::CreateFileW(wide(options.output_file).c_str(), FILE_APPEND_DATA | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                                    OPEN_ALWAYS, 0, nullptr);
        if (output_file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open the output");
        // Not the child's: the pipe then ends at once.
        ::SetHandleInformation(write_end, HANDLE_FLAG_INHERIT, 0);
    }

    std::wstring command = quoted(wide(dtfix_program()));
    for (const std::string& arg : args) command += L" " + quoted(wide(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    // Without this flag the three handles below would be ignored.
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_file != INVALID_HANDLE_VALUE ? input_file : input_read;
    startup.hStdOutput = output_file != INVALID_HANDLE_VALUE ? output_file : write_end;
    startup.hStdError = error_write;
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant. TRUE lets the child inherit the handles marked for it.
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process))
        throw std::runtime_error("cannot start dtfix");
    ::CloseHandle(write_end);
    ::CloseHandle(error_write);
    if (options.with_input) ::CloseHandle(input_read);
    ::CloseHandle(nothing);
    if (input_file != INVALID_HANDLE_VALUE) ::CloseHandle(input_file);
    if (output_file != INVALID_HANDLE_VALUE) ::CloseHandle(output_file);
    // The child now has its own copies of the handles closed above. Had the parent kept a write
    // end, the reads below would never come to an end.
    RunResult result;
    // Standard input is fed and standard error drained beside the reading
    // of standard output, so that no pipe fills up.
    std::thread feeder;
    if (options.with_input) {
        // The text is only referenced, so the thread is joined before the function returns.
        // Closing the handle is what tells the program that its input is over.
        feeder = std::thread([input_write, &input = options.input] {
            std::size_t done = 0;
            while (done < input.size()) {
                DWORD n = 0;
                // WriteFile takes a 32-bit count, so the input goes in pieces of at most 64 KiB;
                // 100000 bytes make one piece of 65536 and one of 34464.
                const auto piece = static_cast<DWORD>(std::min<std::size_t>(input.size() - done, 65536));
                // Fails once the program has closed its input, and the rest is then dropped
                // without an error.
                if (!::WriteFile(input_write, input.data() + done, piece, &n, nullptr) || n == 0) break;
                done += n;
            }
            ::CloseHandle(input_write);
        });
    }
    std::thread drainer([error_read, &errors = result.errors] {
        char piece[4096];
        DWORD n = 0;
        while (::ReadFile(error_read, piece, sizeof piece, &n, nullptr) && n > 0) errors.append(piece, n);
        ::CloseHandle(error_read);
    });
    char buffer[4096];
    DWORD n = 0;
    while (::ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) result.output.append(buffer, n);
    ::CloseHandle(read_end);
    // Seconds become milliseconds, so 2 gives 2000. Without a limit the wait lasts until the
    // process ends.
    const DWORD wait =
        options.timeout_seconds > 0 ? static_cast<DWORD>(options.timeout_seconds) * 1000 : INFINITE;
    // TerminateProcess only starts the end of the process. The second wait makes sure it is over,
    // so that the code read below is the 124 given here and not the mark of a running process.
    if (::WaitForSingleObject(process.hProcess, wait) == WAIT_TIMEOUT) {
        ::TerminateProcess(process.hProcess, 124);
        ::WaitForSingleObject(process.hProcess, INFINITE);
    }
    // The thread appends to result.errors, so it must finish before the result is returned.
    drainer.join();
    if (feeder.joinable()) feeder.join();
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    // The code is passed on as it is, as there are no signal numbers here. A crash shows up as a
    // negative number: an access violation, 0xC0000005, becomes -1073741819.
    result.status = static_cast<int>(code);
    return result;
}

bool make_symbolic_link(const std::string& target, const std::string& path, bool folder) {
    // Without the right to make links, Windows 10 and later still make one
    // where developer mode is on.
    constexpr DWORD UNPRIVILEGED = 0x2;
    // Windows distinguishes links to folders from links to files, so the kind has to be stated.
    // Systems that do not know the unprivileged flag reject the call, hence the second attempt
    // without it.
    const DWORD flags = (folder ? SYMBOLIC_LINK_FLAG_DIRECTORY : 0) | UNPRIVILEGED;
    if (!::CreateSymbolicLinkW(wide(path).c_str(), wide(target).c_str(), flags) &&
        !::CreateSymbolicLinkW(wide(path).c_str(), wide(target).c_str(), flags & ~UNPRIVILEGED))
        return false;
    // Wine says that it made one, and makes none.
    const DWORD attributes = ::GetFileAttributesW(wide(path).c_str());
    // The attributes are those of the link itself, not of its target, so a real link shows the
    // reparse point bit even when it dangles.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

}  // namespace dtfix::testing
