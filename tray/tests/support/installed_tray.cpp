/*
 * Drives an installed tray program from tests: it starts the process, sends it window messages and
 * watches what it leaves behind. Most checks are polls that reread a log, trace or record file
 * from its start until the wanted text appears or the time runs out. An edition holds the paths
 * and window names that these helpers share, and reset_user_state clears what would otherwise
 * carry over between runs. Settings are read and written through a separate tool process, and
 * memory figures come from the Linux process files seen through Wine.
 */
#include "tests/support/installed_tray.h"

#include <shlobj.h>

#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "window_driver.h"

namespace tray_test {
namespace {

// "2015/03/02 09:05:07 !  " in front of every text; the level character is at 20.
constexpr size_t log_prefix_length = 23;
constexpr size_t log_level_position = 20;

// The lines of a log file as they are written, time and level included.
std::vector<std::string> raw_log_lines(const std::wstring& path)
{
    std::string bytes = test_support::read_shared(path, std::string());
    // The byte order mark is removed so that the fixed prefix offsets also hold for the first
    // line.
    if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) bytes.erase(0, 3);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < bytes.size()) {
        size_t end = bytes.find("\r\n", start);
        // The unfinished tail is dropped, not returned in part; a later poll finds it whole once
        // its line end is there.
        if (end == std::string::npos) break; // a line still being written
        lines.push_back(bytes.substr(start, end - start));
        start = end + 2;
    }
    return lines;
}

std::string environment_value(const char* name)
{
    char value[4096] = {};
    const DWORD length = GetEnvironmentVariableA(name, value, sizeof(value));
    // When the buffer is too small the call returns the size it needs, which is not below
    // sizeof(value), so an overlong value comes back as empty just like an unset one.
    return length && length < sizeof(value) ? std::string(value, length) : std::string();
}

std::wstring known_folder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path)))
        throw std::runtime_error("SHGetFolderPath failed");
    return std::wstring(path) + L"\\";
}

// Every folder built here ends in a backslash, and callers append file names directly. The display
// name also forms the window class and the mutex name, so changing it changes how a running tray
// is found.
edition make_edition(const std::wstring& display_name, const std::wstring& folder,
                     const std::wstring& program)
{
    edition e;
    e.display_name = display_name;
    e.program_folder = known_folder(CSIDL_PROGRAM_FILES) + L"Vantors\\" + folder + L"\\";
    e.program = e.program_folder + program;
    e.machine_folder = known_folder(CSIDL_COMMON_APPDATA) + L"NorvikAntiVirus\\" + display_name + L"\\";
    e.user_folder = known_folder(CSIDL_APPDATA) + L"NorvikAntiVirus\\" + display_name + L"\\";
    e.log_file = e.user_folder + L"Logs\\Tray.log.txt";
    e.window_class = display_name + L" tray window class";
    e.mutex_name = display_name + L"_tray_mutex";
    return e;
}

std::wstring upper(std::wstring text)
{
    for (auto& c : text) c = static_cast<wchar_t>(towupper(c));
    return text;
}

// Expects a folder with a trailing backslash, since the search pattern and the child paths are
// made by plain appending. Failures are ignored: a file that can't be deleted stays, and so do the
// folders above it, because RemoveDirectoryW only removes empty ones.
void delete_tree(const std::wstring& folder)
{
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            const std::wstring name = data.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + name;
            if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                delete_tree(path + L"\\");
            } else {
                // DeleteFileW refuses read-only files, so the attributes are cleared first.
                SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                DeleteFileW(path.c_str());
            }
        } while (FindNextFileW(find, &data));
        FindClose(find);
    }
    RemoveDirectoryW(folder.c_str());
}

void end_trays_of_class(const std::wstring& window_class)
{
    // Each round ends the owner of one window of the class, so several leftover trays take several
    // rounds; the limit of 20 keeps a window that won't go away from looping forever.
    for (int i = 0; i < 20; ++i) {
        HWND window = window_driver::find_window(window_class);
        if (!window) return;
        DWORD id = 0;
        GetWindowThreadProcessId(window, &id);
        HANDLE process = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, id);
        if (process) {
            TerminateProcess(process, 99);
            WaitForSingleObject(process, 10000);
            CloseHandle(process);
        }
        // Without this wait the next round could find the same dying window again.
        window_driver::wait_until_gone(window, 10000);
    }
}

} // namespace

std::wstring environment_block(const std::map<std::wstring, std::wstring>& environment)
{
    // Names compare without case, as Windows does.
    std::map<std::wstring, std::wstring> names;
    std::map<std::wstring, std::wstring> variables;
    LPWCH current = GetEnvironmentStringsW();
    for (const wchar_t* entry = current; *entry; entry += wcslen(entry) + 1) {
        std::wstring text = entry;
        // Starting at 1 keeps entries like "=C:=C:\dir" whole, with "=C:" as the name.
        const size_t equals = text.find(L'=', 1);
        if (equals == std::wstring::npos) continue;
        const std::wstring name = text.substr(0, equals);
        names[upper(name)] = name;
        variables[upper(name)] = text.substr(equals + 1);
    }
    FreeEnvironmentStringsW(current);
    for (const auto& change : environment) {
        // The upper-case key makes a change replace the inherited variable whatever its spelling:
        // with "Path" inherited and "PATH" given, one entry remains, written as "PATH" with the
        // new value.
        names[upper(change.first)] = change.first;
        variables[upper(change.first)] = change.second;
    }
    std::wstring block;
    // The map is walked in order of the upper-case names, which gives the sorted block Windows
    // expects. Each entry ends in a null, and one more null closes the block.
    for (const auto& variable : variables) block += names[variable.first] + L"=" + variable.second + L'\0';
    block += L'\0';
    return block;
}

const edition& anti_virus()
{
    // Built on the first call and kept until the program ends, so the returned reference can be
    // held. If a folder lookup throws, the next call tries again.
    static const edition e = make_edition(L"Norvik Anti-Virus", L"Corvane", L"cnproTray.exe");
    return e;
}

const edition& anti_spyware()
{
    static const edition e = make_edition(L"Norvik Anti-Virus qvx", L"Tarnwick", L"ksproTray.exe");
    return e;
}

// The program is quoted here, but the arguments are appended as they are, so the caller must quote
// any that contain spaces. With no changes given, a null block is passed and the child simply
// inherits this process's environment.
tray_process::tray_process(const std::wstring& program, const std::wstring& arguments,
                           const std::map<std::wstring, std::wstring>& environment)
{
    std::wstring command = test_support::quote_argument(program);
    if (!arguments.empty()) command += L" " + arguments;
    std::wstring block = environment_block(environment);
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process = {};
    if (!test_support::create_process(command, false, CREATE_UNICODE_ENVIRONMENT,
                                      environment.empty() ? nullptr : &block[0], startup, process))
        throw std::runtime_error("cannot start " + utf8(program) + " (error " +
                                 std::to_string(GetLastError()) + ")");
    CloseHandle(process.hThread);
    // The process handle stays open for the object's lifetime, which also keeps Windows from
    // giving the id to another process in the meantime.
    process_ = process.hProcess;
    id_ = process.dwProcessId;
}

tray_process::~tray_process()
{
    // A tray still running is killed, and its end awaited, so that it doesn't outlive the test
    // that started it.
    if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) {
        TerminateProcess(process_, 99);
        WaitForSingleObject(process_, 10000);
    }
    CloseHandle(process_);
}

int tray_process::wait(DWORD timeout_ms)
{
    // A timeout returns -1 and leaves the process running. An exit code of 0xFFFFFFFF also becomes
    // -1, so running() is what tells the two apart.
    if (WaitForSingleObject(process_, timeout_ms) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(process_, &code);
    return static_cast<int>(code);
}

bool tray_process::running() const
{
    return WaitForSingleObject(process_, 0) == WAIT_TIMEOUT;
}

// Start-up counts as done when the window exists and the log has the expected lines. The log is
// searched from its beginning, so lines left by an earlier run would satisfy it at once; the user
// folder should be reset before the start.
HWND wait_until_started(const tray_process& process, const edition& e, bool connected, DWORD timeout_ms)
{
    const ULONGLONG start = GetTickCount64();
    HWND window = window_driver::wait_for_window(e.window_class, process.id(), timeout_ms);
    // All the waits share one time budget. With timeout_ms at 10000 and a window found after 3000,
    // the first log wait gets about 7000; once the budget is spent it returns 0, not a wrapped
    // unsigned value.
    auto left = [&] {
        const ULONGLONG spent = GetTickCount64() - start;
        return spent >= timeout_ms ? 0 : static_cast<DWORD>(timeout_ms - spent);
    };
    if (!window || !wait_for_log_line(e.log_file, "DBG. is_cnk=0", left())) return nullptr;
    if (connected &&
        !wait_for_log_line(e.log_file, "Scanning service connection established, entering working mode",
                           left()))
        return nullptr;
    return window;
}

std::vector<std::string> log_lines(const std::wstring& path)
{
    std::vector<std::string> lines;
    for (const auto& line : raw_log_lines(path))
        lines.push_back(line.size() >= log_prefix_length ? line.substr(log_prefix_length) : line);
    return lines;
}

char log_line_level(const std::wstring& path, const std::string& text)
{
    // The first line whose text matches exactly decides, even if later ones have another level.
    // The result is 0 when there is none.
    for (const auto& line : raw_log_lines(path))
        if (line.size() >= log_prefix_length && line.compare(log_prefix_length, std::string::npos, text) == 0)
            return line[log_level_position];
    return 0;
}

bool has_log_line(const std::wstring& path, const std::string& text)
{
    return log_line_index(path, text) >= 0;
}

bool has_log_line_starting(const std::wstring& path, const std::string& start)
{
    for (const auto& line : log_lines(path))
        if (line.compare(0, start.size(), start) == 0) return true;
    return false;
}

int log_line_index(const std::wstring& path, const std::string& text)
{
    // The index counts complete lines from the top of the file, so two results can be compared to
    // check which message came first.
    const auto lines = log_lines(path);
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i] == text) return static_cast<int>(i);
    return -1;
}

bool wait_for_log_line(const std::wstring& path, const std::string& text, DWORD timeout_ms)
{
    const ULONGLONG start = GetTickCount64();
    // The log is checked before the clock, so a timeout of 0 still looks once.
    while (!has_log_line(path, text)) {
        if (GetTickCount64() - start >= timeout_ms) return false;
        Sleep(50);
    }
    return true;
}

bool wait_for_log_line_starting(const std::wstring& path, const std::string& text, DWORD timeout_ms)
{
    const ULONGLONG start = GetTickCount64();
    while (!has_log_line_starting(path, text)) {
        if (GetTickCount64() - start >= timeout_ms) return false;
        Sleep(50);
    }
    return true;
}

std::string log_dump(const std::wstring& path)
{
    std::string text = "log " + utf8(path) + ":\n";
    for (const auto& line : log_lines(path)) text += "  " + line + "\n";
    return text;
}

int count_log_lines(const std::wstring& path, const std::string& text)
{
    int count = 0;
    for (const auto& line : log_lines(path)) count += line == text;
    return count;
}

int count_log_lines_starting(const std::wstring& path, const std::string& start)
{
    int count = 0;
    for (const auto& line : log_lines(path)) count += line.compare(0, start.size(), start) == 0;
    return count;
}

std::string product_settings(const edition& e)
{
    std::string text;
    // The tool's exit code is dropped, and its error stream goes to the same text, so a failed run
    // returns whatever the tool printed.
    run_settings_tool({L"show", e.user_folder + L"product.cfg"}, &text);
    return text;
}

bool wait_for_product_setting(const edition& e, const std::string& text, DWORD timeout_ms)
{
    const ULONGLONG start = GetTickCount64();
    // Each look starts the settings tool and waits for it, and the clock is read only between
    // looks, so the call can last longer than timeout_ms.
    while (product_settings(e).find(text) == std::string::npos) {
        if (GetTickCount64() - start >= timeout_ms) return false;
        Sleep(100);
    }
    return true;
}

std::vector<std::string> engine_calls(const standins::engine::tests::engine_host& engine,
                                      const std::string& entry)
{
    std::vector<std::string> lines;
    const std::string text = engine.trace_file_text();
    // The bracket and the parenthesis around the name make it match in full: "Open" finds "]
    // Open(" but not "] OpenFile(".
    for (size_t at = text.find("] " + entry + "("); at != std::string::npos;
         at = text.find("] " + entry + "(", at + 1))
        lines.push_back(text.substr(at + 2, text.find('\n', at) - at - 2));
    return lines;
}

bool wait_for_engine_calls(const standins::engine::tests::engine_host& engine, const std::string& entry,
                           size_t count, DWORD timeout_ms)
{
    const ULONGLONG start = GetTickCount64();
    // The count covers the whole trace, so a caller waiting for one new call must pass the number
    // seen before plus one.
    while (engine_calls(engine, entry).size() < count) {
        if (GetTickCount64() - start >= timeout_ms) return false;
        Sleep(50);
    }
    return true;
}

bool sync_with_engine(const standins::engine::tests::engine_host& engine, const edition& e, DWORD timeout_ms)
{
    const std::string line = "Scanning service state changed: idle";
    // The count has to be taken before the event is fired; otherwise a quick tray could log its
    // line first and the wait would never see a change.
    const int before = count_log_lines(e.log_file, line);
    engine.control({L"fire", L"state", L"1"});
    const ULONGLONG start = GetTickCount64();
    while (count_log_lines(e.log_file, line) == before) {
        if (GetTickCount64() - start >= timeout_ms) return false;
        Sleep(50);
    }
    return true;
}

std::string wine_stderr()
{
    wchar_t path[MAX_PATH] = {};
    if (!GetEnvironmentVariableW(L"TRAY_TEST_WINE_STDERR", path, MAX_PATH)) return std::string();
    return test_support::read_shared(path, std::string());
}

// Finds the Linux side of a program running under Wine, where drive Z: is the root folder, and
// returns its folder under /proc with a trailing backslash. The path alone isn't enough, as
// another Wine prefix may run the same program, so the prefix must match too. Without a match the
// result is empty.
std::wstring linux_process_folder(const std::wstring& program)
{
    const std::string wanted_program = utf8(program);
    const std::string wanted_prefix = "WINEPREFIX=" + environment_value("WINEPREFIX");
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &entry);
    if (find == INVALID_HANDLE_VALUE) return std::wstring();
    std::wstring found;
    do {
        const std::wstring pid = entry.cFileName;
        // Only folders with all-digit names in /proc are processes.
        if (pid.empty() || pid.find_first_not_of(L"0123456789") != std::wstring::npos) continue;
        const std::wstring folder = L"Z:\\proc\\" + pid + L"\\";
        const std::string command = test_support::read_shared(folder + L"cmdline", std::string());
        if (command.compare(0, wanted_program.size(), wanted_program) != 0) continue;
        std::string environment = test_support::read_shared(folder + L"environ", std::string());
        // Entries in environ are separated by nulls. Turning these into line ends lets the search
        // demand the end of the value, so "/tmp/a" doesn't match a process with "/tmp/ab".
        for (char& c : environment)
            if (c == '\0') c = '\n';
        if ((environment + "\n").find(wanted_prefix + "\n") == std::string::npos) continue;
        found = folder;
        break;
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return found;
}

double private_memory_kib(const std::wstring& program)
{
    const std::wstring folder = linux_process_folder(program);
    if (folder.empty()) return 0;
    double kib = 0;
    const std::string rollup = test_support::read_shared(folder + L"smaps_rollup", std::string());
    for (const char* field : {"Private_Clean:", "Private_Dirty:"}) {
        const size_t at = rollup.find(field);
        // atof skips the blanks after the field name and stops at the unit, so 120 kB clean and
        // 880 kB dirty add up to 1000. A missing field adds nothing.
        if (at != std::string::npos) kib += std::atof(rollup.c_str() + at + std::strlen(field));
    }
    return kib;
}

int run_settings_tool(const std::vector<std::wstring>& args, std::string* output)
{
    // The build's own copy: this program lies in a folder of the build.
    const std::wstring tool = L"standins\\installer\\settings_tool.exe";
    std::wstring build = test_support::module_path();
    // Each pass cuts the last path part, and starting the search at size - 2 steps over the
    // trailing backslash: "C:\b\t\x.exe" becomes "C:\b\t\", then "C:\b\". The climb ends where the
    // tool exists or at the drive root, whose length is 3.
    do build.erase(build.rfind(L'\\', build.size() - 2) + 1);
    while (build.size() > 3 && GetFileAttributesW((build + tool).c_str()) == INVALID_FILE_ATTRIBUTES);
    std::wstring line = test_support::quote_argument(build + tool);
    for (const std::wstring& arg : args) line += L" " + test_support::quote_argument(arg);
    test_support::temp_folder folder;
    const std::wstring printed = folder.file(L"printed.txt");
    // The handle must be inheritable, and create_process is called with true below, for the tool
    // to be able to write to it.
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    HANDLE out =
        CreateFileW(printed.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    if (out == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot create " + utf8(printed));
    STARTUPINFOW startup = {};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    startup.hStdError = out;
    PROCESS_INFORMATION process = {};
    const bool started = test_support::create_process(line, true, 0, nullptr, startup, process);
    // Closed before the result is checked, so that a failed start doesn't leave the file open.
    CloseHandle(out);
    if (!started) throw std::runtime_error("cannot start the settings tool: " + utf8(line));
    WaitForSingleObject(process.hProcess, 60000);
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (output) *output = test_support::read_shared(printed, std::string());
    return static_cast<int>(code);
}

int write_settings(const std::vector<std::wstring>& command, const std::string& description)
{
    test_support::temp_folder folder;
    const std::wstring file = folder.file(L"description.txt");
    test_support::write_all(file, description);
    // The description travels as a file, so its text needs no command line quoting.
    std::vector<std::wstring> args = command;
    args.push_back(L"--description");
    args.push_back(file);
    return run_settings_tool(args);
}

bool post_icon_notification(HWND icon, LPARAM mouse_message)
{
    // The mouse message travels in the last parameter, as in a tray icon's callback message, so no
    // real pointer movement is needed.
    return window_driver::post_message(icon, WM_USER + 1, 0, mouse_message);
}

HWND wait_for_menu(DWORD process_id, DWORD timeout_ms)
{
    const ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < timeout_ms) {
        // "#32768" is the system's window class for popup menus. The process id keeps another
        // program's open menu from being taken for the tray's.
        HWND menu = window_driver::find_window(L"#32768", process_id);
        if (menu && IsWindowVisible(menu)) return menu;
        Sleep(50);
    }
    return nullptr;
}

bool wait_until_menu_closed(HWND menu, DWORD timeout_ms)
{
    const ULONGLONG start = GetTickCount64();
    // A menu window that is only hidden counts as closed, just like one that has been destroyed.
    while (IsWindow(menu) && IsWindowVisible(menu)) {
        if (GetTickCount64() - start >= timeout_ms) return false;
        Sleep(50);
    }
    return true;
}

// Opens the menu with a right click and works it by keyboard: downs = 2 posts Down twice and then
// Return, while no_entry posts Escape. True means that the keys were posted and the menu closed,
// not that the chosen command has finished.
bool choose_menu_entry(HWND icon, DWORD process_id, int downs)
{
    if (!post_icon_notification(icon, WM_RBUTTONUP)) return false;
    HWND menu = wait_for_menu(process_id);
    if (!menu) return false;
    if (downs == no_entry) {
        if (!window_driver::post_message(menu, WM_KEYDOWN, VK_ESCAPE, 0)) return false;
    } else {
        for (int i = 0; i < downs; ++i)
            if (!window_driver::post_message(menu, WM_KEYDOWN, VK_DOWN, 0)) return false;
        if (!window_driver::post_message(menu, WM_KEYDOWN, VK_RETURN, 0)) return false;
    }
    return wait_until_menu_closed(menu);
}

std::vector<std::string> recorded_lines(const std::wstring& record_file)
{
    std::vector<std::string> lines;
    const std::string text = test_support::read_shared(record_file, std::string());
    size_t start = 0;
    // Only text up to a line end counts: "a\nb\nc" gives "a" and "b", and "c" waits until its line
    // is complete.
    for (size_t end = text.find('\n'); end != std::string::npos; end = text.find('\n', start)) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

bool wait_for_recorded_lines(const std::wstring& record_file, size_t count, DWORD timeout_ms)
{
    const ULONGLONG start = GetTickCount64();
    while (recorded_lines(record_file).size() < count) {
        if (GetTickCount64() - start >= timeout_ms) return false;
        Sleep(50);
    }
    return true;
}

void reset_user_state()
{
    for (const edition* e : {&anti_virus(), &anti_spyware()}) {
        // The trays must end first, because files they hold open could not be deleted. The machine
        // folder is left alone.
        end_trays_of_class(e->window_class);
        delete_tree(e->user_folder);
    }
}

std::string utf8(const std::wstring& text)
{
    // WideCharToMultiByte treats a length of zero as an error, so empty text is answered here.
    if (text.empty()) return std::string();
    // The first call only measures. As the length is passed explicitly, no closing null is counted
    // or written.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(size, '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr,
                        nullptr);
    return out;
}

void create_folders(const std::wstring& folder)
{
    // Starting at 3 skips the root of a path like "C:\a\b", so "C:\a" is made first and the whole
    // path last. Results are ignored because existing folders are expected, so a real failure only
    // shows when the folder is used.
    for (size_t at = folder.find(L'\\', 3); at != std::wstring::npos; at = folder.find(L'\\', at + 1))
        CreateDirectoryW(folder.substr(0, at).c_str(), nullptr);
    CreateDirectoryW(folder.c_str(), nullptr);
}

} // namespace tray_test
