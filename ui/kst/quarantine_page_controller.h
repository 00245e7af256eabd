#pragma once
// The quarantine page of the main window: one row per quarantined object, newest first,
// in a virtual list in "#quarantine-table"; restore, remove and add-to-white-list for the
// selected rows, and a row's path copied to the clipboard. Made by the main view's
// create_view and called by it on the GUI thread. The rows change only when the engine's
// quarantine message for an action arrives.
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "av/engine.h"
#include "av/engine_settings.h"
#include "av/engine_state.h"
#include "av/quarantine_item.h"
#include "htmlayout/element.h"
#include "qlhtml/virtual_list.h"

namespace kst {

class quarantine_page_controller : public qlhtml::virtual_list::multi_selection_host {
public:
    quarantine_page_controller(av::engine& engine, const htmlayout::element& root);
    quarantine_page_controller(const quarantine_page_controller&) = delete;
    quarantine_page_controller& operator=(const quarantine_page_controller&) = delete;

    // Merged into the rows (one per unique name, the row already there wins), newest first.
    void on_quarantine_changed(av::quarantine_operation operation,
                               const std::vector<av::quarantine_item>& items);
    // A copy of the engine's latest settings.
    void set_engine_settings(const av::engine_settings& settings);
    void on_selection_changed(const htmlayout::element& he);
    // True when the click was one of the page's three buttons.
    bool handle_click(const htmlayout::element& he);
    void on_context_menu_item(const htmlayout::element& item);

    // The list's host slots.
    void make_row(htmlayout::element& row, int index) override;
    void selection_changed() override;
    void set_selected(int index, bool selected) override;
    bool is_selected(int index) override;
    void clear_selection(int count) override;

    size_t row_count() const { return rows_.size(); }

private:
    struct row {
        av::quarantine_item item;
        bool selected = false;
    };

    void refresh_controls();
    std::vector<av::quarantine_item> selected_items() const;
    void restore_selected();
    void remove_selected();
    void add_selected_to_white_list();
    void copy_selected_path_to_clipboard();

    av::engine& engine_;
    htmlayout::element root_;
    htmlayout::element page_;
    htmlayout::element table_;
    htmlayout::element item_path_;
    av::engine_settings settings_;
    using row_ptr = std::unique_ptr<row>;
    std::vector<row_ptr> rows_;
    std::unordered_set<std::wstring_view> unique_names_; // the rows' own names
    qlhtml::virtual_list list_;
};

} // namespace kst
