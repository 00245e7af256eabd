#pragma once
// The real-time protection alert: the page "protection.html" in a pop-up whose threats
// table gets one row per threat that real-time protection reported. From a row's context
// menu the user adds the quarantined objects of the chosen rows to the white list,
// restores them or deletes them from the quarantine; a row whose threat is not in the
// quarantine has a menu that says so and takes it off the list. GUI thread only.
#include <windows.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "av/engine.h"
#include "av/engine_settings.h"
#include "av/infection.h"
#include "av/quarantine_item.h"
#include "html_popup.h"
#include "translator/translator.h"

class protection_popup : public html_popup {
public:
    // The controller's mirror of the engine's quarantine, by each item's unique name.
    using quarantine_items = std::map<std::wstring, av::quarantine_item>;

    // None of the arguments is owned. Throws the page's or the window's error.
    protection_popup(translator& texts, av::engine& engine, const quarantine_items& quarantine);
    protection_popup(const protection_popup&) = delete;
    protection_popup& operator=(const protection_popup&) = delete;

    // Appends the threat's row and shows the pop-up on top of every window.
    void add_infection(const av::infection& found);
    // Switches the hints by whether real-time protection only reports; also while hidden.
    void on_engine_settings(const av::engine_settings& settings);

protected:
    void on_html_button_click(htmlayout::element target) override;
    void on_html_menu_item_click(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event) override;
    LRESULT on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

private:
    // The quarantine items of the rows a command acts on and the rows whose path matched
    // them (each item taken once), and the rows that have no item.
    struct quarantine_selection {
        std::vector<av::quarantine_item> items;
        std::vector<htmlayout::element> rows;
        std::vector<htmlayout::element> without_item;
    };

    htmlayout::element threats_list() const;
    void clear_threats();
    // The checked rows, or the row whose menu was opened when none is checked.
    std::vector<htmlayout::element> chosen_rows(const htmlayout::element& menu_row) const;
    // The chosen rows matched against the quarantine by their paths (exactly, letter case
    // included); a row whose threat was not quarantined matches nothing.
    quarantine_selection selected_quarantine_items(const htmlayout::element& menu_row);
    // A quarantined threat whose item is gone (restored or deleted elsewhere): its result
    // says so, and the row gets the menu of a threat that is not in the quarantine.
    void mark_gone_from_quarantine(htmlayout::element row);
    // Each is true when the engine took the items. Restore and remove throw the engine's
    // error; a white-list error is logged.
    bool add_to_white_list_selected_quarantine_items(const std::vector<av::quarantine_item>& items);
    bool restore_selected_quarantine_items(const std::vector<av::quarantine_item>& items);
    bool remove_selected_quarantine_items(const std::vector<av::quarantine_item>& items);

    translator& texts_;
    av::engine& engine_;
    const quarantine_items& quarantine_;
    // The detect-only flag the hints show; empty until the first settings are shown.
    std::optional<bool> hints_detect_only_;
};
