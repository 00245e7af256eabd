#pragma once
// The overview page of the main window: the behaviour "overview-page", attached by the
// engine to the page's element. Made by the main view's create_view and called by it on
// the GUI thread: the first-start or regular layout (chosen once per window), the last and
// next scan, the totals of product.cfg, the definitions date, the seek-all-threats boxes,
// and the page's buttons and links.
#include <windows.h>

#include <cstdint>
#include <string>

#include "av/engine.h"
#include "av/engine_settings.h"
#include "av/scan_settings.h"
#include "av/schedule_settings.h"
#include "htmlayout/behavior.h"
#include "kst/background_worker.h"
#include "kst/bw_message.h"

class translator;
namespace Product {
class Localization;
}

namespace kst {

class overview_page_controller : public htmlayout::behavior {
public:
    // `view` may be null.
    overview_page_controller(av::engine& engine, HWND main_window, background_worker& worker,
                             bw_message_consumer* view, translator& texts);

    // Only the first attachment counts: it decides the layout for the life of the window.
    void attached(const htmlayout::element& he) override;
    // Button and hyperlink clicks, handled by an inner element or not.
    bool handle_event(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params) override;

    void on_scan_finished(const av::scan_settings& settings);
    void show_regular_page();
    void update_scan_dates(const av::schedule_settings& schedule);
    // Also after product.cfg changed.
    void update_summary_report();
    // A copy of the engine's latest settings, then its definitions date.
    void set_engine_settings(const av::engine_settings& settings);
    void update_last_definitions_date();

    // HKLM\SOFTWARE\Vantors\<product code> "Upgrade" is 1; false (logged) when unreadable.
    static bool is_product_upgraded();
    // HKLM\SOFTWARE\<brand>\<suite product id> "NoOppositeProduct" is 1.
    static bool is_opposite_product_absent();
    // A REG_DWORD of HKLM; (DWORD)-1 when the key, the value or its type is wrong.
    static DWORD read_registry_dword(const std::wstring& key_path, const std::wstring& value_name);
    // The Windows folder up to and including its first colon ("C:"); empty when unreadable.
    static std::wstring get_system_drive();
    // A path's drive (before its first backslash, else the whole path) is the system drive.
    static bool scan_covered_system_drive(const av::scan_settings& settings);

    // Texts of dates; `now` is seconds since 1970 UTC, so callers (tests) fix the clock.
    // "today", "yesterday", "one day ago" or "<n> days ago" in the current language.
    static std::wstring days_ago_text(int64_t time, int64_t now, Product::Localization& texts);
    // The next scheduled scan as a local automation date; 0 when scanning is off.
    static double next_scan_date(const av::schedule_settings& schedule, int64_t now);
    // Its text; empty when scanning is off.
    static std::wstring next_scan_date_text(const av::schedule_settings& schedule, int64_t now);
    // Seconds since 1970 UTC as the user's local date and time (no time at midnight);
    // throws util::BadDate when the time is no date.
    static std::wstring date_text(int64_t time);

private:
    void set_seek_all_threats_boxes(bool checked);
    void on_click(const htmlayout::element& target);
    void open_opposite_product(const std::wstring& page);

    background_worker& worker_;
    bw_message_consumer* view_;
    av::engine& engine_;
    av::engine_settings settings_;
    htmlayout::element page_;
    HWND main_window_;
    translator& texts_;
};

} // namespace kst
