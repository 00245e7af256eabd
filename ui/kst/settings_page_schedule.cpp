// The settings page's scheduled scan (on or off, weekdays, full or quick, hour and
// minute) and game mode, which switches scheduled scanning off and on.
#include <ctime>
#include <stdexcept>
#include <string>

#include "config/folders.h"
#include "config/product.h"
#include "kst/game_mode.h"
#include "kst/settings_page_controller.h"
#include "replay/log.h"
#include "util/string_format.h"

namespace kst {
namespace {

// The Windows directory up to and including its first colon ("C:"); empty when it
// cannot be read.
std::wstring system_drive()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    // On success the length leaves out the closing null; for a buffer that is too small it is the
    // size needed, so MAX_PATH or more means the folder was not filled in.
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    const std::wstring path(folder, length);
    const size_t colon = path.find(L':');
    return colon == std::wstring::npos ? std::wstring() : path.substr(0, colon + 1);
}

std::tm local_time(int64_t seconds)
{
    const __time64_t time = seconds;
    std::tm parts{};
    if (_localtime64_s(&parts, &time) != 0) throw std::range_error("the schedule's time is no local time");
    return parts;
}

// Takes the parts by value because _mktime64 rewrites them: fields beyond their range carry over,
// so 10 hours 75 minutes becomes 11:15. It returns -1 for a time it cannot represent.
int64_t from_local_time(std::tm parts)
{
    const __time64_t time = _mktime64(&parts);
    if (time == -1) throw std::range_error("the schedule's time cannot be changed to that");
    return time;
}

} // namespace

void settings_page_controller::on_schedule_settings_changed(const av::schedule_settings& schedule)
{
    schedule_ = schedule;
    if (page_) set_scheduled_scanning_values();
    // The check for a schedule without days is made for the first schedule only. The flag is
    // cleared even when nothing needs switching off, so later schedules are taken as they come.
    if (!first_schedule_) return;
    first_schedule_ = false;
    // Scheduling without a day never runs: show it as what it is.
    if (schedule.enabled && schedule.weekdays.none()) enable_scheduled_scanning(false);
}

void settings_page_controller::set_scheduled_scanning_values()
{
    update_schedule_section(schedule_.enabled);
    for (int day = 0; day < 7; ++day)
        set_checked(("scheduled_scan_day_" + std::to_string(day)).c_str(), schedule_.weekdays.test(day));
    const bool full = schedule_.scan_settings.scan_local_machine;
    replay::log_info("settings_page_controller::set_scheduled_scanning_values: scan_local_machine is %s",
                     full ? "true" : "false");
    set_checked("scheduled_scan_full", full);
    set_checked("scheduled_scan_quick", !full);

    const std::tm time = local_time(schedule_.time);
    const struct {
        const char* id;
        int value;
    } fields[] = {{"sheduled_scan_hours", time.tm_hour}, {"sheduled_scan_minutes", time.tm_min}};
    for (const auto& field : fields) {
        htmlayout::element edit = by_id(field.id);
        const long shown = read_decimal(edit.get_value(), 0);
        // An edit that already shows the number keeps its text, so a typed "7" is not turned into
        // "07". Empty text also reads as 0, so for the value 0 the edit is written every time, as
        // "00".
        if (shown != field.value || shown == 0) edit.set_value(util::format_wstring(L"%02d", field.value));
    }
}

void settings_page_controller::update_schedule_section(bool on)
{
    if (!page_) return;
    set_checked("enable_scheduled_scanning", on);
    for (const char* id : {"schedule_settings", "scheduled_scaning_settings", "scheduled_time_settings"})
        set_disabled(id, !on);
}

// Hands over the whole of schedule_, not just the flag, then brings the page's section in line;
// without a page that last step does nothing.
void settings_page_controller::enable_scheduled_scanning(bool on)
{
    schedule_.enabled = on;
    hand_over_schedule(false);
    update_schedule_section(on);
}

void settings_page_controller::on_scheduled_weekday(const htmlayout::element& he)
{
    const long day = read_decimal(he.get_attribute("value"), -1);
    // Checked before the id is built and the day is cast, since -1, the fallback for a value that
    // is no number, would become a huge index.
    if (day < 0 || day > 6) throw std::out_of_range("weekday " + std::to_string(day) + " is not 0 to 6");
    // The state comes from the day's own check box, found by its id; the element passed in only
    // supplies the day.
    const bool checked =
        by_id(("scheduled_scan_day_" + std::to_string(day)).c_str()).get_state(QLH_STATE_CHECKED);
    schedule_.weekdays.set(static_cast<size_t>(day), checked);
    hand_over_schedule(false);
}

// "1" is the full scan and any other value the quick one. set_scheduled_scanning_values later
// draws both radios from scan_local_machine alone, so each branch has to set it.
void settings_page_controller::on_schedule_scan_type_changed(const std::wstring& value)
{
    replay::log_info_w(L"on_schedule_scan_type_changed: %s", value.c_str());
    av::scan_settings& scan = schedule_.scan_settings;
    if (value == L"1") {
        replay::log_info(
            "FULL SCAN: Scan normal, scan whole local machine, scan memory, clearing paths_to_scan");
        scan.scan_local_machine = true;
        scan.scan_memory = true;
        scan.scan_type = 0;
        scan.paths.clear();
    } else {
        replay::log_info(
            "QUICK SCAN: Scan normal, scan memory, clearing paths_to_scan, pushing system drive to "
            "paths_to_scan");
        scan.scan_type = 0;
        scan.scan_local_machine = false;
        scan.scan_memory = true;
        scan.paths.assign(1, system_drive() + L"\\");
    }
    hand_over_schedule(false);
}

// Replaces just the hour in the stored local time: 02:30 with "5" typed becomes 05:30. When a
// conversion throws, schedule_ keeps its old time and nothing is handed over.
void settings_page_controller::on_schedule_hours(const htmlayout::element& he)
{
    std::tm time = local_time(schedule_.time);
    time.tm_hour = static_cast<int>(read_decimal(he.get_value(), 0));
    schedule_.time = from_local_time(time);
    hand_over_schedule(false);
}

void settings_page_controller::on_schedule_minutes(const htmlayout::element& he)
{
    std::tm time = local_time(schedule_.time);
    time.tm_min = static_cast<int>(read_decimal(he.get_value(), 0));
    schedule_.time = from_local_time(time);
    hand_over_schedule(false);
}

// Either direction touches only the enabled flag; the days, time and scan type stay in schedule_.
void settings_page_controller::on_game_mode(const htmlayout::element& he)
{
    const bool on = he.get_state(QLH_STATE_CHECKED);
    store_game_mode(on);
    if (on) {
        replay::log_info("Game mode is enabled, disabling scheduled scanning");
        schedule_.enabled = false;
        hand_over_schedule(true);
    } else {
        schedule_.enabled = true;
        engine_.set_schedule_settings(schedule_, true);
    }
}

// The check box is drawn from the product configuration, which is read only when there is a page
// to show it.
void settings_page_controller::set_game_mode()
{
    const std::wstring path = config::product_cfg_path();
    replay::log_info_w(L"set_game_mode: cfg file name : <%s>", path.c_str());
    if (!page_) return;
    set_checked("game_mode", config::product(path).game_mode());
}

} // namespace kst
