#pragma once
// Turns the charset name a mail part declares into a Windows code page.
#include <string>

namespace replay {
namespace unicode {

// The code page for a charset name, or -1 for ASCII and for names it does not know
// (-1 converts one byte per character, see unicode.h). Case, "-" and "_" do not matter.
int charset_to_codepage(const std::string& charset);

} // namespace unicode
} // namespace replay
