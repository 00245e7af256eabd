/*
 * Runs the Outlook host with trace files in a folder of its own, sends it commands through its
 * window and reads back what the host and the add-in wrote. Nothing is cached: each query reads
 * and splits the whole file again, and the waits simply repeat such a query. A position in the log
 * therefore holds only until the log is removed. The log lies at one fixed path that all hosts
 * share, while the traces belong to one host object.
 */
#include "tests/support/outlook_host_process.h"

#include <shlobj.h>

#include <functional>
#include <stdexcept>

#include "tests/support/file_contents.h"
#include "window_driver.h"

namespace addin_test {
namespace {

std::wstring known_folder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        throw std::runtime_error("SHGetFolderPath failed");
    return std::wstring(path) + L"\\";
}

// The files are read while other processes write them, so only ended lines count: "a\r\nb" gives
// just "a", and "b" appears in a later read once its end is written. A UTF-8 byte order mark is
// skipped, as it would otherwise stick to the first line.
std::vector<std::string> split_lines(const std::string& bytes, const std::string& end_of_line = "\r\n")
{
    std::vector<std::string> lines;
    size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    while (start < bytes.size()) {
        size_t end = bytes.find(end_of_line, start);
        if (end == std::string::npos) break; // a line still being written
        lines.push_back(bytes.substr(start, end - start));
        start = end + end_of_line.size();
    }
    return lines;
}

// The condition is tested before the clock, so it runs at least once even with a timeout of 0.
bool poll(const std::function<bool()>& condition, DWORD timeout_ms)
{
    const ULONGLONG start = GetTickCount64();
    while (!condition()) {
        if (GetTickCount64() - start >= timeout_ms) return false;
        Sleep(50);
    }
    return true;
}

} // namespace

const std::wstring& addin_log_path()
{
    static const std::wstring path =
        known_folder(CSIDL_APPDATA) + L"Marrowby\\Marrowby ZeduZadezORO\\Logs\\Outlook.log.txt";
    return path;
}

std::vector<log_line> addin_log()
{
    // "2015/03/02 09:05:07 !  [123] text"
    std::vector<log_line> lines;
    for (const std::string& raw : split_lines(test_support::read_shared(addin_log_path(), std::string()))) {
        if (raw.size() < 23) continue; // a continuation of a line that spans several
        // In the sample above, the date and time fill positions 0 to 18, the level stands at 20
        // and the text starts at 23. "[123] text" then loses everything up to and including "] ",
        // so tests compare plain "text" whatever the process id.
        log_line line{raw[20], raw.substr(23)};
        if (!line.text.empty() && line.text[0] == '[') {
            size_t end = line.text.find("] ");
            if (end != std::string::npos) line.text.erase(0, end + 2);
        }
        lines.push_back(line);
    }
    return lines;
}

// The line at `from` is itself examined. To find the next occurrence, pass the last result plus
// one.
int line_index(const std::string& text, int from)
{
    const auto lines = addin_log();
    for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i)
        if (lines[i].text == text) return static_cast<int>(i);
    return -1;
}

int line_index_starting(const std::string& start, int from)
{
    const auto lines = addin_log();
    for (size_t i = static_cast<size_t>(from); i < lines.size(); ++i)
        if (lines[i].text.compare(0, start.size(), start) == 0) return static_cast<int>(i);
    return -1;
}

int count_lines_starting(const std::string& start)
{
    int count = 0;
    for (const auto& line : addin_log())
        if (line.text.compare(0, start.size(), start) == 0) ++count;
    return count;
}

// A line that was already in the log satisfies the wait at once, so old lines have to be removed
// before the action whose line is awaited.
bool wait_for_line(const std::string& text, DWORD timeout_ms)
{
    return poll([&] { return line_index(text) >= 0; }, timeout_ms);
}

bool wait_for_line_starting(const std::string& start, DWORD timeout_ms)
{
    return poll([&] { return line_index_starting(start) >= 0; }, timeout_ms);
}

std::string log_dump()
{
    std::string text = "add-in log:\n";
    for (const auto& line : addin_log()) text += std::string("  ") + line.level + " " + line.text + "\n";
    return text;
}

void remove_addin_log()
{
    DeleteFileW(addin_log_path().c_str());
}

outlook_host::outlook_host(const std::map<std::wstring, std::wstring>& environment)
{
    const std::wstring program = known_folder(CSIDL_PROGRAM_FILES) + L"Outlook Host\\OutlookHost.exe";
    std::map<std::wstring, std::wstring> variables{{L"OUTLOOK_TRACE", folder_.file(L"trace.txt")},
                                                   {L"MAPI_STANDIN_TRACE", folder_.file(L"mapi.txt")},
                                                   {L"STANDIN_RECORD_FILE", folder_.file(L"records.txt")}};
    // The caller's variables are written last and replace the defaults. The trace readers keep to
    // the files in folder_, so a test that redirects one of the three paths has to read that file
    // itself.
    for (const auto& variable : environment) variables[variable.first] = variable.second;
    process_ = std::make_unique<tray_test::tray_process>(program, L"", variables);
    window_ = window_driver::wait_for_window(L"OutlookHostWindow", process_->id(), 60000);
    // The destructor does not run when the constructor throws, so no quit is sent in this case.
    // Only the members already built are destroyed.
    if (!window_) throw std::runtime_error("the Outlook host shows no window");
}

// The process is given time to end before the members go. They are destroyed in reverse order, so
// folder_, declared first, outlives process_ and the files the host writes.
outlook_host::~outlook_host()
{
    if (window_) window_driver::send_copydata(window_, L"quit", 0, 10000);
    process_->wait(60000);
}

bool outlook_host::command(const std::wstring& line)
{
    LRESULT result = 0;
    // Both parts are needed: the message must be answered within two minutes, and the answer must
    // be TRUE. A host that hangs and one that refuses look the same to the caller.
    return window_driver::send_copydata(window_, line, 0, 120000, &result) && result == TRUE;
}

std::vector<std::string> outlook_host::trace() const
{
    return split_lines(test_support::read_shared(folder_.file(L"trace.txt"), std::string()));
}

bool outlook_host::has_trace_line(const std::string& text) const
{
    for (const auto& line : trace())
        if (line == text) return true;
    return false;
}

std::vector<std::string> outlook_host::trace_lines_containing(const std::string& part) const
{
    std::vector<std::string> found;
    for (const auto& line : trace())
        if (line.find(part) != std::string::npos) found.push_back(line);
    return found;
}

std::vector<std::string> outlook_host::dump(const std::wstring& id)
{
    std::vector<std::string> lines;
    if (!command(L"dump " + id)) return lines;
    // The closing space keeps the id "1" from matching the lines of "10". The trace keeps earlier
    // dumps of the same mail, so each "entry=" line starts the collection afresh: after two dumps
    // only the lines of the second are returned. An empty result means that the command was
    // refused or nothing was traced.
    const std::string start = "dump " + tray_test::utf8(id) + " ";
    for (const auto& line : trace()) {
        if (line.compare(0, start.size(), start) != 0) continue;
        if (line.compare(start.size(), 6, "entry=") == 0) lines.clear(); // the last dump only
        lines.push_back(line.substr(start.size()));
    }
    return lines;
}

std::vector<std::string> outlook_host::mapi_trace() const
{
    // These files end their lines with "\n" alone. With the default "\r\n" no line end would be
    // found and the result would be empty.
    return split_lines(test_support::read_shared(folder_.file(L"mapi.txt"), std::string()), "\n");
}

std::vector<std::string> outlook_host::records() const
{
    return split_lines(test_support::read_shared(folder_.file(L"records.txt"), std::string()), "\n");
}

std::string outlook_host::trace_dump() const
{
    std::string text = "host trace:\n";
    for (const auto& line : trace()) text += "  " + line + "\n";
    return text;
}

} // namespace addin_test
