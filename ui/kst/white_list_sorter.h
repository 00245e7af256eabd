#pragma once
// The white list's order made on a thread of its own, so that a list of any length never
// holds up the window: the GUI thread hands over the newest exclusions with a generation
// number and takes the sorted rows back when told they are ready. Only the newest list is
// worked on; one replaced while it is sorted is given up. The rows refer to the exclusions
// they were made from (no copy of the names); the shared pointer keeps those alive, and
// rows no longer shown are freed on the thread.
#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Toolkit/Thread.h"
#include "Toolkit/ThreadWorker.h"
#include "av/exclusions.h"
#include "replay/checked_handle.h"
#include "replay/mutex.h"

namespace kst {

class white_list_sorter : public Toolkit::ThreadWorker {
public:
    struct rows {
        unsigned generation = 0;
        std::shared_ptr<const av::exclusions> source;
        // Positions in the source: a folder's index, or the number of folders plus a
        // file's index. Folders first, then files, each by shown text.
        std::vector<uint32_t> order;

        size_t size() const { return order.size(); }
        // A folder's path or a file's first text.
        const std::wstring& shown(size_t row) const;
        // Empty for a folder, a file's second text.
        const std::wstring& key(size_t row) const;
    };

    // Starts the thread. `ready` is called on that thread whenever sorted rows wait to be
    // taken; it must not call back into the sorter's owner.
    explicit white_list_sorter(std::function<void()> ready);
    // Stops the thread (a list being sorted is given up) and waits for it.
    ~white_list_sorter() override;

    // Any thread: the list to sort next, in place of one still waiting or being sorted.
    // A null list only gives those up.
    void sort(std::shared_ptr<const av::exclusions> exclusions, unsigned generation);
    // The sorted rows waiting, if any (newer rows replace ones not taken).
    bool take(rows& out);
    // Rows no longer shown, freed on the thread (their source may be a long message).
    void discard(rows old);

    // Folders, then files, each by shown text without case in the user's locale; equal
    // texts keep their order. `abandon` is asked now and then whether to give up (then
    // false is returned).
    static bool make_order(const av::exclusions& exclusions, std::vector<uint32_t>& order,
                           const std::function<bool()>& abandon);

    unsigned run() override;

private:
    bool newer_waiting() const;

    std::function<void()> ready_;
    mutable replay::mutex lock_;
    rows next_;                         // with lock_: the order is still empty
    bool has_next_ = false;             // with lock_
    rows result_;                       // with lock_
    bool has_result_ = false;           // with lock_
    std::vector<rows> discarded_;       // with lock_
    replay::checked_handle work_event_; // auto-reset: something to do
    Toolkit::Thread thread_;            // last: it runs on everything above
};

} // namespace kst
