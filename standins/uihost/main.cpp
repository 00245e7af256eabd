// Stand-in for the program that hosts the user-interface library: loads the edition's
// library, lets it run the maintenance commands of its command line, and otherwise shows
// the main view in a frame window until the frame is closed. Each call and its result go
// to the trace file named by UIHOST_TRACE.
//
// uihost.exe PRODUCT_ID [WORDS...]
//   library: UIHOST_LIBRARY, else "<own folder>\<product id in lower case>.dll"
//   exit codes: 0 done, 1 library not loaded, 2 no application, 3 no view, 4 no frame
#include <windows.h>

#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

#include "htmlayout_product/application.h"

namespace {

// note_frame finds the frames of other hosts by this name, so hosts that are to cascade must share
// it.
const wchar_t frame_class[] = L"UIHostFrame";
// The frame is created at this size, and each dimension also stands in when the library's minimum
// for it is not positive.
const SIZE fallback_size = {800, 600};
// Frames of hosts started together are placed one after the other.
const wchar_t placement_mutex[] = L"UIHostFramePlacement";
// Icon resources: the editions' pictures of the protected state.
const int cnpro_icon = 1, kspro_icon = 2;

enum exit_code { done = 0, no_library = 1, no_application = 2, no_view = 3, no_frame = 4 };

std::wstring environment_value(const wchar_t* name)
{
    // The first call returns the size with the terminating null and the second the length without
    // it: "abc" gives 4, then 3. Should the value grow in between, the length is no longer below
    // the size and the result is empty.
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::wstring();
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), size);
    return std::wstring(buffer.data(), length < size ? length : 0);
}

// One UTF-8 line per call, appended whole (append-only handle, one write).
void trace(const std::wstring& line)
{
    // Read once, at the first traced line; later changes of the variable have no effect.
    static const std::wstring path = environment_value(L"UIHOST_TRACE");
    if (path.empty()) return;
    const std::wstring text = line + L"\n";
    // The first conversion just counts the bytes. The lengths are passed explicitly, so no
    // terminating null is counted or written.
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &utf8[0], size, nullptr,
                        nullptr);
    HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
    CloseHandle(file);
}

// Traces the outcome without the address, which would differ from run to run.
std::wstring pointer_result(const void* pointer)
{
    return pointer ? L"ok" : L"null";
}

// The command line without the program, as the library expects it.
std::wstring arguments()
{
    const std::wstring line = GetCommandLineW();
    size_t at = 0;
    if (!line.empty() && line[0] == L'"') {
        const size_t closing = line.find(L'"', 1);
        // Without a closing quote the whole line counts as the program and the arguments are
        // empty.
        at = closing == std::wstring::npos ? line.size() : closing + 1;
    } else {
        while (at < line.size() && line[at] != L' ' && line[at] != L'\t') ++at;
    }
    while (at < line.size() && (line[at] == L' ' || line[at] == L'\t')) ++at;
    return line.substr(at);
}

std::wstring first_word(const std::wstring& line)
{
    // When there is no blank, end is npos and the whole line is the word; an empty line gives an
    // empty word.
    const size_t end = line.find_first_of(L" \t");
    return line.substr(0, end);
}

std::wstring own_folder()
{
    wchar_t path[MAX_PATH] = {};
    // The string copies from path after GetModuleFileNameW has filled it, since arguments are
    // evaluated before the constructor runs.
    const std::wstring file(path, GetModuleFileNameW(nullptr, path, MAX_PATH));
    // Keeps the closing backslash, so a file name can be appended directly.
    return file.substr(0, file.rfind(L'\\') + 1);
}

std::wstring library_path(const std::wstring& product_id)
{
    const std::wstring chosen = environment_value(L"UIHOST_LIBRARY");
    if (!chosen.empty()) return chosen;
    std::wstring name = product_id;
    for (auto& c : name) c = static_cast<wchar_t>(std::towlower(c));
    return own_folder() + name + L".dll";
}

// Owns the loaded module. Code and objects from the library are valid only while this lives, so it
// must outlast the application created from it.
class library {
public:
    explicit library(const std::wstring& path) : module_(LoadLibraryW(path.c_str())) {}
    ~library()
    {
        if (module_) FreeLibrary(module_);
    }
    // A copy would free the same module a second time.
    library(const library&) = delete;
    library& operator=(const library&) = delete;

    HMODULE get() const { return module_; }
    template <class Function> Function function(const char* name) const
    {
        // Null when the library has no such export. The caller's type must match the exported
        // function, as nothing checks it.
        return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module_, name)));
    }

private:
    HMODULE module_;
};

// The edition's icon at the size the system wants for `metric_x`.
HICON edition_icon(HINSTANCE instance, const std::wstring& product_id, int metric_x, int metric_y)
{
    // A product id other than KSPRO, even an empty one, gets the CNPRO icon.
    const int id = product_id == L"KSPRO" ? kspro_icon : cnpro_icon;
    // The system owns a shared icon, so it must not be destroyed here.
    return static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(id), IMAGE_ICON,
                                         GetSystemMetrics(metric_x), GetSystemMetrics(metric_y), LR_SHARED));
}

// Carries the search through EnumWindows: own is the frame to skip, and last means something only
// once found is set.
struct frame_search {
    HWND own;
    POINT last;
    bool found;
};

BOOL CALLBACK note_frame(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<frame_search*>(parameter);
    wchar_t name[64] = {};
    // TRUE keeps the enumeration going past windows that do not count.
    if (window == search->own || !GetClassNameW(window, name, 64) || wcscmp(name, frame_class) != 0)
        return TRUE;
    RECT at = {};
    GetWindowRect(window, &at);
    // The frame furthest down and to the right wins, by the sum of its coordinates: (126,126) with
    // 252 beats (100,100) with 200.
    if (!search->found || at.left + at.top > search->last.x + search->last.y)
        search->last = {at.left, at.top};
    search->found = true;
    return TRUE;
}

// Cascades the frame below and to the right of the last frame of another host (the other
// edition's main window), back to the work area's corner when it would not fit there.
void cascade(HWND frame)
{
    frame_search search{frame, {}, false};
    EnumWindows(note_frame, reinterpret_cast<LPARAM>(&search));
    // The first host keeps the place the system chose.
    if (!search.found) return;
    RECT own = {};
    GetWindowRect(frame, &own);
    MONITORINFO monitor = {};
    monitor.cbSize = sizeof(monitor);
    GetMonitorInfoW(MonitorFromWindow(frame, MONITOR_DEFAULTTONEAREST), &monitor);
    const RECT& work = monitor.rcWork;
    // One caption and two sizing borders, so the title bar of the frame behind stays visible. With
    // 23 and 4 the step is 31, and a frame at (100,100) puts the next at (131,131).
    const int step = GetSystemMetrics(SM_CYCAPTION) + GetSystemMetrics(SM_CYSIZEFRAME) * 2;
    POINT at = {search.last.x + step, search.last.y + step};
    // Missing the room in one direction resets both coordinates. With a work area 1920 wide, a
    // frame 800 wide at 1200 would end at 2000 and goes to the corner.
    if (at.x + (own.right - own.left) > work.right || at.y + (own.bottom - own.top) > work.bottom)
        at = {work.left, work.top};
    SetWindowPos(frame, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// A named mutex held for a while; a host that does not get it within 10 s goes on without.
class held_mutex {
public:
    // Not claimed at creation, because another host may have created the mutex already; the wait
    // below settles who has it.
    explicit held_mutex(const wchar_t* name) : handle_(CreateMutexW(nullptr, FALSE, name))
    {
        if (!handle_) return;
        const DWORD waited = WaitForSingleObject(handle_, 10000);
        // An abandoned mutex also belongs to the waiter: its holder ended without releasing it.
        owned_ = waited == WAIT_OBJECT_0 || waited == WAIT_ABANDONED;
    }
    ~held_mutex() { release(); }
    // May be called before the object goes; the cleared handle then makes the destructor do
    // nothing. It must run on the thread that took the mutex.
    void release()
    {
        if (!handle_) return;
        if (owned_) ReleaseMutex(handle_);
        CloseHandle(handle_);
        handle_ = nullptr;
    }
    held_mutex(const held_mutex&) = delete;
    held_mutex& operator=(const held_mutex&) = delete;

private:
    HANDLE handle_;
    bool owned_ = false;
};

// What the frame's procedure needs: the application, given back on WM_CLOSE.
struct host {
    htmlayout_product::application* application = nullptr;
    shutdown_application_function shutdown = nullptr;
    // Null until create_view returns, so size messages before that are ignored.
    HWND view = nullptr;

    // Called from WM_CLOSE, after the message loop and at the end of run; clearing the pointer
    // makes the first call the one that counts.
    void shut_down()
    {
        if (!application) return;
        shutdown(application);
        application = nullptr;
        trace(L"shutdown_application()");
    }
};

LRESULT CALLBACK frame_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // Null for messages that arrive before WM_NCCREATE, hence the checks of state below.
    auto* state = reinterpret_cast<host*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongPtrW(
            window, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lparam)->lpCreateParams));
        // Goes on to DefWindowProcW, whose result lets the creation continue.
        break;
    case WM_SIZE:
        if (state && state->view) MoveWindow(state->view, 0, 0, LOWORD(lparam), HIWORD(lparam), TRUE);
        return 0;
    case WM_CLOSE:
        trace(L"WM_CLOSE");
        // The application is given back while the frame and its view still exist; DestroyWindow
        // takes the view with it.
        if (state) state->shut_down();
        DestroyWindow(window);
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

// Returns an exit code. On an early failure the application is still open, and run gives it back.
int show_main_view(HINSTANCE instance, host& state, const std::wstring& line, const std::wstring& product_id)
{
    htmlayout_product::gui_interface* gui = state.application->get_gui_interface();
    trace(L"get_gui_interface() -> " + pointer_result(gui));
    if (!gui) return no_view;
    const wchar_t* title = gui->get_title();
    trace(std::wstring(L"get_title() -> ") + (title ? title : L"(null)"));

    WNDCLASSEXW description = {};
    description.cbSize = sizeof(description);
    description.lpfnWndProc = frame_procedure;
    description.hInstance = instance;
    description.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    description.hIcon = edition_icon(instance, product_id, SM_CXICON, SM_CYICON);
    description.hIconSm = edition_icon(instance, product_id, SM_CXSMICON, SM_CYSMICON);
    description.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    description.lpszClassName = frame_class;
    RegisterClassExW(&description);
    const DWORD style = WS_OVERLAPPEDWINDOW;
    // Until this frame has its place, another host does not look for the frames to cascade from.
    held_mutex placing(placement_mutex);
    // The frame starts hidden, and &state reaches frame_procedure as the creation parameter, so
    // state must outlive the window.
    HWND frame = CreateWindowExW(0, frame_class, title ? title : L"", style, CW_USEDEFAULT, CW_USEDEFAULT,
                                 fallback_size.cx, fallback_size.cy, nullptr, nullptr, instance, &state);
    if (!frame) return no_frame;

    state.view = gui->create_view(frame);
    trace(L"create_view() -> " + pointer_result(state.view));
    if (!state.view) {
        DestroyWindow(frame);
        return no_view;
    }
    SIZE size = {};
    gui->get_min_size(&size);
    trace(L"get_min_size() -> " + std::to_wstring(size.cx) + L"x" + std::to_wstring(size.cy));
    RECT frame_rect = {0, 0, size.cx > 0 ? size.cx : fallback_size.cx,
                       size.cy > 0 ? size.cy : fallback_size.cy};
    // The library's size is for the client area, and this adds borders and caption. 800x600 may
    // become (-8,-31,808,608), a frame of 816x639.
    AdjustWindowRectEx(&frame_rect, style, FALSE, 0);
    SetWindowPos(frame, nullptr, 0, 0, frame_rect.right - frame_rect.left, frame_rect.bottom - frame_rect.top,
                 SWP_NOMOVE | SWP_NOZORDER);
    // After the resizing, because the check for room uses the frame's final size.
    cascade(frame);
    // Kept to the end of the function, the mutex would be held while the window is open, and the
    // next host would wait out its 10 s.
    placing.release();
    RECT client = {};
    GetClientRect(frame, &client);
    // Fits the view even if the resizing sent no WM_SIZE. A client area starts at 0,0, so right
    // and bottom are its width and height.
    MoveWindow(state.view, 0, 0, client.right, client.bottom, FALSE);
    ShowWindow(state.view, SW_SHOW);

    // The library gets the command line while the frame is still hidden, so the view can act on it
    // before it is seen.
    gui->handle_command_line(line.c_str());
    trace(L"handle_command_line(" + line + L")");
    trace(std::wstring(L"is_ready() -> ") + (gui->is_ready() ? L"1" : L"0"));
    ShowWindow(frame, SW_SHOW);
    UpdateWindow(frame);

    MSG message;
    // Ends on WM_QUIT, which gives 0, and on an error, which gives -1.
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    // Does something only when the frame was destroyed without a WM_CLOSE.
    state.shut_down();
    return done;
}

int run(HINSTANCE instance)
{
    const std::wstring line = arguments();
    const std::wstring product_id = first_word(line);
    const std::wstring path = library_path(product_id);
    // Declared before state and freed on return, after the shut_down calls below.
    library loaded(path);
    trace(L"load " + path + L" -> " + pointer_result(loaded.get()));
    if (!loaded.get()) return no_library;
    auto create = loaded.function<create_application_function>("create_application");
    host state;
    state.shutdown = loaded.function<shutdown_application_function>("shutdown_application");
    // A library without both exports counts as not loaded.
    if (!create || !state.shutdown) return no_library;

    state.application = create();
    trace(L"create_application() -> " + pointer_result(state.application));
    if (!state.application) return no_application;

    htmlayout_product::command_interface* commands = state.application->get_command_interface();
    trace(L"get_command_interface() -> " + pointer_result(commands));
    // The main view opens when there is no command interface or when execute does not take the
    // line; a handled command ends the run without a window.
    if (commands) {
        const bool handled = commands->execute(line.c_str());
        trace(L"execute(" + line + L") -> " + (handled ? L"1" : L"0"));
        if (handled) {
            state.shut_down();
            return done;
        }
    }
    const int result = show_main_view(instance, state, line, product_id);
    state.shut_down();
    return result;
}

} // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int)
{
    const int code = run(instance);
    // Written after run has returned and the library is unloaded, so this line also shows that the
    // unloading went through.
    trace(L"exit " + std::to_wstring(code));
    return code;
}
