#pragma once
// The scan page of the main window: where a scan stands, what it found, how scans start.
// Made by the main view's create_view and called by it on the GUI thread. What the main
// view calls is here; the page's own work comes with the page.
#include <windows.h>

#include <cstdint>
#include <string>

#include "av/engine.h"
#include "av/infection.h"
#include "av/scan_settings.h"
#include "htmlayout/element.h"

class translator;

namespace kst {

class scan_page_controller {
public:
    scan_page_controller(const htmlayout::element& root, HWND view_window, translator& texts,
                         av::engine& engine);
    scan_page_controller(const scan_page_controller&) = delete;
    scan_page_controller& operator=(const scan_page_controller&) = delete;

    // Engine states 2 to 6.
    void on_scanning_memory();
    void on_scanning_files();
    void on_scan_canceling();
    void on_scan_canceled();
    void on_scan_finished();
    void on_object_scanned(const std::wstring& object, int32_t count);
    void on_infection_found(const av::infection& found);
    void on_running_scan(const av::scan_settings& settings, int32_t elapsed, int32_t objects,
                         const std::wstring& last_object);

    // Engine states 0 and -1, "CLEAN_PREV_SCAN_RESULTS" (from the other edition: it is
    // not told back).
    void clear_previous_results(bool from_other_edition);
    void show_sub_page(const std::wstring& name);
    // Timer 32.
    void refresh_elapsed_time();

    // The settings of the page's quick scan (the system drive) and full scan (memory and
    // the whole machine), with the product's seek-all-threats bits.
    av::scan_settings quick_scan_settings() const;
    av::scan_settings full_scan_settings() const;
    void start_scan(const av::scan_settings& settings, bool show_progress);

    // HTML events the main view passes on.
    void update_start_custom_scan(const htmlayout::element& he);
    void expand_tree_node(const htmlayout::element& he);
    bool handle_click(const htmlayout::element& he);
    void on_lightbox_answer();

private:
    htmlayout::element root_;
    HWND view_window_;
    translator& texts_;
    av::engine& engine_;
};

// The system drive: the Windows folder's path up to its ":", then "\".
std::wstring system_drive_root();

// Bits of the product's m_detect_spyware_mask: which scans also seek every kind of threat.
enum detect_spyware_bits : int {
    seek_all_threats = 1, // the scan that follows an update
    seek_all_threats_full_scan = 2,
    seek_all_threats_quick_scan = 4,
};
// The product's m_detect_spyware_mask, read from product.cfg.
int detect_spyware_mask();

} // namespace kst
