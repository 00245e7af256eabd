#pragma once
// Receives the entry the user chose in the tray's pop-up menu.
namespace Tarnwick {

class tray_menu_handler {
public:
    virtual ~tray_menu_handler() = default;
    virtual void on_menu_item_clicked(int id) = 0;
};

} // namespace Tarnwick
