#pragma once
// The quarantine page of the main window: one row per quarantined object, newest first,
// in a virtual list in "#quarantine-table"; restore, remove and add-to-white-list for the
// selected rows, and a row's path copied to the clipboard. Made by the main view's
// create_view and called by it on the GUI thread. The rows change only when the engine's
// quarantine message for an action arrives. A long list is made into rows on the
// background worker; changes that arrive meanwhile wait for it and follow in order.
#include <array>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "av/engine.h"
#include "av/engine_settings.h"
#include "av/engine_state.h"
#include "av/message.h"
#include "av/quarantine_item.h"
#include "htmlayout/element.h"
#include "kst/background_worker.h"
#include "kst/bw_message.h"
#include "kst/quarantine_sorting.h"
#include "qlhtml/virtual_list.h"

namespace kst {

class quarantine_page_controller : public qlhtml::virtual_list::multi_selection_host {
public:
    // Long lists go to the worker, whose answer comes through the view's consumer to
    // on_rows_sorted.
    quarantine_page_controller(av::engine& engine, const htmlayout::element& root,
                               background_worker::command_queue& worker, bw_message_consumer& view);
    quarantine_page_controller(const quarantine_page_controller&) = delete;
    quarantine_page_controller& operator=(const quarantine_page_controller&) = delete;

    // Merged into the rows (one per unique name, the row already there wins), newest first.
    // The owner, when given, is the engine's message that holds the items: a long list is
    // read from it on the worker instead of being copied here.
    void on_quarantine_changed(av::quarantine_operation operation,
                               const std::vector<av::quarantine_item>& items,
                               const av::message_ptr& owner = av::message_ptr());
    // The worker's rows of a long list: merged in, then the changes that waited for them.
    void on_rows_sorted(const std::shared_ptr<sorted_quarantine_rows>& sorted);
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
    // True while a long list is with the worker.
    bool sorting() const { return sorting_; }

private:
    struct change {
        av::quarantine_operation operation;
        quarantine_items_ptr items;
    };

    // Where the rows changed: the first index that did (the row count when none did), and
    // when the change is one run of rows added or removed there, its length.
    struct rows_change {
        size_t first;
        size_t run = 0;
        bool added = false;
    };

    void start_sorting(const quarantine_items_ptr& items);
    void apply(av::quarantine_operation operation, const std::vector<av::quarantine_item>& items);
    // Sorted rows merged in (names already shown dropped), and rows removed.
    rows_change merge(sorted_quarantine_rows& sorted);
    rows_change remove(const std::vector<av::quarantine_item>& items);
    // Rows no longer shown; many go to the worker to be let go there.
    void let_go(std::vector<quarantine_row_ptr> rows);
    void show_rows(const rows_change& change);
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
    std::array<htmlayout::element, 3> buttons_; // the three actions
    htmlayout::element info_;
    background_worker::command_queue& worker_;
    bw_message_consumer& view_;
    av::engine_settings settings_;
    std::vector<quarantine_row_ptr> rows_;
    std::unordered_set<std::wstring_view> unique_names_; // the rows' own names
    std::unordered_set<quarantine_row*> selected_;       // so clearing is not a pass over all rows
    bool sorting_ = false;
    unsigned ticket_ = 0;        // of the list the worker is sorting
    std::deque<change> waiting_; // arrived while sorting, in order
    qlhtml::virtual_list list_;
};

} // namespace kst
