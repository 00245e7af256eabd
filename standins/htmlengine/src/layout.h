#pragma once
// The layout pass: the CSS box model over the document (block and inline formatting with
// line breaking at spaces, floats, tables, flex rows, positioned boxes, overflow with
// scroll bars), in client coordinates of the window. Also what painting and input share
// with it: the built-in looks of controls and the geometry of scroll bars.
#include <windows.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "node.h"

namespace htmlengine {

class view;
class font;
struct float_area;

// How the engine draws an element itself (by tag, type and behaviour).
enum class look {
    none,
    edit,
    textarea,
    button,
    checkbox,
    radio,
    dropdown,
    listbox,
    progress,
    vscrollbar,
    hscrollbar,
    image,
    hidden
};
look look_of(const node* n);

int scrollbar_size();

// Parts of a scroll bar drawn in `bar` for a position in [0, range - page].
struct scrollbar_parts {
    RECT up{}, down{}, track{}, thumb{};
    bool thumb_shown = false;
};
scrollbar_parts scrollbar_layout(const RECT& bar, int pos, int range, int page, bool vertical);

// The area of an overflow container's vertical scroll bar (inside its border).
RECT element_scrollbar(const node* n);

// Height of the client area of a scroll container (its padding box).
int client_height(const node* n);

// Moves the geometry of an element and everything below it.
void translate(node* n, int dx, int dy);
// Every box of the subtree empty at a point (not laid out, display none).
void clear_geometry(node* n, int x, int y);

class layout_pass {
public:
    explicit layout_pass(view& v) : view_(v) {}

    // Lays the document out into a viewport `width` wide; with a height > 0 the root
    // scrolls when taller. Returns the document's height.
    int run(node* root, int width, int height);
    // Width the content needs without line breaks (margin box).
    int max_content(node* n);
    int min_content(node* n);
    // Lays out a shown pop-up (menu, drop-down list) at a place.
    void popup(node* n, int x, int y, int width);

private:
    struct edges {
        int t = 0, r = 0, b = 0, l = 0;
        int h() const { return l + r; }
        int v() const { return t + b; }
    };
    struct metrics {
        edges m, b, p;
        bool auto_left = false, auto_right = false;
    };
    struct inline_item;

    metrics metrics_of(node* n, int cb_width);
    bool establishes_bfc(node* n);
    int collapsible_top_margin(node* n);

    // A block-level box: margin-left edge at x, border-top edge at y. Returns the margin
    // below it after collapsing with its last child's.
    int block(node* n, int x, int y, int cb_width, int cb_height, float_area* bfc, int forced_width = -1,
              int forced_height = -1);
    int content(node* n, int cx, int cy, int cw, int ch, float_area* bfc, bool collapse_top, int& end_margin);
    int inline_section(const std::vector<node*>& nodes, node* container, int cx, int cy, int cw,
                       float_area* bfc);
    void collect_inline(node* n, std::vector<inline_item>& out);
    void atomic(node* n, int avail);
    void place_float(node* n, int cx, int y, int cw, float_area* bfc);
    int table(node* n, int cx, int cy, int cw);
    int flex_row(node* n, int cx, int cy, int cw, int ch);
    void positioned(node* n, node* root, const RECT& viewport);
    void apply_scrolling(node* n);
    int intrinsic(node* n, bool max_mode);
    int control_width(node* n, look k);
    int control_height(node* n, look k);

    view& view_;
    std::unordered_map<const node*, int> max_cache_, min_cache_;
    std::vector<node*> absolutes_;
};

} // namespace htmlengine
