/*
 * Turns a CSS font description into a GDI font with its metrics, and measures text in it. get_font
 * resolves the family list to one installed family, then returns the cached font for that family,
 * size and style or creates it. font::width measures a run once and remembers the result per font.
 * Both share one memory DC and several caches, all used under a single lock that these two
 * functions take; the helpers rely on their caller holding it.
 */
#include "fonts.h"

#include <map>
#include <memory>
#include <mutex>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "text.h"

namespace htmlengine {

namespace {

// Guards the measuring DC, the font and width caches and the remembered family lookups. The mutex
// is not recursive, so the helpers called under it must not lock it again.
std::mutex fonts_lock;

// One memory DC for every measurement; measured under fonts_lock.
HDC measuring_dc()
{
    static HDC dc = CreateCompatibleDC(nullptr);
    return dc;
}

int CALLBACK found_family(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM param)
{
    *reinterpret_cast<bool*>(param) = true;
    // Zero ends the enumeration: one match is enough to know that the family exists.
    return 0;
}

bool installed(const std::wstring& family)
{
    // Each family is looked up through GDI once and the answer is kept, found or not. The key is
    // in lower case because face names are matched without regard to case.
    static std::map<std::wstring, bool> known;
    std::wstring key = ascii_lower(family);
    auto it = known.find(key);
    if (it != known.end()) return it->second;
    LOGFONTW lf{};
    lf.lfCharSet = DEFAULT_CHARSET;
    // The structure was zeroed, so copying at most LF_FACESIZE - 1 characters leaves a terminating
    // null. An empty name would match every family; pick_family drops such names beforehand.
    wcsncpy(lf.lfFaceName, family.c_str(), LF_FACESIZE - 1);
    bool found = false;
    EnumFontFamiliesExW(measuring_dc(), &lf, found_family, reinterpret_cast<LPARAM>(&found), 0);
    known[key] = found;
    return found;
}

// Gives the candidates for a generic CSS name in order of preference, and an empty list for any
// other name. The name must already be in lower case.
const std::vector<std::wstring>& generic(const std::wstring& name)
{
    static const std::vector<std::wstring> sans = {L"Segoe UI",        L"Tahoma",      L"Arial",
                                                   L"Liberation Sans", L"DejaVu Sans", L"Verdana"};
    static const std::vector<std::wstring> serif = {L"Times New Roman", L"Liberation Serif", L"DejaVu Serif",
                                                    L"Georgia"};
    static const std::vector<std::wstring> mono = {L"Consolas", L"Courier New", L"Liberation Mono",
                                                   L"DejaVu Sans Mono", L"Courier"};
    static const std::vector<std::wstring> none;
    if (name == L"sans-serif" || name == L"system-ui" || name == L"ms shell dlg") return sans;
    if (name == L"serif") return serif;
    if (name == L"monospace") return mono;
    return none;
}

// The first installed family of a CSS list.
std::wstring pick_family(const std::wstring& families)
{
    std::vector<std::wstring> names;
    size_t b = 0;
    while (b <= families.size()) {
        size_t e = families.find(L',', b);
        if (e == std::wstring::npos) e = families.size();
        std::wstring name = trim(families.substr(b, e - b));
        // The minimum length of 2 keeps a lone quote character from being taken for both the
        // opening and the closing one.
        if (name.size() >= 2 && (name.front() == L'"' || name.front() == L'\'') &&
            name.back() == name.front())
            name = name.substr(1, name.size() - 2);
        if (!name.empty()) names.push_back(name);
        b = e + 1;
    }
    // The added fallback gives every list a last resort and makes sure that names.front() exists,
    // even for an empty input.
    names.push_back(L"sans-serif");
    for (const auto& name : names) {
        const auto& list = generic(ascii_lower(name));
        if (list.empty()) {
            if (installed(name)) return name;
            continue;
        }
        for (const auto& candidate : list)
            if (installed(candidate)) return candidate;
    }
    return names.front();
}

using font_key = std::tuple<std::wstring, int, int, bool, bool, bool>;

struct width_cache {
    std::unordered_map<std::wstring, int> widths;
};

// Fonts are told apart by address. That works because get_font keeps its fonts on the heap and
// never erases them, so an address is not reused.
std::map<const font*, width_cache>& caches()
{
    static std::map<const font*, width_cache> all;
    return all;
}

} // namespace

int font::width(const wchar_t* text, size_t length) const
{
    if (length == 0) return 0;
    std::lock_guard<std::mutex> lock(fonts_lock);
    auto& cache = caches()[this].widths;
    std::wstring key(text, length);
    auto it = cache.find(key);
    if (it != cache.end()) return it->second;
    HDC dc = measuring_dc();
    // The previous font is put back after measuring, so the shared DC does not keep this one
    // selected.
    HGDIOBJ old = SelectObject(dc, handle);
    SIZE size{};
    GetTextExtentPoint32W(dc, text, static_cast<int>(length), &size);
    SelectObject(dc, old);
    // Bounds the memory per font: once more than 200000 runs are stored, the next new one empties
    // the cache and starts again with a single entry.
    if (cache.size() > 200000) cache.clear();
    cache.emplace(std::move(key), size.cx);
    return size.cx;
}

const font& get_font(const std::wstring& families, int size, int weight, bool italic, bool underline,
                     bool strike_out)
{
    static std::map<font_key, std::unique_ptr<font>> fonts;
    static std::map<std::wstring, std::wstring> picked;
    std::lock_guard<std::mutex> lock(fonts_lock);
    auto p = picked.find(families);
    if (p == picked.end()) p = picked.emplace(families, pick_family(families)).first;
    // A height of 0 would make GDI choose a default size, so anything below 1 becomes 1.
    size = size < 1 ? 1 : size;
    // The key holds the resolved family and not the list, so different lists that lead to the same
    // family share one font.
    font_key key{p->second, size, weight, italic, underline, strike_out};
    auto found = fonts.find(key);
    if (found != fonts.end()) return *found->second;

    auto made = std::make_unique<font>();
    LOGFONTW lf{};
    // A negative height asks GDI for the character height, without internal leading; a positive
    // one would mean the whole cell.
    lf.lfHeight = -size;
    lf.lfWeight = weight;
    lf.lfItalic = italic ? TRUE : FALSE;
    lf.lfUnderline = underline ? TRUE : FALSE;
    lf.lfStrikeOut = strike_out ? TRUE : FALSE;
    lf.lfCharSet = DEFAULT_CHARSET;
    lf.lfQuality = ANTIALIASED_QUALITY;
    wcsncpy(lf.lfFaceName, p->second.c_str(), LF_FACESIZE - 1);
    made->handle = CreateFontIndirectW(&lf);
    HDC dc = measuring_dc();
    HGDIOBJ old = SelectObject(dc, made->handle);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    made->ascent = tm.tmAscent;
    made->descent = tm.tmDescent;
    made->height = tm.tmAscent + tm.tmDescent;
    // With ascent 15, descent 4 and external leading 1, the height is 19 and the line height 20.
    made->line_height = made->height + tm.tmExternalLeading;
    made->average_width = tm.tmAveCharWidth;
    SIZE space{};
    GetTextExtentPoint32W(dc, L" ", 1, &space);
    made->space_width = space.cx;
    GLYPHMETRICS gm{};
    const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
    // GetGlyphOutlineW fails for fonts without outlines, such as bitmap fonts; half the ascent
    // then stands in, 7 for an ascent of 15.
    made->x_height = GetGlyphOutlineW(dc, L'x', GGO_METRICS, &gm, 0, nullptr, &identity) != GDI_ERROR
                         ? static_cast<int>(gm.gmBlackBoxY)
                         : made->ascent / 2;
    SelectObject(dc, old);
    // The reference is taken before the pointer moves into the map. The move does not relocate the
    // font itself, so the reference stays valid for the caller.
    const font& result = *made;
    fonts.emplace(key, std::move(made));
    return result;
}

} // namespace htmlengine
