#pragma once
// The style an element is laid out and painted with: the computed properties of the CSS
// subset read into numbers, colours and keywords once per style pass. Lengths in px, em
// (of the element's font) and % (of a reference the layout supplies); named, #rgb, #rrggbb
// and rgb() colours.
#include <windows.h>

#include <map>
#include <string>

namespace htmlengine {

class font;

// A length as written: auto, px, or a percentage of a reference.
struct length_value {
    enum class unit { none, px, percent } kind = unit::none;
    double value = 0;

    bool is_auto() const { return kind == unit::none; }
    // Pixels; `fallback` for auto, and for a percentage without a reference (< 0).
    int resolve(int reference, int fallback = 0) const;
};

struct color_value {
    bool set = false; // false: transparent or not given
    COLORREF rgb = 0;
};

enum class display_kind {
    none,
    block,
    inline_,
    inline_block,
    list_item,
    table,
    inline_table,
    table_row_group,
    table_row,
    table_cell,
    flex,
    inline_flex,
};

enum class position_kind { static_, relative, absolute, fixed };
enum class float_kind { none, left, right };
enum class overflow_kind { visible, hidden, auto_, scroll };
enum class white_space_kind { normal, nowrap, pre };
enum class text_align_kind { left, center, right };
enum class vertical_align_kind { baseline, middle, top, bottom };
enum class border_style_kind { none, solid, dashed, dotted, inset, outset };
enum class list_style_kind { none, disc, circle, square, decimal };

struct side_values {
    length_value top, right, bottom, left;
};

struct layout_style {
    display_kind display = display_kind::block;
    position_kind position = position_kind::static_;
    float_kind floating = float_kind::none;
    float_kind clear = float_kind::none; // none, left, right; both is left|right below
    bool clear_both = false;
    bool hidden = false; // visibility hidden or collapse: laid out, not painted

    length_value width, height, min_width, min_height, max_width, max_height;
    bool border_box = false; // box-sizing: border-box
    side_values margin, padding;
    int border_width[4] = {0, 0, 0, 0}; // top, right, bottom, left
    border_style_kind border_style[4] = {border_style_kind::none, border_style_kind::none,
                                         border_style_kind::none, border_style_kind::none};
    color_value border_color[4];
    length_value top, right, bottom, left; // offsets of positioned elements
    int z_index = 0;

    color_value color;
    color_value background;
    std::wstring background_image; // URL, empty for none
    bool repeat_x = true, repeat_y = true;
    length_value background_x, background_y; // position; percentages of the free room

    // Font: family list as written, size in px, weight, style, decorations.
    std::wstring font_family;
    int font_size = 13;
    int font_weight = 400;
    bool italic = false;
    bool underline = false;
    bool line_through = false;
    // Line height: < 0 normal, else pixels.
    int line_height = -1;

    text_align_kind text_align = text_align_kind::left;
    vertical_align_kind vertical_align = vertical_align_kind::baseline;
    white_space_kind white_space = white_space_kind::normal;
    bool ellipsis = false;      // text-overflow: ellipsis or path-ellipsis
    bool path_ellipsis = false; // text-overflow: path-ellipsis (the middle of a path is cut)
    overflow_kind overflow_x = overflow_kind::visible, overflow_y = overflow_kind::visible;
    list_style_kind list_style = list_style_kind::disc;
    int border_spacing = 0;
    bool border_collapse = false;

    // Flex items.
    double flex_grow = 0;
    double flex_shrink = 1;
    length_value flex_basis;      // auto: the item's width or content
    bool row_direction = true;    // flex-direction row (or flow: horizontal)
    std::wstring align_items;     // stretch (default), center, flex-start, flex-end
    std::wstring justify_content; // flex-start (default), center, flex-end, space-between

    const font* face = nullptr; // the GDI font of the properties above

    bool is_positioned() const { return position != position_kind::static_; }
    bool is_out_of_flow() const
    {
        return position == position_kind::absolute || position == position_kind::fixed ||
               floating != float_kind::none;
    }
    bool clips() const
    {
        return overflow_x != overflow_kind::visible || overflow_y != overflow_kind::visible;
    }
    bool is_inline_level() const
    {
        return display == display_kind::inline_ || display == display_kind::inline_block ||
               display == display_kind::inline_table || display == display_kind::inline_flex;
    }
};

// Reads the computed properties of an element. `parent` is the parent's style (null for
// the root), `props` the element's computed property values.
void resolve_style(layout_style& out, const std::map<std::string, std::wstring>& props,
                   const layout_style* parent);

// Colour of a CSS value; false for transparent, none or unreadable.
bool parse_color(const std::wstring& text, COLORREF& out);
// A length; kind none for auto or unreadable values. `em` is the font size in px.
length_value parse_length(const std::wstring& text, int em);

// The engine's defaults for the root: font, colour.
const wchar_t* default_font_family();
const int default_font_size = 13;

} // namespace htmlengine
