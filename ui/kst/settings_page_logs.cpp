// The settings page's log files: the table of the engine's logs, opening and deleting
// them, the log folder and the support archive.
#include <windows.h>

#include <shellapi.h>
#include <shlobj.h>

#include <oleauto.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "Dulmaric/entry_points.h"
#include "config/folders.h"
#include "kst/commands/background_commands.h"
#include "kst/main_view.h"
#include "kst/message_lightbox.h"
#include "kst/settings_page_controller.h"
#include "kst/support_log_collection.h"
#include "log_files/log_file_removal.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "replay/registry2_key.h"
#include "translator/translator.h"
#include "util/date.h"

namespace kst {
namespace {

// Lists the files of log_files_ as table rows and acts on the rows the user picks; each row
// carries its file name in "unique_name", where the later methods read it back. Deletion is spread
// over many calls: confirm_delete_log asks, delete_checked_logs fills logs_to_delete_,
// delete_next_log sends one name to the engine and starts a timer, and check_log_removal polls at
// its ticks and moves on. While log_removal_ is set that chain is running, and further rows join
// it. Row failures are gathered and shown in one box. The support archive is made on the worker
// and ends in on_logs_collected.
constexpr UINT key_enter = 0x0D;
constexpr UINT key_delete = 0x2E;
constexpr UINT key_f5 = 0x74;

// Date and time in the user's locale.
std::wstring date_text(const SYSTEMTIME& local)
{
    // The API takes a non-const pointer but only reads the time, hence the cast. A time it can't
    // convert, or one format_date refuses, gives an empty cell and doesn't stop the table from
    // being filled.
    double date = 0;
    if (!SystemTimeToVariantTime(const_cast<SYSTEMTIME*>(&local), &date)) return std::wstring();
    try {
        return util::format_date(date, 0);
    } catch (const replay::exception&) {
        return std::wstring();
    }
}

std::vector<htmlayout::element> rows_in_state(const htmlayout::element& table, const char* selector)
{
    // A null table counts as one without rows, so callers can loop over the result or test its
    // size without checking the table first.
    return table ? table.find_all(selector) : std::vector<htmlayout::element>();
}

// The window gets every key: a key that changes or opens something acts only when the
// keyboard focus is in its control, never on a list that merely shows a current row.
bool focus_within(HWND window, const htmlayout::element& control)
{
    if (!control || !control.visible()) return false;
    // Climbs from the focused element to the root, so focus on a row or a cell inside the control
    // counts as focus in the control. With nothing focused the loop doesn't run and the answer is
    // false.
    for (htmlayout::element at = htmlayout::element::focus_element(window); at; at = at.parent())
        if (at == control) return true;
    return false;
}

} // namespace

// Meant for ShellExecute results of 32 or less, where the value is an error code and not a handle.
// For example, 2 gives the text for a missing file, 5 the one for denied access, and a value
// without a case, such as 1, gives "Unknown code 1".
std::wstring shell_execute_error_text(int code)
{
    switch (code) {
    case 0:
        return L"The operating system is out of memory or resources.";
    case ERROR_FILE_NOT_FOUND:
        return L"The specified file was not found.";
    case ERROR_PATH_NOT_FOUND:
        return L"The specified path was not found.";
    case SE_ERR_ACCESSDENIED:
        return L"The operating system denied access to the specified file.";
    case SE_ERR_OOM:
        return L"There was not enough memory to complete the operation.";
    case ERROR_BAD_FORMAT:
        return L"The .exe file is invalid (non-Win32 .exe or error in .exe image).";
    case SE_ERR_SHARE:
        return L" A sharing violation occurred.";
    case SE_ERR_ASSOCINCOMPLETE:
        return L"The file name association is incomplete or invalid.";
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DLLNOTFOUND:
        return L"The DDE transaction could not be completed because the request timed out.";
    case SE_ERR_DDEFAIL:
        return L"The DDE transaction failed.";
    case SE_ERR_DDEBUSY:
        return L"The DDE transaction could not be completed because other DDE transactions were being "
               L"processed.";
    case SE_ERR_NOASSOC:
        return L"There is no application associated with the given file name extension. This error will "
               L"also be returned if you attempt to print a file that is not printable.";
    default:
        return L"Unknown code " + std::to_wstring(code);
    }
}

void settings_page_controller::refresh_log_list(bool force)
{
    if (!log_table_) return;
    // The timer's listing is for a table someone can see; shown again, the table is
    // brought up to date at the next tick.
    if (!force && !log_table_.visible()) return;
    try {
        // An unforced refresh reads into a list of its own first and leaves the rows alone when
        // nothing changed. Rebuilding them at each tick would drop the user's selection and check
        // marks.
        if (!force) {
            log_files::log_file_list now;
            log_files::read_log_file_list(now);
            // Cleared here as well as after the second read, because the equal case returns before
            // getting there. Otherwise a later failure would still count as the old one and go
            // unlogged.
            log_read_failing_ = false;
            if (log_files::log_file_lists_equal(now, log_files_)) return;
        }
        log_files::read_log_file_list(log_files_);
        log_read_failing_ = false;
    } catch (const std::wstring& text) {
        // Every tick would log it again and rotate older lines out of the log; a reload
        // the user asked for is always told.
        if (force || !log_read_failing_)
            replay::log_error_w(L"settings_page_controller::refresh_log_list: exception: %s", text.c_str());
        log_read_failing_ = true;
        // Returns before the table is touched, so the rows of the last good listing stay on
        // screen.
        return;
    }
    replay::log_info("(Re)Loaded log file list, list size: %d", static_cast<int>(log_files_.size()));
    while (htmlayout::element row = log_table_.first_child()) row.destroy();
    unsigned position = 0;
    for (const auto& entry : log_files_) log_table_.insert(make_log_row(entry), position++);
}

htmlayout::element
settings_page_controller::make_log_row(const std::pair<const std::wstring, SYSTEMTIME>& entry)
{
    htmlayout::element row = htmlayout::element::create("option");
    row.set_attribute("unique_name", entry.first);
    row.set_attribute("class", L"contextmenu_loglist");
    row.set_attribute("title", L"Right-click for options");
    row.set_attribute("id", entry.first);
    row.append(table_cell(L"col1", entry.first));
    row.append(table_cell(L"col2", date_text(entry.second)));
    return row;
}

void settings_page_controller::on_key(UINT virtual_key)
{
    // A reload loses nothing: F5 works wherever the focus is.
    if (virtual_key == key_f5 && log_table_ && log_table_.visible()) refresh_log_list(true);
    // One test serves both keys below: Delete and Enter act on logs when the focus is inside the
    // log table.
    const bool in_logs = focus_within(main_window_, log_table_);
    if (virtual_key == key_delete && in_logs) confirm_delete_log();
    if (virtual_key == key_enter && in_logs) open_current_logs();
    // The order of the tests matters: by_id throws for a missing element, so it is looked up only
    // once the extension table is known to be there and visible.
    if (virtual_key == key_enter && extensions_table_ && extensions_table_.visible() &&
        (focus_within(main_window_, extensions_table_) ||
         focus_within(main_window_, by_id("new_file_extension_text_area"))))
        add_file_extension();
}

void settings_page_controller::confirm_delete_log()
{
    replay::log_info("Removing file");
    const std::vector<htmlayout::element> current = rows_in_state(log_table_, "option:current");
    if (current.empty()) return;
    // A single engine-held log is refused before the question is asked. With several current rows
    // the question is still asked, and delete_next_log leaves out the held ones.
    if (current.size() == 1) {
        const std::wstring name = current.front().get_attribute("unique_name");
        if (engine_held_logs_.count(name)) {
            show_error(L"File " + name + L" can not be deleted. It is being used by scanning service.");
            return;
        }
    }
    // Set only past both early returns, so an empty or refused request leaves no deletion waiting
    // for the lightbox to close.
    log_deletion_pending_ = true;
    show_message_lightbox(delete_log_title_, delete_log_text_, lightbox_ok_cancel);
}

void settings_page_controller::delete_checked_logs()
{
    // Rows asked for while others are still being deleted join the end of the queue.
    for (const htmlayout::element& row : rows_in_state(log_table_, "option:checked")) {
        const std::wstring name = row.get_attribute("unique_name");
        // A name already queued, or the one being waited for, isn't taken again; confirming the
        // same rows twice would otherwise ask the engine for a file that is already going.
        if (std::find(logs_to_delete_.begin(), logs_to_delete_.end(), name) == logs_to_delete_.end() &&
            !(log_removal_ && log_removal_->name() == name))
            logs_to_delete_.push_back(name);
    }
    if (!log_removal_) delete_next_log();
}

// Call with log_removal_ empty. Goes through the queue until one request is accepted, then leaves
// the rest to the timer. With a, b and c queued and b held by the engine, the first call requests
// a and returns; once a is done, the next call skips b and requests c.
void settings_page_controller::delete_next_log()
{
    while (!logs_to_delete_.empty()) {
        const std::wstring name = logs_to_delete_.front();
        logs_to_delete_.pop_front();
        // The question may have covered several rows, one of them a log the engine keeps open.
        if (engine_held_logs_.count(name)) {
            replay::log_info_w(L"Not removing %s: it is being used by scanning service", name.c_str());
            continue;
        }
        replay::log_info_w(L"Gonna try removing %s", name.c_str());
        try {
            Dulmaric::invoke(&Dulmaric::entry_points::DULM_delete_log_file, "DULM_delete_log_file",
                             engine_.handle(), name.c_str());
            // The wait goes on at the view's timer ticks: the window stays usable.
            log_removal_ = std::make_unique<log_files::log_file_removal>(name);
            // Started only after the engine took the request and log_removal_ was set, as the tick
            // handler stops the timer when it finds no removal.
            SetTimer(main_window_, main_view::log_removal_timer, log_files::log_file_removal::check_period_ms,
                     nullptr);
            return;
        } catch (const std::wstring& text) {
            deletion_failures_.emplace_back(name, L"Failed to delete log file. " + text);
        } catch (const replay::exception_w& e) {
            // An engine refusal ends this row only.
            deletion_failures_.emplace_back(name, L"Failed to delete log file. DULM_delete_log_file(" + name +
                                                      L"): " + e.message_w());
        }
    }
    KillTimer(main_window_, main_view::log_removal_timer);
    row_failures failures;
    // Swapped out before the report, so the member is empty again and the next batch doesn't
    // repeat these failures.
    failures.swap(deletion_failures_);
    report_row_failures(L"Delete Log File", failures);
    // The deleted files have left the list already: an unforced refresh would keep their rows.
    refresh_log_list(true);
}

void settings_page_controller::check_log_removal()
{
    // A tick with no removal in progress just stops the timer.
    if (!log_removal_) {
        KillTimer(main_window_, main_view::log_removal_timer);
        return;
    }
    try {
        // False means the file is still being waited for: log_removal_ stays and the next tick
        // checks again. An exception ends the wait for this row, is kept for the final report and
        // lets the queue go on.
        if (!log_removal_->check(log_files_)) return;
    } catch (const std::wstring& text) {
        deletion_failures_.emplace_back(log_removal_->name(), L"Failed to delete log file. " + text);
    }
    // Must come before the next request: if the queue is empty, a removal left here would make
    // delete_checked_logs believe the chain is still running and never start it again.
    log_removal_.reset();
    delete_next_log();
}

void settings_page_controller::open_current_logs()
{
    // Double clicks arrive without the focus test that on_key makes, so visibility is checked
    // here.
    if (!log_table_ || !log_table_.visible()) return;
    replay::log_info("Opening file");
    row_failures failures;
    for (const htmlayout::element& row : rows_in_state(log_table_, "option:current")) {
        const std::wstring name = row.get_attribute("unique_name");
        replay::log_info_w(L"Gonna try opening %s", name.c_str());
        try {
            log_files::open_log_file(name);
        } catch (const std::wstring& text) {
            failures.emplace_back(name, L"Failed to open log file. " + text);
        }
    }
    report_row_failures(L"Open Log File", failures);
}

void settings_page_controller::report_row_failures(const std::wstring& title, const row_failures& failures)
{
    if (failures.empty()) return;
    std::wstring text;
    for (const auto& failure : failures) {
        replay::log_error_w(L"%s: %s", failure.first.c_str(), failure.second.c_str());
        text += (text.empty() ? L"" : L"\n") + failure.second;
    }
    // One box for all rows: a box per row would replace the one before it.
    show_message_lightbox(title, text, lightbox_ok_only);
}

void settings_page_controller::on_row_double_click()
{
    open_current_logs();
}

void settings_page_controller::on_log_selection_changed()
{
    const std::vector<htmlayout::element> current = rows_in_state(log_table_, "option:current");
    // The controls follow a single current row: disabled for a log the engine holds, enabled for
    // another.
    if (current.size() != 1) return;
    const bool held = engine_held_logs_.count(current.front().get_attribute("unique_name")) != 0;
    for (const char* id : {"delete_selected_log_btn", "delete_selected_log_ctx_menu"})
        if (htmlayout::element control = page_.find_element_by_id(std::wstring(id, id + strlen(id))))
            control.set_state(held ? QLH_STATE_DISABLED : 0, held ? 0 : QLH_STATE_DISABLED);
}

void settings_page_controller::show_log_folder()
{
    wchar_t common[MAX_PATH] = L"";
    const HRESULT found =
        SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common);
    // The code is shown as a signed decimal, so a failure such as 0x80004005 reads -2147467259.
    if (FAILED(found)) {
        const std::wstring text = L"Unable to determine log folder path. SHGetFolderPath failed with code " +
                                  std::to_wstring(found);
        replay::log_error_w(L"%s", text.c_str());
        show_error(text);
        return;
    }
    try {
        const replay::registry2_key brand = replay::registry2_key::open_subkey(
            replay::registry2_key::open_handle(HKEY_LOCAL_MACHINE), L"SOFTWARE\\Tessaline\\Brand", false);
        // With C:\ProgramData as the common folder and a Company value of X, this gives
        // C:\ProgramData\X\Logs.
        const std::wstring folder = std::wstring(common) + L"\\" + brand.get_string(L"Company") + L"\\Logs";
        const INT_PTR result = reinterpret_cast<INT_PTR>(
            ShellExecuteW(nullptr, L"open", folder.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
        // ShellExecute reports success by a value above 32; it isn't a real handle and needs no
        // closing.
        if (result <= 32) {
            const std::wstring text =
                L"Unable to browse log folder. " + shell_execute_error_text(static_cast<int>(result));
            replay::log_error_w(L"%s", text.c_str());
            show_error(text);
        }
    } catch (const replay::registry2::generic& e) {
        const std::wstring text = L"Unable to determine log folder path. Registry error: " +
                                  replay::log::line_to_wide(e.message(), CP_ACP);
        replay::log_error_w(L"%s", text.c_str());
        show_error(text);
    }
}

void settings_page_controller::collect_logs()
{
    if (collecting_logs_) {
        replay::log_info("collect_logs: a collection is already running");
        return;
    }
    // On the worker: the window stays usable while the files are copied and zipped.
    worker_.queue().take(
        background_worker::command_ptr(new commands::collect_logs(view_, config::brand_folder_name())));
    // Set after the queue took the command: if queuing throws, the flag stays clear and a later
    // click can try again.
    collecting_logs_ = true;
}

void settings_page_controller::on_logs_collected(const std::wstring& failure, const std::wstring& warnings)
{
    // Cleared on failure as on success, before the outcome is shown, so the next collection can be
    // started either way.
    collecting_logs_ = false;
    show_log_collection_outcome(log_collection_outcome{failure, warnings}, texts_);
}

void settings_page_controller::show_error(const std::wstring& text)
{
    show_message_lightbox(texts_.Product::Localization::translate(L"GENERIC_ERROR"), text, lightbox_ok_only);
}

} // namespace kst
