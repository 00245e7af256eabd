#pragma once
// What a scan leaves out: excluded folders (with everything below them) and excluded
// files when the settings use exclusions, and files whose extension is not listed when
// the scan uses the extension list. Paths compare case-insensitively.
#include "engine/common/values.h"

#include <string>
#include <vector>

namespace standins::engine::host {

class scan_filter {
public:
    scan_filter(const settings_value& settings, const exclusions_value& exclusions, bool use_extensions);

    bool skips_folder(const std::wstring& folder) const;
    bool skips_file(const std::wstring& path) const;

    static std::wstring normalized(const std::wstring& path);

private:
    std::vector<std::wstring> folders_;
    std::vector<std::wstring> files_;
    bool use_extensions_;
    std::vector<std::wstring> extensions_;
};

} // namespace standins::engine::host
