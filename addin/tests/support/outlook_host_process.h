#pragma once
// Test equipment for the installed add-in: the Outlook host stand-in started from its
// installed path with traces of its own (the host's, the MAPI stand-ins', the programs the
// add-in starts when they are the recorder) and driven through its window, and the add-in's
// log in the prefix's user folder.
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/installed_tray.h"

namespace addin_test {

struct log_line {
    char level;       // '#' information, '!' error ...
    std::string text; // without the time, level and "[process id] " in front
};

// %APPDATA%\Marrowby\Marrowby ZeduZadezORO\Logs\Outlook.log.txt
const std::wstring& addin_log_path();
std::vector<log_line> addin_log();
// Position of the first line from `from` on equal to (or starting with) the text; -1 if none.
int line_index(const std::string& text, int from = 0);
int line_index_starting(const std::string& start, int from = 0);
int count_lines_starting(const std::string& start);
bool wait_for_line(const std::string& text, DWORD timeout_ms = 60000);
bool wait_for_line_starting(const std::string& start, DWORD timeout_ms = 60000);
std::string log_dump();
void remove_addin_log();

class outlook_host {
public:
    // Starts OutlookHost.exe with the environment variables added and waits for its window.
    explicit outlook_host(const std::map<std::wstring, std::wstring>& environment = {});
    // Quits the host (the add-in is disconnected and released as the host ends).
    ~outlook_host();
    outlook_host(const outlook_host&) = delete;
    outlook_host& operator=(const outlook_host&) = delete;

    // One host command through WM_COPYDATA; false when the host refused it.
    bool command(const std::wstring& line);
    std::vector<std::string> trace() const;
    bool has_trace_line(const std::string& text) const;
    std::vector<std::string> trace_lines_containing(const std::string& part) const;
    std::string trace_dump() const;
    // "dump ID": the mail's lines of the trace, without "dump <id> " in front (the first is
    // "entry=... subject=... attachments=... recipients=...", then "| " and a MIME line).
    std::vector<std::string> dump(const std::wstring& id);

    // MAPI_STANDIN_TRACE and STANDIN_RECORD_FILE of the host (and what it starts).
    std::vector<std::string> mapi_trace() const;
    std::vector<std::string> records() const;

private:
    test_support::temp_folder folder_;
    std::unique_ptr<tray_test::tray_process> process_;
    HWND window_ = nullptr;
};

} // namespace addin_test
