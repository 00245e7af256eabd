// The icon, its menu and balloons as the controller sees them. They show nothing until
// the notification-area icon and the pop-up menu are built.
#include "main_controller.h"

void main_controller::update_icon_state() {}

bool main_controller::show_balloon(const std::wstring& /*title*/, const std::wstring& /*text*/, int /*kind*/)
{
    return true;
}

void main_controller::on_tray_right_click() {}
void main_controller::on_tray_click() {}
void main_controller::on_balloon_click() {}
void main_controller::on_balloon_timeout() {}
void main_controller::on_menu_item_clicked(int /*id*/) {}
