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
    if (utf8.empty()) return {};
    const int n = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(n), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), n);
    return text;
}

// One argument as the C runtime of the child splits a command line.
std::wstring quoted(const std::wstring& arg) {
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) return arg;
    std::wstring out = L"\"";
    std::size_t backslashes = 0;
    for (wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        out.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        out += c;
    }
    out.append(2 * backslashes, L'\\');
    return out + L"\"";
}

}  // namespace

RunResult run_dtfix(const std::vector<std::string>& args, const RunOptions& options) {
    if (options.uid >= 0 || options.file_size_limit >= 0 || options.terminal || !options.environment.empty())
        throw std::runtime_error("not on this system");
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
    HANDLE input_read = nothing;
    HANDLE input_write = nullptr;
    if (options.with_input) {
        if (!::CreatePipe(&input_read, &input_write, &inherit, 0)) throw std::runtime_error("no pipe");
        ::SetHandleInformation(input_write, HANDLE_FLAG_INHERIT, 0);
    }

    std::wstring command = quoted(wide(dtfix_program()));
    for (const std::string& arg : args) command += L" " + quoted(wide(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input_read;
    startup.hStdOutput = write_end;
    startup.hStdError = error_write;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &process))
        throw std::runtime_error("cannot start dtfix");
    ::CloseHandle(write_end);
    ::CloseHandle(error_write);
    if (options.with_input) ::CloseHandle(input_read);
    ::CloseHandle(nothing);
    RunResult result;
    // Standard input is fed and standard error drained beside the reading
    // of standard output, so that no pipe fills up.
    std::thread feeder;
    if (options.with_input) {
        feeder = std::thread([input_write, &input = options.input] {
            std::size_t done = 0;
            while (done < input.size()) {
                DWORD n = 0;
                const auto piece = static_cast<DWORD>(std::min<std::size_t>(input.size() - done, 65536));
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
    drainer.join();
    if (feeder.joinable()) feeder.join();
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    ::CloseHandle(process.hProcess);
    ::CloseHandle(process.hThread);
    result.status = static_cast<int>(code);
    return result;
}

}  // namespace dtfix::testing
