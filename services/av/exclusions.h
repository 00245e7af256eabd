#pragma once
#include <string>
#include <utility>
#include <vector>

namespace av {

// The engine's exclusion list. A file entry is (shown name, key): the engine removes
// an entry by its key, the second member.
struct exclusions {
    std::vector<std::wstring> folders;
    std::vector<std::pair<std::wstring, std::wstring>> files;
};

} // namespace av
