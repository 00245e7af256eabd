// Command-line front of the window driver, for scripts and manual checks.
#include <windows.h>

#include <shellapi.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cwchar>
#include <map>
#include <string>
#include <vector>

#include "window_driver.h"

namespace {

const wchar_t usage[] =
    L"usage: window_driver COMMAND OPTIONS\n"
    L"  find     --class NAME [--pid N]                     print the window handle\n"
    L"  copydata --class NAME [--pid N] --text TEXT [--data N]\n"
    L"  post     --class NAME [--pid N] (--registered NAME | --message N) [--wparam N] [--lparam N]\n"
    L"  volume   --class NAME [--pid N] (--arrival | --removal) (--mask N | --drive LETTER)\n"
    L"  msgbox   [--pid N] [--ok]                           print caption and text, press OK\n"
    L"common: --timeout MS (default 10000) bounds every wait; numbers may be given as 0x...\n"
    L"exit code: 0 done, 1 window not found or message not delivered, 2 bad usage\n";

// Writes UTF-8 to standard output. The first conversion call only measures; lengths are passed
// explicitly, so no terminator is counted or written.
void print(const std::wstring& text)
{
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], size, nullptr,
                        nullptr);
    fwrite(utf8.data(), 1, utf8.size(), stdout); // binary mode: the bytes as they are
    fflush(stdout);
}

// The parsed command line. A name given twice keeps its last value.
struct options {
    std::map<std::wstring, std::wstring> values; // --name value
    std::map<std::wstring, bool> flags;          // --name
};

// Names listed here stand alone. Any other name takes the next argument as its value, so a new
// switch without a value must be added here.
const wchar_t* const flag_names[] = {L"--arrival", L"--removal", L"--ok"};

// Starts at 2, behind the program name and the command. It fails on an argument without leading
// dashes where a name is due, and on a name with no value after it. Unknown names are accepted and
// simply never read.
bool parse(int argc, wchar_t** argv, options& out)
{
    for (int i = 2; i < argc; ++i) {
        std::wstring name = argv[i];
        if (name.compare(0, 2, L"--") != 0) return false;
        bool is_flag = false;
        for (const wchar_t* flag : flag_names) is_flag = is_flag || name == flag;
        if (is_flag) {
            out.flags[name] = true;
        } else {
            if (i + 1 >= argc) return false;
            out.values[name] = argv[++i];
        }
    }
    return true;
}

unsigned long long number(const options& o, const wchar_t* name, unsigned long long fallback)
{
    auto it = o.values.find(name);
    // Base 0 lets the prefix choose the notation: 0x10 gives 16, 010 is octal and gives 8. Text
    // that does not start with a number gives 0, not the fallback.
    return it == o.values.end() ? fallback : wcstoull(it->second.c_str(), nullptr, 0);
}

std::wstring text(const options& o, const wchar_t* name)
{
    auto it = o.values.find(name);
    return it == o.values.end() ? std::wstring() : it->second;
}

// What a command needs besides its window, checked before any wait.
bool valid(const std::wstring& command, const options& o)
{
    if (command == L"msgbox") return true;
    if (!o.values.count(L"--class")) return false;
    if (command == L"find") return true;
    if (command == L"copydata") return o.values.count(L"--text") != 0;
    // Exactly one of the two may be given: neither adds up to 0 and both to 2.
    if (command == L"post") return o.values.count(L"--registered") + o.values.count(L"--message") == 1;
    if (command == L"volume") {
        const std::wstring drive = text(o, L"--drive");
        // A mask of 0 counts as not given, since it names no volume.
        const bool has_mask = number(o, L"--mask", 0) != 0;
        const bool has_drive = drive.size() == 1 && towupper(drive[0]) >= L'A' && towupper(drive[0]) <= L'Z';
        // One direction and one way of naming the volume are required. Comparing the two flags for
        // inequality rejects both together as well as neither.
        return o.flags.count(L"--arrival") + o.flags.count(L"--removal") == 1 && has_mask != has_drive;
    }
    return false;
}

// Carries out a command that valid has accepted and returns 0 or 1. The code 2 is left to main,
// which prints the usage for it.
int run(const std::wstring& command, const options& o)
{
    const DWORD timeout = static_cast<DWORD>(number(o, L"--timeout", window_driver::default_timeout_ms));
    const DWORD pid = static_cast<DWORD>(number(o, L"--pid", window_driver::any_process));

    if (command == L"msgbox") {
        window_driver::message_box box;
        if (!window_driver::wait_for_message_box(pid, timeout, box)) return 1;
        // Printed before OK is pressed, so the caption and text are reported even when the press
        // fails and the result is 1.
        print(L"caption: " + box.caption + L"\ntext: " + box.text + L"\n");
        if (o.flags.count(L"--ok") && !window_driver::press_ok(box.window, timeout)) return 1;
        return 0;
    }

    // The timeout is handed to each call anew, so a command that waits for the window and then
    // sends may take longer than one timeout in total.
    HWND window = window_driver::wait_for_window(text(o, L"--class"), pid, timeout);
    if (!window) return 1;
    bool done = false;
    if (command == L"find") {
        // The handle is printed as a decimal number on a line of its own, for a script to read
        // back.
        print(std::to_wstring(reinterpret_cast<ULONG_PTR>(window)) + L"\n");
        done = true;
    } else if (command == L"copydata") {
        done = window_driver::send_copydata(window, text(o, L"--text"), number(o, L"--data", 0), timeout);
    } else if (command == L"post") {
        const WPARAM wparam = static_cast<WPARAM>(number(o, L"--wparam", 0));
        const LPARAM lparam = static_cast<LPARAM>(number(o, L"--lparam", 0));
        done = o.values.count(L"--registered")
                   ? window_driver::post_registered_message(window, text(o, L"--registered"), wparam, lparam)
                   : window_driver::post_message(window, static_cast<UINT>(number(o, L"--message", 0)),
                                                 wparam, lparam);
    } else if (command == L"volume") {
        const std::wstring drive = text(o, L"--drive");
        // One bit per drive letter, starting with A as bit 0: D is 3 places on, which gives 1 << 3
        // = 8. The check in valid keeps the shift between 0 and 25.
        const DWORD mask =
            drive.empty() ? static_cast<DWORD>(number(o, L"--mask", 0)) : 1u << (towupper(drive[0]) - L'A');
        const auto change = o.flags.count(L"--arrival") ? window_driver::volume_change::arrival
                                                        : window_driver::volume_change::removal;
        done = window_driver::send_volume_change(window, change, mask, timeout);
    }
    return done ? 0 : 1;
}

} // namespace

int main()
{
    // Without binary mode the runtime would turn each line feed into a carriage return and a line
    // feed.
    _setmode(_fileno(stdout), _O_BINARY);
    int argc = 0;
    // Takes the wide command line from the system, so arguments outside the code page survive. It
    // returns null on failure, which the test below turns into the usage text.
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    int result = 2;
    options o;
    // The order matters: argv[1] may be read only once the count is known to be at least 2, and no
    // window is waited for until the options have been checked.
    if (argv && argc >= 2 && parse(argc, argv, o) && valid(argv[1], o)) result = run(argv[1], o);
    if (result == 2) fputws(usage, stderr);
    // The argument array is one block owned by the caller. LocalFree accepts null, so the failure
    // path needs no test.
    LocalFree(argv);
    return result;
}
