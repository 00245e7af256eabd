#pragma once
// The file-type description the settings page shows beside each scanned extension: the
// registered class's name, else a built-in table of the usual executable and document
// types, else ".<extension> file". Found descriptions are cached for the process.
#include <string>

namespace kst {

// `extension` is lower case, without the dot.
std::wstring file_type_description(const std::wstring& extension);

} // namespace kst
