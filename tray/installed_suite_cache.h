#pragma once
// What the tray reads from the installed suite's suite.cfg at every icon refresh (the
// installed version, the update sources), read once per state of the file: each read
// parses the whole file, which under Wine took about 5 ms, twice per refresh. GUI thread.
#include <list>
#include <string>

#include "config/suite_impl.h"
#include "file_identity.h"

class installed_suite_cache {
public:
    struct values {
        std::wstring version;
        std::list<config::update_impl> update_paths;
    };

    installed_suite_cache() = default;
    installed_suite_cache(const installed_suite_cache&) = delete;
    installed_suite_cache& operator=(const installed_suite_cache&) = delete;

    // Reads the file again when it is another file, its identity changed or could not be
    // taken; a file that cannot be read throws the settings error, as the read itself
    // does, and is read again at the next call.
    const values& current(const std::wstring& path);

private:
    std::wstring path_;
    file_identity identity_;
    bool read_ = false;
    values values_;
};
