// Stand-in for the outside notification library: shows the HTML it is given through the
// HTML engine in a small topmost window of its own near the bottom right of the work
// area, on a thread of its own, and closes it after the given seconds. Every call is
// traced (NOTIFICATION_TRACE names the file); NOTIFICATION_FAIL makes calls fail.
#define NOTIFICATION_LIBRARY_BUILD
#include "Notification/notification_api.h"

#include <windows.h>

#include <memory>
#include <mutex>
#include <string>

#include "htmlayout/qlhtml_api.h"

namespace {

const wchar_t window_class[] = L"NotificationWindowClass";
constexpr int default_width = 340;
constexpr int max_height = 400;
constexpr UINT_PTR close_timer = 1;

HINSTANCE module = nullptr;

std::wstring environment(const wchar_t* name)
{
    wchar_t value[MAX_PATH * 2] = {};
    const DWORD length = GetEnvironmentVariableW(name, value, MAX_PATH * 2);
    return length && length < MAX_PATH * 2 ? std::wstring(value, length) : std::wstring();
}

std::string utf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], size, nullptr,
                        nullptr);
    return out;
}

// A quoted argument of a trace line: quotes, backslashes and line breaks escaped.
std::wstring quoted(const wchar_t* text)
{
    if (!text) return L"null";
    std::wstring out = L"\"";
    for (const wchar_t* c = text; *c; ++c) {
        switch (*c) {
        case L'"':
            out += L"\\\"";
            break;
        case L'\\':
            out += L"\\\\";
            break;
        case L'\n':
            out += L"\\n";
            break;
        case L'\r':
            out += L"\\r";
            break;
        case L'\t':
            out += L"\\t";
            break;
        default:
            out += *c;
        }
    }
    return out + L"\"";
}

// One line per call, appended whole (several processes may write the same trace).
void trace(const std::wstring& line)
{
    const std::wstring path = environment(L"NOTIFICATION_TRACE");
    if (path.empty()) return;
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    const std::string bytes = utf8(line) + "\n";
    DWORD written = 0;
    WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
}

struct notification {
    std::wstring html;
    std::wstring folder;
    int seconds = 0;
};

LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    BOOL handled = FALSE;
    const LRESULT result = QlhProcessMessage(window, message, wparam, lparam, &handled);
    if (handled) return result;
    switch (message) {
    case WM_TIMER:
        if (wparam == close_timer) DestroyWindow(window);
        return 0;
    case WM_LBUTTONUP:
        DestroyWindow(window); // a click dismisses it, as users expect of a notification
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(window, message, wparam, lparam);
    }
}

void register_class()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEXW definition = {};
        definition.cbSize = sizeof(definition);
        definition.lpfnWndProc = window_procedure;
        definition.hInstance = module;
        definition.hCursor = LoadCursorW(nullptr, IDC_ARROW);
        definition.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        definition.lpszClassName = window_class;
        RegisterClassExW(&definition);
    });
}

// The notification's own thread: its window and message loop, until the window goes.
DWORD WINAPI show_thread(void* argument)
{
    std::unique_ptr<notification> shown(static_cast<notification*>(argument));
    register_class();
    RECT work = {0, 0, 800, 600};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    HWND window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, window_class, L"", WS_POPUP | WS_BORDER,
                                  work.right - default_width, work.bottom - 100, default_width, 100, nullptr,
                                  nullptr, module, nullptr);
    if (!window) return 1;
    // Relative resources are read by the engine from the folder it is given.
    std::wstring base = shown->folder;
    if (!base.empty() && base.back() != L'\\') base += L'\\';
    const std::string bytes = utf8(shown->html);
    QlhLoadHtml(window, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<UINT>(bytes.size()),
                base.c_str());
    // Sized to the content, within the work area's bottom right corner.
    RECT frame = {0, 0, default_width, 0};
    const UINT width = default_width - 2;
    UINT height = QlhGetMinHeight(window, width);
    if (height == 0 || height > max_height) height = height == 0 ? 100 : max_height;
    frame.bottom = static_cast<LONG>(height);
    AdjustWindowRectEx(&frame, WS_POPUP | WS_BORDER, FALSE, WS_EX_TOOLWINDOW | WS_EX_TOPMOST);
    const int outer_width = frame.right - frame.left, outer_height = frame.bottom - frame.top;
    SetWindowPos(window, HWND_TOPMOST, work.right - outer_width - 8, work.bottom - outer_height - 8,
                 outer_width, outer_height, SWP_NOACTIVATE | SWP_SHOWWINDOW);
    SetTimer(window, close_timer, static_cast<UINT>(shown->seconds > 0 ? shown->seconds : 1) * 1000u,
             nullptr);
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}

} // namespace

extern "C" int __cdecl show_html_notification(const wchar_t* html, const wchar_t* folder, const wchar_t* text,
                                              int seconds)
{
    int result = 0;
    if (html && environment(L"NOTIFICATION_FAIL").empty()) {
        auto shown = std::make_unique<notification>();
        shown->html = html;
        shown->folder = folder ? folder : L"";
        shown->seconds = seconds;
        HANDLE thread = CreateThread(nullptr, 0, show_thread, shown.get(), 0, nullptr);
        if (thread) {
            shown.release(); // the thread owns it now
            CloseHandle(thread);
            result = 1;
        }
    }
    trace(L"show_html_notification(html=" + quoted(html) + L", folder=" + quoted(folder) + L", text=" +
          quoted(text) + L", seconds=" + std::to_wstring(seconds) + L") = " + std::to_wstring(result));
    return result;
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, void*)
{
    if (reason == DLL_PROCESS_ATTACH) module = instance;
    return TRUE;
}
