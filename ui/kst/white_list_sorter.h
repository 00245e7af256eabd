#pragma once
// The white list's entries made and sorted on a thread of its own, so that a list of any
// length never holds up the window: the GUI thread hands over the newest exclusions with a
// generation number and takes the sorted entries back when told they are ready. Only the
// newest list is worked on; one replaced while it is sorted is given up. The thread reads
// only what it was handed (the exclusions stay alive through the shared pointer).
#include <windows.h>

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
    struct entry {
        std::wstring shown;
        std::wstring key; // empty for a folder
        bool selected = false;
    };
    struct sorted {
        unsigned generation = 0;
        std::vector<entry> entries; // folders, then files, each by shown text
    };

    // Starts the thread. `ready` is called on that thread whenever a sorted list waits to
    // be taken; it must not call back into the sorter's owner.
    explicit white_list_sorter(std::function<void()> ready);
    // Stops the thread (a list being sorted is given up) and waits for it.
    ~white_list_sorter() override;

    // Any thread: the list to sort next, in place of one still waiting.
    void sort(std::shared_ptr<const av::exclusions> exclusions, unsigned generation);
    // The sorted list waiting, if any (a newer one replaces one not taken).
    bool take(sorted& out);
    // Entries no longer shown, freed on the thread.
    void discard(std::vector<entry> entries);

    // Folders, then files, each by shown text without case in the user's locale; equal
    // texts keep their order. `abandon` is asked now and then whether to give up (then
    // false is returned).
    static bool make_entries(const av::exclusions& exclusions, std::vector<entry>& out,
                             const std::function<bool()>& abandon);

    unsigned run() override;

private:
    bool newer_waiting() const;

    std::function<void()> ready_;
    mutable replay::mutex lock_;
    std::shared_ptr<const av::exclusions> next_;                  // with lock_
    unsigned next_generation_ = 0;                                // with lock_
    bool has_next_ = false;                                       // with lock_
    sorted result_;                                               // with lock_
    bool has_result_ = false;                                     // with lock_
    std::vector<std::vector<entry>> discarded_;                   // with lock_
    std::vector<std::shared_ptr<const av::exclusions>> replaced_; // with lock_
    replay::checked_handle work_event_;                           // auto-reset: something to do
    Toolkit::Thread thread_;                                      // last: it runs on everything above
};

} // namespace kst
