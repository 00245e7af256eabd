/*
 * Lists the threats reported by active protection in a topmost HTML window and lets the user act
 * on their quarantined files. Each finding becomes a table row that carries its object path, and
 * that path is the link back to the quarantine. A menu click collects the chosen rows, matches
 * them to quarantine items, passes those items to the engine and then removes the rows that were
 * handled. Rows without an item stay listed and are marked, so later clicks know about them.
 * Closing the window empties the list.
 */
#include "protection_popup.h"

#include <deque>
#include <map>

#include "config/folders.h"
#include "htmlaux/htmlaux.h"
#include "qlhtml/find_element_or_throw.h"
#include "replay/log.h"
#include "util/strings.h"

namespace {

// Any kind other than 1 and 2, including 0, gets the COMPLEX_THREAT text, so an unknown number
// still fills its cell.
const wchar_t* kind_key(int kind)
{
    switch (kind) {
    case 1:
        return L"VIRUS_THREAT";
    case 2:
        return L"SPYWARE_THREAT";
    default:
        return L"COMPLEX_THREAT";
    }
}

// Any number outside 0 to 2 is shown as skipped.
const wchar_t* action_key(int action)
{
    switch (action) {
    case 0:
        return L"INFECTION_QUARANTINED";
    case 1:
        return L"INFECTION_DELETED";
    case 2:
        return L"INFECTION_DESINFECTED";
    default:
        return L"INFECTION_SKIPPED";
    }
}

// Has to stay equal to the case in action_key that yields INFECTION_QUARANTINED: the text of a row
// and its quarantine mark both depend on this number.
constexpr int quarantined_action = 0;

// A row whose threat has no quarantine item carries this attribute; the page gives it
// the menu that says so.
const char* const not_in_quarantine = "not_in_quarantine";

// Paths and names come from outside: logged with their control characters escaped.
std::wstring shown(const std::wstring& text)
{
    return util::loggable_w(text);
}

} // namespace

protection_popup::protection_popup(translator& texts, av::engine& engine, const quarantine_items& quarantine)
    : html_popup(L"protection.html", config::product_name() + L" Active Protection Popup"), texts_(texts),
      engine_(engine), quarantine_(quarantine)
{
    SetWindowTextW(handle(), config::product_name().c_str());
    // The list starts empty even if the loaded page brings rows of its own.
    clear_threats();
    replay::log_info("Protection popup initialized");
}

htmlayout::element protection_popup::threats_list() const
{
    // Throws when the page lacks the table, so callers use the result without a check.
    return qlhtml::find_element_or_throw(root_, "#threats-table-list");
}

void protection_popup::clear_threats()
{
    // The first child is fetched anew after each destroy, so no reference to a removed row is
    // followed.
    htmlayout::element list = threats_list();
    while (htmlayout::element row = list.first_child()) row.destroy();
}

// Adds one row per finding without looking for duplicates: two findings for the same path give two
// rows, and selected_quarantine_items counts on that.
void protection_popup::add_infection(const av::infection& found)
{
    htmlayout::element row = htmlayout::element::create("option");
    row.set_attribute("class", L"contextmenu_stdlist");
    // The attribute, not the text in col2, is what later gets matched against the quarantine, so
    // it must hold the path unchanged.
    row.set_attribute("path", found.object);
    // With action 1, for example, the file was deleted, so the row is marked from the start and
    // its path is not looked up on its behalf.
    if (found.action != quarantined_action) row.set_attribute(not_in_quarantine, L"1");
    // Names and paths are set as text, so nothing in them becomes markup.
    const std::pair<const wchar_t*, std::wstring> cells[] = {
        {L"col1", found.name},
        {L"col2", found.object},
        {L"col3", texts_.Product::Localization::translate(kind_key(found.kind))},
        {L"col4", texts_.Product::Localization::translate(action_key(found.action))},
    };
    for (const auto& cell : cells) {
        htmlayout::element div = htmlayout::element::create("div", cell.second);
        div.set_attribute("class", cell.first);
        row.append(div);
    }
    threats_list().append(row);

    show();
    root_.update(true);
    // Changes only the stacking order; position and size stay as they are.
    SetWindowPos(handle(), HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

void protection_popup::on_engine_settings(const av::engine_settings& settings)
{
    // Every settings message comes here; the page changes only when the flag does.
    if (hints_detect_only_ == settings.ap_detect_only) return;
    htmlayout::element hint_1 = qlhtml::find_element_or_throw(root_, "#protection_popup_hint_1");
    htmlayout::element hint_2 = qlhtml::find_element_or_throw(root_, "#protection_popup_hint_2");
    if (settings.ap_detect_only) {
        texts_.replace_key(hint_1, L"FILES_NOT_QUARANTIED");
        htmlaux::hide_element(hint_2);
    } else {
        texts_.replace_key(hint_1, L"TEXT37");
        htmlaux::show_element(hint_2);
    }
    // Stored last: if an element is missing and the lookup throws, the old value remains and the
    // next settings message tries again.
    hints_detect_only_ = settings.ap_detect_only;
}

void protection_popup::on_html_button_click(htmlayout::element target)
{
    const std::wstring id = target.get_attribute("id");
    replay::log_info_w(L"BTN: %s", id.c_str());
    // Posted rather than sent, so this handler returns before the close message clears the list.
    if (id == L"ok-button") PostMessageW(handle(), WM_CLOSE, 0, 0);
}

LRESULT protection_popup::on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == WM_CLOSE) {
        try {
            // The rows go before the base class handles the close, so the next finding opens on an
            // empty list. A failure here is logged and the message is still passed on.
            clear_threats();
        } catch (...) {
            replay::log_exception("protection_popup::on_message");
        }
    }
    return html_popup::on_message(window, message, wparam, lparam);
}

// The clicked menu entry is event.target, and its name selects the operation; he is passed on as
// the row the menu belongs to.
void protection_popup::on_html_menu_item_click(htmlayout::element he, QLH_BEHAVIOR_EVENT_PARAMS& event)
{
    const std::wstring name = htmlayout::element(event.target).get_attribute("name");
    using operation = bool (protection_popup::*)(const std::vector<av::quarantine_item>&);
    // The three quarantine operations share one signature, so selecting, marking and removing rows
    // is written once below.
    operation run = nullptr;
    if (name == L"quarantine_table_add_to_white_list") {
        replay::log_info("Adding item to white list");
        run = &protection_popup::add_to_white_list_selected_quarantine_items;
    } else if (name == L"quarantine_table_restore") {
        replay::log_info("Restoring item");
        run = &protection_popup::restore_selected_quarantine_items;
    } else if (name == L"quarantine_table_remove") {
        replay::log_info("Removing item");
        run = &protection_popup::remove_selected_quarantine_items;
    } else if (name == L"protection_popup_clear_row") {
        // Affects the list alone: neither the engine nor the quarantine is involved, so it also
        // works for rows without an item.
        const std::vector<htmlayout::element> rows = chosen_rows(he);
        replay::log_info("Taking %d rows off the list", static_cast<int>(rows.size()));
        for (auto row : rows) row.destroy();
        root_.update(true);
        return;
    } else {
        replay::log_info_w(L"Don't know what to do with click on html item w name %s", shown(name).c_str());
        return;
    }
    const quarantine_selection chosen = selected_quarantine_items(he);
    // Rows already marked are left alone, which keeps their original result text, such as deleted
    // or skipped.
    for (const auto& row : chosen.without_item)
        if (row.get_attribute(not_in_quarantine).empty()) mark_gone_from_quarantine(row);
    if (chosen.items.empty()) {
        replay::log_info("No quarantine item matches the chosen rows: nothing is sent");
        root_.update(true);
        return;
    }
    // Only the rows whose objects the engine took; the others stay for another try.
    if ((this->*run)(chosen.items))
        for (auto row : chosen.rows) row.destroy();
    root_.update(true);
}

// Checked rows take precedence; the row under the menu counts only when nothing is checked. The
// result may be empty.
std::vector<htmlayout::element> protection_popup::chosen_rows(const htmlayout::element& menu_row) const
{
    const htmlayout::element list = threats_list();
    std::vector<htmlayout::element> rows = list.find_all("option:checked");
    if (rows.empty()) {
        replay::log_info("Nothing selected");
        // A right click alone names the row the user means.
        if (menu_row && menu_row.parent() == list && menu_row.get_element_type() == "option")
            rows.push_back(menu_row);
    }
    return rows;
}

// In the result, items and rows run in parallel: the item at an index belongs to the row at the
// same index. Chosen rows that found no item go to without_item.
protection_popup::quarantine_selection
protection_popup::selected_quarantine_items(const htmlayout::element& menu_row)
{
    const std::vector<htmlayout::element> rows = chosen_rows(menu_row);
    std::vector<std::wstring> paths;
    for (const auto& row : rows) {
        paths.push_back(row.get_attribute("path"));
        replay::log_info_w(L"Selected path item in table: %s", shown(paths.back()).c_str());
    }
    replay::log_info("Number of selected items in table is %d.", static_cast<int>(paths.size()));
    replay::log_info("Number of q items is  %d.", static_cast<int>(quarantine_.size()));
    replay::log_info("Matching paths in table with quarantine items.");

    // One walk of the quarantine gathers the items of the chosen paths. Two rows of the
    // same path are two threats: each takes an item of its own.
    std::map<std::wstring, std::deque<const av::quarantine_item*>> items_of_path;
    // The lookup itself creates an empty queue, and that entry is what makes a path wanted during
    // the walk. Marked rows add none.
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].get_attribute(not_in_quarantine).empty()) items_of_path[paths[r]];
    for (const auto& entry : quarantine_) {
        const av::quarantine_item& item = entry.second;
        // Folder C:\a and file name x.exe are compared as C:\a\x.exe, character for character, so
        // a difference in case is no match.
        const auto path = items_of_path.find(item.folder + L"\\" + item.file_name);
        // Pointers into the quarantine are enough, because it is not changed here and the chosen
        // items are copied into the result.
        if (path != items_of_path.end()) path->second.push_back(&item);
    }

    quarantine_selection chosen;
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto path = items_of_path.find(paths[r]);
        // With three chosen rows of one path and two items, the first two rows take an item each
        // and the third finds the queue empty.
        if (path == items_of_path.end() || path->second.empty()) {
            replay::log_info_w(L"Item %s matches no quarantine item", shown(paths[r]).c_str());
            chosen.without_item.push_back(rows[r]);
            continue;
        }
        const av::quarantine_item& item = *path->second.front();
        path->second.pop_front();
        replay::log_info_w(L"Item %s matches quarantine item %s", shown(paths[r]).c_str(),
                           shown(item.unique_name).c_str());
        chosen.items.push_back(item);
        chosen.rows.push_back(rows[r]);
    }
    replay::log_info("Number of quarantine items that matches user selection is %d",
                     static_cast<int>(chosen.items.size()));
    return chosen;
}

void protection_popup::mark_gone_from_quarantine(htmlayout::element row)
{
    // From now on the row counts as having no item, so a later click neither marks it again nor
    // requests its path. A row without a result cell still gets the mark.
    row.set_attribute(not_in_quarantine, L"1");
    if (htmlayout::element result = row.find_first(".col4"))
        result.set_text(texts_.Product::Localization::translate(L"PROTECTION_POPUP_GONE_FROM_QUARANTINE"));
}

// An engine failure is caught here and reported as false, so the caller keeps the rows and still
// redraws the page.
bool protection_popup::add_to_white_list_selected_quarantine_items(
    const std::vector<av::quarantine_item>& items)
{
    try {
        engine_.restore_and_exclude_quarantine_items(items);
        return true;
    } catch (...) {
        replay::log_exception("protection_popup::add_to_white_list_selected_quarantine_items");
        return false;
    }
}

// An engine exception is not caught here. It leaves on_html_menu_item_click before any row is
// destroyed, so the rows stay.
bool protection_popup::restore_selected_quarantine_items(const std::vector<av::quarantine_item>& items)
{
    replay::log_info("Restoring %d items", static_cast<int>(items.size()));
    engine_.restore_quarantine_items(items);
    return true;
}

// Returns true only after the engine call came back; as with restoring, an exception passes
// through and the rows remain.
bool protection_popup::remove_selected_quarantine_items(const std::vector<av::quarantine_item>& items)
{
    replay::log_info("Removing %d items", static_cast<int>(items.size()));
    engine_.delete_quarantine_items(items);
    return true;
}
