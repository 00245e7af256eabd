#pragma once
// Conversions between UTF-16 and Windows code pages, with errors that say why.
#include <string>

#include "replay/exception.h"

namespace replay {
namespace unicode {

// Errors carry an empty message; the category names the reason.
class generic : public replay::exception {
public:
    generic() : replay::exception(std::string()) { append_category("unicode"); }
};
class out_of_memory : public generic {
public:
    out_of_memory() { append_category("out_of_memory"); }
};
class invalid_codepage : public generic {
public:
    invalid_codepage() { append_category("invalid_codepage"); }
};
class unmappable_character : public generic {
public:
    unmappable_character() { append_category("unmappable_character"); }
};

// Code page -1: one byte per character, byte value = character value. The charset
// resolver gives -1 for ASCII and unknown names, so such text passes through unchanged.
constexpr unsigned int one_byte_per_character = static_cast<unsigned int>(-1);

// False for the code pages that refuse conversion flags (stateful and UTF encodings).
bool codepage_accepts_flags(unsigned int codepage);

// Wide to narrow. With strict, a character the code page cannot show throws
// unmappable_character; otherwise it becomes the code page's default character.
std::string to_multibyte(const std::wstring& text, unsigned int codepage, bool strict);
// The same into `into`, whose room is used again: a caller converting many lines keeps
// one string per line from one batch to the next.
void to_multibyte(const std::wstring& text, unsigned int codepage, bool strict, std::string& into);

// Narrow to wide; invalid input throws unmappable_character where the code page can tell.
// Code pages that refuse flags (UTF-8 among them) replace invalid input instead.
std::wstring to_wide(const std::string& text, unsigned int codepage);

} // namespace unicode
} // namespace replay
