// Installer packages announced by the update service; offering them comes with the
// installer version check.
#include "main_controller.h"

std::wstring main_controller::check_installer_upgrade()
{
    return std::wstring();
}

void main_controller::on_download_complete(const CommonUpdate::update_task& /*task*/,
                                           const std::wstring& /*local_path*/)
{}
