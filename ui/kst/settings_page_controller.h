#pragma once
// The settings page of the main window: the behaviour "settings-page", attached by the
// engine to the page's element. Made by the main view's create_view and called by it on
// the GUI thread; it takes no locks of its own.
//
// The page edits working copies of the engine's settings and schedule and hands the whole
// copy to the engine client (sent at its change timer, or at once where a control asks
// for it); product settings go one field at a time through the store's setters. The
// controls show the engine's values once its first settings and schedule arrived.
//
// Sources: settings_page_controller.cpp (construction, attach, events, language list,
// engine settings arrival), settings_page_protection.cpp (security, heuristics, file
// size, check boxes), settings_page_extensions.cpp (extension mode and table, restore
// defaults), settings_page_proxy.cpp, settings_page_schedule.cpp (schedule and game
// mode), settings_page_logs.cpp (the log files).
#include <windows.h>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "av/engine.h"
#include "av/engine_settings.h"
#include "av/schedule_settings.h"
#include "config/spyware_impl.h"
#include "htmlayout/behavior.h"
#include "kst/background_worker.h"
#include "kst/behavior_extensions.h"
#include "kst/bw_message.h"
#include "log_files/log_file_removal.h"
#include "log_files/log_folder.h"

class translator;

namespace kst {

// The id of an extension's row in "files-extensions-table": never one of the page's
// controls' ids.
std::wstring extension_row_id(const std::wstring& extension);

class settings_page_controller : public htmlayout::behavior {
public:
    // Fetches the confirmation texts, registers "kst-extensions" (the member behaviour
    // given the engine and this page's settings record) and sets timer 33 (5000 ms) on
    // the main window, on whose ticks the view refreshes the log list.
    settings_page_controller(translator& texts, av::engine& engine, background_worker& worker,
                             bw_message_consumer& view, HWND main_window);
    ~settings_page_controller() override;

    // The first attach holds the page, fills the language list and tells the view the
    // product's language (messages::language_changed), so that everything that follows
    // the language hears of it; later ones change nothing.
    void attached(const htmlayout::element& he) override;
    bool handle_event(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params) override;
    bool handle_focus(const htmlayout::element& he, QLH_FOCUS_PARAMS& params) override;

    void on_engine_settings_changed(const av::engine_settings& settings);
    void on_schedule_settings_changed(const av::schedule_settings& schedule);
    void set_protection_state(bool on);
    void update_security_settings();
    // Also after product.cfg changed.
    void update_network_drives();
    void set_game_mode();
    void update_toolkit_messaging();

    // The message lightbox was closed with OK or Cancel: the question it answers is
    // recognised by its title.
    void on_lightbox_closed();
    void on_context_menu_item(const htmlayout::element& item);
    void on_row_double_click();
    void on_key(UINT virtual_key);
    // Timer 33 (unforced) and the page's own reloads (forced).
    void refresh_log_list(bool force);
    // Timer 34: one check of the log file whose deletion the engine was asked for; the
    // next checked row follows once it is gone or given up.
    void check_log_removal();
    // The "go_to_log_folder" button and the "show_logs" link, which the view routes.
    void show_log_folder();
    // The worker's answer to the support-log collection the page queued.
    void on_logs_collected(const std::wstring& failure, const std::wstring& warnings);

private:
    // Dispatch.
    void on_click(const htmlayout::element& he);
    void on_edit_changed(const htmlayout::element& he);
    void on_language_selected(const htmlayout::element& source);
    void fill_language_list();
    void update_definitions_date();

    // Protection and scanning.
    void on_security_setting(const std::wstring& value);
    void on_heuristics_level(const htmlayout::element& selector);
    void update_heuristics_level();
    void commit_file_size();
    void update_file_size();
    void on_file_size_unit(const htmlayout::element& selector);
    void set_file_size_unit(unsigned measure);
    void on_try_disinfect(const htmlayout::element& he);
    void on_detect_only(const htmlayout::element& he);
    void on_auto_quarantine(const htmlayout::element& he);
    void on_toolkit_messaging(const htmlayout::element& he);
    void on_scan_network_drive(const htmlayout::element& he);

    // File extensions.
    void on_extension_mode(const std::wstring& value);
    void update_extension_mode();
    void enable_extension_controls(bool enable);
    void update_file_extensions_table(const av::engine_settings& settings);
    void add_file_extension();
    void confirm_remove_extensions();
    void remove_checked_extensions();
    void restore_default_settings();

    // Proxy.
    void on_use_proxy(const htmlayout::element& he);
    void show_proxy_state(bool use_proxy);
    void on_proxy_host(const htmlayout::element& he);
    void on_proxy_port(const htmlayout::element& he);
    void on_proxy_user(const htmlayout::element& he);
    void on_proxy_password(const htmlayout::element& he);
    void on_proxy_type(const htmlayout::element& selector);
    void update_proxy_fields();

    // Scheduled scan and game mode.
    void set_scheduled_scanning_values();
    void update_schedule_section(bool on);
    void enable_scheduled_scanning(bool on);
    void on_scheduled_weekday(const htmlayout::element& he);
    void on_schedule_scan_type_changed(const std::wstring& value);
    void on_schedule_hours(const htmlayout::element& he);
    void on_schedule_minutes(const htmlayout::element& he);
    void on_game_mode(const htmlayout::element& he);

    // Log files.
    htmlayout::element make_log_row(const std::pair<const std::wstring, SYSTEMTIME>& entry);
    void confirm_delete_log();
    // Queues the checked rows and starts with the first; each row's wait runs at timer 34
    // (GUI thread, nothing blocks), in table order.
    void delete_checked_logs();
    void delete_next_log();
    void open_current_logs();
    // Row name -> the text shown for its failure.
    using row_failures = std::vector<std::pair<std::wstring, std::wstring>>;
    // Logs each failure of a row action and shows them all in one message box.
    void report_row_failures(const std::wstring& title, const row_failures& failures);
    void on_log_selection_changed();
    void collect_logs();
    void show_error(const std::wstring& text);

    // The copies to the engine client: settings at its change timer or at once; the
    // schedule after its log line.
    void hand_over_settings(bool commit_now);
    void hand_over_schedule(bool commit_now);
    // The leading decimal number of a text (after blanks), or `otherwise` when it has none.
    static long read_decimal(const std::wstring& text, long otherwise);
    // A copy of the product file's record, read under its lock.
    static config::spyware_impl product_settings();
    // A row's cell of the extension and log tables: a "div" of the class with the text.
    static htmlayout::element table_cell(const wchar_t* css_class, const std::wstring& text);
    // Elements under the page by id; a missing one throws the lookup error.
    htmlayout::element by_id(const char* id) const;
    void set_checked(const char* id, bool checked);
    void set_disabled(const char* id, bool disabled);

    translator& texts_;
    const std::wstring delete_log_title_;
    const std::wstring delete_log_text_;
    const std::wstring delete_extension_title_;
    const std::wstring delete_extension_text_;
    std::wstring last_added_extension_;
    av::engine& engine_;
    background_worker& worker_;
    bw_message_consumer& view_;
    htmlayout::element page_;
    htmlayout::element log_table_;
    htmlayout::element extensions_table_;
    av::engine_settings settings_;
    av::schedule_settings schedule_;
    bool protection_ = false;
    // The file-extension list behaviour "kst-extensions", given the engine client and
    // settings_; told after each engine-settings message was copied there.
    behavior_extensions extensions_behavior_;
    bool log_deletion_pending_ = false;
    bool extension_removal_pending_ = false;
    log_files::log_file_list log_files_;
    // The deletion of checked rows: the rows still to go, the one being waited for, and
    // the failures told together once the queue is done.
    std::deque<std::wstring> logs_to_delete_;
    std::unique_ptr<log_files::log_file_removal> log_removal_;
    row_failures deletion_failures_;
    // A support-log collection is queued or running; a second click waits for it.
    bool collecting_logs_ = false;
    // A failing read of the log folder is logged once, not at every tick (a forced
    // reload logs every time).
    bool log_read_failing_ = false;
    HWND main_window_;
    const std::set<std::wstring> engine_held_logs_;
    // The first engine-settings and schedule messages of the process get a check of their own.
    bool first_settings_ = true;
    bool first_schedule_ = true;
};

// "Unknown code <n>" for codes the table does not know.
std::wstring shell_execute_error_text(int code);

} // namespace kst
