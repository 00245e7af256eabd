#pragma once
// "kst-extensions": turns the table "table.extensions-list" inside its element into the
// editable, sorted list of the extensions real-time protection scans (add, edit, remove,
// confirm, cancel, keyboard), and writes the list into the page's engine-settings record
// after each change. The table mirrors the record: filled at attach and again whenever
// the page has a new record. A member of the settings page; GUI thread only.
#include <windows.h>

#include <set>
#include <string>

#include "av/engine.h"
#include "av/engine_settings.h"
#include "htmlayout/behavior.h"

namespace kst {

// An extension as typed, without the blanks, tabs, carriage returns and line feeds around
// it: the rule of the list's edits and of the settings page's add field.
std::wstring trimmed_extension(const std::wstring& typed);

class behavior_extensions : public htmlayout::behavior {
public:
    // Neither is owned; both outlive the behaviour.
    behavior_extensions(av::engine& engine, av::engine_settings* settings);

    void attached(const htmlayout::element& he) override;
    void detached(const htmlayout::element& he) override;
    bool handle_event(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params) override;
    bool handle_key(const htmlayout::element& he, QLH_KEY_PARAMS& params) override;

    // The page calls it after it took the engine's new settings into its record: the
    // table shows the record's list unless it already holds the same values.
    void on_engine_settings_changed();

    // Enter and Escape while a row is edited; Insert, Enter and Delete otherwise.
    void extension_list_on_key(UINT code);

private:
    void extension_list_add_row();
    void extension_list_edit_current();
    void extension_list_remove_checked();
    void extension_list_update_controls();
    void extension_list_on_row_click();
    void extension_list_begin_edit(htmlayout::element row);
    void extension_list_confirm(htmlayout::element row);
    void extension_list_cancel(htmlayout::element row);
    // `row_renamed`: the confirmed row held another value, which is gone from the list.
    void extension_list_insert_value(const std::wstring& value, bool row_renamed);
    void extension_list_save();
    void fill_from_settings();
    // The table's and the record's values as the record keeps them: upper case, sorted,
    // without duplicates.
    std::set<std::wstring> table_values() const;
    std::set<std::wstring> record_values() const;
    htmlayout::element edited_row() const;

    av::engine& engine_;
    av::engine_settings* settings_;
    htmlayout::element element_;
    htmlayout::element table_;
};

} // namespace kst
