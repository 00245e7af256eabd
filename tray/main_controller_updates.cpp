// Installer packages announced by the update service and the product update through
// the common tray; offering packages and starting the common tray come with the
// installer version check.
#include "main_controller.h"

#include "edition/current.h"
#include "replay/log.h"

std::wstring main_controller::check_installer_upgrade()
{
    return std::wstring();
}

// So far it only says so: starting the common tray is not built yet.
void main_controller::update_through_common_tray()
{
    replay::log_info_w(L"Asking the Common Tray to check for updates for product %s",
                       edition::current.product_code);
}

void main_controller::on_download_complete(const CommonUpdate::update_task& /*task*/,
                                           const std::wstring& /*local_path*/)
{}
