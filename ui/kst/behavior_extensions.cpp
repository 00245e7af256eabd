/*
 * Lets the user edit a list of file extensions held as rows of an HTML table. Clicks and keys lead
 * to the extension_list_ methods, which change the rows first; extension_list_save() then reads
 * the table back into the settings record and sends the record to the engine. In the other
 * direction, on_engine_settings_changed() rebuilds the rows when the record no longer matches
 * them. The "editing" attribute on a row is the shared state that decides what the keys do and
 * which controls are visible.
 */
#include "kst/behavior_extensions.h"

#include <vector>

#include "qlhtml/find_element_or_throw.h"
#include "replay/log.h"

namespace kst {
namespace {

using htmlayout::element;

const UINT key_enter = 13;
const UINT key_escape = 27;
const UINT key_insert = 45;
const UINT key_delete = 46;

// The record keeps extensions in upper case; the table is ordered and searched the same way
// so that "exe" typed by the user finds the row "EXE" the record gave.
std::wstring upper(std::wstring text)
{
    if (!text.empty()) CharUpperBuffW(&text[0], static_cast<DWORD>(text.size()));
    return text;
}

// Children other than "tr" are skipped, so a position in the result need not be the child index in
// the table; extension_list_insert_value() asks the row for its index() for that reason.
std::vector<element> rows_of(const element& table)
{
    std::vector<element> rows;
    for (unsigned i = 0, count = table.children_count(); i < count; ++i) {
        element row = table.child(i);
        if (row.get_element_type() == "tr") rows.push_back(row);
    }
    return rows;
}

std::wstring cell_text(const element& row)
{
    const element cell = row.child(0);
    return cell ? cell.text() : std::wstring();
}

element make_row(const std::wstring& value)
{
    element row = element::create("tr");
    row.append(element::create("td", value));
    return row;
}

void select_row(element row)
{
    row.set_state(QLH_STATE_CHECKED | QLH_STATE_CURRENT | QLH_STATE_ANCHOR);
}

void unselect_row(element row)
{
    // The first argument holds the bits to set, the second those to clear.
    row.set_state(QLH_STATE_ANCHOR, QLH_STATE_CHECKED | QLH_STATE_CURRENT, false);
}

void show_row(element row)
{
    select_row(row);
    row.set_state(QLH_STATE_FOCUS);
    row.scroll_to_view();
}

// The first row after `row` that is not checked, or null.
element next_unchecked_row(const element& row)
{
    // Only later siblings are tried, so the result is null when the rest of the table is checked
    // or there is no rest.
    for (element at = row.next_sibling(); at; at = at.next_sibling())
        if (at.get_element_type() == "tr" && !at.get_state(QLH_STATE_CHECKED)) return at;
    return element();
}

void set_enabled(element he, bool enabled)
{
    if (enabled)
        he.set_state(0, QLH_STATE_DISABLED);
    else
        he.set_state(QLH_STATE_DISABLED);
}

void set_visible(element he, bool visible)
{
    if (he) he.set_style_attribute("visibility", visible ? L"visible" : L"collapse");
}

} // namespace

std::wstring trimmed_extension(const std::wstring& typed)
{
    const wchar_t* blanks = L" \t\r\n";
    const size_t first = typed.find_first_not_of(blanks);
    if (first == std::wstring::npos) return std::wstring();
    // For " exe " first is 1 and the last non-blank is 3, giving length 3 and "exe". Text of
    // blanks alone has already returned, so the second search finds a character.
    return typed.substr(first, typed.find_last_not_of(blanks) - first + 1);
}

// The settings pointer may be null: record_values() is then empty and extension_list_save() does
// nothing.
behavior_extensions::behavior_extensions(av::engine& engine, av::engine_settings* settings)
    : behavior("kst-extensions", QLH_HANDLE_BEHAVIOR_EVENT | QLH_HANDLE_KEY), engine_(engine),
      settings_(settings)
{}

void behavior_extensions::attached(const htmlayout::element& he)
{
    try {
        element_ = he;
        // A page without this table makes the lookup throw; the error is logged and the list stays
        // unfilled.
        table_ = qlhtml::find_element_or_throw(he, "table.extensions-list");
        fill_from_settings();
        extension_list_update_controls();
    } catch (...) {
        replay::log_exception("behavior_extensions::attached");
    }
}

void behavior_extensions::detached(const htmlayout::element& he)
{
    if (he != element_) return;
    element_.release();
    table_.release();
}

bool behavior_extensions::handle_event(const htmlayout::element&, QLH_BEHAVIOR_EVENT_PARAMS& params)
{
    // The sinking pass is skipped so that one event is not acted on twice. The result is false
    // even for handled events, which leaves them to other handlers.
    if (params.cmd & QLH_SINKING) return false;
    try {
        switch (QLH_EVENT_CODE(params.cmd)) {
        case QLH_BUTTON_CLICK: {
            // The whole attribute is compared, so a button with a second class beside "add" would
            // not match.
            const std::wstring name = element(params.target).get_attribute("class");
            if (name == L"add")
                extension_list_add_row();
            else if (name == L"edit")
                extension_list_edit_current();
            else if (name == L"remove")
                extension_list_remove_checked();
            else if (name == L"confirm")
                extension_list_on_key(key_enter);
            else if (name == L"cancel")
                extension_list_on_key(key_escape);
            break;
        }
        // Typing can make the value blank or non-blank, which decides whether confirm is enabled.
        case QLH_EDIT_VALUE_CHANGED:
            extension_list_update_controls();
            break;
        case QLH_TABLE_ROW_CLICK:
            extension_list_on_row_click();
            // The selection changed: edit and remove follow it.
            extension_list_update_controls();
            break;
        case QLH_TABLE_ROW_DBL_CLICK:
            extension_list_edit_current();
            break;
        default:
            break;
        }
    } catch (...) {
        replay::log_exception("behavior_extensions::handle_event");
    }
    return false;
}

bool behavior_extensions::handle_key(const htmlayout::element&, QLH_KEY_PARAMS& params)
{
    if (QLH_EVENT_CODE(params.cmd) != QLH_KEY_DOWN || (params.cmd & QLH_SINKING)) return false;
    try {
        extension_list_on_key(params.key_code);
    } catch (...) {
        replay::log_exception("behavior_extensions::handle_key");
    }
    return false;
}

// The comparison uses sets in upper case, so order, case and duplicates do not count as a change.
// When the sets do differ, the refill drops the selection and an unfinished edit.
void behavior_extensions::on_engine_settings_changed()
{
    if (!table_ || !settings_) return;
    // The echo of our own save changes nothing: the selection and an edit stay.
    if (record_values() == table_values()) return;
    fill_from_settings();
    extension_list_update_controls();
}

void behavior_extensions::fill_from_settings()
{
    table_.set_html(std::string());
    // The ordered set yields sorted rows, which the search in extension_list_insert_value() relies
    // on.
    for (const auto& value : record_values()) table_.append(make_row(value));
}

void behavior_extensions::extension_list_on_key(UINT code)
{
    // During an edit only Enter and Escape act here; Insert and Delete must not add or remove rows
    // while the user is typing.
    if (element row = edited_row()) {
        if (code == key_enter)
            extension_list_confirm(row);
        else if (code == key_escape)
            extension_list_cancel(row);
        return;
    }
    if (code == key_insert)
        extension_list_add_row();
    else if (code == key_enter)
        extension_list_edit_current();
    else if (code == key_delete)
        extension_list_remove_checked();
}

void behavior_extensions::extension_list_add_row()
{
    // The order matters: with the rows unchecked, extension_list_on_row_click() sees an edit still
    // open in another row as abandoned and cancels it. The new row has no "editing" attribute yet,
    // so it is not the one cancelled.
    for (element row : rows_of(table_)) unselect_row(row);
    element row = make_row(std::wstring());
    table_.append(row);
    extension_list_on_row_click();
    select_row(row);
    extension_list_begin_edit(row);
}

void behavior_extensions::extension_list_edit_current()
{
    element row = table_.find_first("tr:current");
    // Starting again on a row under edit would replace its input and lose what was typed.
    if (row && !row.has_attribute("editing")) extension_list_begin_edit(row);
}

void behavior_extensions::extension_list_begin_edit(htmlayout::element row)
{
    element cell = row.child(0);
    if (!cell) return;
    element input = element::create("input");
    input.set_attribute("maxlength", L"32");
    // The text is read before the cell is emptied for the input. It is kept in "original-value",
    // from which cancel restores it, confirm detects a rename and table_values() reads; a new row
    // has it empty.
    const std::wstring text = cell.text();
    cell.set_text(std::wstring());
    cell.append(input);
    row.set_attribute("editing", std::wstring());
    input.set_state(QLH_STATE_FOCUS);
    row.scroll_to_view();
    input.set_attribute("original-value", text);
    input.set_text(text);
    unsigned start = 0, end = 0;
    input.get_selection(start, end);
    // Collapsing the selection to its end leaves the caret there with nothing selected.
    input.set_selection(end, end);
    extension_list_update_controls();
}

void behavior_extensions::extension_list_confirm(htmlayout::element row)
{
    const element input = row.find_first("input");
    const std::wstring value = input ? trimmed_extension(input.text()) : std::wstring();
    // A missing input also gives an empty value, so past this test the input exists.
    if (value.empty()) {
        extension_list_cancel(row);
        return;
    }
    // An existing row given another value leaves the list even when that value is
    // there already.
    const std::wstring original = input.get_attribute("original-value");
    // "DOC" changed to "docx" is a rename, "DOC" changed to "doc" is not.
    const bool row_renamed = !original.empty() && upper(original) != upper(value);
    // The row goes before the search for a place; otherwise an unchanged value would meet its own
    // row as a duplicate.
    row.destroy();
    extension_list_insert_value(value, row_renamed);
}

// Finds the first row whose upper-case text is not less than the value's. With rows BAT, DOC and
// EXE, "dll" stops at position 1 and goes before DOC; "zl" runs to 3 and is appended. A value
// already present gets no second row: the existing one is shown, and a save is needed only if a
// renamed row has left the list.
void behavior_extensions::extension_list_insert_value(const std::wstring& value, bool row_renamed)
{
    const std::vector<element> rows = rows_of(table_);
    const std::wstring key = upper(value);
    size_t position = 0;
    while (position < rows.size() && upper(cell_text(rows[position])) < key) ++position;
    if (position < rows.size() && upper(cell_text(rows[position])) == key) {
        show_row(rows[position]);
        if (row_renamed) extension_list_save();
        extension_list_update_controls();
        return;
    }
    element row = make_row(value);
    if (position < rows.size())
        table_.insert(row, rows[position].index());
    else
        table_.append(row);
    show_row(row);
    extension_list_save();
    extension_list_update_controls();
}

void behavior_extensions::extension_list_cancel(htmlayout::element row)
{
    element input = row.find_first("input");
    const std::wstring original = input ? input.get_attribute("original-value") : std::wstring();
    // An original value means the row existed before the edit, so its text is put back. Without
    // one the row was just added and is removed whole. Neither case saves, since the record was
    // not touched.
    if (!original.empty()) {
        row.remove_attribute("editing");
        input.destroy();
        if (element cell = row.child(0)) cell.set_text(original);
    } else {
        element next = next_unchecked_row(row);
        row.destroy();
        // A row that already holds the selection keeps it; the neighbour is chosen only when none
        // does.
        if (next && !table_.find_first("tr:current:checked")) select_row(next);
    }
    table_.set_state(QLH_STATE_FOCUS);
    extension_list_update_controls();
}

void behavior_extensions::extension_list_on_row_click()
{
    element row = edited_row();
    // An edited row that is no longer checked has lost the selection, so its edit is cancelled; a
    // checked one stays open.
    if (row && !row.get_state(QLH_STATE_CHECKED)) extension_list_cancel(row);
}

void behavior_extensions::extension_list_remove_checked()
{
    const std::vector<element> checked = table_.find_all("tr:checked");
    if (!checked.empty()) {
        // The neighbour is looked up before the rows are destroyed, while the first checked row
        // still has siblings. With COM and DLL checked in BAT, COM, DLL, EXE it is EXE. If nothing
        // unchecked follows, no row is selected.
        element next = next_unchecked_row(checked.front());
        for (element row : checked) row.destroy();
        if (next) {
            select_row(next);
            next.set_state(QLH_STATE_FOCUS);
        }
        extension_list_save();
    }
    extension_list_update_controls();
}

void behavior_extensions::extension_list_update_controls()
{
    const element select_controls = element_.find_first("#extensions-select-controls");
    const element edit_controls = element_.find_first("#extensions-edit-controls");
    if (const element row = edited_row()) {
        set_visible(select_controls, false);
        set_visible(edit_controls, true);
        const element input = row.find_first("input");
        // Confirm is disabled while the trimmed text is empty, because confirming would then only
        // cancel the edit.
        if (element confirm = element_.find_first(".confirm"))
            set_enabled(confirm, input && !trimmed_extension(input.text()).empty());
        return;
    }
    set_visible(select_controls, true);
    set_visible(edit_controls, false);
    const bool some_checked = static_cast<bool>(table_.find_first("tr:checked"));
    for (element control : element_.find_all(".edit, .remove")) set_enabled(control, some_checked);
}

// The set makes the saved list sorted, upper case and free of duplicates. The whole record is
// sent, so the other settings in it go to the engine as well.
void behavior_extensions::extension_list_save()
{
    if (!settings_) return;
    const std::set<std::wstring> values = table_values();
    settings_->extensions.assign(values.begin(), values.end());
    engine_.set_engine_settings(*settings_, false);
}

std::set<std::wstring> behavior_extensions::record_values() const
{
    std::set<std::wstring> values;
    if (settings_)
        for (const auto& value : settings_->extensions)
            if (!value.empty()) values.insert(upper(value));
    return values;
}

// A row under edit counts with its original value, so unconfirmed text is not saved and does not
// look like a difference from the record. A newly added row has no original and is left out.
std::set<std::wstring> behavior_extensions::table_values() const
{
    std::set<std::wstring> values;
    for (const element& row : rows_of(table_)) {
        std::wstring value;
        if (row.has_attribute("editing")) {
            if (const element input = row.find_first("input")) value = input.get_attribute("original-value");
        } else {
            value = cell_text(row);
        }
        if (!value.empty()) values.insert(upper(value));
    }
    return values;
}

htmlayout::element behavior_extensions::edited_row() const
{
    return table_ ? table_.find_first("tr[editing]") : element();
}

} // namespace kst
