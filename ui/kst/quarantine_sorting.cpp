#include "kst/quarantine_sorting.h"

#include <algorithm>
#include <utility>

namespace kst {

bool newer_first(const quarantine_row_ptr& a, const quarantine_row_ptr& b)
{
    return a->item.time != b->item.time ? a->item.time > b->item.time
                                        : a->item.unique_name < b->item.unique_name;
}

void sort_quarantine_items(const std::vector<av::quarantine_item>& items, sorted_quarantine_rows& sorted)
{
    sorted.rows.reserve(sorted.rows.size() + items.size());
    // Room for later additions: the first one would otherwise rehash every name on the
    // GUI thread.
    sorted.names.reserve(sorted.names.size() + items.size() + items.size() / 2);
    for (const av::quarantine_item& item : items) {
        if (sorted.names.count(item.unique_name) != 0) continue;
        sorted.rows.push_back(std::make_unique<quarantine_row>(quarantine_row{item, false}));
        sorted.names.insert(sorted.rows.back()->item.unique_name);
    }
    std::sort(sorted.rows.begin(), sorted.rows.end(), newer_first);
}

namespace commands {

sort_quarantine_items::sort_quarantine_items(bw_message_consumer& view, unsigned ticket,
                                             quarantine_items_ptr items)
    : view_(view), ticket_(ticket), items_(std::move(items))
{}

void sort_quarantine_items::run()
{
    auto sorted = std::make_shared<sorted_quarantine_rows>();
    sorted->ticket = ticket_;
    if (items_) kst::sort_quarantine_items(*items_, *sorted);
    // The engine's message with all its items goes here, not on the GUI thread.
    items_.reset();
    view_.take(bw_message_ptr(new messages::quarantine_rows_sorted(std::move(sorted))));
}

} // namespace commands
} // namespace kst
