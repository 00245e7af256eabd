#pragma once
// A list of any length inside an HTML container element that keeps only the visible rows in
// the document. The page (the host) says how many items there are and builds the row of one
// item on request; the list makes, swaps and destroys rows as the user scrolls, marks the
// current item (and the selected ones for a multi-selection host), drives an optional
// scroll bar element ("[type=vscrollbar]" in the container, the list then being the
// container's first child) and posts row clicks (TABLE_ROW_CLICK / TABLE_ROW_DBL_CLICK with
// the item index as reason) to the list element.
//
// The list element's "fixedrows" attribute counts leading header rows that are not items;
// its "vlist" attribute tells "first 0 count visible 1" after every change.
// GUI thread only; the list must outlive the container's document or be destroyed first.
#include <array>
#include <map>

#include "htmlayout/element.h"
#include "htmlayout/event_handler.h"

namespace qlhtml {

class virtual_list : public htmlayout::event_handler {
public:
    // Builds rows.
    class host {
    public:
        virtual ~host() = default;
        // The row element of one item (a new element outside the document).
        virtual void make_row(htmlayout::element& row, int item) = 0;
        // The row left the list; the default lets it go.
        virtual void row_removed(htmlayout::element row);
    };

    // A host with a current item, which the list writes.
    class single_selection_host : public host {
    public:
        int current = 0;
        virtual void selection_changed();
    };

    // A host that keeps a set of selected items.
    class multi_selection_host : public single_selection_host {
    public:
        virtual void set_selected(int index, bool selected) = 0;
        virtual bool is_selected(int index) = 0;
        virtual void clear_selection(int count) = 0;
    };

    virtual_list();
    ~virtual_list() override;

    // The host decides what the list can do: a single_selection_host gets a current item,
    // a multi_selection_host selected items too. Not owned.
    void set_host(host* h);

    // Detaches from the previous container and attaches to this one; the engine then
    // reports the attachment (attached).
    void attach(const htmlayout::element& container);

    void set_item_count(int count);
    // The same, when the items before first_changed are the ones they were: their rows are
    // kept, so a change below the visible rows redraws nothing but the count.
    void set_item_count(int count, int first_changed);
    // n items inserted before item `at` (the ones from `at` on move down), or the n items
    // from `at` on removed: the rows of the items that stay visible are kept, so only the
    // rows of new items are made.
    void insert_items(int at, int n);
    void remove_items(int at, int n);
    // set_item_count(count), then select(item), with the rows made once: a list that grows
    // in bursts (a scan's threats) and follows its last item.
    void set_item_count_and_select(int count, int item);
    void select(int item);
    void select_previous(int n);
    void select_next(int n);
    void scroll_up(int n);
    void scroll_down(int n);

    int item_count() const { return count_; }
    int first() const { return first_; }
    int visible_rows() const { return visible_rows_; }
    int visible_count() const;

    // The event handler's part.
    void attached(const htmlayout::element& he) override;
    bool handle_key(const htmlayout::element& he, QLH_KEY_PARAMS& params) override;
    bool handle_mouse(const htmlayout::element& he, QLH_MOUSE_PARAMS& params) override;
    bool handle_scroll(const htmlayout::element& he, QLH_SCROLL_PARAMS& params) override;
    void handle_size(const htmlayout::element& he) override;
    bool handle_draw(const htmlayout::element& he, QLH_DRAW_PARAMS& params) override;

private:
    struct row {
        htmlayout::element element;
        int item;
    };

    bool parity_shift() const;
    // Forced: the rows are made again, except those of items before keep_before while the
    // first item stays.
    void render(int requested_first, bool forced = false, int keep_before = 0);
    void shift_items(int at, int shift);
    void render_reusing(int requested_first);
    // The current and selected states of the row of an item.
    void mark_row(htmlayout::element& row_element, int item);
    // The scroll bar, the rows scrolled into view and the list redrawn after rendering.
    void show_rendered();
    void take_count(int count);
    // take_count, then the item current again and the first row that shows it; false for
    // an empty list (nothing to render).
    bool take_count_and_current(int count, int& requested_first);
    void make_current(int item);
    int first_showing(int item) const;
    // The same with the list's first row at `first`.
    int first_showing(int item, int first) const;
    void update_scrollbar();
    // The visible rows from the list's height and its first row; measure_rows renders
    // again when they changed, measure only tells.
    void measure_rows();
    bool measure();
    int clamped_first(int requested) const;
    void select_range(int anchor, int item);
    void remove_row(QLH_ELEMENT handle);
    bool handle_key_down(unsigned key);
    void detach();

    host* host_ = nullptr;
    single_selection_host* selection_ = nullptr;
    multi_selection_host* multi_ = nullptr;
    htmlayout::element container_;
    htmlayout::element list_;
    htmlayout::element scrollbar_;
    int fixed_rows_ = 0;
    std::map<QLH_ELEMENT, row> rows_; // rows made by the host, by element
    int first_ = 0;
    int count_ = 0;
    int direction_ = 1;
    int visible_rows_ = 1;
    int extra_rows_ = 0;
    int row_pitch_ = 0; // the height a row takes, once one was measured
    int anchor_ = 0;
    std::array<int, 5> shown_values_{}; // the scroll values last written ({} before the first)
    bool range_ = false;
    bool toggle_ = false;
};

} // namespace qlhtml
