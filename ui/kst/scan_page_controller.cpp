/*
 * Turns clicks on the scan page into scan settings for the engine, and the engine's scan messages
 * into the progress view, the threat list and the final report. A click goes through handle_click
 * to start_scan, which clears the old results, starts the clock and calls the engine; the engine's
 * messages then drive the display until finish_scan shows the report. Both virtual lists draw
 * their rows from threats_ by index, so their item counts may lag behind it but must not exceed
 * it. The seek-all-threats boxes reach a scan through the product configuration, not through the
 * page. Clears of old results are also exchanged with the other edition.
 */
#include "kst/scan_page_controller.h"

#include <ctime>
#include <cwchar>

#include "config/folders.h"
#include "config/product.h"
#include "config/update_scope.h"
#include "Dulmaric/entry_points.h"
#include "htmlaux/htmlaux.h"
#include "kst/ScanResultsSyncThread.h"
#include "kst/custom_scan_tree.h"
#include "kst/detail_log.h"
#include "kst/message_lightbox.h"
#include "qlhtml/find_element_or_throw.h"
#include "replay/log.h"
#include "translator/translator.h"
#include "util/string_format.h"
#include "util/strings.h"

namespace kst {
namespace {

constexpr UINT elapsed_timer_period_ms = 1000;
// Shared by the scanned object line and the threat list, so that a fast scan does not redraw the
// page for each message.
constexpr int64_t display_interval_ms = 200;
// The name attributes of the li entries in the scan menu; show_sub_page looks up all four and
// throws if one is missing.
const wchar_t* const sub_pages[] = {L"main", L"progress", L"report", L"report_without_infections"};

// The seek-all-threats check boxes and their bits of m_detect_spyware_mask.
struct seek_all_threats_box {
    const wchar_t* id;
    int bit;
};
const seek_all_threats_box seek_all_threats_boxes[] = {
    {L"scan-page-full-scan-seek-all-threats-checkbox", seek_all_threats_full_scan},
    {L"scan-page-quick-scan-seek-all-threats-checkbox", seek_all_threats_quick_scan},
    {L"scan-page-custom-scan-seek-all-threats-checkbox", seek_all_threats_custom_scan}};

// Wall clock in whole seconds, for the elapsed time. The display intervals use performance_ticks
// instead, which is finer and does not jump when the system time is set.
int64_t now_seconds()
{
    return static_cast<int64_t>(std::time(nullptr));
}

int64_t performance_ticks()
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    return now.QuadPart;
}

void set_display(const htmlayout::element& he, bool shown)
{
    if (shown)
        htmlaux::show_element(he);
    else
        htmlaux::hide_element(he);
}

// The element's "id", else that of its nearest ancestor that has one.
std::wstring id_of(const htmlayout::element& he)
{
    for (htmlayout::element at = he; at; at = at.parent()) {
        const std::wstring id = at.get_attribute("id");
        if (!id.empty()) return id;
    }
    return std::wstring();
}

// The search starts at the parent, so an element that itself has the tag does not count as inside
// it.
bool lies_inside_tag(const htmlayout::element& he, const char* tag)
{
    for (htmlayout::element at = he.parent(); at; at = at.parent())
        if (at.get_element_type() == tag) return true;
    return false;
}

// The translation key for a threat's kind. Its cases must stay in step with kind_text, which gives
// the initial text of the same cell; a kind other than 1 or 2 falls to the complex one in both.
const char* kind_key(int kind)
{
    switch (kind) {
    case 1:
        return "VIRUS_THREAT";
    case 2:
        return "SPYWARE_THREAT";
    default:
        return "COMPLEX_THREAT";
    }
}

const wchar_t* kind_text(int kind)
{
    switch (kind) {
    case 1:
        return L"Virus";
    case 2:
        return L"Spyware";
    default:
        return L"Complex";
    }
}

// A cell is two nested divs: the outer one carries the column class, the inner one the text.
// make_row relies on this when it sets the translation key on the first child.
htmlayout::element make_cell(const char* column, const std::wstring& text)
{
    htmlayout::element cell = htmlayout::element::create("div");
    cell.set_attribute("class", util::to_wide(column));
    htmlayout::element value = htmlayout::element::create("div", text);
    value.set_attribute("class", L"element");
    cell.append(value);
    return cell;
}

} // namespace

// Opens the configuration anew at each call, so a box ticked just before a scan starts is seen by
// that scan.
int detect_spyware_mask()
{
    config::product product(config::product_cfg_path());
    config::update_scope<config::spyware_impl> scope(product);
    return scope.data().m_detect_spyware_mask;
}

// The root of the drive Windows is on: "C:\Windows" gives "C:\". The result is empty when the call
// fails (length 0), when the path does not fit (the length returned is then the size needed, not
// what was written) or when the path has no colon.
std::wstring system_drive_root()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    const std::wstring windows(folder, length < MAX_PATH ? length : 0);
    const size_t colon = windows.find(L':');
    return colon == std::wstring::npos ? std::wstring() : windows.substr(0, colon + 1) + L"\\";
}

// Hours, minutes and seconds: 3725 gives "01:02:05". Hours are not wrapped at a day and may take
// more than two digits, so 360000 gives "100:00:00". A negative value, possible when the system
// clock is set back during a scan, shows as zero.
std::wstring elapsed_time_text(int64_t seconds)
{
    if (seconds < 0) seconds = 0;
    wchar_t text[64];
    swprintf(text, 64, L"%02lld:%02lld:%02lld", static_cast<long long>(seconds / 3600),
             static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
    return text;
}

// The bar has no real percentage to show, so it just cycles: "1" goes up to "100", then "0", then
// "1" again. An empty value or one that is not wholly a number, such as "12x", restarts at "1".
std::wstring next_activity_bar_value(const std::wstring& value)
{
    wchar_t* end = nullptr;
    const long number = value.empty() ? 0 : wcstol(value.c_str(), &end, 10);
    if (value.empty() || !end || *end != L'\0') return L"1";
    return number < 100 ? std::to_wstring(number + 1) : L"0";
}

scan_page_controller::scan_page_controller(const htmlayout::element& root, HWND view_window,
                                           translator& texts, av::engine& engine,
                                           std::function<void(const std::wstring&)> request_page)
    : root_(root), view_window_(view_window), texts_(texts), engine_(engine),
      request_page_(std::move(request_page))
{
    // These lookups throw when the page lacks an element, so a broken page fails here rather than
    // in the middle of a scan.
    scan_page_ = find("#scan-page");
    scanning_page_ = find("#scanning-page");
    report_page_ = find("#summary-scan-report-page");
    clean_report_page_ = find("#found-no-infections-page");
    scan_menu_ = find("#scan-menu");
    // The host is set before the lists are attached, since the rows come from this object's
    // make_row.
    threat_list_.set_host(this);
    report_list_.set_host(this);
    threat_list_.attach(qlhtml::find_element_or_throw(scanning_page_, "#threats-table"));
    report_list_.attach(find("#summary-report-table"));

    // Gives on_lightbox_answer a title to compare with from the start; an empty one would match a
    // box without a title.
    take_cancel_question();
    LARGE_INTEGER frequency;
    QueryPerformanceFrequency(&frequency);
    // Never below 1, because the display intervals divide by it. A counter of 10,000,000 ticks a
    // second gives 10,000; one slower than 1000 a second would give 0.
    ticks_per_ms_ = frequency.QuadPart / 1000 > 0 ? frequency.QuadPart / 1000 : 1;
    shown_at_ = performance_ticks();

    set_header(0);
    refresh_elapsed_time();
    set_scanning_object(std::wstring(), 0);
    // Comes after set_scanning_object, which moves the bar one step each time it is called.
    reset_activity_bar();

    fill_drive_tree();
    set_seek_all_threats_boxes();

    // Made last, when the rest of the page is ready; until it exists on_other_edition_cleared
    // returns at once.
    sync_thread_ = std::make_unique<ScanResultsSyncThread>(view_window_);
}

scan_page_controller::~scan_page_controller()
{
    // The thread goes first: nothing of the library may run once the view has gone.
    sync_thread_.reset();
}

// The selector is passed as an argument to "%s", not as the format itself, so a percent sign in it
// is taken literally.
htmlayout::element scan_page_controller::find(const char* selector) const
{
    return qlhtml::find_element_or_throw(root_, "%s", selector);
}

// ---- the engine's scan messages ----

void scan_page_controller::set_scanning_type(const wchar_t* key)
{
    texts_.replace_key(find("[id=scanning-type]"), key);
}

void scan_page_controller::on_scanning_memory()
{
    refresh_elapsed_time();
    set_scanning_type(L"SCANNINGMEMORYBEGIN");
    show_sub_page(L"progress");
}

void scan_page_controller::on_scanning_files()
{
    refresh_elapsed_time();
    set_scanning_type(L"SCANNINGDRIVESBEGIN");
    show_sub_page(L"progress");
}

// Changes the heading alone. The scan still counts as running until on_scan_canceled, so a clear
// from the other edition is still refused in between.
void scan_page_controller::on_scan_canceling()
{
    log_detail(L"scan canceling");
    set_scanning_type(L"CANCELINGSCAN");
}

void scan_page_controller::on_scan_canceled()
{
    own_scan_running_ = false;
    log_detail(L"scan canceled");
    finish_scan(true);
    // Must follow finish_scan: it sets the object count to 0, and the report has to show the count
    // reached before the cancel.
    set_scanning_object(std::wstring(), 0);
}

void scan_page_controller::on_scan_finished()
{
    own_scan_running_ = false;
    log_detail(
        util::wstring_printf(L"scan finished(found infections: %d)", static_cast<int>(threats_.size())));
    finish_scan(false);
}

void scan_page_controller::on_object_scanned(const std::wstring& object, int32_t count)
{
    // Kept also when not shown: the report shows the final count.
    scanned_objects_ = count;
    const int64_t now = performance_ticks();
    // Exactly 200 ms is still too early; the line is next written at 201 ms. The skipped object
    // names are never shown, but their count has been kept above.
    if ((now - shown_at_) / ticks_per_ms_ <= display_interval_ms) return;
    set_scanning_object(object, count);
    refresh_elapsed_time();
    shown_at_ = performance_ticks();
}

// Adds to threats_ without touching the lists. When a message is given, the infection must be the
// one inside it: the entry keeps a pointer to the infection and holds the message so that the
// pointer stays good.
void scan_page_controller::on_infection_found(const av::infection& found, av::message_ptr message)
{
    // One line per infection: a scan may find many thousands.
    log_detail(util::wstring_printf(
        L"infection found, infection name: <%s>, object name: <%s>, action: <%d>, object type: <%d>",
        found.name.c_str(), found.object.c_str(), found.action, found.status));
    // Names that begin with "::" are logged but not added, so they appear neither in the lists nor
    // in the number of threats reported. Names shorter than two characters simply do not match.
    if (found.object.compare(0, 2, L"::") == 0) {
        log_detail(L"Infection considered to be found in email attachment");
        return;
    }
    // Listed by show_found_threats, once for all the infections that came together.
    if (message) {
        threats_.push_back(found_threat{&found, std::move(message)});
        return;
    }
    // No message owns the infection here, so it is copied into a new one, and the pointer is taken
    // from that copy, not from the caller's object.
    auto copy = av::message_ptr(new av::infection_found_message(found));
    const av::infection& kept = static_cast<const av::infection_found_message&>(*copy).infection();
    threats_.push_back(found_threat{&kept, std::move(copy)});
}

// Brings the list's count up to threats_ and selects the last row. When nothing was added it
// returns early and leaves the user's selection and the time of the last update as they are.
void scan_page_controller::show_found_threats()
{
    const int count = static_cast<int>(threats_.size());
    if (count == threat_list_.item_count()) return;
    threat_list_.set_item_count_and_select(count, count - 1);
    threats_shown_at_ = performance_ticks();
}

// Milliseconds until show_found_threats should be called: -1 when the list is up to date, 0 when
// it is due now. With the last update 50 ms ago the answer is 150; before the first update there
// is nothing to wait for, so new threats are due at once.
int scan_page_controller::threats_due_in() const
{
    if (static_cast<int>(threats_.size()) == threat_list_.item_count()) return -1;
    const int64_t since = threats_shown_at_ == 0 ? display_interval_ms
                                                 : (performance_ticks() - threats_shown_at_) / ticks_per_ms_;
    return since < display_interval_ms ? static_cast<int>(display_interval_ms - since) : 0;
}

// Joins a scan that is already under way, so the page takes over its settings, counts and age
// instead of starting from zero.
void scan_page_controller::on_running_scan(const av::scan_settings& settings, int32_t elapsed,
                                           int32_t objects, const std::wstring& last_object)
{
    log_detail(util::wstring_printf(L"Scan is in progress...\n    elapsed:     %d\n    objects:     %d\n"
                                    L"    last object: %s\n    viruses:     %d \n    spyware:     %d",
                                    static_cast<int>(elapsed), static_cast<int>(objects), last_object.c_str(),
                                    settings.detect_viruses ? 1 : 0, settings.detect_spyware ? 1 : 0));
    for (const htmlayout::element& he : root_.find_all(".scan_virus"))
        set_display(he, settings.detect_viruses);
    for (const htmlayout::element& he : root_.find_all(".scan_spyware"))
        set_display(he, settings.detect_spyware);
    set_header(settings.scan_type);
    // With no objects counted yet, the object line and the count are left as they were.
    if (objects != 0) set_scanning_object(last_object, objects);
    // Moves the start into the past so that elapsed_seconds continues the scan's own time: at
    // second 1000 with 40 elapsed the start becomes 960. SetTimer with the same window and id
    // replaces a running timer, so there is never a second one.
    start_time_ = now_seconds() - elapsed;
    refresh_elapsed_time();
    SetTimer(view_window_, elapsed_timer, elapsed_timer_period_ms, nullptr);
}

// ---- display ----

void scan_page_controller::show_sub_page(const std::wstring& name)
{
    // Names are the page's own: the four above. Only what changes is written.
    htmlayout::element chosen;
    for (const wchar_t* page : sub_pages) {
        htmlayout::element entry = qlhtml::find_element_or_throw(scan_menu_, "li[name=%ls]", page);
        if (name == page) {
            htmlaux::show_element(entry);
            chosen = entry;
        } else
            htmlaux::hide_element(entry);
    }
    htmlayout::element current = scan_menu_.find_first("li[current]");
    // The entry is already current, so the attribute is left alone; the loop above has still put
    // the visibility of the four entries right.
    if (current && current == chosen) return;
    if (current) current.remove_attribute("current");
    if (chosen) chosen.set_attribute("current", std::wstring());
}

// The texts and the image are the same for all scan types; the type is only remembered.
void scan_page_controller::set_header(int scan_type)
{
    texts_.replace_key(find("[id=scanning-header-text]"), L"SCANNING_FOR");
    texts_.replace_key(qlhtml::find_element_or_throw(scan_menu_, "li[name=progress]"), L"SCANNING");
    find("[id=scanning-header-image]").set_attribute("src", L"gfx/scan/manual_scan.png");
    scan_kind_shown_ = scan_type;
}

// Besides the two texts this overwrites scanned_objects_ and steps the activity bar, so callers
// that need the old count or a fresh bar must mind the order.
void scan_page_controller::set_scanning_object(const std::wstring& object, int32_t count)
{
    find("#scanning-object").set_text(object);
    scanned_objects_ = count;
    find("#scanned-objects").set_text(std::to_wstring(count));
    step_activity_bar();
}

void scan_page_controller::reset_activity_bar()
{
    find("#scan_progress_bar").set_value(L"1");
}

void scan_page_controller::step_activity_bar()
{
    htmlayout::element bar = find("#scan_progress_bar");
    bar.set_value(next_activity_bar_value(bar.get_value()));
}

// A start time of 0 means that no scan has been started since the last clear, and gives 0 rather
// than the seconds since 1970.
int64_t scan_page_controller::elapsed_seconds() const
{
    return start_time_ == 0 ? 0 : now_seconds() - start_time_;
}

void scan_page_controller::refresh_elapsed_time()
{
    find("#time-elapsed").set_text(elapsed_time_text(elapsed_seconds()));
}

void scan_page_controller::finish_scan(bool incomplete)
{
    if (!root_) return;
    // Infections that waited for the display interval are listed now, so the scanning page's list
    // is complete when the report appears.
    show_found_threats();
    show_report(!threats_.empty());
    set_display(find("#scan_not_complete"), incomplete);
    // The notice is kept for the case where threats are listed, since such a list may look
    // complete when it is not; a canceled scan without threats gets just the mark on the page.
    if (incomplete && !threats_.empty())
        show_message_lightbox(texts_.translate(L"TEXT94"), texts_.translate(L"SCAN_NOT_COMPLETE"),
                              lightbox_ok_only);
}

// Takes the elapsed time and the object count as they stand now, so it has to run before anything
// resets them.
void scan_page_controller::show_report(bool with_threats)
{
    show_sub_page(with_threats ? L"report" : L"report_without_infections");
    const htmlayout::element page = with_threats ? report_page_ : clean_report_page_;
    const std::wstring elapsed = elapsed_time_text(elapsed_seconds());
    for (htmlayout::element he : page.find_all("[name=time_elapsed]")) he.set_text(elapsed);
    for (htmlayout::element he : page.find_all("[name=quantity_scanned_objects]"))
        he.set_text(std::to_wstring(scanned_objects_));
    // The rest belongs to the report with threats. Its list starts at the first row, unlike the
    // list shown during the scan, which follows the newest.
    if (!with_threats) return;
    find("#summary-report-header-description").set_text(std::to_wstring(threats_.size()));
    report_list_.set_item_count_and_select(static_cast<int>(threats_.size()), 0);
    // Shown only when the engine is not set to detect only, as the threats are otherwise merely
    // reported.
    set_display(find("#infections_are_not_longer_threat"), !engine_.get_engine_settings().ap_detect_only);
    report_page_.update(true);
}

// Resets the page to the state before a scan. It zeroes the start time and stops the timer, so
// start_scan must call it before it sets either.
void scan_page_controller::clear_previous_results(bool from_other_edition)
{
    replay::log_info("clear previous scanning result");
    scanned_objects_ = 0;
    start_time_ = 0;
    set_header(0);
    // Both lists are emptied before threats_ is: a list that still counted rows could ask make_row
    // for one that is gone, and at() would throw.
    threat_list_.set_item_count(0);
    report_list_.set_item_count(0);
    threats_.clear();
    KillTimer(view_window_, elapsed_timer);
    refresh_elapsed_time();
    set_scanning_object(std::wstring(), 0);
    reset_activity_bar();
    htmlayout::element table = find("#summary-report-table");
    // The rows sit in the list beside the scroll bar, which stays.
    if (htmlayout::element list = table.find_first(".list")) table = list;
    while (htmlayout::element child = table.last_child()) child.destroy();
    // A clear that came from the other edition is not sent back, or the two would keep clearing
    // each other. It also leaves own_scan_running_ alone; on_other_edition_cleared has already
    // made sure that it is false.
    if (!from_other_edition) {
        own_scan_running_ = false;
        clean_previous_scanning_result_in_opposite_product();
    }
}

void scan_page_controller::on_other_edition_cleared()
{
    // The window message alone proves nothing, as any process can post it; the sync thread has to
    // confirm that a clear was really posted.
    if (!sync_thread_ || !sync_thread_->take_posted_clear()) return;
    // Clearing now would drop the threats found so far and stop the clock of a scan that goes on.
    if (own_scan_running_) {
        replay::log_error(
            "the other edition's clear of the scan results is ignored: a scan of this window runs");
        return;
    }
    clear_previous_results(true);
}

// Called by both lists, so row numbers mean the same threat in each: the index into threats_, in
// the order of arrival.
void scan_page_controller::make_row(htmlayout::element& row, int item)
{
    const av::infection& threat = *threats_.at(static_cast<size_t>(item)).infection;
    row = htmlayout::element::create("div");
    row.set_attribute("class", L"row");
    row.append(make_cell("col1", threat.name));
    row.append(make_cell("col2", threat.object));
    htmlayout::element kind = make_cell("col3", kind_text(threat.kind));
    // The "value" behaviour shows the word of the current language once the row is in.
    kind.first_child().set_attribute("key", util::to_wide(kind_key(threat.kind)));
    row.append(kind);
}

// Keeps the texts exactly as they will be shown, because on_lightbox_answer recognises its
// question by the title.
void scan_page_controller::take_cancel_question()
{
    cancel_title_ = texts_.translate(L"CANCEL_SCAN_TITLE");
    cancel_text_ = texts_.translate(L"CANCEL_SCAN_TEXT");
}

// Runs for the answers of other boxes too, hence the test of the title. It merely asks the engine
// to stop; the page changes when the canceling and canceled messages arrive.
void scan_page_controller::on_lightbox_answer()
{
    const message_lightbox_record& answer = message_lightbox();
    if (answer.title != cancel_title_ || answer.answer != lightbox_ok) return;
    Dulmaric::invoke(&Dulmaric::entry_points::DULM_stop_scanning, "DULM_stop_scanning", engine_.handle());
}

// ---- starting scans ----

av::scan_settings scan_page_controller::quick_scan_settings() const
{
    av::scan_settings settings;
    const std::wstring drive = system_drive_root();
    if (!drive.empty()) settings.paths.push_back(drive);
    settings.detect_spyware = (detect_spyware_mask() & seek_all_threats_quick_scan) != 0;
    settings.detect_viruses = true;
    settings.detect_only = engine_.get_engine_settings().ap_detect_only;
    return settings;
}

av::scan_settings scan_page_controller::full_scan_settings() const
{
    av::scan_settings settings;
    settings.scan_memory = true;
    settings.scan_local_machine = true;
    settings.detect_spyware = (detect_spyware_mask() & seek_all_threats_full_scan) != 0;
    settings.detect_viruses = true;
    settings.detect_only = engine_.get_engine_settings().ap_detect_only;
    return settings;
}

av::scan_settings scan_page_controller::custom_scan_settings() const
{
    av::scan_settings settings;
    settings.paths = ticked_paths(find("#custom_scan_tree"));
    settings.detect_spyware = (detect_spyware_mask() & seek_all_threats_custom_scan) != 0;
    settings.detect_viruses = true;
    settings.detect_only = engine_.get_engine_settings().ap_detect_only;
    return settings;
}

void scan_page_controller::start_quick_scan()
{
    start_scan(quick_scan_settings(), false);
}

void scan_page_controller::start_full_scan()
{
    start_scan(full_scan_settings(), false);
}

// Returns without clearing anything when no folder is ticked, so the previous results stay.
void scan_page_controller::start_custom_scan()
{
    const av::scan_settings settings = custom_scan_settings();
    // An empty path list would not be a custom scan.
    if (settings.paths.empty()) {
        replay::log_info("scan_page_controller::start_custom_scan: no folder is ticked, no scan");
        refresh_start_custom_scan();
        return;
    }
    start_scan(settings, true);
}

// Show_progress is for the custom scan, which opens the progress view at once; for quick and full
// scans it opens when the engine reports that it scans memory or files.
void scan_page_controller::start_scan(const av::scan_settings& settings, bool show_progress)
{
    log_detail(
        util::wstring_printf(L"scan_page_controller::start_scan starting scan %d...", settings.scan_type));
    log_detail(util::wstring_printf(L"scan_page_controller::start_scan detect spyware: %d",
                                    settings.detect_spyware ? 1 : 0));
    log_detail(util::wstring_printf(L"scan_page_controller::start_scan detect viruses: %d",
                                    settings.detect_viruses ? 1 : 0));
    // Comes first because it also resets the start time, the timer and the header set below.
    clear_previous_results(false);
    if (show_progress) {
        show_sub_page(L"progress");
        if (request_page_) request_page_(L"scan");
    }
    start_time_ = now_seconds();
    SetTimer(view_window_, elapsed_timer, elapsed_timer_period_ms, nullptr);
    set_header(settings.scan_type);
    engine_.start_scanning(settings);
    // Set after the call, so that if starting throws, the flag stays false as the clear left it
    // and clears from the other edition are still accepted.
    own_scan_running_ = true;
}

// ---- the custom scan tree and the check boxes ----

void scan_page_controller::fill_drive_tree()
{
    // The inner block closes the configuration before the drives are listed.
    bool network_drives = false;
    {
        config::product product(config::product_cfg_path());
        config::update_scope<config::spyware_impl> scope(product);
        network_drives = scope.data().m_scan_network_drives != 0;
    }
    kst::fill_drive_tree(find("#custom_scan_tree"), network_drives);
    refresh_start_custom_scan(); // the refill dropped every tick
}

void scan_page_controller::expand_tree_node(const htmlayout::element& he)
{
    kst::expand_tree_node(he, root_.find_first("[id=custom-scan-options]"));
}

// Clicks outside a widget element cannot have changed a tick in the tree and are ignored.
void scan_page_controller::update_start_custom_scan(const htmlayout::element& he)
{
    if (lies_inside_tag(he, "widget")) refresh_start_custom_scan();
}

// The first argument of set_state is the state to set, the second the one to clear. One ticked
// node anywhere in the tree is enough to enable the button.
void scan_page_controller::refresh_start_custom_scan()
{
    htmlayout::element start = find("#start-custom-scan");
    if (find("#custom_scan_tree").find_first("[check=on]"))
        start.set_state(0, QLH_STATE_DISABLED);
    else
        start.set_state(QLH_STATE_DISABLED, 0);
}

// Writes both states, so a box left checked from before is unchecked when its bit is not in the
// mask.
void scan_page_controller::set_seek_all_threats_boxes()
{
    const int mask = detect_spyware_mask();
    for (const seek_all_threats_box& box : seek_all_threats_boxes) {
        htmlayout::element he = root_.find_element_by_id(box.id);
        if (mask & box.bit)
            he.set_state(QLH_STATE_CHECKED, 0);
        else
            he.set_state(0, QLH_STATE_CHECKED);
    }
}

// Saves the state the box has now, so it must be called after the click has toggled it. Only the
// bit of this box is passed, not the whole mask.
void scan_page_controller::set_seek_all_threats_bit(const htmlayout::element& box, int bit)
{
    config::product product(config::product_cfg_path());
    if (box.get_state(QLH_STATE_CHECKED))
        product.add_detect_flags(bit);
    else
        product.remove_detect_flags(bit);
}

// The id may come from an ancestor, so a click on text or an image inside a button counts as the
// button. A false result does not mean that nothing was done: the done and quarantine buttons act
// and still return false.
bool scan_page_controller::handle_click(const htmlayout::element& he)
{
    const std::wstring id = id_of(he);
    for (const seek_all_threats_box& box : seek_all_threats_boxes)
        if (id == box.id) {
            set_seek_all_threats_bit(root_.find_element_by_id(box.id), box.bit);
            return true;
        }
    if (id == L"start-full-scan") {
        start_full_scan();
        return true;
    }
    if (id == L"start-quick-scan") {
        start_quick_scan();
        return true;
    }
    if (id == L"start-custom-scan") {
        start_custom_scan();
        return true;
    }
    if (id == L"cancel-scan") {
        take_cancel_question();
        show_message_lightbox(cancel_title_, cancel_text_, lightbox_ok_cancel);
        return true;
    }
    if (id == L"found-no-infections-done" || id == L"summary-report-done" ||
        id == L"scanning-canceled-done") {
        show_sub_page(L"main");
        // Passes the clear on to the other edition as well, so results dismissed here do not stay
        // on show there.
        clear_previous_results(false);
        return false;
    }
    if (id == L"found-no-infections-mq" || id == L"summary-report-mq") {
        if (request_page_) request_page_(L"quarantine");
        return false;
    }
    if (id == L"framework_scan") {
        // The tree is built again so that it shows the drives present now; ticks made earlier are
        // lost.
        fill_drive_tree();
        return true;
    }
    return false;
}

} // namespace kst
