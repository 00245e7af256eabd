#pragma once
// The quarantine page's rows and the sorting of a long quarantine list on the background
// worker: the command makes the rows (one per unique name, the first wins, newest first)
// and answers the view with them; the page merges them in on the GUI thread. Many rows
// the page drops are let go on the worker too.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "av/quarantine_item.h"
#include "kst/background_worker.h"
#include "kst/bw_message.h"

namespace kst {

struct quarantine_row {
    av::quarantine_item item;
    bool selected = false;
};
// On the heap, so that reordering moves pointers and names can be viewed.
using quarantine_row_ptr = std::unique_ptr<quarantine_row>;

// The rows' order: newest first, equal times by unique name.
bool newer_first(const quarantine_row_ptr& a, const quarantine_row_ptr& b);

// Rows made from the items of one message, in the rows' order.
struct sorted_quarantine_rows {
    unsigned ticket = 0; // which request of the page they answer
    std::vector<quarantine_row_ptr> rows;
    std::unordered_set<std::wstring_view> names; // views of the rows' own names
};

// Any thread: one row per unique name (the first item of a name wins), in the rows' order.
void sort_quarantine_items(const std::vector<av::quarantine_item>& items, sorted_quarantine_rows& sorted);

using quarantine_items_ptr = std::shared_ptr<const std::vector<av::quarantine_item>>;

namespace commands {

// Sorts the items on the worker thread and answers messages::quarantine_rows_sorted; the
// items are let go there too.
class sort_quarantine_items : public background_worker::command {
public:
    sort_quarantine_items(bw_message_consumer& view, unsigned ticket, quarantine_items_ptr items);
    void run() override;
    std::wstring name() const override { return L"sort_quarantine_items"; }
    bool is_unique() const override { return false; }

private:
    bw_message_consumer& view_;
    const unsigned ticket_;
    quarantine_items_ptr items_;
};

// Lets rows go on the worker thread (many rows would take the GUI thread a while).
class release_quarantine_rows : public background_worker::command {
public:
    explicit release_quarantine_rows(std::vector<quarantine_row_ptr> rows) : rows_(std::move(rows)) {}
    void run() override { rows_.clear(); }
    std::wstring name() const override { return L"release_quarantine_rows"; }
    bool is_unique() const override { return false; }

private:
    std::vector<quarantine_row_ptr> rows_;
};

} // namespace commands

namespace messages {

class quarantine_rows_sorted : public bw_message {
public:
    explicit quarantine_rows_sorted(std::shared_ptr<sorted_quarantine_rows> sorted)
        : sorted_(std::move(sorted))
    {}
    void dispatch(bw_message_handler& handler) const override { handler.on_quarantine_rows_sorted(sorted_); }

private:
    const std::shared_ptr<sorted_quarantine_rows> sorted_;
};

} // namespace messages
} // namespace kst
