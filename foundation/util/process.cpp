/*
 * Starts programs through the launcher in use and builds correctly quoted command lines. run tries
 * a direct start first and turns to the shell only when the error says that elevation is required.
 * run_command_line keeps no handle, while single_launch holds the one from its last direct start
 * to tell whether that program is still running.
 */
#include "util/process.h"

#include <windows.h>
#include <versionhelpers.h>

#include <utility>

#include "replay/log.h"
#include "util/launcher.h"
#include "util/strings.h"

namespace util {

namespace {

// Not in MinGW's winerror.h.
const DWORD elevation_required = 740; // ERROR_ELEVATION_REQUIRED

const wchar_t blanks[] = L" \t";

// The program (quotes removed) and the rest of a command line, for the shell's start.
std::pair<std::wstring, std::wstring> split_command_line(const std::wstring& command_line)
{
    // For example, "C:\a b\x.exe" /q 1 with its quotes splits into C:\a b\x.exe and /q 1. A line
    // of blanks gives two empty strings.
    size_t start = command_line.find_first_not_of(blanks);
    if (start == std::wstring::npos) return {};
    std::wstring program;
    size_t end;
    if (command_line[start] == L'"') {
        size_t closing = command_line.find(L'"', start + 1);
        // Without a closing quote, everything after the opening one is the program and nothing is
        // left for the arguments.
        program = command_line.substr(start + 1, closing == std::wstring::npos ? std::wstring::npos
                                                                               : closing - start - 1);
        end = closing == std::wstring::npos ? command_line.size() : closing + 1;
    } else {
        end = command_line.find_first_of(blanks, start);
        if (end == std::wstring::npos) end = command_line.size();
        program = command_line.substr(start, end - start);
    }
    size_t rest = command_line.find_first_not_of(blanks, end);
    return {program, rest == std::wstring::npos ? std::wstring() : command_line.substr(rest)};
}

} // namespace

namespace {

// Starts the command line; the process's handle goes to `started` when given and the
// program was started directly.
bool run(const std::wstring& command_line, HANDLE* started)
{
    // Arguments may carry outside text: one line of the log, as text.
    replay::log_info_w(L"Executing command: %s", loggable_w(command_line).c_str());
    // Taken once, so the direct and the elevated start go through the same launcher.
    launcher& start = current_launcher();
    if (started) {
        *started = start.start_process(command_line);
        if (*started) return true;
    } else if (start.create_process(command_line)) {
        return true;
    }
    // Read before any logging, since other calls may overwrite the last error.
    DWORD error = GetLastError();
    if (error != elevation_required) {
        replay::log_info("Failed to create process (0x%08X)", static_cast<unsigned>(error));
        return false;
    }
    if (!IsWindowsVistaOrGreater()) return false;
    replay::log_info("The requested operation requires elevation, using shell execute instead");
    std::pair<std::wstring, std::wstring> parts = split_command_line(command_line);
    // The elevated start yields no handle: a result of true can leave *started null.
    if (start.shell_execute_elevated(parts.first, parts.second)) return true;
    replay::log_info("Shell execute failed (0x%08X)", static_cast<unsigned>(GetLastError()));
    return false;
}

} // namespace

bool run_command_line(const std::wstring& command_line)
{
    return run(command_line, nullptr);
}

single_launch::single_launch(std::wstring kind) : kind_(std::move(kind)) {}

single_launch::~single_launch()
{
    if (process_) CloseHandle(process_);
}

bool single_launch::run(const std::wstring& command_line)
{
    // A timeout of zero only asks for the state without waiting; WAIT_TIMEOUT means that the
    // program has not ended.
    if (process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        replay::log_info_w(L"%s is still running: not started again", kind_.c_str());
        return false;
    }
    // That program has ended, so its handle is released before the new one takes its place.
    if (process_) CloseHandle(process_);
    process_ = nullptr;
    HANDLE started = nullptr;
    // The qualifier is needed: a plain run would name this member function.
    const bool ok = util::run(command_line, &started);
    process_ = started;
    return ok;
}

std::wstring make_command_line(const std::wstring& program, const std::wstring& arguments)
{
    // A path already in quotes is kept as it is. The size check stops a lone quote from counting
    // as both the opening and the closing one.
    bool quoted = program.size() >= 2 && program.front() == L'"' && program.back() == L'"';
    std::wstring line = quoted ? program : L"\"" + program + L"\"";
    if (!arguments.empty()) line += L" " + arguments;
    return line;
}

std::wstring quote_argument(const std::wstring& argument)
{
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled and the quote escaped; elsewhere as they are.
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\'); // they precede the closing quote
    return quoted + L"\"";
}

} // namespace util
