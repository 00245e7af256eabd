#pragma once
// The quarantine: infected files moved into one folder of the host, scrambled so that
// no scan finds them again, each under a unique name, with the list of items that the
// engine reports. Not locked: the engine core calls it under its own lock.
#include "engine/common/values.h"

#include <optional>
#include <string>
#include <vector>

namespace standins::engine::host {

class quarantine_store {
public:
    explicit quarantine_store(std::wstring folder);

    void set_items(std::vector<quarantine_item_value> items) { items_ = std::move(items); }
    const std::vector<quarantine_item_value>& items() const { return items_; }
    const std::wstring& folder() const { return folder_; }
    const quarantine_item_value* find(const std::wstring& unique_name) const;

    // Moves the file into the quarantine; the new item, or nothing with *error set.
    std::optional<quarantine_item_value> add(const std::wstring& path, const std::wstring& infection_name,
                                             unsigned long* error);
    // Puts the file back where it came from (never over an existing file) and forgets it.
    bool restore(const std::wstring& unique_name, quarantine_item_value* item, unsigned long* error);
    // Deletes the quarantined file and forgets it.
    bool remove(const std::wstring& unique_name, quarantine_item_value* item);

    static std::wstring original_path(const quarantine_item_value& item);

private:
    std::wstring stored_path(const std::wstring& unique_name) const;

    std::wstring folder_;
    std::vector<quarantine_item_value> items_;
    unsigned counter_ = 0;
};

} // namespace standins::engine::host
