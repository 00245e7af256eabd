#pragma once
// The scan page of the main window: where a scan stands, what it found, how scans start.
// Made by the main view's create_view and called by it on the GUI thread: the engine's
// scan messages, timer 32, the page's clicks and tree events. Four sub-pages, chosen in
// the page's own menu ("scan-menu"): "main" (the starters and the custom scan tree),
// "progress", "report" (threats found) and "report_without_infections". The threats are
// listed twice (running scan and report), each a virtual list this page builds rows for.
// Its ScanResultsSyncThread keeps the other edition's page in step.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "av/engine.h"
#include "av/infection.h"
#include "av/message.h"
#include "av/scan_settings.h"
#include "htmlayout/element.h"
#include "qlhtml/virtual_list.h"

class translator;

namespace kst {

class ScanResultsSyncThread;

class scan_page_controller : public qlhtml::virtual_list::single_selection_host {
public:
    // Window id of the elapsed-time timer on the view's window (the view routes it back
    // to refresh_elapsed_time).
    static constexpr UINT_PTR elapsed_timer = 32;

    // `request_page` switches the main window's page once the view's thread is back in its
    // message loop. Fills the tree, sets the check boxes and starts the sync thread.
    scan_page_controller(const htmlayout::element& root, HWND view_window, translator& texts,
                         av::engine& engine, std::function<void(const std::wstring&)> request_page);
    // Stops the sync thread and waits for it.
    ~scan_page_controller() override;
    scan_page_controller(const scan_page_controller&) = delete;
    scan_page_controller& operator=(const scan_page_controller&) = delete;

    // Engine states 2 to 6.
    void on_scanning_memory();
    void on_scanning_files();
    void on_scan_canceling();
    void on_scan_canceled();
    void on_scan_finished();
    void on_object_scanned(const std::wstring& object, int32_t count);
    // Logged and kept; the threat list shows it with show_found_threats.
    // `message`, when given, is the engine message that carries `found`: the page keeps
    // it rather than a copy.
    void on_infection_found(const av::infection& found, av::message_ptr message = av::message_ptr());
    // The threat list takes the threats found since it last did, its last one current:
    // once per batch of engine messages, not once per infection.
    void show_found_threats();
    // When show_found_threats is due: at most every 200 ms (a scan finding thousands of
    // threats redraws the list five times a second, not after each slice of messages).
    // -1 when no threat waits, 0 when due now, else the milliseconds until it is.
    int threats_due_in() const;
    void on_running_scan(const av::scan_settings& settings, int32_t elapsed, int32_t objects,
                         const std::wstring& last_object);

    // Engine states 0 and -1, the start of a scan, the "done" buttons and
    // "CLEAN_PREV_SCAN_RESULTS" (from the other edition: it is not told back).
    void clear_previous_results(bool from_other_edition);
    // "CLEAN_PREV_SCAN_RESULTS": clears as from the other edition when the page's sync
    // thread posted it (anyone can post the message), and not while a scan this page
    // started runs (one engine runs one scan: its list is this page's).
    void on_other_edition_cleared();
    void show_sub_page(const std::wstring& name);
    void set_header(int scan_type);
    // Timer 32.
    void refresh_elapsed_time();

    // The settings of the page's three scans, with the product's seek-all-threats bits.
    av::scan_settings quick_scan_settings() const;
    av::scan_settings full_scan_settings() const;
    av::scan_settings custom_scan_settings() const;
    void start_quick_scan();
    void start_full_scan();
    // Starts nothing while no node is ticked.
    void start_custom_scan();
    void start_scan(const av::scan_settings& settings, bool show_progress);

    // The custom scan tree and the seek-all-threats check boxes. A refill drops the ticks
    // and disables "start-custom-scan".
    void fill_drive_tree();
    // "start-custom-scan" enabled exactly while a node is ticked.
    void refresh_start_custom_scan();
    void set_seek_all_threats_boxes();

    // HTML events the main view passes on.
    void update_start_custom_scan(const htmlayout::element& he);
    void expand_tree_node(const htmlayout::element& he);
    // True when the click was the page's and nothing else should see it.
    bool handle_click(const htmlayout::element& he);
    // After a lightbox button: an OK to the page's cancel question stops the scan.
    void on_lightbox_answer();

    // virtual_list::host: the row of threat `item`.
    void make_row(htmlayout::element& row, int item) override;

private:
    void set_scanning_object(const std::wstring& object, int32_t count);
    void reset_activity_bar();
    void step_activity_bar();
    void set_scanning_type(const wchar_t* key);
    void finish_scan(bool incomplete);
    void show_report(bool with_threats);
    void take_cancel_question();
    void set_seek_all_threats_bit(const htmlayout::element& box, int bit);
    int64_t elapsed_seconds() const;
    htmlayout::element find(const char* selector) const;

    htmlayout::element root_;
    HWND view_window_;
    translator& texts_;
    av::engine& engine_;
    std::function<void(const std::wstring&)> request_page_;

    std::wstring cancel_title_;
    std::wstring cancel_text_;
    htmlayout::element scan_page_;
    htmlayout::element scanning_page_;
    htmlayout::element report_page_;
    htmlayout::element clean_report_page_;
    htmlayout::element scan_menu_;

    int scan_kind_shown_ = 0;
    // From this page's start of a scan to its end (or a clear of this page's own).
    bool own_scan_running_ = false;
    int32_t scanned_objects_ = 0; // the latest count the engine reported, shown or not
    int64_t start_time_ = 0;      // seconds since 1970; 0: none
    // Each found threat and what keeps it alive (its engine message, or a copy).
    struct found_threat {
        const av::infection* infection;
        av::message_ptr holder;
    };
    std::vector<found_threat> threats_;
    qlhtml::virtual_list threat_list_;
    qlhtml::virtual_list report_list_;

    // Throttles the display of scanned objects.
    int64_t ticks_per_ms_ = 1;
    int64_t shown_at_ = 0;
    int64_t threats_shown_at_ = 0; // 0: never, so the first threat shows at once

    std::unique_ptr<ScanResultsSyncThread> sync_thread_;
};

// The system drive: the Windows folder's path up to its ":", then "\".
std::wstring system_drive_root();

// Bits of the product's m_detect_spyware_mask: which scans also seek every kind of threat.
enum detect_spyware_bits : int {
    seek_all_threats = 1, // the overview's boxes and the scan that follows an update
    seek_all_threats_full_scan = 2,
    seek_all_threats_quick_scan = 4,
    seek_all_threats_custom_scan = 8,
};
// The product's m_detect_spyware_mask, read from product.cfg.
int detect_spyware_mask();

// "hh:mm:ss" of a second count, each part at least two digits (hours take more).
std::wstring elapsed_time_text(int64_t seconds);
// The activity bar's next value after `value`: not a number 1, below 100 one more, else 0.
std::wstring next_activity_bar_value(const std::wstring& value);

} // namespace kst
