#include "win_menu/menu.h"

#include <optional>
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

// The placeholder of a menu without items: no size, greyed, never a command of an item.
constexpr UINT_PTR empty_menu_command = 0;

bool is_empty_menu_placeholder(UINT control_type, UINT item_id)
{
    return control_type == ODT_MENU && item_id == empty_menu_command;
}

// Takes the placeholder out again whatever happens while the menu is shown.
class empty_menu_placeholder {
public:
    explicit empty_menu_placeholder(HMENU menu) : menu_(menu)
    {
        if (!AppendMenuW(menu_, MF_OWNERDRAW | MF_GRAYED | MF_DISABLED, empty_menu_command, nullptr))
            throw menu_error(L"Couldn't show menu");
    }
    ~empty_menu_placeholder() { RemoveMenu(menu_, 0, MF_BYPOSITION); }
    empty_menu_placeholder(const empty_menu_placeholder&) = delete;
    empty_menu_placeholder& operator=(const empty_menu_placeholder&) = delete;

private:
    HMENU menu_;
};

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
    // Wine declines to show a menu without items: it is shown with one item of no size,
    // an empty frame, as Windows shows such a menu.
    std::optional<empty_menu_placeholder> placeholder;
    if (count() == 0) placeholder.emplace(menu_);
    SetLastError(ERROR_SUCCESS);
    const int command =
        static_cast<int>(TrackPopupMenuEx(menu_, TPM_VCENTERALIGN | TPM_RETURNCMD, x, y, handle(), nullptr));
    const DWORD error = GetLastError();
    placeholder.reset();
    if (command == 0) {
        // Dismissed, or not shown at all: only the system's error tells them apart.
        if (error != ERROR_SUCCESS) throw menu_error(L"Couldn't show menu");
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
    // The placeholder of an empty menu takes no room and draws nothing.
    if (message == WM_MEASUREITEM && wparam == 0 && lparam) {
        auto& measure = *reinterpret_cast<MEASUREITEMSTRUCT*>(lparam);
        if (is_empty_menu_placeholder(measure.CtlType, measure.itemID)) {
            measure.itemWidth = 0;
            measure.itemHeight = 0;
            return TRUE;
        }
    } else if (message == WM_DRAWITEM && wparam == 0 && lparam) {
        const auto& draw = *reinterpret_cast<const DRAWITEMSTRUCT*>(lparam);
        if (is_empty_menu_placeholder(draw.CtlType, draw.itemID)) return TRUE;
    }
    return DefWindowProcW(window, message, wparam, lparam);
}

} // namespace win_menu
