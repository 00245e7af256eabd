#pragma once
// Test equipment for the installed tray programs (tools/install inside the prefix that
// run_installed made for the test program): where each edition lives and logs, starting
// and ending trays, reading their logs and what Wine printed for the event log.
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "engine/tests/support/engine_host.h"

namespace tray_test {

struct edition {
    std::wstring display_name;
    std::wstring program;        // the installed tray program
    std::wstring program_folder; // ends with a backslash
    std::wstring machine_folder; // suite.cfg, product_sys.cfg; ends with a backslash
    std::wstring user_folder;    // product.cfg, Logs\; ends with a backslash
    std::wstring log_file;       // the main log
    std::wstring window_class;
    std::wstring mutex_name;
};

const edition& anti_virus();
const edition& anti_spyware();

// This process's environment with the given variables set or replaced (an empty value
// sets the variable to the empty string), as a block for CreateProcessW.
std::wstring environment_block(const std::map<std::wstring, std::wstring>& environment);

// One started tray program; ended (terminated) with the object unless it ended before.
class tray_process {
public:
    tray_process(const std::wstring& program, const std::wstring& arguments,
                 const std::map<std::wstring, std::wstring>& environment = {});
    ~tray_process();
    tray_process(const tray_process&) = delete;
    tray_process& operator=(const tray_process&) = delete;

    // The exit code, or -1 when it has not ended within the time.
    int wait(DWORD timeout_ms = 60000);
    bool running() const;
    DWORD id() const { return id_; }
    HANDLE handle() const { return process_; }

private:
    HANDLE process_ = nullptr;
    DWORD id_ = 0;
};

// Waits until the tray started as `process` has built everything (its window, the last
// start-up line) and, when `connected` is set, until it entered working mode with the
// engine. Its window; nullptr after the time.
HWND wait_until_started(const tray_process& process, const edition& e, bool connected,
                        DWORD timeout_ms = 60000);

// The texts of a log file's lines, without the time and level in front.
std::vector<std::string> log_lines(const std::wstring& path);
bool has_log_line(const std::wstring& path, const std::string& text);
bool has_log_line_starting(const std::wstring& path, const std::string& start);
// Polls until the log holds the line (or a line starting with it); false after the time.
bool wait_for_log_line(const std::wstring& path, const std::string& text, DWORD timeout_ms = 60000);
bool wait_for_log_line_starting(const std::wstring& path, const std::string& start, DWORD timeout_ms = 60000);
// Position of the first line equal to the text; -1 when there is none.
int log_line_index(const std::wstring& path, const std::string& text);
// The level character ('#' information, '!' error, ' ' detail) of the first line equal
// to the text; 0 when there is none.
char log_line_level(const std::wstring& path, const std::string& text);
std::string log_dump(const std::wstring& path);
// How many lines equal the text, or start with it.
int count_log_lines(const std::wstring& path, const std::string& text);
int count_log_lines_starting(const std::wstring& path, const std::string& start);

// The edition's product.cfg as the settings tool shows it.
std::string product_settings(const edition& e);
// Polls until the shown product.cfg holds the text (such as "<m_game_mode>1</m_game_mode>").
bool wait_for_product_setting(const edition& e, const std::string& text, DWORD timeout_ms = 60000);

// The engine host's trace lines of one entry point, in order ("DULM_start_scanning(...").
std::vector<std::string> engine_calls(const standins::engine::tests::engine_host& engine,
                                      const std::string& entry);
bool wait_for_engine_calls(const standins::engine::tests::engine_host& engine, const std::string& entry,
                           size_t count, DWORD timeout_ms = 60000);
// Fires the idle state and waits until the tray has logged it: every engine message
// fired before has then been handled. False after the time.
bool sync_with_engine(const standins::engine::tests::engine_host& engine, const edition& e,
                      DWORD timeout_ms = 60000);

// What Wine printed on standard error for every program of the test (the event log).
std::string wine_stderr();

// The folder of the Linux process that runs `program` in this prefix, seen through Z:
// ("Z:\proc\<pid>\" with its final backslash); empty when none is found. Wine does not
// report some figures of a process (private memory, context switches): they are read there.
std::wstring linux_process_folder(const std::wstring& program);
// Private memory in KiB of the running program started from `program` in this prefix;
// 0 when none is found. Wine does not report it (PrivateUsage is 0), so it is read from
// the Linux process's /proc/<pid>/smaps_rollup (Private_Clean + Private_Dirty).
double private_memory_kib(const std::wstring& program);

// The shell's notification about the icon (WM_USER+1 with the mouse message, such as
// WM_RBUTTONUP) posted to the icon's window.
bool post_icon_notification(HWND icon, LPARAM mouse_message);
// The pop-up menu the process shows ("#32768", visible); nullptr after the time.
HWND wait_for_menu(DWORD process_id, DWORD timeout_ms = 60000);
// Polls until the menu is hidden or gone; false after the time.
bool wait_until_menu_closed(HWND menu, DWORD timeout_ms = 60000);
// Opens the tray's menu with a right click on its icon and chooses the entry `downs`
// presses of the down key select (the first press selects the first entry; separators
// are skipped), or, with no_entry, closes the
// menu with the escape key. False when the menu did not appear or close.
constexpr int no_entry = -1;
bool choose_menu_entry(HWND icon, DWORD process_id, int downs);

// The command lines the outside programs' recorder wrote into the file
// (STANDIN_RECORD_FILE), in order.
std::vector<std::string> recorded_lines(const std::wstring& record_file);
// Polls until the file holds at least `count` lines.
bool wait_for_recorded_lines(const std::wstring& record_file, size_t count, DWORD timeout_ms = 60000);

// Runs the stand-in installer's settings tool of the build with the arguments; its exit
// code, and what it printed in `output` when given.
int run_settings_tool(const std::vector<std::wstring>& args, std::string* output = nullptr);
// Runs the settings tool's `command` (such as {L"product", L"cnpro"} for product.cfg, or
// {L"install", L"cnpro"} for suite.cfg and product_sys.cfg) with a description file that
// holds `description` ("m_game_mode = 1\n"); its exit code.
int write_settings(const std::vector<std::wstring>& command, const std::string& description);

// Ends every tray of the prefix and removes both editions' per-user folders, so that
// each test starts from the installation as the installer left it.
void reset_user_state();

std::string utf8(const std::wstring& text);
// The folder and every missing parent.
void create_folders(const std::wstring& folder);

} // namespace tray_test
