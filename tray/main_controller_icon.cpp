// What the user does with the notification-area icon and its menu, what the icon shows,
// balloons, and game mode.
#include "main_controller.h"

#include <windows.h>

#include "Dulmaric/entry_points.h"
#include "Tarnwick/tarnwick_tray_menu.h"
#include "config/folders.h"
#include "config/product.h"
#include "config/product_sys.h"
#include "config/suite.h"
#include "edition/current.h"
#include "replay/log.h"
#include "replay/scope.h"
#include "tarnwick_tray_icon.h"
#include "update_popup.h"
#include "util/strings.h"

namespace {

constexpr int icon_normal_id = 107;
constexpr int icon_not_connected_id = 130;
constexpr int icon_scanning_id = 129;
constexpr UINT animation_interval_ms = 1000;
constexpr UINT balloon_timeout_ms = 10000;
// The menu opens this far above the cursor, so that it does not cover the icon.
constexpr int menu_offset_y = 33;

bool game_mode()
{
    return config::product(config::product_cfg_path()).game_mode();
}

} // namespace

bool main_controller::other_edition_installed()
{
    return !config::product_sys(config::product_sys_cfg_path()).suite_opposite_file_name().empty();
}

void main_controller::update_icon_state()
{
    if (!tray_icon_) return;
    std::wstring tip;
    std::wstring state;
    if (engine_state_ == 0) {
        tip = translator_.translate(L"WAITING_FOR_SERVICE");
        tray_icon_->setIcon(icon_not_connected_);
        state = L"still " + std::to_wstring(icon_not_connected_id);
    } else {
        const bool package_ready = !check_installer_upgrade().empty();
        const bool protection_off = !engine_->get_protection_state();
        const bool animated = package_ready || protection_off;
        if (package_ready) tip = translator_.translate(L"TRAYINSTALLTEXT");
        if (protection_off) tip = translator_.translate(L"SCANNER_DEACTIVATED");
        if (scan_running_) tip = translator_.translate(L"TRAYSCANNINGTEXT");
        if (update_popup_ && !update_popup_->status_key().empty())
            tip = translator_.translate(update_popup_->status_key());
        if (tip.empty())
            tip = config::product_name() + L" " + installed_suite_.current(config::suite_cfg_path()).version;

        const int still_id = scan_running_ ? icon_scanning_id : icon_normal_id;
        const HICON still = scan_running_ ? icon_scanning_ : icon_normal_;
        if (animated) {
            // Started again, the animation would stay on its first frame while the state
            // is refreshed more often than once per frame (download progress).
            const std::vector<HICON> frames{icon_not_connected_, still};
            if (tray_icon_->frames() != frames) tray_icon_->animate(frames, animation_interval_ms);
            state = L"animated " + std::to_wstring(icon_not_connected_id) + L"," + std::to_wstring(still_id);
        } else {
            tray_icon_->setIcon(still);
            state = L"still " + std::to_wstring(still_id);
        }
    }
    tray_icon_->changeTip(tip);

    // Nothing can read the icon back, so the log keeps what the shell was given.
    state += L", tip [" + util::loggable_w(tray_icon_->tip()) + L"]";
    if (state == last_icon_state_) return;
    last_icon_state_ = state;
    replay::log_info_w(L"Icon state: %s", state.c_str());
}

bool main_controller::show_balloon(const std::wstring& title, const std::wstring& text, int kind)
{
    if (game_mode()) return true;
    if (!tray_icon_) return false;
    return tray_icon_->showBalloonTip(title, text, balloon_timeout_ms, static_cast<DWORD>(kind));
}

void main_controller::open_user_interface()
{
    config::launch_suite_program(config::suite(config::suite_cfg_path()).product_id(),
                                 user_interface_launch_);
}

void main_controller::on_tray_right_click()
{
    if (menu_shown_) {
        // Reached from inside the menu's own loop: the shown menu must live on.
        EndMenu();
        return;
    }
    try {
        menu_.reset();
        menu_ = std::make_unique<Tarnwick::tarnwick_tray_menu>(*this, translator_);
        if (engine_state_ != 0) {
            Tarnwick::tarnwick_tray_menu& m = *menu_;
            if (scan_running_) {
                m.entry.cancel_scan = m.append_entry(L"TRAYCANCELSCAN");
                m.append_separator();
            }
            if (!check_installer_upgrade().empty())
                m.entry.install = m.append_entry(L"trayInstall");
            else
                m.entry.open = m.append_entry(L"SYSTRAY_OPENCN");
            m.entry.update = m.append_entry(L"SYSTRAY_UPDATE");
            m.append_separator();
            if (engine_->get_protection_state())
                m.entry.deactivate_protection = m.append_entry(L"DEACTIVATE_AP");
            else
                m.entry.activate_protection = m.append_entry(L"ACTIVATE_AP");
            if (game_mode())
                m.entry.disable_game_mode = m.append_entry(L"DISABLE_GAME_MODE");
            else
                m.entry.enable_game_mode = m.append_entry(L"ENABLE_GAME_MODE");
        }
        update_icon_state();

        POINT cursor = {};
        GetCursorPos(&cursor);
        // In front, so that a click elsewhere closes the menu.
        SetForegroundWindow(handle());
        menu_shown_ = true;
        // The chosen entry runs inside show; the menu lives no longer than that.
        try {
            menu_->show(cursor.x, cursor.y - menu_offset_y);
        } catch (...) {
            menu_shown_ = false;
            menu_.reset();
            retired_tray_icon_.reset();
            throw;
        }
        menu_shown_ = false;
        menu_.reset();
        retired_tray_icon_.reset();
        PostMessageW(handle(), WM_NULL, 0, 0);
    } catch (...) {
        replay::log_exception("main_controller::on_tray_right_click");
    }
}

void main_controller::on_menu_item_clicked(int id)
{
    if (!menu_) return;
    try {
        const Tarnwick::tarnwick_tray_menu::entries& entry = menu_->entry;
        if (id == entry.open) {
            open_user_interface();
        } else if (id == entry.update) {
            replay::log_info("main_controller::on_menu_item_clicked: id is m_menu->entry.update");
            HWND main_window = FindWindowW(L"Vantors Window Class", edition::current.main_window_title);
            replay::log_info("Main window handle is %d",
                             static_cast<int>(reinterpret_cast<INT_PTR>(main_window)));
            if (!game_mode() || main_window) {
                replay::log_info("main_controller::on_menu_item_clicked: asking GUI to start update");
                update_popup_->launch(false);
            } else {
                replay::log_info("main_controller::on_menu_item_clicked: Game mode is on, main wnd absent, "
                                 "starting silent update");
                engine_->start_updating();
            }
        } else if (id == entry.install) {
            const std::wstring package = check_installer_upgrade();
            if (!package.empty()) open_installer_package(package);
        } else if (id == entry.cancel_scan) {
            Dulmaric::invoke(&Dulmaric::entry_points::DULM_stop_scanning, "DULM_stop_scanning",
                             engine_->handle());
        } else if (id == entry.deactivate_protection) {
            engine_->deactivate_protection();
        } else if (id == entry.activate_protection) {
            engine_->activate_protection();
        } else if (id == entry.enable_game_mode) {
            set_game_mode(true);
        } else if (id == entry.disable_game_mode) {
            set_game_mode(false);
        }
    } catch (...) {
        replay::log_exception("main_controller::on_menu_item_clicked");
    }
}

// Game mode turns scheduled scanning off at the engine. Leaving it gives the schedule
// back the flag this tray cleared, so a schedule the user had turned off stays off; when
// game mode was entered elsewhere or before a restart, that flag is unknown and
// scheduled scanning is turned on.
void main_controller::set_game_mode(bool on)
{
    config::product(config::product_cfg_path()).set_game_mode(on);
    av::schedule_settings schedule = schedule_;
    if (on) {
        replay::log_info("Game mode is enabled, disabling scheduled scanning");
        if (!schedule_enabled_before_game_mode_) schedule_enabled_before_game_mode_ = schedule.enabled;
        schedule.enabled = false;
    } else {
        // A schedule turned on meanwhile stays on.
        schedule.enabled = schedule.enabled || schedule_enabled_before_game_mode_.value_or(true);
        schedule_enabled_before_game_mode_.reset();
        replay::log_info(schedule.enabled ? "Game mode is disabled, scheduled scanning is enabled again"
                                          : "Game mode is disabled, scheduled scanning stays disabled");
    }
    schedule_ = schedule;
    engine_->set_schedule_settings(schedule, true);
}

void main_controller::on_tray_click()
{
    const std::wstring package = check_installer_upgrade();
    if (!package.empty()) {
        replay::log_info("Tray clicked: launching setup");
        open_installer_package(package);
        return;
    }
    // The first click after a balloon click started a scan of the inserted drives only
    // ends that; the next one opens the user interface.
    const bool drives_scanning = tray_scan_running_;
    tray_scan_running_ = false;
    if (drives_scanning) return;
    replay::log_info("Tray clicked: no installer found and there are no inserted devices that are being "
                     "scanned. Opening UI.");
    open_user_interface();
}

void main_controller::on_balloon_click()
{
    balloon_shown_ = false;
    const std::wstring package = check_installer_upgrade();
    if (!package.empty()) {
        replay::log_info("Tray clicked: launching setup");
        open_installer_package(package);
        return;
    }
    const std::vector<std::wstring> paths = take_inserted_drives();
    // Nothing is queued any more: the other edition's tray may take the next arrival,
    // also when the scan cannot be started.
    release_inserted_devices_mutex();
    if (paths.empty()) return;
    std::wstring joined;
    for (const auto& path : paths) joined += (joined.empty() ? L"" : L" ") + path;
    replay::log_info_w(L"Tray clicked: scanning %s", joined.c_str());
    start_tray_scan(paths, other_edition_installed());
    tray_scan_running_ = true;
}

void main_controller::on_balloon_timeout()
{
    {
        replay::scope guard(drives_lock_);
        inserted_drives_.clear();
    }
    balloon_shown_ = false;
    release_inserted_devices_mutex();
}
