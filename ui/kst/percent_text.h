#pragma once
// A translated text with a percentage in it ("Downloading updates: %d%%"). Translations
// are never used as printf formats: one holding "%s" would read an argument that is not
// there.
#include <cstdint>
#include <string>

namespace kst {

// Every "%d" of the pattern replaced by the number and every "%%" by "%"; any other "%"
// stays as it stands.
std::wstring percent_text(const std::wstring& pattern, uint64_t percent);

} // namespace kst
