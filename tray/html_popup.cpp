/*
 * Keeps one HTML page in a window that is built once and fitted to the page only when shown. The
 * constructor creates and restyles the window, then loads the page; show() measures page and frame
 * to place it. Closing merely hides the window, so show() can be called again until the destructor
 * destroys it.
 */
#include "html_popup.h"

#include "replay/gui/base.h"
#include "replay/log.h"
#include "shell_utilities.h"

namespace {

constexpr int popup_icon_id = 107;
constexpr LONG popup_style = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;

} // namespace

application_resources::application_resources()
    : resources_(qlhtml::make_html_directory_loader(program_folder()))
{}

html_popup::html_popup(const std::wstring& page, const std::wstring& window_class_name)
    : qlhtml::html_base(&resources_), class_(replay::gui::register_window_class(window_class_name))
{
    create_top_level_window(class_);
    SetWindowLongPtrW(handle(), GWL_STYLE, popup_style);
    SetWindowLongPtrW(handle(), GWL_EXSTYLE, 0);
    // Windows caches the frame, so the new styles need SWP_FRAMECHANGED to take effect.
    SetWindowPos(handle(), nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(popup_icon_id));
    SendMessageW(handle(), WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    SendMessageW(handle(), WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
    load_index_page(page);
    root_ = root_element();
}

html_popup::~html_popup()
{
    root_.release();
    // An exception leaving a destructor would end the program.
    try {
        destroy_window(); // before the class goes
    } catch (...) {
    }
}

void html_popup::show()
{
    const UINT min_width = QlhGetMinWidth(handle());
    const UINT min_height = QlhGetMinHeight(handle(), min_width);
    RECT client = {}, frame = {}, desktop = {};
    GetClientRect(handle(), &client);
    GetWindowRect(handle(), &frame);
    GetWindowRect(GetDesktopWindow(), &desktop);
    // Frame minus client is what the borders take: a window 316 wide with a client width of 300
    // adds 16, so a page needing 400 gets 416.
    const int width =
        static_cast<int>(min_width) + ((frame.right - frame.left) - (client.right - client.left));
    const int height =
        static_cast<int>(min_height) + ((frame.bottom - frame.top) - (client.bottom - client.top));
    const int left = (desktop.right - width) / 2;
    const int top = (desktop.bottom - height) / 2;
    if (!MoveWindow(handle(), left, top, width, height, TRUE))
        replay::gui::throw_last_error("MoveWindow failed: ");
    ShowWindow(handle(), SW_SHOWNORMAL);
    if (!SetForegroundWindow(handle())) replay::log_error("html_popup: unable to set foreground window");
}

LRESULT html_popup::on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    // DefWindowProcW would destroy the window here and leave show() without one.
    if (message == WM_CLOSE) {
        ShowWindow(window, SW_HIDE);
        return 0;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}
