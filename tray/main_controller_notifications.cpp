// HTML notifications and the suite's messaging helper, as the controller's commands and
// its settings watcher reach them.
#include "main_controller.h"

#include "tray_notification.h"

void main_controller::show_tray_notification(const std::wstring& message)
{
    show_notification(message);
}

void main_controller::start_msgsys()
{
    start_messaging_helper();
}
