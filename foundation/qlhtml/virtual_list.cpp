/*
 * Shows a long list with just as many row elements as fit, made by the host on demand and replaced
 * as the list scrolls. Input and count changes lead to render or render_reusing, which clamp
 * first_, make or drop rows, mark the selection and update the scroll bar. The row height is
 * unknown until a row exists, so a first row is measured and the number of visible rows follows
 * from it. rows_ ties a row's handle to the item it shows, while fixed rows at the top of the list
 * are left alone.
 */
#include "qlhtml/virtual_list.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "replay/exception.h"
#include "replay/log.h"
#include "util/string_format.h"

namespace qlhtml {

void virtual_list::host::row_removed(htmlayout::element) {}

void virtual_list::single_selection_host::selection_changed() {}

virtual_list::virtual_list() : event_handler(QLH_HANDLE_ALL) {}

// The handler must come off the container before this object goes. An exception is logged, since
// one leaving a destructor would end the process. The host is not told of the rows dropped here.
virtual_list::~virtual_list()
{
    try {
        detach();
    } catch (...) {
        replay::log_exception("virtual_list::~virtual_list");
    }
    rows_.clear();
}

// The two selection interfaces are optional: a host that lacks one leaves its pointer null, and
// without single selection the keys scroll instead of selecting. Nothing is rendered here, so the
// host should be set before rows are needed.
void virtual_list::set_host(host* h)
{
    host_ = h;
    selection_ = dynamic_cast<single_selection_host*>(h);
    multi_ = dynamic_cast<multi_selection_host*>(h);
}

// The handler comes off while container_ still refers to the element. The count, first_ and rows_
// are kept.
void virtual_list::detach()
{
    if (container_) container_.detach_event_handler(this);
    container_.release();
    list_.release();
    scrollbar_.release();
}

void virtual_list::attach(const htmlayout::element& container)
{
    detach();
    container_ = container;
    container_.attach_event_handler(this);
}

// With 5 full rows and 1 partly visible one, 100 items give 6 and 3 items give 3.
int virtual_list::visible_count() const
{
    return std::min(visible_rows_ + extra_rows_, count_);
}

// Keeps an item's position odd or even as its index is, so styles that alternate by position do
// not flip while scrolling. With first_ 3, a row for item 2 is put in front: item 2 stands at
// offset 0 after the fixed rows, item 3 at offset 1.
bool virtual_list::parity_shift() const
{
    return visible_count() < count_ && (first_ % 2) != 0;
}

// A container with a scroll bar has the list as its first child; one without is the list itself.
// If no list is found, list_ stays null and rendering does no row work.
void virtual_list::attached(const htmlayout::element& he)
{
    try {
        htmlayout::element container = he;
        scrollbar_ = container.find_first("[type=vscrollbar]");
        list_ = scrollbar_ ? container.first_child() : container;
        if (!list_)
            throw replay::exception("invalid virtual list container specified - unable to find list element");
        // _wtoi gives 0 for a missing or non-numeric attribute, and a negative number is raised to
        // 0.
        fixed_rows_ = std::max(0, _wtoi(list_.get_attribute("fixedrows").c_str()));
        // What was written and measured for an earlier list is forgotten, so the scroll values are
        // written and the row height is measured anew.
        shown_values_ = {};
        row_pitch_ = 0;

        update_scrollbar();
        // Goes from the back, so the indexes of the children still to be removed stay valid.
        for (unsigned n = list_.children_count(); n > static_cast<unsigned>(fixed_rows_); --n) {
            htmlayout::element child = list_.child(n - 1);
            remove_row(child.handle());
            child.destroy();
        }
        // Forced: items counted before the attachment get their rows now.
        render(0, true);
    } catch (...) {
        replay::log_exception("virtual_list::attached");
    }
}

// Rows that are not in rows_ are ignored. The reference is moved out and the entry erased before
// the host is called, so the host gets a live element that rows_ no longer lists.
void virtual_list::remove_row(QLH_ELEMENT handle)
{
    auto found = rows_.find(handle);
    if (found == rows_.end()) return;
    htmlayout::element removed = std::move(found->second.element);
    rows_.erase(found);
    if (host_) host_->row_removed(std::move(removed));
}

void virtual_list::set_item_count(int count)
{
    set_item_count(count, 0);
}

void virtual_list::set_item_count(int count, int first_changed)
{
    const int old_visible = visible_count();
    const bool old_shift = parity_shift();
    int requested = 0;
    if (!take_count_and_current(count, requested)) return;
    // The rows can stay untouched when the window keeps its size and the change lies beyond it:
    // with first_ 10 and 6 visible rows, first_changed must be 16 or more.
    const bool rows_kept = visible_count() == old_visible && parity_shift() == old_shift &&
                           first_changed >= first_ + old_visible;
    // If the parity shift changed, the rows would stand one place off, so none is kept.
    render(requested, !rows_kept, parity_shift() == old_shift ? first_changed : 0);
}

// False means an empty list: its rows are already gone and there is nothing to render.
bool virtual_list::take_count_and_current(int count, int& requested_first)
{
    take_count(count);
    if (count_ == 0) {
        update_scrollbar();
        return false;
    }
    // The first row stays where the count allows; the current item (selected again) is
    // then brought into view, all in one pass over the rows.
    requested_first = clamped_first(first_);
    if (selection_ && selection_->current >= 0 && selection_->current < count_) {
        // Outside key and mouse handling range_ and toggle_ are false, so this leaves the current
        // item as the one selected item of a multi-selection host.
        make_current(selection_->current);
        requested_first = first_showing(selection_->current, requested_first);
    }
    return true;
}

void virtual_list::insert_items(int at, int n)
{
    shift_items(at, n);
}

void virtual_list::remove_items(int at, int n)
{
    shift_items(at, -n);
}

// A positive shift inserts, a negative one removes. The standing rows are renumbered so that
// render_reusing can keep those whose items merely moved. The host's current index is not shifted
// here; it is used as the host has set it.
void virtual_list::shift_items(int at, int shift)
{
    const int count = count_ + shift;
    at = std::max(0, std::min(at, count_));
    // Unmeasured rows are made again anyway.
    if (!list_ || row_pitch_ == 0 || shift == 0 || count < at) {
        set_item_count(count, at);
        return;
    }
    // The rows say which item they show now; those of removed items show none.
    for (auto& standing : rows_) {
        int& item = standing.second.item;
        if (item < at) continue;
        // Removing 2 items at 5 turns 5 and 6 into -1 and 7 into 5; inserting 2 at 5 turns 5 into
        // 7.
        item = shift < 0 && item < at - shift ? -1 : item + shift;
    }
    int requested = 0;
    if (take_count_and_current(count, requested)) render_reusing(requested);
}

// Rows whose item is still visible stay where they stand (in order, as the items are);
// the others go, and rows for the items without one are made in their places.
void virtual_list::render_reusing(int requested_first)
{
    const int old = first_;
    first_ = clamped_first(requested_first);
    if (first_ != old) direction_ = first_ > old ? 1 : 0;
    const int shift = parity_shift() ? 1 : 0;
    const int rows = visible_count() + shift;
    const int from = first_ - shift;

    std::vector<htmlayout::element> standing;
    for (unsigned i = static_cast<unsigned>(fixed_rows_); i < list_.children_count(); ++i)
        standing.push_back(list_.child(i));
    // from is at least 0, so the -1 of a removed item fails the test below. last rises with each
    // kept row, which drops rows that are out of order or repeat an item. With from 4 and 6 rows,
    // items 4 to 9 can stay.
    int last = from - 1;
    for (htmlayout::element& row_element : standing) {
        const auto found = rows_.find(row_element.handle());
        const int item = found == rows_.end() ? -1 : found->second.item;
        if (item > last && item < from + rows) {
            last = item;
            continue;
        }
        remove_row(row_element.handle());
        row_element.destroy();
    }
    // Items and places are walked together; the children before position are already right. If the
    // rows for 4 and 6 stand side by side, item 5 is inserted between them and the row for 6 is
    // met on the next turn.
    unsigned position = static_cast<unsigned>(fixed_rows_);
    for (int i = from; i < from + rows; ++i) {
        htmlayout::element row_element = list_.child(position);
        const auto found = row_element ? rows_.find(row_element.handle()) : rows_.end();
        if (found == rows_.end() || found->second.item != i) {
            htmlayout::element made;
            if (host_) host_->make_row(made, i);
            // Without a row from the host, position stays and the next item is tried in the same
            // place.
            if (!made) continue;
            rows_[made.handle()] = row{made, i};
            list_.insert(made, position);
            row_element = made;
        }
        mark_row(row_element, i);
        ++position;
    }
    show_rendered();
}

void virtual_list::set_item_count_and_select(int count, int item)
{
    take_count(count);
    if (count_ == 0) {
        update_scrollbar();
        return;
    }
    // An item outside the list falls back to the current one, which take_count has kept below the
    // count, or to the first shown.
    if (item < 0 || item >= count_) item = selection_ ? selection_->current : first_;
    make_current(item);
    render(first_showing(item), true);
}

// The count and the selection that follows from it; rows beyond the count go.
void virtual_list::take_count(int count)
{
    count = std::max(count, 0);
    // A list that gets its first items selects item 0; one that becomes empty leaves current as it
    // was. This notice goes out before count_ changes, the one below after it.
    if (selection_ && count != 0 && count_ == 0) {
        selection_->current = 0;
        selection_->selection_changed();
    }
    count_ = count;
    // Shrinking to 4 items moves a current item 9 to 3, and the anchor of range selection with it.
    if (selection_ && count != 0 && selection_->current >= count) {
        selection_->current = count - 1;
        selection_->selection_changed();
        anchor_ = selection_->current;
    }
    if (list_) {
        // The bound includes the fixed rows, so they stay even at count 0.
        while (static_cast<int>(list_.children_count()) > fixed_rows_ + count) {
            htmlayout::element last = list_.last_child();
            remove_row(last.handle());
            last.destroy();
        }
    }
}

// Makes rows again when forced or when the clamped first item changes; otherwise the pass just
// refreshes the selection states. Without a list, first_ is stored and nothing else happens.
void virtual_list::render(int requested_first, bool forced, int keep_before)
{
    const int old = first_;
    first_ = clamped_first(requested_first);
    if (!list_) return;
    const bool moved = first_ != old;
    const int shift = parity_shift() ? 1 : 0;
    int rows = visible_count() + shift;
    const int from = first_ - shift;
    // Rows standing for items before keep_before stay when the list did not move.
    int kept = 0;

    if (forced || moved) {
        std::vector<htmlayout::element> standing;
        for (unsigned i = static_cast<unsigned>(fixed_rows_); i < list_.children_count(); ++i)
            standing.push_back(list_.child(i));
        // With from 4, keep_before 7 and 6 rows, the rows for items 4, 5 and 6 stay.
        if (!moved)
            kept = std::max(0, std::min({keep_before - from, rows, static_cast<int>(standing.size())}));
        // Rows that leave are destroyed, not detached: a behaviour on a detached row (the
        // translator's, say) would keep it, and everything it holds, alive for good.
        for (size_t position = static_cast<size_t>(kept); position < standing.size(); ++position) {
            remove_row(standing[position].handle());
            // A row whose place is needed again stays in the document until the loop below swaps
            // its successor in.
            if (static_cast<int>(position) >= rows) standing[position].destroy();
        }
    }

    for (int i = from; i < from + rows; ++i) {
        const unsigned position = static_cast<unsigned>(fixed_rows_ + (i - from));
        htmlayout::element row_element = list_.child(position);
        if ((forced || moved) && i - from >= kept) {
            htmlayout::element made;
            if (host_) host_->make_row(made, i);
            if (!made) continue;
            rows_[made.handle()] = row{made, i};
            if (row_element) {
                made.swap(row_element);
                row_element.destroy(); // out of the document now
            } else
                list_.append(made);
            row_element = made;
            // The first row of a shown list is measured at once, so its visible rows are
            // made now and not again when it is first drawn (a hidden list waits for that).
            if (row_pitch_ == 0 && list_.visible() && measure()) {
                // If the measured size calls for another first item or shift, the pass starts
                // again; with the pitch known, the nested pass does not measure. Otherwise this
                // loop simply runs further: 1 assumed row becomes 6 when a height of 105 holds
                // rows of 20.
                if (clamped_first(requested_first) != first_ || (parity_shift() ? 1 : 0) != shift) {
                    render(requested_first, true);
                    return;
                }
                rows = visible_count() + shift;
            }
        }
        if (row_element) mark_row(row_element, i);
    }

    // A pass that stays in place keeps the previous direction, which decides the edge that
    // show_rendered aligns.
    if (moved) direction_ = first_ > old ? 1 : 0;
    show_rendered();
}

void virtual_list::mark_row(htmlayout::element& row_element, int item)
{
    if (!selection_) return;
    // Only states that change are set, at once: each set restyles and redraws the row.
    const unsigned state = row_element.get_state();
    unsigned to_set = 0;
    unsigned to_clear = 0;
    const auto mark = [&](unsigned bit, bool on) {
        if (((state & bit) != 0) == on) return;
        (on ? to_set : to_clear) |= bit;
    };
    mark(QLH_STATE_CURRENT, item == selection_->current);
    if (multi_) mark(QLH_STATE_CHECKED, multi_->is_selected(item));
    if (to_set != 0 || to_clear != 0) row_element.set_state(to_set, to_clear, true);
}

// When the height is no multiple of the row height, one row is cut off. After a move down the last
// row is brought fully into view, otherwise the first one after the fixed rows.
void virtual_list::show_rendered()
{
    if (!list_.visible()) return;
    update_scrollbar();
    if (direction_ == 1) {
        if (htmlayout::element last = list_.last_child()) last.scroll_to_view(false);
    } else {
        if (htmlayout::element top = list_.child(static_cast<unsigned>(fixed_rows_)))
            top.scroll_to_view(true);
    }
    list_.update();
}

// The attribute and the scroll bar get the same five numbers, the attribute even when there is no
// scroll bar.
void virtual_list::update_scrollbar()
{
    if (!list_) return;
    const std::array<int, 5> values = {first_, 0, count_, visible_count(), 1};
    // Unchanged values are not written again (each write redraws the scroll bar).
    if (values == shown_values_) return;
    // The last value is a constant 1, so the zeroed array that attached and handle_scroll leave
    // behind cannot match and forces a write.
    shown_values_ = values;
    list_.set_attribute("vlist", util::wstring_printf(L"%d %d %d %d %d", values[0], values[1], values[2],
                                                      values[3], values[4]));
    if (scrollbar_) {
        std::vector<std::wstring> args;
        for (int v : values) args.push_back(std::to_wstring(v));
        scrollbar_.call_method("set_scroll_values", args);
    }
}

// Runs on size changes and on draws. Rebuilding just when the number of rows changes keeps drawing
// from causing one rebuild after another.
void virtual_list::measure_rows()
{
    if (measure()) render(first_, true);
}

// Returns whether the total of full and partial rows changed. Going from 5 full and 1 partial to 6
// full ones returns false, as 6 rows serve both.
bool virtual_list::measure()
{
    if (!list_) return false;
    const int old = visible_rows_ + extra_rows_;
    RECT area = list_.get_location(QLH_VIEW_RELATIVE | QLH_SCROLLABLE_AREA);
    const int h = area.bottom - area.top;
    htmlayout::element first_row = list_.child(static_cast<unsigned>(fixed_rows_));
    if (h > 0 && first_row) {
        RECT margin = first_row.get_location(QLH_VIEW_RELATIVE | QLH_MARGIN_BOX);
        RECT border = first_row.get_location(QLH_VIEW_RELATIVE | QLH_BORDER_BOX);
        int m = margin.bottom - margin.top;
        // A margin box of 28 around a border box of 20 gives 28 - 8 / 2 = 24.
        const int b = border.bottom - border.top;
        // Adjacent vertical margins collapse: a row takes half of its own.
        if (m > 0 && b < m) m -= (m - b) / 2;
        if (m > 0) row_pitch_ = m;
    }
    // Without a row measured so far (or with no height) the list keeps one visible row;
    // an emptied list keeps the height its rows had.
    visible_rows_ = 1;
    extra_rows_ = 0;
    if (h > 0 && row_pitch_ > 0) {
        // Height 105 and pitch 20 give 5 full rows and 1 partial; a row taller than the area still
        // counts as one full row.
        visible_rows_ = std::max(1, h / row_pitch_);
        extra_rows_ = h % row_pitch_ != 0 ? 1 : 0;
    }
    return visible_rows_ + extra_rows_ != old;
}

// The last window is a full one: with 100 items and 6 rows shown, the highest first item is 94.
int virtual_list::clamped_first(int requested) const
{
    // A count below the visible rows would otherwise give a negative first index.
    return std::max(0, std::min(requested, std::max(0, count_ - visible_count())));
}

void virtual_list::select(int item)
{
    // Below 0 as well: End or Down on an empty list asks for item -1.
    if (item < 0 || item >= count_) return;
    // The item becomes current before rendering, so that mark_row sees the new selection.
    make_current(item);
    render(first_showing(item));
}

// While range_ is set, anchor_ stays and the selection spans from it to the item; otherwise the
// item is the new anchor and the span is that one item. selection_changed runs before the
// multi-selection is updated.
void virtual_list::make_current(int item)
{
    if (selection_) {
        selection_->current = item;
        selection_->selection_changed();
    }
    if (!range_) anchor_ = item;
    if (multi_) select_range(anchor_, item);
}

// The first row that shows the item: itself when above, unchanged when visible, else the
// item as the last visible row.
int virtual_list::first_showing(int item) const
{
    return first_showing(item, first_);
}

// With 100 items, 5 full rows and 1 partial, item 7 seen from first 0 gives 7 + 1 - 6 = 2, so
// items 2 to 7 are shown.
int virtual_list::first_showing(int item, int first) const
{
    if (item < first) return item;
    if (item < first + visible_rows_) return first;
    return item + 1 - visible_count();
}

void virtual_list::select_previous(int n)
{
    const int current = selection_ ? selection_->current : 0;
    select(std::max(current - n, 0));
}

void virtual_list::select_next(int n)
{
    const int current = selection_ ? selection_->current : 0;
    select(std::min(current + n, count_ - 1));
}

void virtual_list::scroll_up(int n)
{
    render(std::max(first_ - n, 0));
}

// No upper bound is needed here, since render clamps the request.
void virtual_list::scroll_down(int n)
{
    render(first_ + n);
}

// Anchor 7 and item 3 cover items 3 to 7. Without toggle_ the old selection is replaced; with it
// the marks in the range are flipped and the others stay. On an empty list the upper bound is -1
// and the loop does not run.
void virtual_list::select_range(int anchor, int item)
{
    if (!multi_) return;
    if (!toggle_) multi_->clear_selection(count_);
    const int from = std::max(std::min(anchor, item), 0);
    const int to = std::min(std::max(anchor, item), count_ - 1);
    for (int index = from; index <= to; ++index) {
        if (toggle_)
            multi_->set_selected(index, !multi_->is_selected(index));
        else
            multi_->set_selected(index, true);
    }
}

bool virtual_list::handle_key_down(unsigned key)
{
    const int current = selection_ ? selection_->current : 0;
    switch (key) {
    // The step cancels the current item out: the target is first_ - visible_rows_ + 1, but at
    // least 0. With first_ 10 and 5 full rows, item 6 becomes current and first, and item 10 is
    // now the last full row.
    case VK_PRIOR:
        if (selection_)
            select_previous(current + visible_rows_ - first_ - 1);
        else
            scroll_up(visible_rows_);
        return true;
    // Here the target is first_ + visible_rows_ + visible_count() - 2, limited to the last item.
    // With first_ 10, 5 full rows and 1 partial, item 19 becomes current and item 14, the last
    // full row before, becomes the first.
    case VK_NEXT:
        if (selection_)
            select_next(visible_rows_ + visible_count() + first_ - current - 2);
        else
            scroll_down(visible_rows_);
        return true;
    case VK_END:
        if (selection_)
            select(count_ - 1);
        else
            render(count_ - visible_rows_);
        return true;
    case VK_HOME:
        if (selection_)
            select(0);
        else
            render(0);
        return true;
    case VK_UP:
        if (selection_)
            select_previous(1);
        else
            scroll_up(1);
        return true;
    case VK_DOWN:
        if (selection_)
            select_next(1);
        else
            render(first_ + 1);
        return true;
    case 'A':
        if (!multi_) return false;
        // A held Ctrl has set toggle_, which would flip the marks instead of setting them all. The
        // render call then refreshes the marks on the standing rows.
        toggle_ = false;
        select_range(0, count_ - 1);
        render(first_);
        return true;
    default:
        return false;
    }
}

bool virtual_list::handle_key(const htmlayout::element&, QLH_KEY_PARAMS& params)
{
    // Key presses are taken on the sinking pass, before elements inside the list see them.
    if (QLH_EVENT_CODE(params.cmd) != QLH_KEY_DOWN || !(params.cmd & QLH_SINKING) ||
        (params.cmd & QLH_HANDLED))
        return false;
    // Shift and Ctrl count for this one key. Both ways out reset them, so that a later selection
    // made by code is not taken for a range or a toggle.
    range_ = (params.alt_state & QLH_SHIFT_KEY) != 0;
    toggle_ = (params.alt_state & QLH_CONTROL_KEY) != 0;
    bool handled = false;
    try {
        handled = handle_key_down(params.key_code);
    } catch (...) {
        range_ = toggle_ = false;
        throw;
    }
    range_ = toggle_ = false;
    if (handled && list_) list_.set_state(QLH_STATE_FOCUS, 0, true);
    return handled;
}

bool virtual_list::handle_mouse(const htmlayout::element&, QLH_MOUSE_PARAMS& params)
{
    const unsigned code = QLH_EVENT_CODE(params.cmd);
    if (code == QLH_MOUSE_WHEEL) {
        if (params.cmd & QLH_HANDLED) return false;
        // One wheel event moves the list by one row, whatever the size of the delta.
        if (params.wheel_delta < 0)
            render(first_ + 1);
        else
            render(std::max(first_ - 1, 0));
        return true;
    }
    if ((code != QLH_MOUSE_DOWN && code != QLH_MOUSE_DCLICK) || !(params.cmd & QLH_SINKING) || !list_)
        return false;
    // The row: the child of the list element that holds the target.
    htmlayout::element row_element(params.target);
    // Climbs from the clicked element to a direct child of the list. Reaching the container, or
    // running out of parents, means the click fell outside the rows.
    while (row_element && row_element.parent() != list_) {
        if (row_element == container_) return false;
        row_element = row_element.parent();
    }
    if (!row_element) return false;
    const int index = static_cast<int>(row_element.index());
    if (index < fixed_rows_ || !selection_) return false;
    // Reverses the placement done by render: with first_ 3, 1 fixed row and a shift, child index 2
    // gives 3 + 2 - 1 - 1 = 3.
    const int item = first_ + index - fixed_rows_ - (parity_shift() ? 1 : 0);
    range_ = (params.alt_state & QLH_SHIFT_KEY) != 0;
    toggle_ = (params.alt_state & QLH_CONTROL_KEY) != 0;
    try {
        select(item);
    } catch (...) {
        range_ = toggle_ = false;
        throw;
    }
    range_ = toggle_ = false;
    list_.set_state(QLH_STATE_FOCUS, 0, true);
    // The event carries the item number and can reach handlers such as html_base's
    // on_html_row_click. The mouse event itself is not consumed, so elements inside the row still
    // get it.
    list_.post_event(code == QLH_MOUSE_DCLICK ? QLH_TABLE_ROW_DBL_CLICK : QLH_TABLE_ROW_CLICK,
                     static_cast<UINT_PTR>(item));
    return false;
}

bool virtual_list::handle_scroll(const htmlayout::element&, QLH_SCROLL_PARAMS& params)
{
    if (QLH_EVENT_CODE(params.cmd) != QLH_SCROLL_POS || !params.vertical || (params.cmd & QLH_HANDLED))
        return false;
    // The bar moved itself: its values are written again even when the first item stays.
    shown_values_ = {};
    render(params.pos);
    return true;
}

void virtual_list::handle_size(const htmlayout::element&)
{
    measure_rows();
}

bool virtual_list::handle_draw(const htmlayout::element&, QLH_DRAW_PARAMS&)
{
    // A list that was hidden when its rows were made is measured here. Returning false leaves the
    // drawing to the engine.
    measure_rows();
    return false;
}

} // namespace qlhtml
