#pragma once
#include <windows.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "replay/log.h"
#include "replay/mutex.h"

namespace replay {

// A log: stamps each line with the local time and a level character and hands it,
// as UTF-8, to every listener it owns. Its own lock serialises the listeners.
class log_dispatcher : public mutex {
public:
    log_dispatcher() = default;
    ~log_dispatcher() override;

    // The dispatcher owns the listener from then on (minimum level 0).
    void add_listener(std::unique_ptr<log::listener> listener);
    void add_listener(log::listener* listener);
    // Deletes every listener.
    void clear();
    // Listeners are called from the highest minimum level down and, within one
    // level, the last registered first.
    void dispatch(int level, const std::wstring& text);
    // Several lines (level, text) in their order, each listener getting its own in one call.
    void dispatch_lines(const std::vector<std::pair<int, std::wstring>>& lines);
    // Another log's lines (UTF-8), each with `tag` in front of its text and this log's
    // own time stamp and level character.
    void dispatch_lines(const std::vector<log::line>& lines, const std::string& tag);

    // "yyyy/mm/dd hh:mm:ss c  " with the level character from "# +!>@".
    static std::string format_prefix(const SYSTEMTIME& time, int level);

private:
    class batch_use;
    // Stamps the batch's lines and hands them to the listeners; under the lock.
    void write_batch(std::vector<log::line>& lines);

    std::multimap<int, std::unique_ptr<log::listener>> listeners_;
    // The lines of a batch, kept from one batch to the next with their strings' room:
    // a burst of thousands of lines then costs no allocation per line.
    std::vector<log::line> batch_;
    bool batch_in_use_ = false; // a listener logging into this log gets a batch of its own
};

} // namespace replay
