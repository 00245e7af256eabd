// A window that shows a page through the stand-in HTML engine, for people and for tests:
// qlhtml_demo.exe [page.html]   (default: demo\demo.html beside the program)
// The default page is a gallery of what the engine draws (text, boxes, a table, images,
// every control, an overflow area, a virtual list of 100,000 items). Buttons add rows, hide
// the list, a row's context menu removes it; the status line tells what happened. The
// window's title is "qlhtml demo".
#include <windows.h>
#include <shellapi.h>

#include <cwctype>
#include <fstream>
#include <iterator>
#include <string>

#include "htmlayout/behavior.h"
#include "htmlayout/element.h"
#include "htmlayout/event_handler.h"
#include "htmlayout/qlhtml_api.h"
#include "qlhtml/virtual_list.h"

namespace {

// Keeps the slash: demo\page.html gives demo\. A bare file name gives an empty folder, so paths
// built from it are relative to the current directory.
std::wstring folder_of(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// Returns false without touching bytes when the file cannot be opened; the data is read unchanged,
// so it serves for pages and images alike.
bool read_file(const std::wstring& path, std::string& bytes)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file) return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// Reacts to the page's buttons, list, menu and links. It holds no copy of the page's state:
// elements are looked up again from the root for each event, so rows can come and go between
// events.
class demo_page : public htmlayout::event_handler {
public:
    explicit demo_page(HWND hwnd) : event_handler(QLH_HANDLE_BEHAVIOR_EVENT), hwnd_(hwnd) {}

    bool handle_event(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params) override
    {
        // Events with the sinking flag are passed on, so that an action does not also run while
        // the event is on its way down to its target.
        if (params.cmd & QLH_SINKING) return false;
        htmlayout::element root = htmlayout::element::root_element(hwnd_);
        htmlayout::element target(params.target);
        std::wstring id = target.get_attribute("id");
        switch (QLH_EVENT_CODE(params.cmd)) {
        case QLH_BUTTON_CLICK:
            if (id == L"add") {
                // The text is taken before the row is made, and changed to capitals one character
                // at a time if the box is ticked.
                std::wstring text = root.find_first("#new-text").get_value();
                if (root.find_first("#upper").get_state(QLH_STATE_CHECKED))
                    for (auto& c : text) c = static_cast<wchar_t>(towupper(c));
                htmlayout::element row = htmlayout::element::create("option", text);
                row.set_attribute("class", L"row");
                // The value attribute repeats the label because the selection and removal cases
                // below take their status text from it.
                row.set_attribute("value", text);
                root.find_first("#rows").append(row);
                status(root, L"Added: " + text);
                return true;
            }
            if (id == L"toggle") {
                htmlayout::element rows = root.find_first("#rows");
                // Read once before the change, as it decides three things: the new display value,
                // the button's next label and the status text.
                bool shown = rows.visible();
                rows.set_style_attribute("display", shown ? L"none" : L"block");
                target.set_text(shown ? L"Show list" : L"Hide list");
                status(root, shown ? L"List hidden" : L"List shown");
                return true;
            }
            return false;
        case QLH_SELECT_SELECTION_CHANGED:
            // The chosen option comes as the source of the event, not its target. Returning false
            // leaves the event open to other handlers.
            status(root, L"Selected: " + htmlayout::element(params.source).get_attribute("value"));
            return false;
        case QLH_MENU_ITEM_CLICK:
            // target is the menu item that was clicked and he the element the event is handled
            // for. The type test keeps "remove" from destroying anything but an option.
            if (target.get_attribute("name") == L"remove" && he.get_element_type() == "option") {
                // The value has to be read before the next line destroys the element.
                status(root, L"Removed: " + he.get_attribute("value"));
                // he is const, so destroy is called on a second handle to the same element.
                htmlayout::element(he).destroy();
                return true;
            }
            return false;
        case QLH_HYPERLINK_CLICK:
            status(root, L"Link: " + target.get_attribute("href"));
            return true;
        default:
            return false;
        }
    }

private:
    static void status(const htmlayout::element& root, const std::wstring& text)
    {
        root.find_first("#status").set_text(text);
    }

    HWND hwnd_;
};

// The virtual list's rows: one line per item, made when it scrolls into view.
class demo_rows : public qlhtml::virtual_list::single_selection_host {
public:
    void make_row(htmlayout::element& row, int item) override
    {
        static const wchar_t* const kinds[] = {L"document", L"archive", L"program", L"mail", L"picture"};
        // Items count from zero but are shown from one: item 7 reads "Item 8" and, as 7 % 5 is 2,
        // is a "program".
        row = htmlayout::element::create("div", L"Item " + std::to_wstring(item + 1) + L" \x2014 sample " +
                                                    kinds[item % 5] + L" object");
        row.set_attribute("class", L"vrow");
    }
};

// Set from the page's path before the load, because notify resolves the relative addresses in the
// page against it.
std::wstring page_folder;

// Serves two requests of the engine: files the page refers to, and behaviors named for its
// elements. Data is handed over before the function returns, under the address exactly as it was
// requested.
UINT QLHCALL notify(QLH_NOTIFICATION* notification, void*)
{
    if (notification->code == QLN_LOAD_DATA) {
        auto* request = reinterpret_cast<QLH_LOAD_DATA_NOTIFICATION*>(notification);
        std::wstring uri = request->uri;
        if (uri.compare(0, 4, L"res:") == 0) return QLH_LOAD_OK; // the engine's own
        std::string bytes;
        // A missing file costs the page that one resource; the load of the page itself goes on.
        if (!read_file(page_folder + uri, bytes)) return QLH_LOAD_DISCARD;
        QlhDataReady(notification->hwnd, request->uri, reinterpret_cast<const BYTE*>(bytes.data()),
                     static_cast<UINT>(bytes.size()));
    } else if (notification->code == QLN_ATTACH_BEHAVIOR) {
        htmlayout::behavior::attach(reinterpret_cast<QLH_ATTACH_BEHAVIOR_NOTIFICATION*>(notification));
    }
    return 0;
}

// The engine has first choice of the messages. WM_DESTROY has to come back from it unhandled for
// PostQuitMessage to run and the message loop to end.
LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    BOOL handled = FALSE;
    LRESULT result = QlhProcessMessage(hwnd, message, wparam, lparam, &handled);
    if (handled) return result;
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

} // namespace

// Exit codes: 1 when the window cannot be made, 2 when the page cannot be loaded, 0 after a normal
// close.
int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR, int show)
{
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    // The argument is copied into a string here, so argv can be freed on the next line.
    std::wstring page = argc > 1 ? argv[1] : folder_of(module) + L"demo\\demo.html";
    LocalFree(argv);
    page_folder = folder_of(page);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    // Without CS_DBLCLKS Windows would send two single clicks and no double-click message to the
    // engine.
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = window_proc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = L"qlhtml demo window";
    if (!RegisterClassExW(&wc)) return 1;
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"qlhtml demo", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                                CW_USEDEFAULT, 1000, 760, nullptr, nullptr, instance, nullptr);
    if (!hwnd) return 1;
    demo_page handler(hwnd);
    // Has to come before QlhLoadHtml, which may ask for style sheets and images while it runs.
    QlhSetCallback(hwnd, notify, nullptr);
    std::string html;
    // The load is tried only when the file was read; either failure ends in the same message.
    if (!read_file(page, html) || QlhLoadHtml(hwnd, reinterpret_cast<const BYTE*>(html.data()),
                                              static_cast<UINT>(html.size()), nullptr) != QLH_OK) {
        MessageBoxW(hwnd, (L"Cannot load " + page).c_str(), L"qlhtml demo", MB_OK | MB_ICONERROR);
        DestroyWindow(hwnd);
        return 2;
    }
    // Attached once the page is in, so the handler finds its elements from the first event on.
    handler.attach_to_window(hwnd);
    // Declared before the list, which is given a pointer to it, and so destroyed after it.
    demo_rows rows;
    qlhtml::virtual_list list;
    if (htmlayout::element box = htmlayout::element::root_element(hwnd).find_first("#vlist-box")) {
        list.set_host(&rows);
        list.attach(box);
        // Set last, when the list has both its host to make rows and its box to put them in.
        list.set_item_count(100000);
    }
    ShowWindow(hwnd, show);
    UpdateWindow(hwnd);
    MSG msg;
    // GetMessageW returns 0 for WM_QUIT and -1 for an error; > 0 ends the loop on both.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    return 0;
}
