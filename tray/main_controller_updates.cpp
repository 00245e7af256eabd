// The product update through the family's common tray program, and the installer
// package the update service downloads: found, checked, announced once per version.
#include "main_controller.h"

#include <windows.h>
#include <shlobj.h>

#include <list>

#include "config/folders.h"
#include "config/product.h"
#include "config/suite.h"
#include "edition/current.h"
#include "installer_version.h"
#include "replay/checked_handle.h"
#include "replay/log.h"
#include "replay/registry2_key.h"
#include "shell_utilities.h"
#include "tray_log.h"

namespace {

// This one string both picks the source among the suite's update paths and recognises the finished
// task in on_download_complete, so the two places agree on what counts as the installer.
const wchar_t* const installer_code = L"Installer";

// The service may still be writing a package it has not announced yet.
bool readable(const std::wstring& path)
{
    // Sharing is granted for reading only, so the open fails while another process holds the file
    // open for writing. A missing file fails the same way, and both count as no package yet.
    const HANDLE file =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    replay::checked_handle closed(file);
    return true;
}

std::wstring system_text(unsigned long code)
{
    // Trailing white space is cut so that the text can stand in the middle of a log line.
    return trim_whitespace_right(system_error_message(code));
}

} // namespace

// The program path comes from the registry, or failing that from a fixed place under Program Files
// (x86). Failures are only logged; the caller gets no result.
void main_controller::update_through_common_tray()
{
    const std::wstring code = edition::current.product_code;
    replay::log_info_w(L"Asking the Common Tray to check for updates for product %s", code.c_str());
    std::wstring path;
    try {
        const replay::registry2_key brand =
            replay::registry2_key::open_subkey(replay::registry2_key::open_handle(HKEY_LOCAL_MACHINE),
                                               L"SOFTWARE\\" + config::brand_folder_name(), false);
        path = brand.get_string(L"TrayPath");
    } catch (const std::exception& error) {
        replay::log_info("Warning: failed to retrieve TrayPath parameter from registry: [%s]", error.what());
    }
    // Covers a failed registry read as well as a value that is present but empty.
    if (path.empty()) {
        wchar_t folder[MAX_PATH] = {};
        const HRESULT result =
            SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, folder);
        if (FAILED(result)) {
            replay::log_error_w(L"Failed get Program Files (x86): %s [0x%0X]", system_text(result).c_str(),
                                static_cast<unsigned>(result));
            return;
        }
        path = std::wstring(folder) + L"\\" + config::brand_folder_name() + L"\\Tray\\VantorsTray.exe";
    }
    // For product code ABC and language en the arguments are "/update ABC /lang en".
    const std::wstring parameters =
        L"/update " + code + L" /lang " + config::product(config::product_cfg_path()).language();
    replay::log_info_w(L"Executing [%s] [%s]", path.c_str(), parameters.c_str());

    if (const unsigned long error = shell_start(path, parameters)) {
        replay::log_error_w(L"Failed to start the Common Tray [%s]: %s", path.c_str(),
                            system_text(error).c_str());
    }
}

// Takes the first source that passes every check. A wrong update type, an unreadable file or a
// refused signature ends the search, while a package that is not newer lets it go on to the next
// source of the same name. An empty path in the result means there is nothing to install.
main_controller::installer_package main_controller::find_installer_package(const std::wstring& code)
{
    try {
        const installed_suite_cache::values& suite = installed_suite_.current(config::suite_cfg_path());
        for (const config::update_impl& source : suite.update_paths) {
            if (source.m_name != code) continue;
            if (source.m_update_type != 1) return installer_package();
            std::wstring path = source.m_local;
            // A bare file name such as setup.exe is looked up in the common data folder; a name
            // holding a backslash is used as it stands. No separator is added here, so the folder
            // text has to end with one.
            if (path.find(L'\\') == std::wstring::npos) path = config::common_data_folder() + path;
            if (!readable(path)) return installer_package();
            const std::wstring version = installer_versions_.version(path);
            // The version is compared before the signature, so only a package newer than the
            // installed suite gets as far as the signature check.
            if (!is_older_version(trim_whitespace_right(suite.version), version)) continue;
            // Downloaded code runs only when its signature verifies.
            if (!installer_signatures_.accepted(path)) return installer_package();
            return installer_package{path, version};
        }
    } catch (...) {
        // An exception becomes "no package", so the icon, menu and click handlers can ask without
        // handling errors.
        replay::log_exception("checking for installation file");
    }
    return installer_package();
}

std::wstring main_controller::check_installer_upgrade()
{
    const installer_package package = find_installer_package(installer_code);
    if (package.path.empty()) {
        // Forgetting the version means that a package which disappears and comes back is announced
        // again, even with the same number.
        last_announced_version_.clear();
        return std::wstring();
    }
    if (package.version != last_announced_version_) {
        // Recorded whatever show_balloon returns, so repeated calls from icon refreshes and clicks
        // do not repeat the balloon.
        last_announced_version_ = package.version;
        log_detail_w(L"Upgrade installation exists: %s > %s", package.version.c_str(),
                     installed_suite_.current(config::suite_cfg_path()).version.c_str());
        show_balloon(config::product_name(), translator_.translate(L"TRAYINSTALLTEXT"), balloon_information);
    }
    return package.path;
}

void main_controller::open_installer_package(const std::wstring& path)
{
    // Verified again: the file may have been replaced since it was offered.
    if (!installer_signatures_.accepted_now(path)) {
        // The refresh looks for the package afresh, so icon and tip follow what is found now.
        update_icon_state();
        return;
    }
    shell_open_file(path, std::wstring());
}

void main_controller::on_download_complete(const CommonUpdate::update_task& task,
                                           const std::wstring& /*local_path*/)
{
    if (task.path != installer_code) return;
    replay::log_info("Checking if new package available");
    // Called for its balloon; the path is not needed. The icon refresh below checks again, but the
    // version is already recorded and no second balloon appears.
    check_installer_upgrade();
    update_icon_state();
}
