#pragma once
// The white list page of the main window: the engine's excluded folders, then its excluded
// files, in a virtual list in "#white-list-table"; a folder added through the system's
// folder picker, selected entries removed. Made by the main view's create_view and called
// by it on the GUI thread. Holds no copy of the engine's settings: every change goes to
// the engine at once, and the page redraws when the engine reports its exclusions back.
#include <windows.h>

#include <string>
#include <vector>

#include "av/engine.h"
#include "av/exclusions.h"
#include "htmlayout/element.h"
#include "qlhtml/virtual_list.h"

namespace kst {

class white_list_controller : public qlhtml::virtual_list::multi_selection_host {
public:
    white_list_controller(const htmlayout::element& root, HWND main_window);
    white_list_controller(const white_list_controller&) = delete;
    white_list_controller& operator=(const white_list_controller&) = delete;

    void on_exclusions_changed(const av::exclusions& exclusions);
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
    struct entry {
        std::wstring shown;
        std::wstring key; // empty for a folder
        bool selected = false;
    };

    // By the shown text without case, in the user's locale.
    static void sort_by_shown_text(std::vector<entry>::iterator first, std::vector<entry>::iterator last);

    htmlayout::element root_;
    HWND main_window_;
    std::vector<entry> entries_;
    qlhtml::virtual_list list_;
};

} // namespace kst
