// Engine messages on the GUI thread: most are bound to a handler and run at the next
// drain of the bound calls (timer 3); the scan counters are taken at once. The handlers
// keep the controller's picture of the engine, write the counters into product.cfg and
// tell the user through balloons, notifications and the pop-ups.
#include "main_controller.h"

#include <windows.h>
#include <oleauto.h>

#include <algorithm>
#include <climits>
#include <ctime>
#include <optional>
#include <utility>

#include "config/folders.h"
#include "config/product.h"
#include "edition/current.h"
#include "protection_popup.h"
#include "replay/log.h"
#include "tray_log.h"
#include "update_popup.h"
#include "util/date.h"
#include "util/strings.h"

namespace {

constexpr bool anti_virus_edition = &edition::current == &edition::anti_virus;
constexpr int spyware_kind = 2;

const char* engine_state_name(int state)
{
    switch (state) {
    case 0:
        return "bad";
    case 1:
        return "idle";
    case 2:
        return "scanning memory";
    case 3:
        return "scanning files";
    case 4:
        return "scan is canceling";
    case 5:
        return "scan canceled";
    case 6:
        return "scan finished";
    default:
        return "unknown";
    }
}

const char* update_state_name(int state)
{
    switch (state) {
    case 0:
        return "failed";
    case 1:
        return "idle";
    case 2:
        return "checking for update";
    case 3:
        return "no update available";
    case 4:
        return "downloading";
    case 5:
        return "applying";
    case 6:
        return "finished";
    case 7:
        return "cancelled";
    default:
        return "unknown";
    }
}

const wchar_t* infection_kind_name(int kind)
{
    switch (kind) {
    case 1:
        return L"virus";
    case 2:
        return L"spyware";
    case 3:
        return L"complex";
    default:
        return L"unkown";
    }
}

// "hh:mm:ss", each at least two digits; the hours go on past 24.
std::wstring elapsed_text(uint64_t seconds)
{
    auto two_digits = [](uint64_t value) {
        const std::wstring text = std::to_wstring(value);
        return text.size() < 2 ? L"0" + text : text;
    };
    return two_digits(seconds / 3600) + L":" + two_digits(seconds / 60 % 60) + L":" +
           two_digits(seconds % 60);
}

// The drive Windows runs from, lower case ("c:").
std::wstring system_drive()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    const std::wstring path(folder, length);
    return util::to_lower_w(path.substr(0, path.find(L'\\')));
}

bool scan_covers_system_drive(const av::scan_settings& settings)
{
    const std::wstring drive = system_drive();
    if (drive.empty()) return false;
    for (const auto& path : settings.paths) {
        if (util::to_lower_w(path.substr(0, path.find(L'\\'))) != drive) continue;
        replay::log_info_w(L"Drives to scan: %s.System drive %s has been scanned",
                           util::loggable_w(path).c_str(), drive.c_str());
        return true;
    }
    return false;
}

// done * 100 / total without overflowing 64 bits.
uint64_t percent_of(uint64_t done, uint64_t total)
{
    const uint64_t rest = done % total;
    const uint64_t part = rest <= UINT64_MAX / 100 ? rest * 100 / total : rest / (total / 100);
    return done / total * 100 + part;
}

} // namespace

void main_controller::on_engine_state_changed(av::engine_state state)
{
    push_bound_call([this, state] { handle_engine_state(state); });
}

void main_controller::on_engine_settings_changed(const av::engine_settings& settings)
{
    push_bound_call([this, settings] { handle_engine_settings(settings); });
}

void main_controller::on_ap_state_changed(bool on)
{
    push_bound_call([this, on] { handle_ap_state(on); });
}

void main_controller::on_ap_infection_found(const av::infection& found)
{
    push_bound_call([this, found] { handle_ap_infection(found); });
}

void main_controller::on_object_scanned(const std::wstring& /*object*/, int32_t count)
{
    scan_record_.objects_scanned = count;
}

void main_controller::on_infection_found(const av::infection& found)
{
    scan_record_.infected_objects.push_back(found.object);
}

void main_controller::on_running_scan(const av::scan_settings& settings, int32_t /*elapsed*/,
                                      int32_t /*objects*/, const std::wstring& /*last_object*/)
{
    push_bound_call([this, settings] { handle_running_scan(settings); });
}

void main_controller::on_quarantine_changed(av::quarantine_operation operation,
                                            const std::vector<av::quarantine_item>& items)
{
    push_bound_call([this, operation, items] { handle_quarantine(operation, items); });
}

void main_controller::on_update_state_changed(av::update_state state)
{
    push_bound_call([this, state] { handle_update_state(state); });
}

void main_controller::on_update_progress(uint64_t done, uint64_t total)
{
    push_bound_call([this, done, total] { handle_update_progress(done, total); });
}

void main_controller::on_schedule_settings_changed(const av::schedule_settings& schedule)
{
    push_bound_call([this, schedule] { handle_schedule(schedule); });
}

void main_controller::on_write_to_log(const std::wstring& text)
{
    // The engine client's line: each outside text in it is cut already; the line is kept
    // one line.
    push_bound_call([text] { replay::global_log_write_w(0, util::escape_control_characters_w(text)); });
}

// Both editions' trays hear what the shared engine does; with both installed the
// anti-virus edition's tray tells the user, so that nothing is told twice.
bool main_controller::tells_engine_notices()
{
    return anti_virus_edition || !other_edition_installed();
}

void main_controller::handle_engine_state(av::engine_state state)
{
    log_detail("Scanning service state changed: %s", engine_state_name(state));
    const int previous = engine_state_;
    engine_state_ = state;
    if (previous == 0 || state == 0) on_service_state_changed();
    switch (static_cast<int>(state)) {
    case av::scanning_memory:
    case av::scanning_files:
        update_icon_state();
        return;
    case av::scan_finsihed:
        tray_scan_running_ = false;
        replay::log_info("av::scan_finsihed");
        on_scan_finished();
        break;
    case av::scan_canceled:
        tray_scan_running_ = false;
        replay::log_info("av::scan_canceled");
        scan_record_ = tray_scan_record();
        break;
    case -1: // the engine runs but has no usable definitions yet
        engine_->start_updating();
        break;
    default:
        break;
    }
    scan_running_ = false;
    update_icon_state();
}

// Counts every scan into product.cfg; the scans this tray started also end with a
// summary balloon. The record is taken first, so whatever fails later the next scan
// starts from a fresh one and nothing is counted twice.
void main_controller::on_scan_finished()
{
    const tray_scan_record record = std::exchange(scan_record_, tray_scan_record());
    std::optional<int64_t> system_drive_scanned;
    const av::scan_settings scanned = engine_->get_running_scan_settings();
    if (scan_covers_system_drive(scanned) || scanned.scan_local_machine) {
        log_detail("scan_local_machine %d", scanned.scan_local_machine ? 1 : 0);
        system_drive_scanned = _time64(nullptr);
    }
    if (record.launched) {
        auto& summary = translator_.parameters()[L"SCANCOMPLETEMESSAGE"];
        summary[L"%1"] = std::to_wstring(record.objects_scanned);
        summary[L"%2"] = elapsed_text(record.elapsed.elapsed_ms() / 1000);
        std::wstring text = translator_.translate(L"SCANCOMPLETEMESSAGE") + L"\n";
        if (!record.infected_objects.empty()) {
            translator_.parameters()[L"INFECTIONSFOUND"][L"%1"] =
                std::to_wstring(record.infected_objects.size());
            text += translator_.translate(L"INFECTIONSFOUND");
            show_balloon(config::product_name(), text, balloon_warning);
        } else {
            text += translator_.translate(L"CONGRATULATIONSTITLE");
            show_balloon(config::product_name(), text, balloon_information);
        }
    }
    config::product(config::product_cfg_path())
        .add_finished_scan(static_cast<unsigned>(std::max(record.objects_scanned, 0)),
                           static_cast<unsigned>(record.infected_objects.size()), system_drive_scanned);
}

void main_controller::handle_engine_settings(const av::engine_settings& settings)
{
    replay::log_info("Engine settings changed, v: %d, s: %d", settings.detect_viruses ? 1 : 0,
                     settings.detect_spyware ? 1 : 0);
    replay::log_info_w(L"update url: %s", util::loggable_w(settings.upd_s.update_url).c_str());
    update_icon_state();
    if (definitions_applied_pending_) {
        definitions_applied_pending_ = false;
        if (tells_engine_notices()) {
            const int64_t date = engine_->get_engine_settings().engine_def_date;
            translator_.parameters()[L"THREAT_DEFINITIONS_APPLIED"][L"date"] =
                util::format_local_date(date, 0);
            show_tray_notification(translator_.translate(L"THREAT_DEFINITIONS_APPLIED"));
        }
    }
    protection_popup_->on_engine_settings(settings);
}

// The first state after start-up is only recorded; a change later is told with a balloon.
void main_controller::handle_ap_state(bool on)
{
    replay::log_info("Real-time protection state changed: %s, update state: %s", on ? "on" : "off",
                     update_state_name(update_state_));
    update_icon_state();
    const bool changed = protection_state_ && *protection_state_ != on;
    protection_state_ = on;
    if (changed && tells_engine_notices()) {
        if (on)
            show_balloon(config::product_name(), translator_.translate(L"SCANNER_ACTIVATED"),
                         balloon_information);
        else
            show_balloon(config::product_name(), translator_.translate(L"SCANNER_DEACTIVATED"),
                         balloon_warning);
    }
    if (update_state_ != -1)
        config::product(config::product_cfg_path()).set_active_real_time_scanner_enabled(on);
}

void main_controller::handle_ap_infection(const av::infection& found)
{
    log_detail_w(L"infection found: %s, name: %s, object: %s", infection_kind_name(found.kind),
                 util::loggable_w(found.name).c_str(), util::loggable_w(found.object).c_str());
    config::product product(config::product_cfg_path());
    if (product.game_mode() || product.auto_quarantine()) return;
    // Both editions' trays hear of every threat: with both installed each kind is shown
    // by one of them, spyware by the anti-spyware edition's, the rest by the other's.
    if (other_edition_installed() && (found.kind == spyware_kind) == anti_virus_edition) return;
    protection_popup_->add_infection(found);
}

void main_controller::handle_running_scan(const av::scan_settings& settings)
{
    scan_running_ = settings.detect_viruses;
    update_icon_state();
}

// The mirror of the engine's quarantine, for the protection pop-up's row commands. Items
// are known by their unique names: a list sent again replaces what it names, and a
// removal finds its item at once, however large the quarantine.
void main_controller::handle_quarantine(av::quarantine_operation operation,
                                        const std::vector<av::quarantine_item>& items)
{
    const int count = static_cast<int>(items.size());
    auto size = [this] { return static_cast<int>(quarantine_items_.size()); };
    auto remove_each = [&] {
        for (const auto& item : items) quarantine_items_.erase(item.unique_name);
    };
    switch (static_cast<int>(operation)) {
    case av::quarantine_list_or_add:
        replay::log_info("Main Controller: Adding quarantine items. Current q size %d", size());
        for (const auto& item : items) quarantine_items_[item.unique_name] = item;
        replay::log_info("Main Controller: Added %d quarantine items. New q size %d", count, size());
        break;
    case av::quarantine_restore:
        replay::log_info("Main Controller: Restoring (i.e. removing) quarantine items. Current q size %d.",
                         size());
        remove_each();
        replay::log_info("Main Controller: Removed %d quarantine items. New q size %d", count, size());
        break;
    case av::quarantine_delete:
        replay::log_info("Main Controller: Deleting quarantine items. Current q size %d.", size());
        remove_each();
        replay::log_info("Main Controller: Deleted %d quarantine items. New q size %d", count, size());
        break;
    case av::quarantine_error:
        replay::log_error("Main Controller: Operation q_error - doing nothing...");
        break;
    default:
        replay::log_error("Main Controller: Unknown operation %d - doing nothing...",
                          static_cast<int>(operation));
        break;
    }
}

// A definitions update that ends (failed, nothing new, finished) starts the product
// update "/update_sw_and_defs" asked for; a cancelled one drops it.
void main_controller::handle_update_state(av::update_state state)
{
    log_detail("Update state changed: %s", update_state_name(state));
    update_state_ = state;
    switch (static_cast<int>(state)) {
    case av::update_idle:
    case av::update_failed:
        update_popup_->set_status_key(std::wstring());
        break;
    case av::update_checking:
        update_popup_->set_status_key(L"THREAT_CHECKING_STATUS");
        break;
    case av::update_applying:
        update_popup_->set_status_key(L"UPDATE_UI_APPLYING");
        break;
    case av::update_not_available:
    case av::update_finished: {
        update_popup_->progress(100);
        const std::wstring package = check_installer_upgrade();
        if (!package.empty()) update_popup_->set_installer_path(package);
        update_popup_->set_status_key(std::wstring());
        if (state == av::update_finished) definitions_applied_pending_ = true;
        break;
    }
    default:
        break;
    }
    const bool ended =
        state == av::update_failed || state == av::update_not_available || state == av::update_finished;
    if (ended && update_follow_up_) {
        update_follow_up_ = false;
        update_through_common_tray();
    } else if (state == av::update_cancelled && update_follow_up_) {
        update_follow_up_ = false;
        replay::log_info("Definitions update cancelled: the product update is not started");
    }
    update_icon_state();
}

void main_controller::handle_update_progress(uint64_t done, uint64_t total)
{
    update_popup_->set_status_key(L"DOWNLOADING");
    if (total == 0) return;
    const uint64_t percent = percent_of(done, total);
    const int shown = percent > INT_MAX ? INT_MAX : static_cast<int>(percent);
    update_popup_->progress(shown);
    log_detail("Updating definitions: %d%% (%I64d of %I64d)", shown, static_cast<long long>(done),
               static_cast<long long>(total));
    update_icon_state();
}

// Game mode sends this copy back to the engine (main_controller_icon.cpp).
void main_controller::handle_schedule(const av::schedule_settings& schedule)
{
    schedule_ = schedule;
    config::product(config::product_cfg_path()).set_scheduled_scanning_enabled(schedule.enabled);
}
