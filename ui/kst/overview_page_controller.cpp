/*
 * Drives the overview page: it picks the first-start or regular layout, fills in dates and totals,
 * and turns clicks into queued scan and update commands. attached has to come first, because page_
 * is empty until then and the public methods that write to the page return without effect.
 * Settings are read anew from product.cfg at each use rather than kept here. Times go from seconds
 * since 1970 UTC to local automation dates, in which one day is 1.0, and only then to text.
 * set_engine_settings just stores a copy; update_last_definitions_date puts its date on the page.
 */
#include "kst/overview_page_controller.h"

#include <oleauto.h>
#include <shellapi.h>

#include <cmath>
#include <ctime>

#include "config/folders.h"
#include "config/product.h"
#include "config/suite.h"
#include "config/update_scope.h"
#include "edition/current.h"
#include "htmlaux/htmlaux.h"
#include "kst/commands/background_commands.h"
#include "kst/exception_reporter.h"
#include "kst/tray_launcher.h"
#include "qlhtml/find_element_or_throw.h"
#include "replay/log.h"
#include "replay/registry2_key.h"
#include "suite_resources/site_links.h"
#include "translator/translator.h"
#include "util/browser.h"
#include "util/date.h"
#include "util/string_format.h"
#include "util/strings.h"

namespace kst {
namespace {

// The seek-all-threats bit of m_detect_spyware_mask: the scan that follows an update.
constexpr int seek_all_threats_bit = 1;
// Both boxes show the same single bit, so a click on one has to be carried over to the other.
const char* const seek_all_threats_boxes[] = {"#overview-page-seek-all-threats-checkbox_1",
                                              "#overview-page-seek-all-threats-checkbox_2"};

config::product product_settings()
{
    return config::product(config::product_cfg_path());
}

// Looks at the one bit, whatever else the mask holds: a mask of 5 gives true, 6 gives false.
bool seek_all_threats()
{
    config::product product = product_settings();
    config::update_scope<config::spyware_impl> scope(product);
    return (scope.data().m_detect_spyware_mask & seek_all_threats_bit) != 0;
}

// A date outside the API's range becomes BadDate, so no caller goes on with zeroed parts.
SYSTEMTIME parts_of(double date)
{
    SYSTEMTIME parts{};
    if (!VariantTimeToSystemTime(date, &parts)) throw util::BadDate(L"Not a date: %f", date);
    return parts;
}

double date_of(const SYSTEMTIME& parts)
{
    double date = 0;
    // SystemTimeToVariantTime takes a pointer to non-const, hence the copy.
    SYSTEMTIME writable = parts;
    if (!SystemTimeToVariantTime(&writable, &date)) throw util::BadDate(L"Not a date");
    return date;
}

// The same unit as last_scan_time and the stored system-drive scan time, which are compared with
// each other.
int64_t current_time()
{
    return static_cast<int64_t>(_time64(nullptr));
}

htmlayout::element page_element(const htmlayout::element& page, const char* id)
{
    return qlhtml::find_element_or_throw(page, "[id=%s]", id);
}

void set_display(const htmlayout::element& page, const char* id, bool shown)
{
    htmlayout::element he = page_element(page, id);
    if (shown)
        htmlaux::show_element(he);
    else
        htmlaux::hide_element(he);
}

} // namespace

// Engine, worker and texts are kept as references and view as a plain pointer, so they must
// outlive the controller. With a null view the scan and update clicks queue nothing.
overview_page_controller::overview_page_controller(av::engine& engine, HWND main_window,
                                                   background_worker& worker, bw_message_consumer* view,
                                                   translator& texts)
    : behavior("overview-page", QLH_HANDLE_BEHAVIOR_EVENT), worker_(worker), view_(view), engine_(engine),
      main_window_(main_window), texts_(texts)
{}

// An exception is reported here and does not travel on into the HTML engine. page_ is already set
// by then, so later attachments still return at once.
void overview_page_controller::attached(const htmlayout::element& he)
{
    if (page_) return;
    page_ = he;
    try {
        config::product product = product_settings();
        int counter = 0;
        int mask = 0;
        {
            // The inner block ends this scope before set_start_counter is called on the same
            // product, so both values are copied out.
            config::update_scope<config::spyware_impl> scope(product);
            counter = scope.data().m_start_counter;
            mask = scope.data().m_detect_spyware_mask;
        }
        // An upgrade does not count as a first start: counter 0 with "Upgrade" 1 gives the regular
        // layout. The registry is read only when the counter is 0.
        const bool first_start = counter == 0 && !is_product_upgraded();
        set_display(page_, "overview_first_start", first_start);
        set_display(page_, "overview_regular", !first_start);
        page_element(page_, first_start ? "overview_start_full_scan" : "update-and-scan-now")
            .set_state(QLH_STATE_FOCUS, 0, true);
        // Written only when it changes: each save of product.cfg costs the window's
        // start an encryption and a file replacement.
        if (counter != 1) product.set_start_counter(1);
        set_seek_all_threats_boxes((mask & seek_all_threats_bit) != 0);
        update_summary_report();
        // The hint is hidden but not shown from here: without the registry value,
        // read_registry_dword gives 0xFFFFFFFF, which is not 1, and the hint stays as the page has
        // it.
        if (is_opposite_product_absent()) set_display(page_, "hint_if_installed_kst", false);
    } catch (...) {
        report_exception("overview_page_controller::attached");
    }
}

// set_state takes the bits to set and then the bits to clear, so unchecking is the same call with
// the two swapped.
void overview_page_controller::set_seek_all_threats_boxes(bool checked)
{
    for (const char* box : seek_all_threats_boxes) {
        htmlayout::element he = qlhtml::find_element_or_throw(page_, "%s", box);
        if (checked)
            he.set_state(QLH_STATE_CHECKED, 0, true);
        else
            he.set_state(0, QLH_STATE_CHECKED, true);
    }
}

// An event sinks to its target and then bubbles up; dropping the sinking pass makes one click
// count once. A click on overview_updating is consumed with true. Other clicks return false even
// when on_click has acted on them, so they travel on to further handlers.
bool overview_page_controller::handle_event(const htmlayout::element&, QLH_BEHAVIOR_EVENT_PARAMS& params)
{
    if (params.cmd & QLH_SINKING) return false;
    const unsigned code = QLH_EVENT_CODE(params.cmd);
    if (code != QLH_BUTTON_CLICK && code != QLH_HYPERLINK_CLICK) return false;
    try {
        const htmlayout::element target(params.target);
        const std::wstring name = target.get_attribute("name");
        if (name == L"overview_updating") {
            launch_update();
            return true;
        }
        on_click(target);
    } catch (...) {
        report_exception("overview_page_controller::handle_event");
    }
    return false;
}

void overview_page_controller::on_click(const htmlayout::element& target)
{
    const std::wstring id = target.get_attribute("id");
    const std::wstring name = target.get_attribute("name");
    if (id == L"overview-page-seek-all-threats-checkbox_1" ||
        id == L"overview-page-seek-all-threats-checkbox_2") {
        // The box has already toggled when its click arrives, so its state is the user's new
        // choice.
        const bool checked = target.get_state(QLH_STATE_CHECKED);
        config::product product = product_settings();
        if (checked)
            product.add_detect_flags(seek_all_threats_bit);
        else
            product.remove_detect_flags(seek_all_threats_bit);
        set_seek_all_threats_boxes(checked);
    }
    if (id == L"quick_tip_url") {
        util::open_url_in_browser(target.get_attribute("href"));
        return;
    }
    // The mask is read at the click and passed as a plain value, so a box changed while the
    // command waits in the queue does not change that argument.
    if (name == L"overview_start_full_scan") {
        if (view_)
            worker_.queue().take(background_worker::command_ptr(
                new commands::start_scan(*view_, 0, true, seek_all_threats())));
        return;
    }
    if (name == L"overview_update_scan_now") {
        // No delay, the update form shown, the quick scan after it.
        if (view_)
            worker_.queue().take(background_worker::command_ptr(
                new commands::update_definitions(*view_, seek_all_threats(), 0, true, true)));
        return;
    }
    if (name == L"overview_open_opposite_product") open_opposite_product(target.get_attribute("goto"));
}

void overview_page_controller::open_opposite_product(const std::wstring& page)
{
    if (page.empty()) return;
    const std::wstring url = suite_resources::build_site_url(page);
    replay::log_info_w(L"Opening %s", url.c_str());
    // The address's base comes from suite.cfg: only a web page goes to the shell.
    if (!util::is_web_address(url)) {
        replay::log_error_w(L"Not a web address, not opened: %s", url.c_str());
        return;
    }
    const INT_PTR result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(main_window_, L"open", url.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success as a value above 32; 2, for example, means that the file was
    // not found.
    if (result <= 32) replay::log_error("ShellExecute error %d", static_cast<int>(result));
}

// Only a scan that took in the system drive or the whole machine renews the stored time: with
// Windows on C:, a scan of D: alone leaves the dates as they were. The time is saved before
// update_scan_dates, which reads it back. The first-start layout ends after either kind of scan.
void overview_page_controller::on_scan_finished(const av::scan_settings& settings)
{
    if (!page_) return;
    if (scan_covered_system_drive(settings) || settings.scan_local_machine) {
        replay::log_info("scan_local_machine %d", settings.scan_local_machine ? 1 : 0);
        product_settings().set_system_drive_scanned(current_time());
        update_scan_dates(engine_.get_schedule_settings());
    }
    show_regular_page();
}

void overview_page_controller::show_regular_page()
{
    if (!page_) return;
    set_display(page_, "overview_regular", true);
    set_display(page_, "overview_first_start", false);
}

// The last scan is the later of two times: the one on_scan_finished stored and the schedule's own.
// When both are 0 the page shows never_scanned.
void overview_page_controller::update_scan_dates(const av::schedule_settings& schedule)
{
    if (!page_) return;
    int64_t last = product_settings().system_drive_scanned();
    if (schedule.last_scan_time > last) last = schedule.last_scan_time;
    const int64_t now = current_time();

    bool scanned = false;
    if (last != 0) {
        try {
            // Both texts are made before either reaches the page, so a time that is no date leaves
            // the two elements untouched and never_scanned is shown.
            const std::wstring days = days_ago_text(last, now, texts_);
            const std::wstring date = date_text(last);
            page_element(page_, "scanned_days_ago").set_text(days);
            page_element(page_, "last_scan_date").set_text(date);
            scanned = true;
        } catch (const util::BadDate&) {
        }
    }
    set_display(page_, "was_scanned", scanned);
    set_display(page_, "never_scanned", !scanned);

    // next stays empty when scanning is off and also when its date cannot be worked out;
    // scan_is_off_label is shown in both cases.
    std::wstring next;
    try {
        next = next_scan_date_text(schedule, now);
    } catch (const util::BadDate&) {
    }
    set_display(page_, "scan_is_off_label", next.empty());
    set_display(page_, "next_scan_label", !next.empty());
    page_element(page_, "next_scan_date").set_text(next);
}

void overview_page_controller::update_summary_report()
{
    if (!page_) return;
    // Errors stop here, so attached, which calls this midway, still goes on to the hint when the
    // totals fail.
    try {
        config::product product = product_settings();
        // The casts match %d: a variadic call does not convert its arguments to what the format
        // expects.
        const std::wstring quarantined =
            util::wstring_printf(L"%d", static_cast<int>(product.total_quarantined()));
        const std::wstring scanned = util::wstring_printf(L"%d", static_cast<int>(product.total_scanned()));
        page_element(page_, "quantity_quarantined_infections").set_value(quarantined);
        page_element(page_, "total_scanned").set_value(scanned);
        replay::log_info_w(L"total quarantined: %s", quarantined.c_str());
        replay::log_info_w(L"total scanned: %s", scanned.c_str());
    } catch (...) {
        report_exception("overview_page_controller::update_summary_report");
    }
}

void overview_page_controller::set_engine_settings(const av::engine_settings& settings)
{
    settings_ = settings;
}

// A definitions time that is no date makes date_text throw BadDate, which passes through to the
// caller.
void overview_page_controller::update_last_definitions_date()
{
    if (!page_) return;
    page_element(page_, "last_defs_date_update").set_text(date_text(settings_.engine_def_date));
}

// Only registry errors turn into false; any other exception goes up to the caller.
bool overview_page_controller::is_product_upgraded()
{
    const std::wstring path = std::wstring(L"SOFTWARE\\Vantors\\") + edition::current.product_code;
    replay::log_info_w(L"Checking if key %s is true or false", path.c_str());
    try {
        const replay::registry2_key machine = replay::registry2_key::open_handle(HKEY_LOCAL_MACHINE);
        const replay::registry2_key key = replay::registry2_key::open_subkey(machine, path, false);
        if (key.get_dword(L"Upgrade") == 1) {
            replay::log_info("Product is upgraded");
            return true;
        }
        replay::log_info("Seems like product was not upgraded");
    } catch (const replay::registry2::generic&) {
        replay::log_info_w(L"Key %s does not exist", path.c_str());
        replay::log_info_w(L"%s", exception_text().c_str());
    }
    return false;
}

bool overview_page_controller::is_opposite_product_absent()
{
    const std::wstring path = L"SOFTWARE\\" + config::brand_folder_name() + L"\\" +
                              config::suite(config::suite_cfg_path()).product_id();
    return read_registry_dword(path, L"NoOppositeProduct") == 1;
}

DWORD overview_page_controller::read_registry_dword(const std::wstring& key_path,
                                                    const std::wstring& value_name)
{
    try {
        const replay::registry2_key machine = replay::registry2_key::open_handle(HKEY_LOCAL_MACHINE);
        const replay::registry2_key key = replay::registry2_key::open_subkey(machine, key_path, false);
        DWORD type = 0;
        DWORD size = 0;
        // The type is checked before the value is read, so a string under this name ends in the
        // catch. A stored 0xFFFFFFFF looks the same as a failure, so this suits only values for
        // which that number has no meaning.
        key.query_type(value_name, type, size);
        replay::registry2_key::check_type(value_name, type, REG_DWORD);
        return key.get_dword(value_name);
    } catch (const replay::registry2::generic&) {
        return static_cast<DWORD>(-1);
    }
}

std::wstring overview_page_controller::get_system_drive()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    // 0 means failure. When the buffer is too small the API returns the size it needs, and the
    // folder is not usable.
    if (length == 0 || length >= MAX_PATH) return std::wstring();
    const std::wstring windows(folder, length);
    // In "C:\Windows" the colon is at 1, so the first two characters are kept.
    const size_t colon = windows.find(L':');
    return colon == std::wstring::npos ? std::wstring() : windows.substr(0, colon + 1);
}

bool overview_page_controller::scan_covered_system_drive(const av::scan_settings& settings)
{
    const std::wstring system = util::to_upper_w(get_system_drive());
    for (const std::wstring& path : settings.paths) {
        const std::wstring drive = util::to_upper_w(path.substr(0, path.find(L'\\')));
        if (drive == system) {
            replay::log_info_w(L"System drive %s have been scanned", drive.c_str());
            return true;
        }
    }
    return false;
}

std::wstring overview_page_controller::date_text(int64_t time)
{
    return util::format_date(util::local_date_from_time(time), 0);
}

// Counts elapsed days of 24 hours, not calendar days: 47 hours give 1 and ONE_DAY_AGO, 48 hours
// give 2 and the plural text.
std::wstring overview_page_controller::days_ago_text(int64_t time, int64_t now, Product::Localization& texts)
{
    const double then_date = util::local_date_from_time(time);
    const double now_date = util::local_date_from_time(now);
    // The dates are doubles, so a difference of exactly two days can come out just under 2.
    // Rounding to whole seconds first keeps trunc from making that 1.
    const double days = std::trunc(std::round((now_date - then_date) * 86400.0) / 86400.0);
    if (days < 1) {
        // Below one elapsed day the calendar decides: 23:00 seen at 01:00 is two hours old but
        // YESTERDAY, while 01:00 seen at 23:00 is TODAY.
        const bool same_day = parts_of(then_date).wDay == parts_of(now_date).wDay;
        return texts.translate(same_day ? L"TODAY" : L"YESTERDAY");
    }
    if (days < 2) return texts.translate(L"ONE_DAY_AGO");
    std::wstring unit;
    // A language without this text, or with an empty one, gets the English words.
    if (!texts.find_text(L"DAYS_AGO", unit) || unit.empty()) unit = L"days ago";
    return util::wstring_printf(L"%.0f %s", days, unit.c_str());
}

// 0 can stand for "off" because as an automation date it is 30 December 1899, which is no coming
// scan.
double overview_page_controller::next_scan_date(const av::schedule_settings& schedule, int64_t now)
{
    if (!schedule.enabled || schedule.weekdays.none()) return 0;
    const SYSTEMTIME current = parts_of(util::local_date_from_time(now));
    const SYSTEMTIME stored = parts_of(util::local_date_from_time(schedule.time));
    const int today = (current.wDayOfWeek + 6) % 7; // Monday 0 .. Sunday 6
    // Today at the stored time of day: the stored date itself may lie on any day.
    SYSTEMTIME base_parts = current;
    base_parts.wHour = stored.wHour;
    base_parts.wMinute = stored.wMinute;
    base_parts.wSecond = stored.wSecond;
    base_parts.wMilliseconds = 0;
    const double base = date_of(base_parts);
    // Today counts only while the stored hour and minute are still ahead; seconds are not
    // compared. At 14:30:10 a scan set for 14:30 already belongs to a later day.
    if (schedule.weekdays.test(static_cast<size_t>(today)) &&
        (stored.wHour > current.wHour || (stored.wHour == current.wHour && stored.wMinute > current.wMinute)))
        return base;
    // A week ahead is the furthest possible answer: only today's weekday is set and its time has
    // passed.
    double best = base + 7;
    for (int i = 0; i < 7; ++i) {
        if (!schedule.weekdays.test(static_cast<size_t>(i))) continue;
        // The days ahead run from 1 to 7. On a Wednesday (2), Friday (4) is 2 days off, Monday (0)
        // is 0 - 2 + 7 = 5, and Wednesday itself is 7.
        const double candidate = base + (i > today ? i - today : i - today + 7);
        if (candidate < best) best = candidate;
    }
    return best;
}

std::wstring overview_page_controller::next_scan_date_text(const av::schedule_settings& schedule, int64_t now)
{
    const double date = next_scan_date(schedule, now);
    return date == 0 ? std::wstring() : util::format_date(date, 0);
}

} // namespace kst
