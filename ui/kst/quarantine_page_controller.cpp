/*
 * Keeps the rows of the quarantine page: on_quarantine_changed brings items in or takes them out,
 * merge and remove update rows_, and show_rows tells the list control what changed. A long list is
 * sorted on the worker and comes back through on_rows_sorted; changes arriving meanwhile wait in
 * waiting_, so they take effect in the order they came. unique_names_ views strings inside the
 * rows and selected_ points at them, so a row has to leave both before it is released. The user's
 * actions go to the engine and leave rows_ alone until the engine reports a change.
 */
#include "kst/quarantine_page_controller.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "htmlaux/htmlaux.h"
#include "kst/detail_log.h"
#include "kst/exception_reporter.h"
#include "util/date.h"
#include "util/string_format.h"

namespace kst {
namespace {

// A list message this long is made into rows on the worker: more would hold the window.
constexpr size_t long_list_items = 2000;
// Additions this few are inserted one by one; more are merged in one pass.
constexpr size_t few_items = 8;

// The order is that of buttons_: each place there holds the element found by the selector at the
// same place here.
const char* const action_buttons[] = {"[id=move-to-white-list-quarantine_items]",
                                      "[id=restore-quarantine-items]", "[id=remove-quarantine-items]"};
const char* const list_info = "[id=quarantine_list_info]";

std::wstring path_of(const av::quarantine_item& item)
{
    return item.folder + L"\\" + item.file_name;
}

// A time that is no date gives an empty cell, so the row itself can still be shown.
std::wstring local_time_text(int64_t time)
{
    try {
        return util::format_date(util::local_date_from_time(time), 0);
    } catch (const util::BadDate&) {
        return std::wstring();
    }
}

// The element's id, else the id of the nearest element above it that has one.
std::wstring id_of(htmlayout::element he)
{
    for (; he; he = he.parent()) {
        std::wstring id = he.get_attribute("id");
        if (!id.empty()) return id;
    }
    return std::wstring();
}

// Closes the clipboard on every way out, but only if it was opened here. A copy would close it a
// second time, so copying is deleted.
class clipboard {
public:
    explicit clipboard(HWND owner) : open_(OpenClipboard(owner) != 0) {}
    ~clipboard()
    {
        if (open_) CloseClipboard();
    }
    clipboard(const clipboard&) = delete;
    clipboard& operator=(const clipboard&) = delete;
    bool is_open() const { return open_; }

private:
    bool open_;
};

// Frees the block on the early returns of put_on_clipboard; after hand_over the destructor does
// nothing.
class global_block {
public:
    explicit global_block(size_t bytes) : block_(GlobalAlloc(GMEM_MOVEABLE, bytes)) {}
    ~global_block()
    {
        if (block_) GlobalFree(block_);
    }
    global_block(const global_block&) = delete;
    global_block& operator=(const global_block&) = delete;
    HGLOBAL get() const { return block_; }
    // The clipboard owns it from now on.
    void hand_over() { block_ = nullptr; }

private:
    HGLOBAL block_;
};

// As CF_UNICODETEXT: the text and its terminating zero in one movable block.
void put_on_clipboard(HWND owner, const std::wstring& text)
{
    clipboard board(owner);
    if (!board.is_open()) return;
    EmptyClipboard();
    // "abc" needs (3 + 1) * 2 = 8 bytes, the terminating zero included.
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    global_block block(bytes);
    if (!block.get()) return;
    void* memory = GlobalLock(block.get());
    if (!memory) return;
    std::memcpy(memory, text.c_str(), bytes);
    // The block has to be unlocked before the clipboard takes it.
    GlobalUnlock(block.get());
    // On success the system owns the block and freeing it here would pull it from under the
    // clipboard; on failure it is still ours and the destructor frees it.
    if (SetClipboardData(CF_UNICODETEXT, block.get())) block.hand_over();
}

} // namespace

// Looks the elements up once and keeps them; those not found stay empty and are tested before use.
// The engine, the worker queue and the view are held by reference and must outlive the page.
quarantine_page_controller::quarantine_page_controller(av::engine& engine, const htmlayout::element& root,
                                                       background_worker::command_queue& worker,
                                                       bw_message_consumer& view)
    : engine_(engine), root_(root), worker_(worker), view_(view)
{
    if (root_) {
        page_ = root_.find_first("[id=quarantine-page]");
        table_ = root_.find_first("#quarantine-table");
        item_path_ = root_.find_first("[id=quarantine_item_path]");
        for (size_t i = 0; i < buttons_.size(); ++i) buttons_[i] = root_.find_first(action_buttons[i]);
        info_ = root_.find_first(list_info);
    }
    // The host is set before the list is attached, so the list already has its source of rows. The
    // last call brings the controls to the state for an empty list.
    list_.set_host(this);
    if (table_) list_.attach(table_);
    refresh_controls();
}

// While a sort is running every change waits, short ones too: a deletion applied at once would not
// find its row, and the sorted list would then bring the item back. With an owner, the kept
// pointer shares ownership of the message but points at items, so items must live inside that
// message.
void quarantine_page_controller::on_quarantine_changed(av::quarantine_operation operation,
                                                       const std::vector<av::quarantine_item>& items,
                                                       const av::message_ptr& owner)
{
    log_detail(util::wstring_printf(L"quarantine changed: %d, %d items", static_cast<int>(operation),
                                    static_cast<int>(items.size())));
    // Only additions count as long: 2000 go to the worker, 1999 are sorted right here, and
    // removals are applied here whatever their number.
    const bool long_list = operation == av::quarantine_list_or_add && items.size() >= long_list_items;
    if (!sorting_ && !long_list) {
        apply(operation, items);
        return;
    }
    // Kept for later: the owner's items where there is one, else a copy.
    const quarantine_items_ptr kept =
        owner ? quarantine_items_ptr(std::make_shared<av::message_ptr>(owner), &items)
              : std::make_shared<const std::vector<av::quarantine_item>>(items);
    if (sorting_)
        waiting_.push_back(change{operation, kept});
    else
        start_sorting(kept);
}

// Both callers make sure that no sort is running, so one request is out at a time and ticket_
// names the one whose answer will be accepted.
void quarantine_page_controller::start_sorting(const quarantine_items_ptr& items)
{
    sorting_ = true;
    ++ticket_;
    worker_.take(background_worker::command_ptr(new commands::sort_quarantine_items(view_, ticket_, items)));
}

void quarantine_page_controller::on_rows_sorted(const std::shared_ptr<sorted_quarantine_rows>& sorted)
{
    // An answer to an older request (or another page's) is dropped.
    if (!sorting_ || !sorted || sorted->ticket != ticket_) return;
    sorting_ = false;
    show_rows(merge(*sorted));
    // Replays the waiting changes in order. A long list among them starts a new sort, which ends
    // the loop; the rest wait for that answer.
    while (!waiting_.empty() && !sorting_) {
        const change next = std::move(waiting_.front());
        waiting_.pop_front();
        if (next.operation == av::quarantine_list_or_add && next.items->size() >= long_list_items)
            start_sorting(next.items);
        else
            apply(next.operation, *next.items);
    }
}

// The rows stay newest first (equal times by unique name), one per unique name: new items
// are sorted among themselves and merged in; a name already shown keeps its row.
void quarantine_page_controller::apply(av::quarantine_operation operation,
                                       const std::vector<av::quarantine_item>& items)
{
    // A first changed row equal to the row count means that nothing changed; this is what an
    // operation handled by neither branch leaves.
    rows_change change{rows_.size()};
    if (operation == av::quarantine_list_or_add) {
        sorted_quarantine_rows added;
        sort_quarantine_items(items, added);
        change = merge(added);
    } else if (operation == av::quarantine_restore || operation == av::quarantine_delete) {
        change = remove(items);
    }
    show_rows(change);
}

// Takes the rows out of sorted, which must be in newer_first order with its names matching its
// rows. Into an empty list it is adopted whole, without a lookup per row. Moving the row pointers
// does not move the rows, so the views in unique_names_ stay valid when the vector grows.
quarantine_page_controller::rows_change quarantine_page_controller::merge(sorted_quarantine_rows& sorted)
{
    if (rows_.empty()) {
        rows_ = std::move(sorted.rows);
        unique_names_ = std::move(sorted.names);
        return rows_change{0};
    }
    std::vector<quarantine_row_ptr> added;
    std::vector<quarantine_row_ptr> dropped;
    // Both are in the rows' order: with many new rows (a list shown again), a name shown
    // with the same time is met by walking along, cheaper than the set; the others, and
    // all of a few new rows, are looked up there.
    const bool walk = sorted.rows.size() >= rows_.size() / 8;
    // Starting at the end switches the walk off, and each new row then goes to the set. With 8000
    // rows shown, 1000 new ones are walked and 999 are looked up.
    auto shown = walk ? rows_.cbegin() : rows_.cend();
    for (quarantine_row_ptr& r : sorted.rows) {
        while (shown != rows_.cend() && newer_first(*shown, r)) ++shown;
        // The walk finds a name only at the same time; a name shown with another time, or met
        // twice among the new rows, fails at the insert instead. A dropped row has put no view
        // into the set, so it can be released freely.
        if (shown != rows_.cend() && (*shown)->item.unique_name == r->item.unique_name)
            dropped.push_back(std::move(r));
        else if (unique_names_.insert(r->item.unique_name).second)
            added.push_back(std::move(r));
        else
            dropped.push_back(std::move(r));
    }
    let_go(std::move(dropped));
    if (added.empty()) return rows_change{rows_.size()};
    // The newest addition marks the first row that changes; all rows above it keep their index.
    auto at = std::lower_bound(rows_.begin(), rows_.end(), added.front(), newer_first);
    rows_change change{static_cast<size_t>(at - rows_.begin())};
    if (added.size() <= few_items) {
        // One run when each lands right after the one before.
        change.run = added.size();
        // The additions are sorted, so each search can start where the last one ended. Two landing
        // at 3 and 4 give first 3 and run 2; landing at 3 and 7 they set run to 0, and the list is
        // refreshed from row 3 on.
        for (quarantine_row_ptr& r : added) {
            const auto next = std::lower_bound(at, rows_.end(), r, newer_first);
            if (next != at) change.run = 0;
            at = rows_.insert(next, std::move(r)) + 1;
        }
        change.added = change.run != 0;
    } else {
        // The old count is taken before the insert, which may also invalidate the iterator at;
        // from here on only indexes are used.
        const auto old_count = static_cast<std::ptrdiff_t>(rows_.size());
        rows_.insert(rows_.end(), std::make_move_iterator(added.begin()),
                     std::make_move_iterator(added.end()));
        // Rows before change.first are already in place, so the merge leaves them out.
        std::inplace_merge(rows_.begin() + static_cast<std::ptrdiff_t>(change.first),
                           rows_.begin() + old_count, rows_.end(), newer_first);
    }
    return change;
}

// Items that are not shown are ignored. What remains in gone is one name per row to remove, even
// when an item is listed twice, so its size is also the number of rows that go.
quarantine_page_controller::rows_change
quarantine_page_controller::remove(const std::vector<av::quarantine_item>& items)
{
    // These views point into items, not into the rows, and so outlive the rows removed below.
    std::unordered_set<std::wstring_view> gone;
    for (const av::quarantine_item& item : items)
        if (unique_names_.count(item.unique_name) != 0) gone.insert(item.unique_name);
    if (gone.empty()) return rows_change{rows_.size()};
    const auto is_gone = [&](const quarantine_row_ptr& r) { return gone.count(r->item.unique_name) != 0; };
    const auto first = std::find_if(rows_.begin(), rows_.end(), is_gone);
    rows_change change{static_cast<size_t>(first - rows_.begin())};
    // One run when the rows that go stand together.
    change.run = gone.size();
    // Rows 4, 5 and 6 going give first 4 and run 3; with only 4 and 6 going, row 5 is met within
    // the run and sets it to 0.
    for (size_t i = 0; i < change.run && first + static_cast<std::ptrdiff_t>(i) != rows_.end(); ++i)
        if (!is_gone(first[static_cast<std::ptrdiff_t>(i)])) change.run = 0;
    // The names are erased while their rows still live (the set views them).
    for (const std::wstring_view name : gone) unique_names_.erase(name);
    std::vector<quarantine_row_ptr> dropped;
    auto kept = first;
    // Closes the gaps while keeping the order. The row at first goes, so kept is behind r at each
    // later move and no pointer is moved onto itself.
    for (auto r = first; r != rows_.end(); ++r) {
        if (is_gone(*r)) {
            // selected_ holds plain pointers, so the row leaves it before it can be released.
            selected_.erase(r->get());
            dropped.push_back(std::move(*r));
        } else {
            *kept++ = std::move(*r);
        }
    }
    rows_.erase(kept, rows_.end());
    let_go(std::move(dropped));
    return change;
}

// 2000 rows or more are released on the worker, so that freeing them does not hold the window;
// fewer are released here when the parameter goes.
void quarantine_page_controller::let_go(std::vector<quarantine_row_ptr> rows)
{
    if (rows.size() >= long_list_items)
        worker_.take(background_worker::command_ptr(new commands::release_quarantine_rows(std::move(rows))));
}

void quarantine_page_controller::show_rows(const rows_change& change)
{
    // The controls first, so the list's redraw lays the page out once for both; again after
    // it, for a current row the new count moved.
    refresh_controls();
    const int first = static_cast<int>(std::min<size_t>(change.first, INT_MAX));
    const int run = static_cast<int>(std::min<size_t>(change.run, INT_MAX));
    // rows_ has already changed at this point. A run of 0 means the changes are scattered or
    // absent, so the list gets the new count and the first changed row; otherwise it is told just
    // of the run.
    if (run == 0)
        list_.set_item_count(static_cast<int>(rows_.size()), first);
    else if (change.added)
        list_.insert_items(first, run);
    else
        list_.remove_items(first, run);
    refresh_controls();
}

void quarantine_page_controller::set_engine_settings(const av::engine_settings& settings)
{
    settings_ = settings;
}

// Each control is set only when it changes: every set restyles the page, which is then
// laid out again before it is drawn.
void quarantine_page_controller::refresh_controls()
{
    const bool any = !rows_.empty();
    if (item_path_) {
        // current can be negative or, after a removal, past the last row; the path is then
        // emptied.
        const bool has_current = current >= 0 && static_cast<size_t>(current) < rows_.size();
        std::wstring path = has_current ? path_of(rows_[static_cast<size_t>(current)]->item) : std::wstring();
        if (path != item_path_.text()) item_path_.set_text(path);
    }
    for (size_t i = 0; i < buttons_.size(); ++i) {
        htmlayout::element& he = buttons_[i];
        if (he) {
            // Compares "enabled now" with "should be enabled": a disabled button with rows present
            // differs, and its disabled bit is cleared.
            if (((he.get_state() & QLH_STATE_DISABLED) == 0) != any)
                he.set_state(any ? 0 : QLH_STATE_DISABLED, any ? QLH_STATE_DISABLED : 0, true);
            continue;
        }
        // A missing button is looked for again, and logged.
        if (any)
            htmlaux::enable(root_, action_buttons[i]);
        else
            htmlaux::disable(root_, action_buttons[i]);
    }
    if (!info_) {
        if (any)
            htmlaux::show(root_, list_info);
        else
            htmlaux::hide(root_, list_info);
    } else if (info_.get_style_attribute("display") != (any ? L"block" : L"none")) {
        if (any)
            htmlaux::show_element(info_);
        else
            htmlaux::hide_element(info_);
    }
}

void quarantine_page_controller::on_selection_changed(const htmlayout::element&)
{
    refresh_controls();
}

// A click may land on an element inside a button, so the id is searched for upwards. False leaves
// clicks that are not for these three buttons to others.
bool quarantine_page_controller::handle_click(const htmlayout::element& he)
{
    const std::wstring id = id_of(he);
    if (id == L"restore-quarantine-items") {
        restore_selected();
        return true;
    }
    if (id == L"remove-quarantine-items") {
        remove_selected();
        return true;
    }
    if (id == L"move-to-white-list-quarantine_items") {
        add_selected_to_white_list();
        return true;
    }
    return false;
}

void quarantine_page_controller::on_context_menu_item(const htmlayout::element& item)
{
    const std::wstring name = item.get_attribute("name");
    if (name == L"quarantine_table_restore")
        restore_selected();
    else if (name == L"quarantine_table_remove")
        remove_selected();
    else if (name == L"quarantine_table_add_to_white_list")
        add_selected_to_white_list();
    else if (name == L"copy_path_to_clipboard")
        copy_selected_path_to_clipboard();
}

// Walks rows_ and not selected_, so the copies come in list order; the set only spares the walk
// when nothing is selected.
std::vector<av::quarantine_item> quarantine_page_controller::selected_items() const
{
    std::vector<av::quarantine_item> items;
    if (selected_.empty()) return items;
    items.reserve(selected_.size());
    for (const quarantine_row_ptr& r : rows_)
        if (r->selected) items.push_back(r->item);
    return items;
}

// The rows stay in the list here; they go when on_quarantine_changed receives quarantine_restore.
// An empty selection still reaches the engine, as an empty list.
void quarantine_page_controller::restore_selected()
{
    const std::vector<av::quarantine_item> items = selected_items();
    log_detail(util::wstring_printf(L"restore %d quarantine items", static_cast<int>(items.size())));
    engine_.restore_quarantine_items(items);
}

void quarantine_page_controller::remove_selected()
{
    const std::vector<av::quarantine_item> items = selected_items();
    log_detail(util::wstring_printf(L"remove %d quarantine items", static_cast<int>(items.size())));
    engine_.delete_quarantine_items(items);
}

void quarantine_page_controller::add_selected_to_white_list()
{
    try {
        engine_.restore_and_exclude_quarantine_items(selected_items());
    } catch (...) {
        report_exception("quarantine_page_controller::add_to_white_list_selected_quarantine_items");
    }
}

// Copies one path even when several rows are selected: the topmost one's.
void quarantine_page_controller::copy_selected_path_to_clipboard()
{
    if (selected_.empty()) return;
    for (const quarantine_row_ptr& r : rows_) {
        if (!r->selected) continue;
        put_on_clipboard(root_ ? root_.get_element_hwnd() : nullptr, path_of(r->item));
        return;
    }
}

// An index outside the rows throws from at(). The time goes in twice, as the raw number in the
// attribute and as local text in the last cell.
void quarantine_page_controller::make_row(htmlayout::element& out, int index)
{
    const av::quarantine_item& item = rows_.at(static_cast<size_t>(index))->item;
    htmlayout::element option = htmlayout::element::create("option");
    option.set_attribute("unique_name", item.unique_name);
    option.set_attribute("class", L"contextmenu_stdlist");
    option.set_attribute("time", std::to_wstring(item.time));
    const std::wstring texts[] = {item.infection_name, path_of(item), std::to_wstring(item.number),
                                  local_time_text(item.time)};
    // Texts and classes are paired by place, so a new column needs an entry in both and a higher
    // loop limit.
    const wchar_t* const classes[] = {L"col1", L"col2", L"col3", L"col4"};
    for (size_t i = 0; i < 4; ++i) {
        htmlayout::element cell = htmlayout::element::create("div", texts[i]);
        cell.set_attribute("class", classes[i]);
        option.append(cell);
    }
    out = option;
}

void quarantine_page_controller::selection_changed()
{
    if (page_)
        page_.post_event(QLH_SELECT_SELECTION_CHANGED, static_cast<UINT_PTR>(current),
                         table_ ? table_ : page_);
}

// The flag in the row and the entry in selected_ must change together: one answers for a row at
// once, the other lets the selection be cleared without walking all rows.
void quarantine_page_controller::set_selected(int index, bool selected)
{
    quarantine_row* const r = rows_.at(static_cast<size_t>(index)).get();
    r->selected = selected;
    if (selected)
        selected_.insert(r);
    else
        selected_.erase(r);
}

bool quarantine_page_controller::is_selected(int index)
{
    return rows_.at(static_cast<size_t>(index))->selected;
}

// A negative count does nothing. With 10 rows, a count of 3 clears rows 0 to 2 and leaves a
// selected row 7; 10 or more clears everything.
void quarantine_page_controller::clear_selection(int count)
{
    if (count < 0) return;
    if (static_cast<size_t>(count) >= rows_.size()) {
        // Only the flags are changed in this loop, since set_selected would erase from the set
        // being walked.
        for (quarantine_row* r : selected_) r->selected = false;
        selected_.clear();
        return;
    }
    for (size_t i = 0; i < static_cast<size_t>(count) && !selected_.empty(); ++i)
        set_selected(static_cast<int>(i), false);
}

} // namespace kst
