#pragma once
// The main window of the user-interface library: one HTML document ("framework.html") in
// a child window of the host's window, handed to the host through its gui_interface
// part. It owns the page controllers, the background worker and the engine connection,
// and routes what reaches it to them:
// - engine messages (engine threads): a locked queue of pending calls, at most one
//   wake-up posted; the GUI thread runs them in arrival order when woken, a long burst in
//   slices with timer 3 bringing the rest, and after a turn that ran some it looks again
//   shortly, so that a stream of them (a scan's threats) needs no wake-up each;
// - background messages (worker and settings-watcher threads) and page switches asked
//   for by the pages: queues of their own, woken by "BW_MSG" and "SWITCH_TO_PAGE", which
//   carry nothing;
// - window messages, timers and HTML events (GUI thread).
// Everything else runs on the host's GUI thread.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <queue>
#include <string>
#include <vector>

#include "av/engine.h"
#include "av/engine_settings.h"
#include "av/message.h"
#include "av/message_handler.h"
#include "htmlayout_product/application.h"
#include "kst/application_resources.h"
#include "kst/background_worker.h"
#include "kst/bw_message.h"
#include "kst/html_engine_library.h"
#include "kst/posted_queue.h"
#include "kst/product_window.h"
#include "kst/tip_of_the_day.h"
#include "replay/container/asynchronous_queue.h"
#include "replay/stopwatch.h"
#include "replay/file_change_watcher.h"
#include "replay/gui/window_class.h"
#include "translator/translator.h"

namespace kst {

class scan_page_controller;
class settings_page_controller;
class quarantine_page_controller;
class overview_page_controller;
class help_page_controller;
class header_links;
class white_list_controller;

class main_view : public application_resources,
                  public product_window,
                  public htmlayout_product::gui_interface,
                  public av::message_consumer,
                  public av::message_handler,
                  public bw_message_consumer,
                  public bw_message_handler {
public:
    // Window ids of the view's timers.
    enum timer : UINT_PTR {
        commit_timer = 1,        // 1000 ms: local edits of engine settings and schedule go out
        update_timer = 2,        // 60000 ms, once: a delayed definitions update starts
        pending_calls_timer = 3, // once: the pending engine messages run (the rest of a burst,
                                 // the next of a stream, a due redraw of the threats)
        scan_elapsed_timer = 32, // the scan page's elapsed time
        log_list_timer = 33,     // the settings page's log list
        log_removal_timer = 34,  // 200 ms while the settings page waits for a log's deletion
    };

    // Registers the window class "<display name> Window Class" (throws when it cannot),
    // adds the KST_GUI_LOG_FILE log, loads the languages and sets the program values.
    main_view();
    // The producers stop first (settings watcher, engine, worker), then the window goes,
    // while the pages and the translator its document uses still live.
    ~main_view() override;

    // gui_interface. create_view builds the window and the page; failures are reported
    // under "create_view" and give null, and what was built stays with the view.
    HWND create_view(HWND parent) override;
    void get_min_size(SIZE* size) override;
    const wchar_t* get_title() override;
    // "<product id> /update" queues a definitions update with the form shown; before
    // create_view made the pages, the request waits for it.
    void handle_command_line(const wchar_t* command_line) override;
    bool is_ready() override { return true; }

    // The consumers: any thread.
    void take(av::message_ptr message) override;
    void take(bw_message_ptr message) override;

    // A page switch asked for by a page (GUI thread); it happens once the view's thread
    // is back in its message loop.
    void request_page(const std::wstring& name);
    void switch_to_page(const std::wstring& name);

    // bw_message_handler.
    void on_product_config_changed() override;
    void on_start_scan(int scan_kind, bool show_scan_page, bool spare_flag) override;
    void on_language_changed(const std::wstring& language) override;
    void on_start_update_definitions(bool spare_flag, int delay, bool show_form, bool scan_after) override;
    void on_logs_collected(const std::wstring& failure, const std::wstring& warnings) override;
    void on_quarantine_rows_sorted(const std::shared_ptr<sorted_quarantine_rows>& sorted) override;
    void on_white_list_sorted() override;

    // av::message_handler.
    void on_engine_state_changed(av::engine_state state) override;
    void on_engine_settings_changed(const av::engine_settings& settings) override;
    void on_exclusions_changed(const av::exclusions& exclusions) override;
    void on_ap_state_changed(bool on) override;
    void on_object_scanned(const std::wstring& object, int32_t count) override;
    void on_infection_found(const av::infection& infection) override;
    void on_running_scan(const av::scan_settings& settings, int32_t elapsed, int32_t objects,
                         const std::wstring& last_object) override;
    void on_quarantine_changed(av::quarantine_operation operation,
                               const std::vector<av::quarantine_item>& items) override;
    void on_update_state_changed(av::update_state state) override;
    void on_update_progress(uint64_t done, uint64_t total) override;
    void on_schedule_settings_changed(const av::schedule_settings& schedule) override;
    void on_write_to_log(const std::wstring& text) override;

    // The update form: status text and its look ("download" or "check"), which of its
    // buttons shows, the progress bar.
    void set_update_form(bool in_progress, bool download, const std::wstring& text);
    void set_update_progress_bar(int percent);
    void set_update_state(av::update_state state);

protected:
    LRESULT on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

    // HTML events of the page.
    void on_html_button_click(htmlayout::element target) override;
    void on_html_selection_changed(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event) override;
    void on_html_select_state_changed(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event) override;
    void on_html_row_dbl_click(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event) override;
    void on_html_hyperlink_click(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event) override;
    void on_html_menu_item_click(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event) override;
    void on_html_element_expanded(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event) override;

private:
    // The pages create_view makes all exist (it may have failed half-way).
    bool pages_complete() const;
    // Steps 2 and 3 of the engine-state handler: the scan page, the overview, the other
    // edition's start counter.
    void follow_scan_state(av::engine_state state);
    // After an update that ended, when a scan was asked for with it.
    void run_scan_after_update();
    // The text of a language key as it stands (no placeholders, no markup rules).
    std::wstring language_text(const wchar_t* key);
    void on_suite_link(const htmlayout::element& he);

    void build_view(HWND parent);
    // Ends what create_view built (its window, pages, worker and engine go together, the
    // producers first): by the destructor, and by a second create_view before it builds.
    void tear_down_view();
    void queue_update_with_form();
    // Step 1 of the engine-state handler: the "waiting" page and the navigation.
    void follow_engine_readiness(av::engine_state state);
    void show_waiting_page();
    void set_navigation_enabled(bool enabled);
    // True when the timer's work is all there is to it (no default processing).
    bool on_timer(UINT_PTR id);
    // With `until_shown`, it stops once the engine's first real state has left the waiting
    // page; timer 3 brings the rest.
    void run_pending_calls(bool until_shown = false);
    void continue_pending_calls();
    // The scan page's due redraw of its threats; with `room_ms`, only while `turn` has
    // run less than that. 0 when it redrew, else the milliseconds until one
    // is due (negative: none waits).
    int show_threats_when_due(const replay::stopwatch& turn, ULONGLONG room_ms);
    // The number of engine messages dropped; any thread.
    size_t drop_pending_calls();
    // The same with the ones already taken; GUI thread.
    size_t drop_all_calls();
    void run_background_messages();
    void run_page_requests();
    static void product_config_written(const replay::watched_file& file, void* view);

    replay::gui::window_class window_class_;
    const std::wstring library_folder_;
    translator translator_;
    av::engine_ptr engine_;
    av::engine_settings engine_settings_;
    tip_of_the_day tip_;
    std::unique_ptr<background_worker> worker_;
    replay::file_change_watcher settings_watcher_;
    bool settings_watched_ = false; // product.cfg added to the watcher
    bool scan_after_update_ = false;
    bool update_requested_ = false; // "/update" before the pages existed
    // Set when the view arms timer 2, taken when it expires: a WM_TIMER 2 that anyone
    // else posts starts nothing.
    bool update_timer_armed_ = false;
    // Engine messages waiting for the GUI thread. A push wakes it unless it is woken
    // already (a wake-up posted, or timer 3 armed to come within moments); under the
    // queue's lock.
    replay::container::asynchronous_queue<av::message_ptr> pending_calls_;
    bool pending_calls_woken_ = false;
    // Taken from pending_calls_ in one go and not run yet (GUI thread): a burst costs
    // the queue's lock once, not once per message against the thread that fills it.
    std::queue<av::message_ptr> taken_calls_;
    // The engine message being handled (GUI thread): a page may keep it instead of copying it.
    av::message_ptr dispatching_;
    posted_queue<bw_message_ptr> background_messages_;
    posted_queue<std::wstring> page_requests_;
    // The view's window as the other threads see it; null before create_view and once
    // the window is going.
    std::atomic<HWND> window_for_threads_{nullptr};
    bool waiting_ = false;
    bool waiting_page_shown_ = false; // the page and the disabled navigation are in the document
    bool building_view_ = false;      // create_view runs: the waiting page waits for its end
    std::unique_ptr<html_engine_library> engine_library_;

    std::unique_ptr<scan_page_controller> scan_page_;
    std::unique_ptr<settings_page_controller> settings_page_;
    std::unique_ptr<quarantine_page_controller> quarantine_page_;
    std::unique_ptr<overview_page_controller> overview_page_;
    std::unique_ptr<help_page_controller> help_page_;
    std::unique_ptr<header_links> header_links_;
    std::unique_ptr<white_list_controller> white_list_;
};

} // namespace kst
