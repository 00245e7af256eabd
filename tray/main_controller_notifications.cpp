// HTML notifications and the suite's messaging helper; both come with the
// notification library.
#include "main_controller.h"

void main_controller::show_tray_notification(const std::wstring& /*message*/) {}
void main_controller::start_msgsys() {}
