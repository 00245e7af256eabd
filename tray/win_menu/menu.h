#pragma once
// A pop-up menu built item by item, each item bound to a call-back that runs when the
// user chooses it. Item ids are the positions of the call-backs, separators included, so
// they are dense and start at 0. GUI thread only: TrackPopupMenuEx runs its own message
// loop and returns the chosen item; nothing posted to the menu's window can choose one.
#include <windows.h>

#include <functional>
#include <string>
#include <vector>

#include "replay/exception.h"
#include "replay/gui/window.h"

namespace win_menu {

// "Couldn't create menu", "AppendMenu failed" or "Couldn't show menu".
class menu_error : public replay::exception_w {
public:
    explicit menu_error(const wchar_t* text) : replay::exception_w(text)
    {
        append_category_w(L"win_menu.menu_error");
    }
};

// Takes the chosen item's id; empty for separators.
using call_back = std::function<void(int)>;

// The call-backs in item order.
class call_backs_store {
public:
    int count() const { return static_cast<int>(call_backs_.size()); }

protected:
    std::vector<call_back> call_backs_;
};

// The system menu and the number of items appended to it.
class menu_filler {
public:
    // Throws menu_error "Couldn't create menu".
    explicit menu_filler(call_backs_store& store);
    ~menu_filler();
    menu_filler(const menu_filler&) = delete;
    menu_filler& operator=(const menu_filler&) = delete;

    HMENU menu_handle() const { return menu_; }

protected:
    call_backs_store* store_;
    HMENU menu_ = nullptr; // owned
    int items_ = 0;
};

class menu : public replay::gui::window, public call_backs_store, public menu_filler {
public:
    // The menu, then its hidden window of class "SystemMenuWindowClass".
    menu();
    ~menu() override;

    // Each returns the new item's id; throws menu_error "AppendMenu failed" and then
    // leaves the items as they were.
    int append(const std::wstring& text, bool disabled, call_back call);
    int append_separator();

    // Shows the menu at the screen point and returns when it closes, after the chosen
    // item's call-back ran (what it throws is logged, never passed on); throws menu_error
    // "Couldn't show menu". Closing it without a choice is no failure. A menu without
    // items is shown as an empty frame, which nothing can be chosen from.
    void show(int x, int y);

    // The window only owns the shown menu: a WM_COMMAND, which any process can post,
    // runs nothing. It gives the placeholder item of an empty menu no size.
    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    int append_item(const std::wstring& text, UINT flags, call_back call);
};

} // namespace win_menu
