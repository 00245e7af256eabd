#pragma once
// The white list page of the main window: the engine's excluded folders, then its excluded
// files, in a virtual list in "#white-list-table"; a folder added through the system's
// folder picker, selected entries removed. Made by the main view's create_view and called
// by it on the GUI thread. Holds no copy of the engine's settings: every change goes to
// the engine at once, and the page redraws when the engine reports its exclusions back.
// A long list's entries are sorted on a thread of their own (white_list_sorter); the list
// keeps showing the entries it has until the owner hands the sorted ones over.
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "av/engine.h"
#include "av/exclusions.h"
#include "htmlayout/element.h"
#include "kst/white_list_sorter.h"
#include "qlhtml/virtual_list.h"

namespace kst {

class white_list_controller : public qlhtml::virtual_list::multi_selection_host {
public:
    // `rows_ready` is called on the sorting thread when sorted entries wait; the owner
    // then calls take_sorted_rows on the GUI thread. It may be called while the
    // controller is being destroyed, never after.
    white_list_controller(const htmlayout::element& root, HWND main_window, std::function<void()> rows_ready);
    white_list_controller(const white_list_controller&) = delete;
    white_list_controller& operator=(const white_list_controller&) = delete;

    // Lists at least this long are sorted on the sorting thread; shorter ones at once.
    static constexpr size_t sorted_on_thread_from = 2000;

    // A long list is read later on the sorting thread: the pointer keeps it alive, and
    // nobody may change it.
    void on_exclusions_changed(std::shared_ptr<const av::exclusions> exclusions);
    // Takes a copy first.
    void on_exclusions_changed(const av::exclusions& exclusions);
    // The entries of the newest exclusions, once sorted, replace those shown; entries of
    // older exclusions that arrive late are dropped.
    void take_sorted_rows();
    // The entries shown.
    size_t row_count() const { return rows_.size(); }
    // True when the click was one of the page's buttons.
    bool on_button_click(av::engine& engine, const htmlayout::element& he);
    void on_context_menu_item(av::engine& engine, const htmlayout::element& item);
    // Both removals are asked for, even with nothing to remove.
    void remove_selected(av::engine& engine);
    // Runs the folder picker (modal) and adds the folder chosen, if any.
    void add_folder(av::engine& engine);

    // The list's host slots; an index outside the entries throws std::out_of_range.
    void make_row(htmlayout::element& row, int index) override;
    void set_selected(int index, bool selected) override;
    bool is_selected(int index) override;
    void clear_selection(int count) override;

private:
    // The sorted rows replace those shown; the list redraws.
    void show(white_list_sorter::rows made);
    // The list redrawn for the entries that replaced `old`.
    void redraw_list(const white_list_sorter::rows& old);
    // Throws std::out_of_range for an index outside the entries.
    size_t checked_row(int index) const;

    htmlayout::element root_;
    HWND main_window_;
    // The entries: the shown text and key text of each row, and its selected flag.
    white_list_sorter::rows rows_;
    std::vector<bool> selected_;
    qlhtml::virtual_list list_;
    unsigned generation_ = 0; // of the newest exclusions handed to the sorter
    std::function<void()> rows_ready_;
    std::unique_ptr<white_list_sorter> sorter_; // last: its thread stops first
};

} // namespace kst
