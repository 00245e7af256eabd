#pragma once
// Test equipment for the installed add-in: the Outlook host stand-in started from its
// installed path with a trace of its own and driven through its window, and the add-in's
// log in the prefix's user folder.
#include <windows.h>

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
    // Starts OutlookHost.exe and waits for its window.
    outlook_host();
    // Quits the host (the add-in is disconnected and released as the host ends).
    ~outlook_host();
    outlook_host(const outlook_host&) = delete;
    outlook_host& operator=(const outlook_host&) = delete;

    // One host command through WM_COPYDATA; false when the host refused it.
    bool command(const std::wstring& line);
    std::vector<std::string> trace() const;
    bool has_trace_line(const std::string& text) const;
    std::string trace_dump() const;

private:
    test_support::temp_folder folder_;
    std::unique_ptr<tray_test::tray_process> process_;
    HWND window_ = nullptr;
};

} // namespace addin_test
