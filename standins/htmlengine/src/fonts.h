#pragma once
// GDI fonts of the engine: one font per distinct family list, size, weight, style and
// decoration, made on first use and kept for the life of the process, with its metrics and
// text measurement. A CSS family list picks its first installed family; the generic names
// (sans-serif, serif, monospace) map to the usual Windows families and their common
// stand-ins.
#include <windows.h>

#include <string>

namespace htmlengine {

class font {
public:
    HFONT handle = nullptr;
    int ascent = 0;
    int descent = 0;
    int height = 0;      // ascent + descent
    int line_height = 0; // CSS "normal": the height plus the font's external leading
    int space_width = 0;
    int x_height = 0;
    int average_width = 0;

    // Width in pixels of the text in this font.
    int width(const wchar_t* text, size_t length) const;
    int width(const std::wstring& text) const { return width(text.c_str(), text.size()); }
};

// The font of these properties (family list as written in CSS).
const font& get_font(const std::wstring& families, int size, int weight, bool italic, bool underline,
                     bool strike_out);

} // namespace htmlengine
