#include "win_menu/menu.h"

#include <utility>

#include "replay/gui/window_class.h"
#include "replay/log.h"

namespace win_menu {
namespace {

// Registered on first use, unregistered when the process ends.
const replay::gui::window_class& menu_window_class()
{
    static const replay::gui::window_class registered =
        replay::gui::register_window_class(L"SystemMenuWindowClass");
    return registered;
}

// TrackPopupMenuEx returns 0 for "nothing chosen", so an item's command is its id + 1.
UINT_PTR command_of(int id)
{
    return static_cast<UINT_PTR>(id) + 1;
}

} // namespace

menu_filler::menu_filler(call_backs_store& store) : store_(&store), menu_(CreatePopupMenu())
{
    if (!menu_) throw menu_error(L"Couldn't create menu");
}

menu_filler::~menu_filler()
{
    DestroyMenu(menu_);
}

menu::menu() : call_backs_store(), menu_filler(static_cast<call_backs_store&>(*this))
{
    create_top_level_window(menu_window_class());
}

menu::~menu()
{
    destroy_window();
}

int menu::append(const std::wstring& text, bool disabled, call_back call)
{
    return append_item(text, disabled ? MF_GRAYED | MF_DISABLED : MF_STRING, std::move(call));
}

int menu::append_separator()
{
    return append_item(std::wstring(), MF_SEPARATOR, call_back());
}

int menu::append_item(const std::wstring& text, UINT flags, call_back call)
{
    const int id = count();
    if (!AppendMenuW(menu_, flags, command_of(id), text.c_str())) throw menu_error(L"AppendMenu failed");
    ++items_;
    call_backs_.push_back(std::move(call));
    return id;
}

void menu::show(int x, int y)
{
    SetLastError(ERROR_SUCCESS);
    const int command =
        static_cast<int>(TrackPopupMenuEx(menu_, TPM_VCENTERALIGN | TPM_RETURNCMD, x, y, handle(), nullptr));
    if (command == 0) {
        // Dismissed, or not shown at all: only the system's error tells them apart.
        if (count() > 0 && GetLastError() != ERROR_SUCCESS) throw menu_error(L"Couldn't show menu");
        return;
    }
    const int id = command - 1;
    if (id >= count()) return;
    try {
        // A copy, which lives on should the call-back end this menu.
        call_back call = call_backs_[id];
        call(id); // an empty one throws std::bad_function_call
    } catch (...) {
        replay::log_exception("popup menu:");
    }
}

LRESULT menu::handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace win_menu
