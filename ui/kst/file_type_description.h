#pragma once
// The description a user knows a file extension by, as the settings page's extension
// table shows it.
#include <string>

namespace kst {

// HKEY_CLASSES_ROOT\.<extension>'s default value names a class, whose key's default value
// is the description; without one, "." + extension + " file".
std::wstring file_type_description(const std::wstring& extension);

} // namespace kst
