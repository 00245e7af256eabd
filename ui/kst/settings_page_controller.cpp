// The settings page: construction, attach, the event dispatch, the language list and the
// refresh when the engine reports its settings.
#include "kst/settings_page_controller.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <oleauto.h>

#include "config/folders.h"
#include "config/product.h"
#include "config/suite.h"
#include "config/update_scope.h"
#include "kst/exception_reporter.h"
#include "kst/main_view.h"
#include "kst/message_lightbox.h"
#include "kst/messages/bw_messages.h"
#include "qlhtml/find_element_or_throw.h"
#include "replay/log.h"
#include "translator/translator.h"
#include "util/date.h"

namespace kst {
namespace {

// Milliseconds between two log_list_timer ticks on the main window. The first comes a full period
// after construction, so attached fills the log list itself.
constexpr UINT log_list_period_ms = 5000;

// Blanks, tabs, carriage returns and line feeds off both ends.
std::wstring trimmed(const std::wstring& text)
{
    // Both searches use this one set, so only the ends are cut and blanks inside the text stay: "
    // a b " has first = 2 and its last kept character at 4, so 3 characters, "a b", are returned.
    const wchar_t* blanks = L" \t\r\n";
    const size_t first = text.find_first_not_of(blanks);
    // Text that is empty or all blanks has no first character to keep. Without this return, substr
    // would get npos as its start and throw std::out_of_range.
    if (first == std::wstring::npos) return std::wstring();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

} // namespace

// The confirmation titles are translated once and kept because on_lightbox_closed recognises its
// question by comparing titles. extensions_behavior_ gets the address of settings_, not a copy, so
// it sees whatever the page's handlers last stored there. page_ stays empty until attached runs,
// and code that touches controls must allow for that.
settings_page_controller::settings_page_controller(translator& texts, av::engine& engine,
                                                   background_worker& worker, bw_message_consumer& view,
                                                   HWND main_window)
    : behavior("settings-page", QLH_HANDLE_FOCUS | QLH_HANDLE_BEHAVIOR_EVENT), texts_(texts),
      delete_log_title_(texts.translate(L"DELETE_LOG_FILE_CONFIRMATION_TITLE")),
      delete_log_text_(texts.translate(L"DELETE_LOG_FILE_CONFIRMATION_TEXT")),
      delete_extension_title_(texts.translate(L"DELETE_EXTENSION_CONFIRMATION_TITLE")),
      delete_extension_text_(texts.translate(L"DELETE_EXTENSION_CONFIRMATION_TEXT")), engine_(engine),
      worker_(worker), view_(view), extensions_behavior_(engine, &settings_),
      main_window_(main_window), engine_held_logs_{L"ScanService.log", L"WatchService.log",
                                                   L"ThreatsHistory.log"}
{
    // With no callback given, the ticks arrive as WM_TIMER at main_window_'s window procedure,
    // which has to route them by the timer id.
    SetTimer(main_window_, main_view::log_list_timer, log_list_period_ms, nullptr);
}

settings_page_controller::~settings_page_controller()
{
    KillTimer(main_window_, main_view::log_removal_timer);
}

void settings_page_controller::attached(const htmlayout::element& he)
{
    // Only the first attach does the setup. page_ stays set even if a later step throws, so a
    // failed setup is reported once and not retried.
    if (page_) return;
    try {
        // Must come first: by_id and the lookups below all search under page_.
        page_ = he;
        try {
            fill_language_list();
        } catch (...) {
            // The view still hears of the language.
            report_exception("settings_page_controller::fill_language_list");
        }
        // The language announced is the one stored in product.cfg, whereas the list selects the
        // translator's current one.
        view_.take(bw_message_ptr(
            new messages::language_changed(config::product(config::product_cfg_path()).language())));

        log_table_ = page_.find_element_by_id(L"log-file-table");
        extensions_table_ = page_.find_element_by_id(L"files-extensions-table");
        refresh_log_list(true);

        by_id("settings_page_vesion").set_text(config::suite(config::suite_cfg_path()).version());
        update_definitions_date();
        set_checked("auto_quarantine", config::product(config::product_cfg_path()).auto_quarantine());
    } catch (...) {
        // The exception ends here and does not reach the code that attached the behavior; the
        // steps after the failing one are skipped.
        report_exception("settings_page_controller::attached");
    }
}

void settings_page_controller::fill_language_list()
{
    const std::wstring current = texts_.language_code();
    std::vector<Product::Language::Header> languages = texts_.languages();
    // Plain wstring comparison orders by character code, not by locale: upper case sorts before
    // lower case, and accented letters after "z". Languages with equal English names keep the
    // translator's order.
    std::stable_sort(languages.begin(), languages.end(),
                     [](const Product::Language::Header& a, const Product::Language::Header& b) {
                         return a.english_name < b.english_name;
                     });
    // The old entries are destroyed before the new ones go in, so filling the list again does not
    // duplicate languages.
    htmlayout::element container = by_id("lang_select_container");
    while (htmlayout::element child = container.first_child()) child.destroy();
    for (const Product::Language::Header& language : languages) {
        htmlayout::element item =
            htmlayout::element::create("li", language.english_name + L" (" + language.name + L")");
        container.append(item);
        // The code kept here is what on_language_selected reads back, and what the selector's
        // value is matched with.
        item.set_attribute("value", language.code);
    }
    // Comes after the loop so that the entry for the current code already exists when it is
    // selected.
    qlhtml::find_element_or_throw(page_, "[type=selector]").set_value(current);
}

void settings_page_controller::on_language_selected(const htmlayout::element& source)
{
    // `source` is the chosen list entry, not the selector. An empty element, or an entry that
    // carries no code, changes nothing.
    if (!source || !source.has_attribute("value")) return;
    const std::wstring code = source.get_attribute("value");
    // Choosing the current language again sends no message. A real change is only announced to the
    // view here; this method does not switch the translator itself.
    if (code == texts_.language_code()) return;
    view_.take(bw_message_ptr(new messages::language_changed(code)));
}

bool settings_page_controller::handle_focus(const htmlayout::element&, QLH_FOCUS_PARAMS&)
{
    return false;
}

// True consumes the event, false lets others see it too. Clicks and edits are acted on and still
// passed on, while a button press and the state changes of the four selectors handled below stop
// here.
bool settings_page_controller::handle_event(const htmlayout::element&, QLH_BEHAVIOR_EVENT_PARAMS& params)
{
    try {
        const htmlayout::element target(params.target);
        // The raw code: an event an inner element already handled carries QLH_HANDLED and
        // matches nothing here.
        switch (params.cmd) {
        case QLH_BUTTON_CLICK:
            on_click(target);
            return false;
        case QLH_BUTTON_PRESS:
            return true;
        case QLH_BUTTON_STATE_CHANGED: {
            const std::wstring id = target.get_attribute("id");
            if (id == L"lang_select") {
                // The target is the selector itself; the source is the entry that was picked in
                // it.
                on_language_selected(htmlayout::element(params.source));
                return true;
            }
            if (id == L"proxy_type") {
                on_proxy_type(target);
                return true;
            }
            if (id == L"heu_level") {
                on_heuristics_level(target);
                return true;
            }
            if (id == L"ap_max_file_size_unit") {
                on_file_size_unit(target);
                return true;
            }
            return false;
        }
        case QLH_EDIT_VALUE_CHANGED:
            // Logs the id and element type but not the text: the proxy_pass field comes through
            // here as well.
            replay::log_info_w(L"EDIT_VALUE_CHANGED: id(%s) on %S", target.get_attribute("id").c_str(),
                               target.get_element_type().c_str());
            on_edit_changed(target);
            return false;
        case QLH_SELECT_SELECTION_CHANGED:
            on_log_selection_changed();
            return false;
        default:
            return false;
        }
    } catch (...) {
        // A failing handler is reported and its event then counts as not handled, even in the
        // cases that otherwise return true.
        report_exception("settings_page_controller::handle_event");
    }
    return false;
}

// Clicks are told apart by the "name" attribute, which the buttons of a radio group share, and
// "value" then says which of them was clicked. Edits and selectors go by "id" instead. Both radio
// groups for file types end in on_extension_mode, so they drive one setting.
void settings_page_controller::on_click(const htmlayout::element& he)
{
    if (!he.has_attribute("name")) return;
    const std::wstring name = he.get_attribute("name");
    const std::wstring value = he.get_attribute("value");
    const bool checked = he.get_state(QLH_STATE_CHECKED);
    if (name == L"sec_settings_radio")
        on_security_setting(value);
    else if (name == L"use_proxy")
        on_use_proxy(he);
    else if (name == L"real_time_settings_radio" || name == L"scan_type_radio")
        on_extension_mode(value);
    else if (name == L"default_settings")
        restore_default_settings();
    else if (name == L"enable_scheduled_scanning")
        enable_scheduled_scanning(checked);
    else if (name == L"scheduled_scan_weekdays")
        on_scheduled_weekday(he);
    else if (name == L"scheduled_scan_type_radio")
        on_schedule_scan_type_changed(value);
    else if (name == L"go_to_log_folder")
        show_log_folder();
    else if (name == L"collect_log_files")
        collect_logs();
    else if (name == L"refresh_log_folder")
        refresh_log_list(true);
    else if (name == L"auto_quarantine")
        on_auto_quarantine(he);
    else if (name == L"try_to_desinfect")
        on_try_disinfect(he);
    else if (name == L"toolkit_messaging")
        on_toolkit_messaging(he);
    else if (name == L"detect_only")
        on_detect_only(he);
    else if (name == L"scan_network_drive")
        on_scan_network_drive(he);
    else if (name == L"delete_selected_log")
        confirm_delete_log();
    else if (name == L"game_mode")
        on_game_mode(he);
    else if (name == L"add_new_file_extension")
        add_file_extension();
    else if (name == L"remove_file_extension")
        confirm_remove_extensions();
}

void settings_page_controller::on_edit_changed(const htmlayout::element& he)
{
    const std::wstring id = he.get_attribute("id");
    if (id == L"proxy_host")
        on_proxy_host(he);
    else if (id == L"proxy_port")
        on_proxy_port(he);
    else if (id == L"proxy_user")
        on_proxy_user(he);
    else if (id == L"proxy_pass")
        on_proxy_password(he);
    else if (id == L"sheduled_scan_hours")
        on_schedule_hours(he);
    else if (id == L"sheduled_scan_minutes")
        on_schedule_minutes(he);
    else if (id == L"ap_max_file_size")
        commit_file_size();
}

// Takes the engine's report as the page's new copy, then redraws the controls from it. The copy is
// replaced before extensions_behavior_ is told, because that object reads the same settings_
// through its pointer. A report that comes before the page is attached is still stored, only the
// controls are skipped.
void settings_page_controller::on_engine_settings_changed(const av::engine_settings& settings)
{
    settings_ = settings;
    extensions_behavior_.on_engine_settings_changed();
    if (page_) {
        update_security_settings();
        update_proxy_fields();
        update_extension_mode();
        enable_extension_controls(settings_.use_extensions);
        set_checked("try_to_desinfect", settings_.ap_try_disinfect);
        update_network_drives();
        set_game_mode();
        update_heuristics_level();
        // The size unit comes from product.cfg, not from the engine's report.
        set_file_size_unit(product_settings().m_max_file_size_measure);
        set_checked("detect_only", settings_.ap_detect_only);
        update_toolkit_messaging();
        update_definitions_date();
    }
    // Done for the first report only: a proxy switched on without a usable address is switched
    // off. Host "  " with port 8080 trims to an empty host, so use_proxy is cleared. Later reports
    // are left alone, so a user can switch the proxy on before filling in its fields.
    if (first_settings_) {
        first_settings_ = false;
        // Only a change is handed over: a pending edit holds back the engine's next
        // reports until it is sent.
        if (settings_.upd_s.use_proxy &&
            (trimmed(settings_.upd_s.proxy_host).empty() || settings_.upd_s.proxy_port == 0)) {
            settings_.upd_s.use_proxy = false;
            hand_over_settings(false);
        }
    }
    if (page_) update_file_extensions_table(settings_);
}

void settings_page_controller::update_definitions_date()
{
    // VAR_DATEVALUEONLY leaves the time of day out of the text.
    by_id("settings_defs_date")
        .set_text(util::format_local_date(settings_.engine_def_date, VAR_DATEVALUEONLY));
}

void settings_page_controller::set_protection_state(bool on)
{
    protection_ = on;
}

// The lightbox record is shared, so the title tells whose question was answered, and the pending
// flag tells whether this page is still waiting for it. The flag is cleared before the deletion
// starts and for every answer, so a repeated notification does nothing. The two translated titles
// must differ, as the first match wins.
void settings_page_controller::on_lightbox_closed()
{
    const message_lightbox_record& box = message_lightbox();
    const bool ok = box.answer == lightbox_ok;
    if (box.title == delete_log_title_) {
        if (!log_deletion_pending_) return;
        log_deletion_pending_ = false;
        if (ok) delete_checked_logs();
    } else if (box.title == delete_extension_title_) {
        if (!extension_removal_pending_) return;
        extension_removal_pending_ = false;
        if (ok) remove_checked_extensions();
    }
}

// Deleting and removing go through the same confirmation as the page's buttons; nothing is deleted
// straight from the menu.
void settings_page_controller::on_context_menu_item(const htmlayout::element& item)
{
    const std::wstring name = item.get_attribute("name");
    if (name == L"delete_selected_log")
        confirm_delete_log();
    else if (name == L"open_selected_log")
        open_current_logs();
    else if (name == L"remove_sel_extension_ctx_menu")
        confirm_remove_extensions();
}

// Sends the whole of settings_, not a single field, so callers store their change there first.
void settings_page_controller::hand_over_settings(bool commit_now)
{
    engine_.set_engine_settings(settings_, commit_now);
}

void settings_page_controller::hand_over_schedule(bool commit_now)
{
    // The engine client writes the line " engine::set_schedule_settings. Paths array size %d".
    engine_.set_schedule_settings(schedule_, commit_now);
}

// Reads as far as the digits go: "8080x" gives 8080, while "" and "abc" give `otherwise`. Leading
// blanks and a sign are accepted, so "-5" gives -5, and a number too large for long comes back as
// LONG_MAX. Callers have to check the range themselves.
long settings_page_controller::read_decimal(const std::wstring& text, long otherwise)
{
    wchar_t* end = nullptr;
    const long value = wcstol(text.c_str(), &end, 10);
    return end == text.c_str() ? otherwise : value;
}

// Opens product.cfg anew on each call and returns a copy, so changing the result changes no
// setting. The scope is built on `product` and must be declared after it, so that it is destroyed
// first.
config::spyware_impl settings_page_controller::product_settings()
{
    config::product product(config::product_cfg_path());
    config::update_scope<config::spyware_impl> scope(product);
    return scope.data();
}

htmlayout::element settings_page_controller::by_id(const char* id) const
{
    // By attribute, not by selector: the security radios' ids are digits.
    const htmlayout::element found = page_.find_element_by_id(std::wstring(id, id + strlen(id)));
    // Throws instead of returning an empty element, so one id missing from the page's markup ends
    // the whole refresh that asked for it.
    if (!found) throw std::runtime_error(std::string("Unable to find element using: #") + id);
    return found;
}

// set_state takes the bits to set, then the bits to clear; the control's other states, such as
// disabled, are left as they are.
void settings_page_controller::set_checked(const char* id, bool checked)
{
    if (checked)
        by_id(id).set_state(QLH_STATE_CHECKED, 0);
    else
        by_id(id).set_state(0, QLH_STATE_CHECKED);
}

void settings_page_controller::set_disabled(const char* id, bool disabled)
{
    if (disabled)
        by_id(id).set_state(QLH_STATE_DISABLED, 0);
    else
        by_id(id).set_state(0, QLH_STATE_DISABLED);
}

} // namespace kst
