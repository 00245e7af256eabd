/*
 * Turns the text values of an element's properties into numbers, colours and enum values that
 * layout can use without reading CSS again. resolve_style drives it: it resets the style, copies
 * the inherited values from the parent, then applies the properties it finds in the map, with
 * shorthands read before the longhands that refine them. The font is settled first because em
 * lengths need its size, and the text colour is settled before the borders that fall back to it.
 * Parents must therefore be resolved before their children. The helpers above it keep no state,
 * and unreadable text ends in a default, an inherited value or a false result rather than an
 * error.
 */
#include "style_values.h"

#include <algorithm>
#include <cmath>
#include <cwchar>
#include <vector>

#include "css.h"
#include "fonts.h"
#include "text.h"

namespace htmlengine {

namespace {

struct named_color {
    const wchar_t* name;
    COLORREF value;
};

// Searched from top to bottom with an exact comparison against lower-cased text, so a new name
// must be written in lower case here. A name found in neither this table nor system_colors is not
// a colour.
const named_color named_colors[] = {
    {L"black", RGB(0, 0, 0)},
    {L"white", RGB(255, 255, 255)},
    {L"red", RGB(255, 0, 0)},
    {L"green", RGB(0, 128, 0)},
    {L"blue", RGB(0, 0, 255)},
    {L"gray", RGB(128, 128, 128)},
    {L"grey", RGB(128, 128, 128)},
    {L"silver", RGB(192, 192, 192)},
    {L"yellow", RGB(255, 255, 0)},
    {L"navy", RGB(0, 0, 128)},
    {L"orange", RGB(255, 165, 0)},
    {L"maroon", RGB(128, 0, 0)},
    {L"purple", RGB(128, 0, 128)},
    {L"teal", RGB(0, 128, 128)},
    {L"olive", RGB(128, 128, 0)},
    {L"lime", RGB(0, 255, 0)},
    {L"aqua", RGB(0, 255, 255)},
    {L"cyan", RGB(0, 255, 255)},
    {L"fuchsia", RGB(255, 0, 255)},
    {L"magenta", RGB(255, 0, 255)},
    {L"lightgray", RGB(211, 211, 211)},
    {L"lightgrey", RGB(211, 211, 211)},
    {L"darkgray", RGB(169, 169, 169)},
    {L"darkgrey", RGB(169, 169, 169)},
    {L"dimgray", RGB(105, 105, 105)},
    {L"whitesmoke", RGB(245, 245, 245)},
    {L"gainsboro", RGB(220, 220, 220)},
    {L"lightblue", RGB(173, 216, 230)},
    {L"darkblue", RGB(0, 0, 139)},
    {L"darkgreen", RGB(0, 100, 0)},
    {L"darkred", RGB(139, 0, 0)},
    {L"lightyellow", RGB(255, 255, 224)},
    {L"lightgreen", RGB(144, 238, 144)},
    {L"beige", RGB(245, 245, 220)},
    {L"ivory", RGB(255, 255, 240)},
    {L"steelblue", RGB(70, 130, 180)},
    {L"royalblue", RGB(65, 105, 225)},
    {L"dodgerblue", RGB(30, 144, 255)},
    {L"skyblue", RGB(135, 206, 235)},
    {L"crimson", RGB(220, 20, 60)},
    {L"gold", RGB(255, 215, 0)},
    {L"brown", RGB(165, 42, 42)},
    {L"pink", RGB(255, 192, 203)},
    {L"coral", RGB(255, 127, 80)},
    {L"tomato", RGB(255, 99, 71)},
    {L"firebrick", RGB(178, 34, 34)},
    {L"forestgreen", RGB(34, 139, 34)},
    {L"seagreen", RGB(46, 139, 87)},
    {L"slategray", RGB(112, 128, 144)},
    {L"aliceblue", RGB(240, 248, 255)},
};

struct system_color {
    const wchar_t* name;
    // Index for GetSysColor, not a colour: the lookup happens when a value is parsed.
    int index;
};

const system_color system_colors[] = {
    {L"window", COLOR_WINDOW},
    {L"windowtext", COLOR_WINDOWTEXT},
    {L"buttonface", COLOR_BTNFACE},
    {L"buttontext", COLOR_BTNTEXT},
    {L"threedface", COLOR_3DFACE},
    {L"highlight", COLOR_HIGHLIGHT},
    {L"highlighttext", COLOR_HIGHLIGHTTEXT},
    {L"graytext", COLOR_GRAYTEXT},
    {L"buttonshadow", COLOR_BTNSHADOW},
    {L"infobackground", COLOR_INFOBK},
};

// Commas split words as blanks do, so "1px solid rgb(1, 2, 3)" gives three words and "Arial,
// Tahoma" gives two with the comma lost. Callers that need the commas must go back to the raw
// text. Runs of separators yield no empty words, and blank input yields an empty vector.
std::vector<std::wstring> words_of(const std::wstring& text)
{
    // Blank-separated words; parentheses keep their content together ("rgb(1, 2, 3)").
    std::vector<std::wstring> out;
    std::wstring word;
    int depth = 0;
    for (wchar_t c : text) {
        if (c == L'(') ++depth;
        // The depth drops before the separator test, but the bracket itself is still appended
        // below, so "rgb(1, 2)" keeps its end. A stray closing bracket cannot push the depth below
        // 0, and an unclosed "(" keeps the rest of the text in one word.
        if (c == L')' && depth > 0) --depth;
        if (depth == 0 && (is_space(c) || c == L',')) {
            if (!word.empty()) out.push_back(word);
            word.clear();
            continue;
        }
        word += c;
    }
    if (!word.empty()) out.push_back(word);
    return out;
}

// Null means the property is absent, which callers keep apart from an empty value. The pointer
// refers into the map and is valid while that entry exists.
const std::wstring* find(const std::map<std::string, std::wstring>& props, const char* name)
{
    auto it = props.find(name);
    return it == props.end() ? nullptr : &it->second;
}

// For keyword properties: absent and blank both come back as an empty string, so one empty() test
// covers the two cases.
std::wstring lower(const std::map<std::string, std::wstring>& props, const char* name)
{
    const std::wstring* v = find(props, name);
    return v ? ascii_lower(trim(*v)) : std::wstring();
}

// Looks at the first character alone, enough to tell "1px", ".5em" or "-2px" from a keyword.
// Passing does not mean the word is readable; parse_length still decides that and may return kind
// none.
bool is_length_word(const std::wstring& w)
{
    if (w.empty()) return false;
    wchar_t c = w[0];
    return (c >= L'0' && c <= L'9') || c == L'.' || c == L'-' || c == L'+';
}

// Expects a lower-case word. The flag ok is needed because none is also a real style: "hidden"
// gives none with ok true, "red" gives none with ok false, and parse_border_side then tries the
// word as a width or colour.
border_style_kind parse_border_style(const std::wstring& w, bool& ok)
{
    ok = true;
    if (w == L"solid" || w == L"double" || w == L"groove" || w == L"ridge") return border_style_kind::solid;
    if (w == L"dashed") return border_style_kind::dashed;
    if (w == L"dotted") return border_style_kind::dotted;
    if (w == L"inset") return border_style_kind::inset;
    if (w == L"outset") return border_style_kind::outset;
    if (w == L"none" || w == L"hidden") return border_style_kind::none;
    ok = false;
    return border_style_kind::none;
}

// Width in whole pixels, never negative: "0.1em" with em 13 is 1.3 and becomes 1, "-2px" becomes
// 0. Percentages and unreadable words set ok to false, and the 0 returned with it is then no real
// width.
int border_width_of(const std::wstring& w, int em, bool& ok)
{
    ok = true;
    if (w == L"thin") return 1;
    if (w == L"medium") return 3;
    if (w == L"thick") return 5;
    if (is_length_word(w)) {
        length_value l = parse_length(w, em);
        if (l.kind == length_value::unit::px) return std::max(0, static_cast<int>(std::lround(l.value)));
    }
    ok = false;
    return 0;
}

// One border side: "1px solid #ccc" in any order.
void parse_border_side(const std::wstring& value, int em, int& width, border_style_kind& style,
                       color_value& color)
{
    bool have_width = false;
    // Width and style restart here, so a side without a style word ends as none and resolve_style
    // later makes its width 0. The colour is written when a word parses as one.
    width = 3;
    style = border_style_kind::none;
    for (const auto& w : words_of(ascii_lower(value))) {
        bool ok = false;
        // Style is tried before width and colour, so "none" is taken as a style. A word that fits
        // none of the three is skipped.
        border_style_kind s = parse_border_style(w, ok);
        if (ok) {
            style = s;
            continue;
        }
        int bw = border_width_of(w, em, ok);
        if (ok) {
            width = bw;
            have_width = true;
            continue;
        }
        COLORREF c;
        if (parse_color(w, c)) color = color_value{true, c};
    }
    (void)have_width;
}

// 1 to 4 values for top, right, bottom, left.
template <class T, class Parse> void four_sides(const std::wstring& value, T* sides, Parse parse)
{
    std::vector<std::wstring> w = words_of(value);
    if (w.empty()) return;
    std::vector<T> v;
    for (const auto& x : w) v.push_back(parse(x));
    // The list grows to four entries in the first matching case, so the later tests no longer
    // apply. "1px 2px" becomes 1, 2, 1, 2, and "1px 2px 3px" becomes 1, 2, 3, 2: a missing left
    // copies right.
    if (v.size() == 1) v = {v[0], v[0], v[0], v[0]};
    if (v.size() == 2) v = {v[0], v[1], v[0], v[1]};
    if (v.size() == 3) v = {v[0], v[1], v[2], v[1]};
    for (int i = 0; i < 4; ++i) sides[i] = v[static_cast<size_t>(i)];
}

// The shorthand is applied first and the single sides after it, whatever order the stylesheet had.
// "margin: 4px 8px" with "margin-left: 0" gives top 4, right 8, bottom 4, left 0. The pointer
// array and the suffix array must keep the same side order.
void read_sides(const std::map<std::string, std::wstring>& props, const std::string& name, int em,
                side_values& out)
{
    length_value* sides[] = {&out.top, &out.right, &out.bottom, &out.left};
    if (const std::wstring* all = find(props, name.c_str())) {
        length_value v[4];
        four_sides(*all, v, [em](const std::wstring& x) { return parse_length(x, em); });
        for (int i = 0; i < 4; ++i) *sides[i] = v[i];
    }
    const char* names[] = {"-top", "-right", "-bottom", "-left"};
    for (int i = 0; i < 4; ++i)
        if (const std::wstring* side = find(props, (name + names[i]).c_str()))
            *sides[i] = parse_length(*side, em);
}

// Font size in px. Here em and % both refer to the parent's size: with parent 13, "2em" and "200%"
// are both 26, "smaller" is 10.79 and rounds to 11, and "larger" is 15.6 and rounds to 16.
// Unreadable text keeps the parent's size.
int font_size_of(const std::wstring& value, int parent)
{
    std::wstring v = ascii_lower(trim(value));
    struct keyword {
        const wchar_t* name;
        int px;
    };
    const keyword keywords[] = {{L"xx-small", 9}, {L"x-small", 10}, {L"small", 12},   {L"medium", 13},
                                {L"large", 16},   {L"x-large", 20}, {L"xx-large", 26}};
    for (const auto& k : keywords)
        if (v == k.name) return k.px;
    if (v == L"smaller") return std::max(1, static_cast<int>(std::lround(parent * 0.83)));
    if (v == L"larger") return static_cast<int>(std::lround(parent * 1.2));
    length_value l = parse_length(v, parent);
    if (l.kind == length_value::unit::percent)
        return std::max(1, static_cast<int>(std::lround(parent * l.value / 100)));
    // The minimum of 1 keeps "0" or a negative size from producing a zero or negative font size.
    if (l.kind == length_value::unit::px) return std::max(1, static_cast<int>(std::lround(l.value)));
    return parent;
}

// Relative words step from the inherited weight: "bolder" on 400 gives 700 and on 700 gives 900,
// while "lighter" on 700 gives 400.
int font_weight_of(const std::wstring& value, int parent)
{
    std::wstring v = ascii_lower(trim(value));
    if (v == L"bold") return 700;
    if (v == L"normal") return 400;
    if (v == L"bolder") return parent >= 600 ? 900 : 700;
    if (v == L"lighter") return parent > 500 ? 400 : 100;
    // _wtoi returns 0 for text that is not a number, which fails the range test and so keeps the
    // parent's weight.
    int n = _wtoi(v.c_str());
    return n >= 100 && n <= 1000 ? n : parent;
}

// Line height in px, < 0 for normal.
int line_height_of(const std::wstring& value, int font_size)
{
    std::wstring v = ascii_lower(trim(value));
    if (v.empty() || v == L"normal") return -1;
    wchar_t* end = nullptr;
    double number = wcstod(v.c_str(), &end);
    if (end == v.c_str()) return -1;
    std::wstring unit = trim(end);
    // A bare number is a multiple of the font size, so "1.5" at 20 px is 30. This must be handled
    // before parse_length, which would read the same number as 1.5 px.
    if (unit.empty()) return static_cast<int>(std::lround(number * font_size));
    length_value l = parse_length(v, font_size);
    if (l.kind == length_value::unit::percent)
        return static_cast<int>(std::lround(font_size * l.value / 100));
    return l.kind == length_value::unit::px ? static_cast<int>(std::lround(l.value)) : -1;
}

// The font shorthand: [style] [weight] size[/line-height] family.
void parse_font(const std::wstring& value, layout_style& out, int parent_size)
{
    std::vector<std::wstring> w = words_of(value);
    size_t i = 0;
    for (; i < w.size(); ++i) {
        std::wstring x = ascii_lower(w[i]);
        if (x == L"italic" || x == L"oblique")
            out.italic = true;
        else if (x == L"bold" || x == L"bolder" || x == L"lighter" ||
                 (x.size() == 3 && x[1] == L'0' && x[2] == L'0'))
            out.font_weight = font_weight_of(x, out.font_weight);
        else if (x == L"normal" || x == L"small-caps")
            continue;
        else
            break;
    }
    // Without a size word the value ends here: "bold" changes the weight and leaves size, line
    // height and family as they were.
    if (i >= w.size()) return;
    std::wstring size = w[i++];
    // "12px/1.5" is split into the size 12 and the line height 1.5. The size must be stored first,
    // because the line height multiplies it: 1.5 * 12 = 18.
    size_t slash = size.find(L'/');
    std::wstring line;
    if (slash != std::wstring::npos) {
        line = size.substr(slash + 1);
        size = size.substr(0, slash);
    }
    out.font_size = font_size_of(size, parent_size);
    if (!line.empty()) out.line_height = line_height_of(line, out.font_size);
    // The family list keeps its commas.
    size_t at = value.find(w[i - 1]);
    if (at != std::wstring::npos) {
        std::wstring family = trim(value.substr(at + w[i - 1].size()));
        if (!family.empty()) out.font_family = family;
    }
}

// Words may come in any order, and those matching no branch are ignored. Parts not mentioned keep
// what out already holds. resolve_style also runs this on a scratch style to read
// background-repeat and background-position alone.
void parse_background(const std::wstring& value, layout_style& out, int em)
{
    std::vector<length_value> position;
    for (const auto& w : words_of(value)) {
        std::wstring x = ascii_lower(w);
        COLORREF c;
        if (starts_with_nocase(w, L"url(")) {
            // Uses the word as written, not the lower-cased copy, so the case of the URL passed to
            // strip_url is preserved.
            out.background_image = strip_url(w);
        } else if (x == L"none") {
            out.background_image.clear();
        } else if (x == L"no-repeat") {
            out.repeat_x = out.repeat_y = false;
        } else if (x == L"repeat-x") {
            out.repeat_x = true;
            out.repeat_y = false;
        } else if (x == L"repeat-y") {
            out.repeat_x = false;
            out.repeat_y = true;
        } else if (x == L"repeat") {
            out.repeat_x = out.repeat_y = true;
        } else if (x == L"transparent") {
            out.background = color_value{};
        } else if (x == L"left" || x == L"top") {
            // Position keywords become percentages, collected in written order; which entry
            // belongs to which axis is settled after the loop.
            position.push_back(length_value{length_value::unit::percent, 0});
        } else if (x == L"center") {
            position.push_back(length_value{length_value::unit::percent, 50});
        } else if (x == L"right" || x == L"bottom") {
            position.push_back(length_value{length_value::unit::percent, 100});
        } else if (is_length_word(x)) {
            position.push_back(parse_length(x, em));
        } else if (parse_color(w, c)) {
            out.background = color_value{true, c};
        }
    }
    if (!position.empty()) {
        // "top left" and "right top" name the axes by keyword; two numbers are x then y.
        std::vector<std::wstring> words = words_of(ascii_lower(value));
        bool vertical_first = false;
        for (const auto& x : words) {
            if (x == L"top" || x == L"bottom") {
                vertical_first = true;
                break;
            }
            if (x == L"left" || x == L"right" || is_length_word(x)) break;
        }
        // A single value gets 50% for the other axis before the axes are assigned. "left" becomes
        // 0% and 50%, x then y; "top" makes the same pair but is vertical first, so it ends as x
        // 50% and y 0%.
        if (position.size() == 1) position.push_back(length_value{length_value::unit::percent, 50});
        out.background_x = vertical_first ? position[1] : position[0];
        out.background_y = vertical_first ? position[0] : position[1];
    }
}

// An empty or unknown value gives block, so an element without a display property is a block.
// Header and footer groups share one kind with plain row groups and cannot be told apart
// afterwards.
display_kind display_of(const std::wstring& v)
{
    if (v == L"none") return display_kind::none;
    if (v == L"inline") return display_kind::inline_;
    if (v == L"inline-block") return display_kind::inline_block;
    if (v == L"list-item") return display_kind::list_item;
    if (v == L"table") return display_kind::table;
    if (v == L"inline-table") return display_kind::inline_table;
    if (v == L"table-row-group" || v == L"table-header-group" || v == L"table-footer-group")
        return display_kind::table_row_group;
    if (v == L"table-row") return display_kind::table_row;
    if (v == L"table-cell") return display_kind::table_cell;
    if (v == L"flex") return display_kind::flex;
    if (v == L"inline-flex") return display_kind::inline_flex;
    return display_kind::block;
}

// Expects trimmed lower-case text. Anything not listed, including an empty value, is visible.
overflow_kind overflow_of(const std::wstring& v)
{
    if (v == L"hidden" || v == L"clip") return overflow_kind::hidden;
    if (v == L"auto" || v == L"hidden-scroll" || v == L"scroll-indicator") return overflow_kind::auto_;
    if (v == L"scroll") return overflow_kind::scroll;
    return overflow_kind::visible;
}

} // namespace

// Pixel values ignore the reference. A reference of 0 is valid and gives 0; just negative ones
// count as unknown. Halves round away from zero: 50% of 201 is 100.5 and becomes 101.
int length_value::resolve(int reference, int fallback) const
{
    switch (kind) {
    case unit::px:
        return static_cast<int>(std::lround(value));
    case unit::percent:
        return reference < 0 ? fallback : static_cast<int>(std::lround(reference * value / 100.0));
    default:
        return fallback;
    }
}

const wchar_t* default_font_family()
{
    return L"Segoe UI, Tahoma, sans-serif";
}

// Percentages stay unresolved because their reference is not known here; other units become px at
// once. With em 13, "2em" is 26 and "1ex" is 6.5; "12pt" is 16. Values stay fractional and are
// rounded by the callers, so errors do not add up. An unknown unit gives kind none, the same as
// "auto".
length_value parse_length(const std::wstring& text, int em)
{
    std::wstring v = ascii_lower(trim(text));
    if (v.empty() || v == L"auto" || v == L"none" || v == L"normal") return length_value{};
    wchar_t* end = nullptr;
    double number = wcstod(v.c_str(), &end);
    if (end == v.c_str()) return length_value{};
    // wcstod leaves end at the first character after the number. In "2em" the "e" has no digits
    // after it and is not read as an exponent, so the unit is "em". Trimming also accepts "2 em".
    std::wstring unit = trim(end);
    if (unit == L"%") return length_value{length_value::unit::percent, number};
    if (unit == L"em") return length_value{length_value::unit::px, number * em};
    if (unit == L"rem") return length_value{length_value::unit::px, number * default_font_size};
    if (unit == L"ex") return length_value{length_value::unit::px, number * em / 2};
    if (unit == L"pt") return length_value{length_value::unit::px, number * 4 / 3};
    if (unit == L"px" || unit.empty() || unit == L"dip") return length_value{length_value::unit::px, number};
    return length_value{};
}

// out is written just before returning true, so on false the caller's value is unchanged.
bool parse_color(const std::wstring& text, COLORREF& out)
{
    std::wstring v = ascii_lower(trim(text));
    if (v.empty() || v == L"transparent" || v == L"none") return false;
    if (v[0] == L'#') {
        wchar_t* end = nullptr;
        unsigned long x = wcstoul(v.c_str() + 1, &end, 16);
        // Any character after the hex digits rejects the value. The length tests then count the
        // "#" too: 4 for the short form, 7 for the long one.
        if (!end || *end) return false;
        if (v.size() == 4) {
            // Multiplying by 17 doubles a hex digit, as 0xA * 17 = 170 = 0xAA. "#abc" therefore
            // gives 170, 187, 204.
            out = RGB(((x >> 8) & 0xF) * 17, ((x >> 4) & 0xF) * 17, (x & 0xF) * 17);
            return true;
        }
        if (v.size() == 7) {
            out = RGB((x >> 16) & 0xFF, (x >> 8) & 0xFF, x & 0xFF);
            return true;
        }
        return false;
    }
    if (v.compare(0, 4, L"rgb(") == 0 || v.compare(0, 5, L"rgba(") == 0) {
        int r = 0, g = 0, b = 0;
        double a = 1;
        const wchar_t* args = v.c_str() + v.find(L'(') + 1;
        // Blanks in the format match any amount of space, including none. Three results suffice
        // because a starts at 1. An alpha of 0 or less reports no colour; any other alpha is
        // dropped, so "rgba(0, 0, 0, 0.5)" is plain black. Channels are clamped: 300 becomes 255.
        int n = swscanf(args, L"%d , %d , %d , %lf", &r, &g, &b, &a);
        if (n < 3 || a <= 0) return false;
        out = RGB(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        return true;
    }
    for (const auto& c : named_colors)
        if (v == c.name) {
            out = c.value;
            return true;
        }
    for (const auto& c : system_colors)
        if (v == c.name) {
            // The system colour is read now and stored as a number; a style resolved before a
            // change of system colours keeps the old one until it is resolved again.
            out = GetSysColor(c.index);
            return true;
        }
    // A shorthand such as "#fff url(x)": the first colour-looking word.
    std::vector<std::wstring> w = words_of(v);
    // The size test ends the recursion: a word from words_of splits into just itself, so the inner
    // call stops here. "url(x) red" tries "url(x)", fails, then finds red.
    if (w.size() > 1)
        for (const auto& x : w)
            if (parse_color(x, out)) return true;
    return false;
}

void resolve_style(layout_style& out, const std::map<std::string, std::wstring>& props,
                   const layout_style* parent)
{
    // The reset comes before the parent is read, so parent must not point to out. It also means a
    // style object can be reused without leftovers. Properties not copied below start from the
    // defaults in layout_style.
    out = layout_style();
    // Inherited properties start from the parent's values.
    if (parent) {
        out.color = parent->color;
        out.font_family = parent->font_family;
        out.font_size = parent->font_size;
        out.font_weight = parent->font_weight;
        out.italic = parent->italic;
        out.underline = parent->underline;
        out.line_through = parent->line_through;
        out.line_height = parent->line_height;
        out.text_align = parent->text_align;
        out.white_space = parent->white_space;
        out.hidden = parent->hidden;
        out.list_style = parent->list_style;
        out.border_spacing = parent->border_spacing;
        out.border_collapse = parent->border_collapse;
    } else {
        out.color = color_value{true, RGB(0, 0, 0)};
        out.font_family = default_font_family();
        out.font_size = default_font_size;
    }
    // Saved before the font shorthand can change the size. With a parent of 13, "font: 20px Arial"
    // and "font-size: 200%" together give 26, not 40.
    const int parent_size = out.font_size;

    // Font first: em lengths below depend on it.
    if (const std::wstring* f = find(props, "font")) parse_font(*f, out, parent_size);
    if (const std::wstring* f = find(props, "font-family")) out.font_family = trim(*f);
    if (const std::wstring* f = find(props, "font-size")) out.font_size = font_size_of(*f, parent_size);
    if (const std::wstring* f = find(props, "font-weight"))
        out.font_weight = font_weight_of(*f, out.font_weight);
    std::wstring v = lower(props, "font-style");
    // Any other value, such as "normal", switches inherited italics off, while an absent property
    // keeps them.
    if (!v.empty()) out.italic = v == L"italic" || v == L"oblique";
    if (const std::wstring* l = find(props, "line-height"))
        out.line_height = line_height_of(*l, out.font_size);
    v = lower(props, "text-decoration");
    // A given value replaces both inherited flags, so "none" clears them. Searching inside the
    // text lets "underline line-through" set both.
    if (!v.empty()) {
        out.underline = v.find(L"underline") != std::wstring::npos;
        out.line_through = v.find(L"line-through") != std::wstring::npos;
    }
    // From here on the font size is final, so the em lengths below use the element's own size,
    // while font-size itself used the parent's.
    const int em = out.font_size;

    COLORREF c;
    if (const std::wstring* color = find(props, "color")) {
        // An unreadable colour keeps the inherited one. background-color differs: there the result
        // is an unset colour, which replaces the one from the shorthand.
        if (parse_color(*color, c)) out.color = color_value{true, c};
    }
    if (const std::wstring* b = find(props, "background")) parse_background(*b, out, em);
    if (const std::wstring* b = find(props, "background-color"))
        out.background = parse_color(*b, c) ? color_value{true, c} : color_value{};
    if (const std::wstring* b = find(props, "background-image"))
        out.background_image = ascii_lower(trim(*b)) == L"none" ? std::wstring() : strip_url(*b);
    if (const std::wstring* b = find(props, "background-repeat")) {
        // A scratch style takes the parse, so that just the repeat flags are copied and the image,
        // colour and position already in out survive. The position below is read the same way.
        layout_style r;
        parse_background(*b, r, em);
        out.repeat_x = r.repeat_x;
        out.repeat_y = r.repeat_y;
    }
    if (const std::wstring* b = find(props, "background-position")) {
        layout_style r;
        parse_background(*b, r, em);
        out.background_x = r.background_x;
        out.background_y = r.background_y;
    }

    out.display = display_of(lower(props, "display"));
    v = lower(props, "position");
    if (v == L"relative") out.position = position_kind::relative;
    if (v == L"absolute") out.position = position_kind::absolute;
    if (v == L"fixed") out.position = position_kind::fixed;
    v = lower(props, "float");
    if (v == L"left") out.floating = float_kind::left;
    if (v == L"right") out.floating = float_kind::right;
    v = lower(props, "clear");
    if (v == L"left") out.clear = float_kind::left;
    if (v == L"right") out.clear = float_kind::right;
    // Recorded in its own flag; clear itself stays none, so a reader must test both fields.
    if (v == L"both") out.clear_both = true;
    v = lower(props, "visibility");
    // "visible" makes an element show again inside a hidden parent, since the inherited flag is
    // overwritten by any given value.
    if (!v.empty()) out.hidden = v == L"hidden" || v == L"collapse";

    auto len = [&](const char* name) {
        const std::wstring* x = find(props, name);
        return x ? parse_length(*x, em) : length_value{};
    };
    out.width = len("width");
    out.height = len("height");
    out.min_width = len("min-width");
    out.min_height = len("min-height");
    out.max_width = len("max-width");
    out.max_height = len("max-height");
    out.border_box = lower(props, "box-sizing") == L"border-box";
    out.top = len("top");
    out.right = len("right");
    out.bottom = len("bottom");
    out.left = len("left");
    // _wtoi gives 0 for an absent value and for "auto".
    out.z_index = _wtoi(lower(props, "z-index").c_str());
    // Unset sides are 0; a margin written "auto" stays auto.
    const length_value zero{length_value::unit::px, 0};
    out.margin = side_values{zero, zero, zero, zero};
    out.padding = side_values{zero, zero, zero, zero};
    read_sides(props, "margin", em, out.margin);
    read_sides(props, "padding", em, out.padding);

    // Borders: shorthand, then per property, then per side.
    const char* side_names[] = {"top", "right", "bottom", "left"};
    // The starting width is that of "medium", so "border-style: solid" alone gives 3 px borders.
    // Widths are collected outside out because they count only once the final style of the side is
    // known.
    int widths[4] = {3, 3, 3, 3};
    if (const std::wstring* b = find(props, "border")) {
        int w;
        border_style_kind s;
        color_value col;
        parse_border_side(*b, em, w, s, col);
        for (int i = 0; i < 4; ++i) {
            widths[i] = w;
            out.border_style[i] = s;
            out.border_color[i] = col;
        }
    }
    if (const std::wstring* b = find(props, "border-width"))
        four_sides(*b, widths, [em](const std::wstring& x) {
            bool ok;
            return border_width_of(ascii_lower(x), em, ok);
        });
    if (const std::wstring* b = find(props, "border-style"))
        four_sides(ascii_lower(*b), out.border_style, [](const std::wstring& x) {
            bool ok;
            return parse_border_style(x, ok);
        });
    if (const std::wstring* b = find(props, "border-color"))
        four_sides(*b, out.border_color, [](const std::wstring& x) {
            COLORREF col;
            return parse_color(x, col) ? color_value{true, col} : color_value{};
        });
    for (int i = 0; i < 4; ++i) {
        std::string side = std::string("border-") + side_names[i];
        if (const std::wstring* b = find(props, side.c_str()))
            parse_border_side(*b, em, widths[i], out.border_style[i], out.border_color[i]);
        if (const std::wstring* b = find(props, (side + "-width").c_str())) {
            bool ok;
            int w = border_width_of(ascii_lower(trim(*b)), em, ok);
            // An unreadable width keeps the one from the shorthands.
            if (ok) widths[i] = w;
        }
        if (const std::wstring* b = find(props, (side + "-style").c_str())) {
            bool ok;
            out.border_style[i] = parse_border_style(ascii_lower(trim(*b)), ok);
        }
        if (const std::wstring* b = find(props, (side + "-color").c_str()))
            out.border_color[i] = parse_color(*b, c) ? color_value{true, c} : color_value{};
        // Has to follow the style rules above: "border: 5px" names no style, so its width ends as
        // 0 and layout needs no separate style check.
        out.border_width[i] = out.border_style[i] == border_style_kind::none ? 0 : widths[i];
        // A side without its own colour takes the text colour, which is why color is resolved
        // before the borders.
        if (!out.border_color[i].set) out.border_color[i] = out.color;
    }

    v = lower(props, "text-align");
    if (v == L"center") out.text_align = text_align_kind::center;
    if (v == L"right" || v == L"end") out.text_align = text_align_kind::right;
    // Justified text is handled as left-aligned. An unknown value matches no test and leaves the
    // inherited alignment.
    if (v == L"left" || v == L"start" || v == L"justify") out.text_align = text_align_kind::left;
    v = lower(props, "vertical-align");
    if (v == L"middle") out.vertical_align = vertical_align_kind::middle;
    if (v == L"top" || v == L"text-top") out.vertical_align = vertical_align_kind::top;
    if (v == L"bottom" || v == L"text-bottom") out.vertical_align = vertical_align_kind::bottom;
    v = lower(props, "white-space");
    if (v == L"nowrap") out.white_space = white_space_kind::nowrap;
    if (v == L"pre" || v == L"pre-wrap" || v == L"pre-line") out.white_space = white_space_kind::pre;
    // "normal" needs its own test because white_space is inherited: it undoes a parent's nowrap.
    // The wrapping variants of "pre" are all stored as pre.
    if (v == L"normal") out.white_space = white_space_kind::normal;
    v = lower(props, "text-overflow");
    out.path_ellipsis = v == L"path-ellipsis";
    // path_ellipsis implies ellipsis, so code interested in any kind of shortening can test
    // ellipsis alone.
    out.ellipsis = v == L"ellipsis" || out.path_ellipsis;
    if (const std::wstring* o = find(props, "overflow"))
        out.overflow_x = out.overflow_y = overflow_of(ascii_lower(trim(*o)));
    if (const std::wstring* o = find(props, "overflow-x"))
        out.overflow_x = overflow_of(ascii_lower(trim(*o)));
    if (const std::wstring* o = find(props, "overflow-y"))
        out.overflow_y = overflow_of(ascii_lower(trim(*o)));
    v = lower(props, "list-style-type");
    // The shorthand is consulted only when list-style-type is absent or blank. It may hold several
    // words, hence the substring searches; the last match wins, so "none square" ends as square.
    if (v.empty()) v = lower(props, "list-style");
    if (!v.empty()) {
        if (v.find(L"none") != std::wstring::npos) out.list_style = list_style_kind::none;
        if (v.find(L"disc") != std::wstring::npos) out.list_style = list_style_kind::disc;
        if (v.find(L"circle") != std::wstring::npos) out.list_style = list_style_kind::circle;
        if (v.find(L"square") != std::wstring::npos) out.list_style = list_style_kind::square;
        if (v.find(L"decimal") != std::wstring::npos) out.list_style = list_style_kind::decimal;
    }
    if (const std::wstring* s = find(props, "border-spacing"))
        out.border_spacing = std::max(0, parse_length(*s, em).resolve(-1));
    v = lower(props, "border-collapse");
    if (!v.empty()) out.border_collapse = v == L"collapse";

    // Flex items and containers (and the engine's own "flow: horizontal").
    if (const std::wstring* f = find(props, "flex")) {
        // "none" and "auto" leave the basis auto. Otherwise the first number is the grow factor:
        // "1 0 200px" gives grow 1, shrink 0 and basis 200 px.
        std::vector<std::wstring> w = words_of(ascii_lower(*f));
        if (!w.empty() && w[0] == L"none") {
            out.flex_grow = 0;
            out.flex_shrink = 0;
        } else if (!w.empty() && w[0] == L"auto") {
            out.flex_grow = 1;
        } else if (!w.empty() && is_length_word(w[0])) {
            // "flex: 1" shares the whole line: its basis is 0.
            out.flex_grow = wcstod(w[0].c_str(), nullptr);
            out.flex_basis = length_value{length_value::unit::px, 0};
            size_t next = 1;
            // A second word of just digits and dots is the shrink factor; with a unit, as in "1
            // 200px", it is the basis and shrink keeps its default of 1.
            if (w.size() > 1 && w[1].find_first_not_of(L"0123456789.") == std::wstring::npos) {
                out.flex_shrink = wcstod(w[1].c_str(), nullptr);
                next = 2;
            }
            if (w.size() > next) out.flex_basis = parse_length(w[next], em);
        }
    }
    if (const std::wstring* f = find(props, "flex-grow")) out.flex_grow = wcstod(f->c_str(), nullptr);
    if (const std::wstring* f = find(props, "flex-basis")) out.flex_basis = parse_length(*f, em);
    if (const std::wstring* f = find(props, "flex-shrink")) out.flex_shrink = wcstod(f->c_str(), nullptr);
    v = lower(props, "flex-direction");
    // The prefix test accepts "row" and "row-reverse" alike, and an absent property means a row.
    out.row_direction = v.empty() || v.compare(0, 3, L"row") == 0;
    v = lower(props, "flow");
    // Applies to block boxes alone, including elements with no display property. It runs after
    // flex-direction so that horizontal flow overrides a column.
    if (v == L"horizontal" && out.display == display_kind::block) {
        out.display = display_kind::flex;
        out.row_direction = true;
    }
    // Floated and absolutely placed boxes are blocks whatever their display.
    if (out.floating != float_kind::none || out.position == position_kind::absolute ||
        out.position == position_kind::fixed) {
        if (out.display == display_kind::inline_ || out.display == display_kind::inline_block)
            out.display = display_kind::block;
        if (out.display == display_kind::inline_table) out.display = display_kind::table;
        if (out.display == display_kind::inline_flex) out.display = display_kind::flex;
    }
    // Kept as lower-case text instead of an enum; an empty string means the property was not
    // given.
    out.align_items = lower(props, "align-items");
    out.justify_content = lower(props, "justify-content");

    // Comes last because it needs the final family, size, weight and decorations; changing one of
    // those fields later would leave face out of step. The style borrows the font and does not
    // free it, so the font must outlive the style and its copies.
    out.face = &get_font(out.font_family, out.font_size, out.font_weight, out.italic, out.underline,
                         out.line_through);
}

} // namespace htmlengine
