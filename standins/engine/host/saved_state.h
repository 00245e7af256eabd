#pragma once
// What the engine keeps across restarts of the host, in one file of its data folder.
#include "engine/common/values.h"

#include <string>
#include <vector>

namespace standins::engine::host {

struct saved_state {
    settings_value settings;
    schedule_value schedule;
    exclusions_value exclusions;
    bool protection = true;
    std::vector<quarantine_item_value> quarantine;

    // false when the file is missing or unreadable; `out` is then unchanged.
    static bool load(const std::wstring& path, saved_state& out);
    // Written beside the file first and then renamed over it.
    void save(const std::wstring& path) const;
};

} // namespace standins::engine::host
