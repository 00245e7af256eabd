#pragma once
#include <cstdint>
#include <string>

namespace av {

struct quarantine_item {
    std::wstring folder;    // folder the object came from
    std::wstring file_name; // folder + "\" + file_name is the original path
    std::wstring infection_name;
    uint64_t number = 0;
    int64_t time = 0;         // when it was quarantined, seconds since 1970 UTC
    std::wstring unique_name; // identity inside the quarantine
};

} // namespace av
