/*
 * Switches the main window between its pages by moving the "current" attribute among the
 * navigation panel's entries. A click on a tab climbs from the clicked element to the entry around
 * it and passes the entry's name to select_page, which code can also call directly. The page shown
 * is kept only in the document, not in a variable here. The behaviour objects at the top are
 * created with the library, so the page can find them by name.
 */
#include "kst/navigation.h"

#include "kst/behavior_dialog.h"
#include "kst/behavior_number_filters.h"
#include "kst/behavior_quarantine.h"
#include "kst/behavior_section.h"
#include "kst/behavior_white_list.h"
#include "qlhtml/behavior_auto_focus.h"
#include "qlhtml/find_element_or_throw.h"
#include "replay/log.h"

namespace kst {
namespace {

// The library's own behaviours, registered when it loads.
navigation_tab tab_behavior;
behavior_proxy_port proxy_port_behavior;
behavior_quarantine quarantine_behavior;
behavior_section section_behavior;
behavior_hours hours_behavior;
behavior_minutes minutes_behavior;
behavior_white_list white_list_behavior;
// The update form needs no click handling of its own, so the plain dialog class is registered
// under its name.
behavior_dialog update_form_behavior("update-form");
// The call to instance() is what matters: it makes sure the behaviour exists from load time, like
// the objects above.
const qlhtml::behavior_auto_focus& focus_behavior = qlhtml::behavior_auto_focus::instance();

// The entry that holds `he`: its ancestor whose parent is the navigation panel.
htmlayout::element entry_of(const htmlayout::element& he)
{
    // For a tab inside an "li" of the panel, the first step finds the "li" as parent, the second
    // finds the panel above it and returns the "li". An element outside the panel runs out of
    // parents and gives an empty element.
    for (htmlayout::element at = he; at; at = at.parent()) {
        const htmlayout::element parent = at.parent();
        if (parent && parent.get_attribute("id") == L"navigation_panel") return at;
    }
    return htmlayout::element();
}

} // namespace

void select_page(const htmlayout::element& root, const std::wstring& name)
{
    const htmlayout::element panel = qlhtml::find_element_or_throw(root, "#navigation_panel");
    // Only the panel's own entries: the pages hold lists of their own whose items may be
    // current too (the scan page's sub-page menu).
    htmlayout::element shown;
    // The loop does not stop at the match, because later entries must lose "current" as well. If
    // two entries share a name, the first one is shown.
    for (unsigned i = 0, count = panel.children_count(); i < count; ++i) {
        htmlayout::element entry = panel.child(i);
        if (entry.get_element_type() != "li") continue;
        if (entry.has_attribute("current")) entry.remove_attribute("current");
        if (!shown && entry.get_attribute("name") == name) shown = entry;
    }
    // By now the old entry is no longer current, so an unknown name leaves the panel without a
    // current page.
    if (!shown) return;
    shown.set_attribute("current", L"");
    if (name == L"quarantine") {
        // A missing section is passed over, while a missing panel throws: the page can be shown
        // without the activation.
        if (htmlayout::element section = root.find_element_by_id(L"li_quarantine_section"))
            section.send_event(QLH_ACTIVATE_CHILD);
    }
    shown.update(true);
    // Measured after update(true), since becoming current can change the entry's size; an earlier
    // rectangle could miss part of the page. FALSE leaves the background unerased.
    const RECT area = shown.get_location();
    InvalidateRect(shown.get_element_hwnd(), &area, FALSE);
}

navigation_tab::navigation_tab() : behavior("navigation-tab", QLH_HANDLE_MOUSE) {}

// True ends the handling of the click, false lets it go on. Only the release of the main button
// counts, and a disabled tab swallows it without changing the page. An exception is logged and
// stops here, so it does not pass into the layout engine's callback.
bool navigation_tab::handle_mouse(const htmlayout::element& he, QLH_MOUSE_PARAMS& params)
{
    if (params.cmd != QLH_MOUSE_UP || !(params.button_state & QLH_MAIN_BUTTON)) return false;
    try {
        if (!he.enabled()) return true;
        const htmlayout::element entry = entry_of(he);
        if (!entry) return false;
        select_page(htmlayout::element::root_element(he.get_element_hwnd()), entry.get_attribute("name"));
        return true;
    } catch (...) {
        replay::log_exception("navigation_tab::handle_mouse");
        return false;
    }
}

} // namespace kst
