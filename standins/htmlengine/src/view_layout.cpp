// The layout pass (layout.h) and the view's part of it: laid out on load, on size and after
// a change of the tree, a style or a state, never while painting.
#include <algorithm>
#include <climits>
#include <cwchar>

#include "fonts.h"
#include "images.h"
#include "layout.h"
#include "text.h"
#include "view.h"

namespace htmlengine {

// Turns a styled node tree into pixel rectangles, text runs and baselines. A pass starts in run,
// where block sizes one box and hands its inside to content, which stacks blocks, gives stretches
// of inline nodes to inline_section and passes tables and flex rows to table and flex_row; these
// call block again for the boxes within. A float_area is shared by the boxes of one formatting
// context so that lines and later boxes avoid floats already placed. Absolute boxes get only a
// provisional spot in the flow; positioned then places them against finished boxes, and
// apply_scrolling must come last.
struct float_area {
    // Copies taken when a float is placed. A later translate moves the nodes but not these, so the
    // lists mean something only while their own context is being laid out.
    std::vector<RECT> lefts, rights; // margin boxes

    // The room left between the floats for a band of lines.
    void room(int y, int h, int x0, int x1, int& l, int& r) const
    {
        l = x0;
        r = x1;
        // With a height of 0, a float that starts exactly at y would be missed, because f.top < y
        // + 0 is false.
        h = std::max(h, 1);
        // The tests treat a float as half open: one whose bottom equals y takes no room any more.
        // That is why stepping y to next_bottom really gets past the float.
        for (const RECT& f : lefts)
            if (f.top < y + h && f.bottom > y) l = std::max(l, static_cast<int>(f.right));
        for (const RECT& f : rights)
            if (f.top < y + h && f.bottom > y) r = std::min(r, static_cast<int>(f.left));
    }
    // The first float bottom below y, INT_MAX when none.
    int next_bottom(int y) const
    {
        int next = INT_MAX;
        for (const auto* list : {&lefts, &rights})
            for (const RECT& f : *list)
                if (f.bottom > y) next = std::min(next, static_cast<int>(f.bottom));
        return next;
    }
    // The lowest float bottom on the wanted sides, or INT_MIN when there is none, so that a
    // comparison such as the one for clear in content simply fails. block checks empty() before it
    // subtracts from the result.
    int bottom(bool left, bool right) const
    {
        int b = INT_MIN;
        if (left)
            for (const RECT& f : lefts) b = std::max(b, static_cast<int>(f.bottom));
        if (right)
            for (const RECT& f : rights) b = std::max(b, static_cast<int>(f.bottom));
        return b;
    }
    bool empty() const { return lefts.empty() && rights.empty(); }
};

// The flat form of inline content. collect_inline writes the nested nodes as a sequence, an inline
// element with two words becoming open, word, word, close, and inline_section walks that sequence
// to fill lines.
struct layout_pass::inline_item {
    enum class kind { word, open, close, atomic, line_break, floated, absolute } what;
    node* n = nullptr; // text node or element
    std::wstring text; // word
    // For an atomic item -1 marks a block that stands inside inline content; inline_section
    // replaces it with the real width once the box is laid out.
    int width = 0;     // word, atomic margin box, edges of an inline element
    // Kept apart from the width so that a space at the end of a line neither forces a break nor
    // shifts centred or right-aligned text.
    int space = 0;     // a collapsible space after the word
    bool keep = false; // no line break before it (white-space nowrap or pre)
    // Points into a node's rs, for text that of the parent, so the items must not outlive a change
    // of the styles.
    const layout_style* style = nullptr;
};

namespace {

const wchar_t ellipsis_text[] = L"\x2026";

// One word of a line that may be cut: its run, its font and the space after it.
struct cut_run {
    // Points into the runs of a text node. Adding a run there may move the others, so the list is
    // built only after all words of the line have been stored.
    text_run* run;
    const font* face;
    // The run's rectangle includes this space, so it is taken off before the end of the word is
    // compared with an edge.
    int space;
};

// The longest start of the text that fits into `room` pixels.
size_t fitting_length(const font& f, const std::wstring& text, int room)
{
    // Whole prefixes are measured, not single characters added up. The result is 0 when not even
    // the first character fits.
    size_t fit = 0;
    while (fit < text.size() && f.width(text.c_str(), fit + 1) <= room) ++fit;
    return fit;
}

// Cuts the end of a line at `edge` and marks the cut with an ellipsis. A word that would
// start too late to show anything is dropped with everything after it, and the mark goes
// after the word before it, so a cut at a space is never mistaken for the whole text.
void cut_end(std::vector<cut_run>& runs, int edge)
{
    size_t first_over = 0;
    // Finds the first word that ends beyond the edge. The space after it is ignored, so a last
    // word that ends exactly at the edge leaves the line uncut.
    while (first_over < runs.size() && runs[first_over].run->rect.right - runs[first_over].space <= edge)
        ++first_over;
    if (first_over == runs.size()) return;
    // The runs are emptied, not removed, so indexes into the node's runs stay right. Their
    // rectangles stay too and still count in the text node's box.
    for (size_t k = first_over + 1; k < runs.size(); ++k) runs[k].run->text.clear();
    // Goes back from the first word that is over. With the edge at 100 and a mark 10 wide, a word
    // starting at 95 has room 100 - 95 - 10 = -5 and is emptied; the word before it, from 40 to
    // 90, has room 50, stays whole and gets the mark, which ends at 100.
    for (size_t k = first_over + 1; k-- > 0;) {
        text_run& tr = *runs[k].run;
        const font& f = *runs[k].face;
        const int room = edge - tr.rect.left - f.width(ellipsis_text, 1);
        const size_t fit = room < 0 ? 0 : fitting_length(f, tr.text, room);
        // The first word is never dropped here: with nothing before it to carry the mark, it is
        // reduced to the mark alone.
        if (fit == 0 && k > 0) {
            tr.text.clear();
            continue;
        }
        tr.text = tr.text.substr(0, fit) + ellipsis_text;
        // Measured again, because the cut text has another width and no longer carries the space
        // after the word.
        tr.rect.right = tr.rect.left + f.width(tr.text);
        return;
    }
}

// Cuts a path in its middle: its start and the part from the last backslash on (the file
// name) stay, with an ellipsis between them. The line becomes one run in the first word's
// font; when not even the file name fits, the start goes and the file name's end is cut
// too, marked as well.
void cut_path(std::vector<cut_run>& runs, int edge)
{
    // Needs at least one run; inline_section calls this only for a line that has words. A line
    // that fits is left as it is.
    if (runs.back().run->rect.right - runs.back().space <= edge) return;
    text_run& first = *runs.front().run;
    const font& f = *runs.front().face;
    // The words are joined again with single spaces into the first run and the others are emptied,
    // so the cut may fall anywhere in the line and not just at a word.
    std::wstring whole = first.text;
    for (size_t k = 1; k < runs.size(); ++k) {
        whole += L' ';
        whole += runs[k].run->text;
        runs[k].run->text.clear();
    }
    // For C:\docs\a.txt the last backslash is at index 7: the head is C:\docs and the tail is the
    // mark followed by \a.txt. If five characters of the head fit, the line reads C:\do, the mark,
    // \a.txt. Without a backslash the tail is the mark alone, which makes this a cut at the end.
    const size_t name = whole.rfind(L'\\');
    const std::wstring tail =
        ellipsis_text + (name == std::wstring::npos ? std::wstring() : whole.substr(name));
    const std::wstring head = name == std::wstring::npos ? whole : whole.substr(0, name);
    const int room = edge - first.rect.left - f.width(tail);
    if (room >= 0) {
        first.text = head.substr(0, fitting_length(f, head, room)) + tail;
    } else {
        // The tail already begins with a mark and gets a second one at its end. When there is no
        // room even for the mark, the mark alone is kept.
        const int tail_room = edge - first.rect.left - f.width(ellipsis_text, 1);
        first.text = tail.substr(0, tail_room > 0 ? fitting_length(f, tail, tail_room) : 0) + ellipsis_text;
    }
    first.rect.right = first.rect.left + f.width(first.text);
}

// Joins two vertical margins that meet: the larger of two positive ones, the more negative of two
// negative ones, the sum when the signs differ. So 10 and 20 give 20, -5 and -8 give -8, and 20
// and -5 give 15.
int collapse(int a, int b)
{
    if (a >= 0 && b >= 0) return std::max(a, b);
    if (a < 0 && b < 0) return std::min(a, b);
    return a + b;
}

void set_rect(RECT& r, int left, int top, int right, int bottom)
{
    r = RECT{left, top, right, bottom};
}

bool is_text(const node* n)
{
    return !n->is_element();
}

bool is_none(const node* n)
{
    return n->is_element() && n->rs.display == display_kind::none;
}

// Text counts as inline whatever its parent is. Elements out of the flow are refused, so that the
// callers can handle them in branches of their own.
bool in_flow_inline(const node* n)
{
    if (is_text(n)) return true;
    return n->rs.is_inline_level() && !n->rs.is_out_of_flow();
}

// A table row counts as well. table places the cells of its rows itself, so this serves rows that
// are laid out elsewhere, and the measuring in intrinsic.
bool flex_row_container(const node* n)
{
    return (n->rs.display == display_kind::flex || n->rs.display == display_kind::inline_flex ||
            n->rs.display == display_kind::table_row) &&
           n->rs.row_direction;
}

// The text a word list is made of: spaces collapsed unless kept.
void split_words(const std::wstring& text, std::vector<std::wstring>& words, bool& leading_space,
                 bool& trailing_space)
{
    // A text of nothing but spaces gives no words yet sets both flags; collect_inline then still
    // puts a space after the word before it.
    leading_space = !text.empty() && is_space(text.front());
    trailing_space = !text.empty() && is_space(text.back());
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        size_t b = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        if (i > b) words.push_back(text.substr(b, i - b));
    }
}

// Tab stops lie every 8 characters from the start of the line: after 3 characters a tab adds 5
// spaces, after 8 it adds another 8. Carriage returns are dropped, so text with CR LF keeps only
// the line feed at which the callers split.
std::wstring expand_tabs(const std::wstring& line)
{
    std::wstring out;
    for (wchar_t c : line) {
        if (c == L'\t')
            out.append(8 - out.size() % 8, L' ');
        else if (c != L'\r')
            out += c;
    }
    return out;
}

// Above and below the baseline of a line box for a font and line height.
void line_metrics(const layout_style& s, int& above, int& below)
{
    const font& f = *s.face;
    // A negative line height means that the style sets none, and the font's own is used.
    int lh = s.line_height >= 0 ? s.line_height : f.line_height;
    // The height beyond the font's is split over both sides. With ascent 12, font height 16 and
    // line height 20, half is 2, above 14 and below 6. Taking below as the rest keeps the sum
    // exact when the division rounds. A line height under the font's makes half negative and the
    // line tighter than its glyphs.
    int half = (lh - f.height) / 2;
    above = f.ascent + half;
    below = lh - above;
}

// Compares only the start of each name, so one entry such as padding-left is enough for metrics_of
// to give up all four of its built-in paddings.
bool has_own(const node* n, const char* prefix)
{
    size_t len = strlen(prefix);
    for (const auto& p : n->style)
        if (p.first.compare(0, len, prefix) == 0) return true;
    return false;
}

} // namespace

// Read from the system once and kept for the life of the process. It serves as the width of
// upright bars and as the height of horizontal ones, with 16 as the fallback when the system
// reports nothing usable.
int scrollbar_size()
{
    static const int size = [] {
        int s = GetSystemMetrics(SM_CXVSCROLL);
        return s > 0 ? s : 16;
    }();
    return size;
}

// Decides which elements are sized as controls and not by normal flow. The input types named here
// are tested before kind_of_control is asked. Any answer but none also makes the element a
// formatting context of its own, and metrics_of picks the default frame by it.
look look_of(const node* n)
{
    if (!n->is_element()) return look::none;
    const std::string& tag = n->tag;
    if (tag == "img") return look::image;
    std::wstring type = ascii_lower(n->attribute_or("type"));
    if (tag == "input") {
        if (type == L"hidden") return look::hidden;
        if (type == L"vscrollbar") return look::vscrollbar;
        if (type == L"hscrollbar") return look::hscrollbar;
    }
    if (tag == "progress" || tag == "meter") return look::progress;
    if (tag != "input" && tag != "textarea" && tag != "button" && tag != "select" && tag != "widget")
        return look::none;
    switch (n->kind_of_control()) {
    case control::edit:
        return tag == "textarea" || type == L"textarea" ? look::textarea : look::edit;
    case control::button:
        return look::button;
    case control::checkbox:
        return look::checkbox;
    case control::radio:
        return look::radio;
    case control::selector:
        return look::dropdown;
    case control::list:
        return look::listbox;
    default:
        return look::none;
    }
}

// Divides a bar into two arrows, the track between them and the thumb. When there is nothing to
// scroll or no space for a thumb, it returns before the thumb's rectangle and flag are set.
scrollbar_parts scrollbar_layout(const RECT& bar, int pos, int range, int page, bool vertical)
{
    scrollbar_parts p;
    int length = vertical ? bar.bottom - bar.top : bar.right - bar.left;
    int thickness = vertical ? bar.right - bar.left : bar.bottom - bar.top;
    // On a very short bar each arrow takes half. With length 20 and thickness 17 the arrows are 10
    // each and the track is empty.
    int arrow = std::min(thickness, length / 2);
    if (vertical) {
        p.up = RECT{bar.left, bar.top, bar.right, bar.top + arrow};
        p.down = RECT{bar.left, bar.bottom - arrow, bar.right, bar.bottom};
        p.track = RECT{bar.left, bar.top + arrow, bar.right, bar.bottom - arrow};
    } else {
        p.up = RECT{bar.left, bar.top, bar.left + arrow, bar.bottom};
        p.down = RECT{bar.right - arrow, bar.top, bar.right, bar.bottom};
        p.track = RECT{bar.left + arrow, bar.top, bar.right - arrow, bar.bottom};
    }
    int track = length - 2 * arrow;
    // The smallest thumb is 8 pixels long, so a shorter track has no room for one.
    if (range <= page || range <= 0 || track < 8) return p;
    // With a track of 200, a range of 1000 and a page of 250 the thumb is 50 long. It can then
    // travel 150 pixels for 750 of scrolling, so position 375 puts it at 75. The products are
    // taken in 64 bits, as track times page may exceed an int for tall documents.
    int thumb = std::max(8, static_cast<int>(static_cast<long long>(track) * page / range));
    thumb = std::min(thumb, track);
    int room = range - page;
    int offset =
        room > 0 ? static_cast<int>(static_cast<long long>(track - thumb) * std::clamp(pos, 0, room) / room)
                 : 0;
    if (vertical)
        p.thumb = RECT{bar.left, p.track.top + offset, bar.right, p.track.top + offset + thumb};
    else
        p.thumb = RECT{p.track.left + offset, bar.top, p.track.left + offset + thumb, bar.bottom};
    p.thumb_shown = true;
    return p;
}

// Lies along the right edge inside the border. block narrows the content by the same size when it
// gives a box a bar, so the two must go on using the same function.
RECT element_scrollbar(const node* n)
{
    const box& g = n->geometry;
    return RECT{g.padding.right - scrollbar_size(), g.padding.top, g.padding.right, g.padding.bottom};
}

int client_height(const node* n)
{
    return n->geometry.padding.bottom - n->geometry.padding.top;
}

// Moves a finished subtree. Many boxes are laid out at the origin first and moved here once their
// place is known, so every coordinate stored on a node has to be shifted in this function; a new
// one must be added here and in clear_geometry.
void translate(node* n, int dx, int dy)
{
    if (dx == 0 && dy == 0) return;
    box& g = n->geometry;
    for (RECT* r : {&g.margin, &g.border, &g.padding, &g.content}) OffsetRect(r, dx, dy);
    for (auto& run : n->runs) {
        OffsetRect(&run.rect, dx, dy);
        run.baseline += dy;
    }
    for (RECT& f : n->fragments) OffsetRect(&f, dx, dy);
    n->baseline += dy;
    // -1 means that no line has been laid out and must stay that mark.
    if (n->first_line_middle >= 0) n->first_line_middle += dy;
    for (auto& c : n->children) translate(c.get(), dx, dy);
}

// Shrinks a subtree to an empty box at one point, so that nothing is left from an earlier pass.
// For absolute boxes the point matters: positioned reads it back as their place when neither of
// two opposite sides is set.
void clear_geometry(node* n, int x, int y)
{
    box& g = n->geometry;
    set_rect(g.margin, x, y, x, y);
    g.border = g.padding = g.content = g.margin;
    n->runs.clear();
    n->fragments.clear();
    n->baseline = y;
    n->first_line_middle = -1;
    for (auto& c : n->children) clear_geometry(c.get(), x, y);
}

// Resolves margins and padding, the top and bottom ones too, against the width of the containing
// block. An unknown width of -1 counts as 0 while measuring. Auto side margins are only flagged
// here, because block has to know the box's width before it can share out what is free.
layout_pass::metrics layout_pass::metrics_of(node* n, int cb_width)
{
    metrics out;
    const layout_style& s = n->rs;
    int ref = std::max(cb_width, 0);
    out.m = edges{s.margin.top.resolve(ref), s.margin.right.resolve(ref), s.margin.bottom.resolve(ref),
                  s.margin.left.resolve(ref)};
    out.auto_left = s.margin.left.is_auto();
    out.auto_right = s.margin.right.is_auto();
    out.b = edges{s.border_width[0], s.border_width[1], s.border_width[2], s.border_width[3]};
    out.p = edges{s.padding.top.resolve(ref), s.padding.right.resolve(ref), s.padding.bottom.resolve(ref),
                  s.padding.left.resolve(ref)};
    // Controls have their own frame and room unless the page styles them.
    look k = look_of(n);
    bool own_border = has_own(n, "border");
    bool own_padding = has_own(n, "padding");
    switch (k) {
    case look::edit:
    case look::textarea:
    case look::dropdown:
        if (!own_border) out.b = edges{2, 2, 2, 2};
        if (!own_padding) out.p = edges{1, 3, 1, 3};
        break;
    // A list box gets a default frame only when it is a select element; other elements of this
    // look keep what their style says.
    case look::listbox:
        if (!own_border && n->tag == "select") out.b = edges{2, 2, 2, 2};
        break;
    case look::button:
        if (!own_border) out.b = edges{2, 2, 2, 2};
        if (!own_padding) out.p = edges{2, 8, 2, 8};
        break;
    case look::checkbox:
    case look::radio:
        if (!has_own(n, "margin")) out.m = edges{3, 4, 3, 4};
        break;
    case look::progress:
        if (!own_border) out.b = edges{1, 1, 1, 1};
        break;
    default:
        break;
    }
    return out;
}

// True for a box that keeps its floats to itself and whose margins do not merge with those of its
// children. block gives such a box a fresh float_area; any other box goes on using the one it was
// handed.
bool layout_pass::establishes_bfc(node* n)
{
    const layout_style& s = n->rs;
    if (!n->parent || s.floating != float_kind::none || s.position == position_kind::absolute ||
        s.position == position_kind::fixed || s.clips())
        return true;
    switch (s.display) {
    case display_kind::inline_block:
    case display_kind::inline_table:
    case display_kind::table:
    case display_kind::table_cell:
    case display_kind::flex:
    case display_kind::inline_flex:
        return true;
    default:
        break;
    }
    // flex_row hands its children no float_area, so they need to be contexts of their own for
    // floats inside them to be placed.
    if (n->parent && flex_row_container(n->parent)) return true;
    return look_of(n) != look::none;
}

// The margin above n with that of its first child in the flow merged in: 10 on the box and 25 on
// the child give 25. The child's share is not added again inside, because block computes
// collapse_top from the same three conditions; change both together.
int layout_pass::collapsible_top_margin(node* n)
{
    // Percentages are taken of 0 here, as the width is not passed in.
    metrics mt = metrics_of(n, 0);
    int m = mt.m.t;
    if (establishes_bfc(n) || mt.b.t != 0 || mt.p.t != 0) return m;
    for (auto& c : n->children) {
        node* child = c.get();
        if (is_none(child) || (child->is_element() && child->rs.is_out_of_flow())) continue;
        // A line of text or an inline box comes between the margins, so nothing below it can merge
        // with the top.
        if (in_flow_inline(child)) return m;
        return collapse(m, collapsible_top_margin(child));
    }
    return m;
}

// The content width a control has by itself, or -1 when style or content must decide. Both block
// and intrinsic use it, so measuring and layout agree.
int layout_pass::control_width(node* n, look k)
{
    const font& f = *n->rs.face;
    switch (k) {
    case look::edit: {
        int size = _wtoi(n->attribute_or("size").c_str());
        // _wtoi gives 0 for text that is not a number, so a bad size ends in the default. cols and
        // rows work the same way.
        return size > 0 ? size * f.average_width : 150;
    }
    case look::textarea: {
        int cols = _wtoi(n->attribute_or("cols").c_str());
        return cols > 0 ? cols * f.average_width : 200;
    }
    case look::button:
        // An input button shows its value; a button element its content.
        return n->tag == "input" ? f.width(n->attribute_or("value")) : -1;
    case look::checkbox:
    case look::radio:
        return 13;
    case look::progress:
        return 160;
    case look::vscrollbar:
        return scrollbar_size();
    case look::hscrollbar:
        return 100;
    case look::dropdown: {
        int widest = 0;
        // Looks through the whole subtree, so options nested in groups count towards the widest
        // one.
        std::vector<node*> stack{n};
        while (!stack.empty()) {
            node* x = stack.back();
            stack.pop_back();
            if (x->tag == "option" || x->tag == "li")
                widest = std::max(widest, x->rs.face->width(trim(x->inner_text())));
            for (auto& c : x->children)
                if (c->is_element()) stack.push_back(c.get());
        }
        // With a widest option of 60 and a 17 pixel scroll bar this gives 68 + 17 = 85. A list
        // without options still gets 40 and the arrow's width.
        return std::max(widest + 8, 40) + scrollbar_size();
    }
    default:
        return -1;
    }
}

// The content height of a control, or -1 when it follows from the content, as for a button element
// or a list box. Images also give -1, but block has set their height before it asks.
int layout_pass::control_height(node* n, look k)
{
    const layout_style& s = n->rs;
    int lh = s.line_height >= 0 ? s.line_height : s.face->line_height;
    switch (k) {
    case look::edit:
    case look::dropdown:
        return lh;
    case look::button:
        return n->tag == "input" ? lh : -1;
    case look::textarea: {
        int rows = _wtoi(n->attribute_or("rows").c_str());
        return (rows > 0 ? rows : 3) * lh;
    }
    case look::checkbox:
    case look::radio:
        return 13;
    case look::progress:
        return 14;
    case look::vscrollbar:
        return 100;
    case look::hscrollbar:
        return scrollbar_size();
    default:
        return -1;
    }
}

// The width of the whole margin box that n would like: with max_mode as if no line were ever
// wrapped, otherwise the least it can take. Results are cached by node, so a layout_pass must not
// be kept across a change of the tree or the styles.
int layout_pass::intrinsic(node* n, bool max_mode)
{
    auto& cache = max_mode ? max_cache_ : min_cache_;
    auto found = cache.find(n);
    if (found != cache.end()) return found->second;
    int result = 0;
    if (is_text(n)) {
        // Text has no style of its own and is measured in its parent's. One side of the choice is
        // a temporary, so s is a copy whose life the reference extends.
        const layout_style& s = n->parent ? n->parent->rs : layout_style();
        const font& f =
            s.face ? *s.face : get_font(default_font_family(), default_font_size, 400, false, false, false);
        // Kept text breaks only at line feeds, so both modes give the longest line. The loop runs
        // while b <= size, which lets a text that ends in a line feed count its empty last line,
        // and e + 1 ends it after that.
        if (s.white_space == white_space_kind::pre) {
            size_t b = 0;
            while (b <= n->text.size()) {
                size_t e = n->text.find(L'\n', b);
                if (e == std::wstring::npos) e = n->text.size();
                result = std::max(result, f.width(expand_tabs(n->text.substr(b, e - b))));
                b = e + 1;
            }
        } else if (max_mode || s.white_space == white_space_kind::nowrap) {
            // Without wrapping the whole text is one unbreakable piece, so the least width equals
            // the greatest.
            result = f.width(collapse_spaces(n->text));
        } else {
            std::vector<std::wstring> words;
            bool lead, trail;
            split_words(n->text, words, lead, trail);
            for (const auto& w : words) result = std::max(result, f.width(w));
        }
        cache[n] = result;
        return result;
    }
    if (is_none(n) || look_of(n) == look::hidden) {
        cache[n] = 0;
        return 0;
    }
    const layout_style& s = n->rs;
    metrics mt = metrics_of(n, -1);
    int outer = mt.m.h() + mt.b.h() + mt.p.h();
    look k = look_of(n);
    int w = -1;
    if (s.width.kind == length_value::unit::px) {
        // w holds the content width, since the frame is added at the end. A border-box width of
        // 100 with borders of 2 and paddings of 8 on both sides becomes 80 here.
        w = s.width.resolve(-1);
        if (s.border_box) w -= mt.b.h() + mt.p.h();
    } else if (k == look::image) {
        // A width attribute comes first; next the picture's proportions at a given height, so 200
        // by 100 at height 50 gives 100; then its own width. A picture that is not there has width
        // 0.
        const image* img = view_.image_of(view_.resolve(n->attribute_or("src")));
        int aw = _wtoi(n->attribute_or("width").c_str()), ah = _wtoi(n->attribute_or("height").c_str());
        int hh = s.height.kind == length_value::unit::px ? s.height.resolve(-1) : ah;
        if (aw > 0)
            w = aw;
        else if (img && hh > 0 && img->height() > 0)
            w = img->width() * hh / img->height();
        else
            w = img ? img->width() : 0;
    } else if (control_width(n, k) >= 0) {
        w = control_width(n, k);
    }
    if (w < 0) {
        w = 0;
        if (s.display == display_kind::table || s.display == display_kind::inline_table) {
            // Cells side by side per row, the widest row.
            std::vector<node*> rows;
            for (auto& c : n->children) {
                if (!c->is_element()) continue;
                if (c->rs.display == display_kind::table_row) rows.push_back(c.get());
                if (c->rs.display == display_kind::table_row_group)
                    for (auto& r : c->children)
                        if (r->is_element() && r->rs.display == display_kind::table_row)
                            rows.push_back(r.get());
            }
            int spacing = s.border_collapse ? 0 : s.border_spacing;
            if (n->has_attribute("cellspacing")) spacing = _wtoi(n->attribute_or("cellspacing").c_str());
            std::vector<int> columns;
            for (node* r : rows) {
                size_t col = 0;
                for (auto& cell : r->children) {
                    if (!cell->is_element() || is_none(cell.get())) continue;
                    if (columns.size() <= col) columns.resize(col + 1, 0);
                    columns[col] = std::max(columns[col], intrinsic(cell.get(), max_mode));
                    // A cell over several columns is counted in full for its first one, and the
                    // next cell starts after the columns it covers.
                    col += static_cast<size_t>(std::max(1, _wtoi(cell->attribute_or("colspan").c_str())));
                }
            }
            for (int c : columns) w += c;
            // Spacing stands before, between and after the columns: three columns with spacing 2
            // add 8.
            w += spacing * (static_cast<int>(columns.size()) + 1);
        } else if (flex_row_container(n)) {
            for (auto& c : n->children) {
                if (c->is_element() && (is_none(c.get()) || c->rs.is_out_of_flow())) continue;
                int cw = intrinsic(c.get(), max_mode);
                // Items of a row stand side by side, so their greatest widths add up, while the
                // least width is only that of the widest item.
                w = max_mode ? w + cw : std::max(w, cw);
            }
        } else if (k == look::dropdown || k == look::edit || k == look::textarea) {
            w = 0;
        } else {
            // The width of the line being gathered from inline nodes and floats. A br or a block
            // ends the line, and the widest line is kept.
            int run = 0;
            for (auto& c : n->children) {
                node* child = c.get();
                if (child->is_element() && (is_none(child) || child->rs.position == position_kind::absolute ||
                                            child->rs.position == position_kind::fixed))
                    continue;
                int cw = intrinsic(child, max_mode);
                if (child->is_element() && child->tag == "br") {
                    w = std::max(w, run);
                    run = 0;
                } else if (in_flow_inline(child) ||
                           (child->is_element() && child->rs.floating != float_kind::none)) {
                    if (max_mode)
                        run += cw;
                    else
                        w = std::max(w, cw);
                } else {
                    w = std::max(w, run);
                    run = 0;
                    w = std::max(w, cw);
                }
            }
            w = std::max(w, run);
        }
    }
    // The minimum is applied after the maximum, so it wins when the two contradict each other.
    if (s.max_width.kind == length_value::unit::px) w = std::min(w, s.max_width.resolve(-1));
    if (s.min_width.kind == length_value::unit::px) w = std::max(w, s.min_width.resolve(-1));
    // The side margins and the frame are part of the result; block takes them off again to get a
    // content width.
    result = std::max(0, w) + outer;
    cache[n] = result;
    return result;
}

int layout_pass::max_content(node* n)
{
    return intrinsic(n, true);
}

int layout_pass::min_content(node* n)
{
    return intrinsic(n, false);
}

// Lays out one box. x is the left of its margin box, but y is the top of its border box: the
// caller has already dealt with the top margin. The bottom margin is returned, not added, so that
// the caller can merge it with what follows. A cb_height of -1 means unknown, bfc may be null, and
// forced sizes are content sizes that override the style.
int layout_pass::block(node* n, int x, int y, int cb_width, int cb_height, float_area* bfc, int forced_width,
                       int forced_height)
{
    const layout_style& s = n->rs;
    look k = look_of(n);
    metrics mt = metrics_of(n, cb_width);
    n->runs.clear();
    n->fragments.clear();
    n->first_line_middle = -1;
    const int frame_w = mt.b.h() + mt.p.h();
    const int frame_h = mt.b.v() + mt.p.v();

    int w;
    bool width_given = false;
    if (forced_width >= 0) {
        w = forced_width;
        width_given = true;
    } else if (!s.width.is_auto() && !(s.width.kind == length_value::unit::percent && cb_width < 0)) {
        // A percentage of an unknown width never gets here; it is treated like auto.
        w = s.width.resolve(cb_width);
        if (s.border_box) w -= frame_w;
        width_given = true;
    } else if (k == look::image || control_width(n, k) >= 0 || s.display == display_kind::table ||
               s.display == display_kind::inline_table || s.floating != float_kind::none ||
               s.position == position_kind::absolute || s.position == position_kind::fixed ||
               s.display == display_kind::inline_block || s.display == display_kind::inline_flex) {
        // Shrink to fit: what the content needs, within what there is.
        int avail = cb_width - mt.m.h() - frame_w;
        int most = max_content(n) - mt.m.h() - frame_w;
        int least = min_content(n) - mt.m.h() - frame_w;
        // Never narrower than the longest unbreakable piece, even if that sticks out. When the
        // content would like 300 and needs 80, a space of 200 gives 200 and a space of 50 gives
        // 80.
        w = std::max(least, std::min(most, avail));
        // Pictures and controls keep their own width and do not shrink to the space there is.
        if (k == look::image || control_width(n, k) >= 0) w = most;
    } else {
        w = cb_width - mt.m.h() - frame_w;
    }
    if (!s.max_width.is_auto()) {
        int most = s.max_width.resolve(cb_width, INT_MAX);
        // INT_MAX is the fallback passed to resolve and means no limit, so the frame must not be
        // taken off it.
        if (most != INT_MAX && s.border_box) most -= frame_w;
        w = std::min(w, most);
    }
    if (!s.min_width.is_auto()) {
        int least = s.min_width.resolve(cb_width, 0);
        if (s.border_box) least -= frame_w;
        w = std::max(w, least);
    }
    w = std::max(w, 0);
    // Auto side margins of a box with a width centre it.
    if (width_given || !s.width.is_auto()) {
        // What is left beside the box once the margins that are not auto are taken off. For a box
        // of 280 with a frame of 20 in 500, free is 200 and two auto margins get 100 each. When
        // the box is too wide they become 0, so it does not move out to the left.
        int free = cb_width - w - frame_w - (mt.auto_left ? 0 : mt.m.l) - (mt.auto_right ? 0 : mt.m.r);
        if (mt.auto_left && mt.auto_right) {
            mt.m.l = mt.m.r = std::max(0, free / 2);
        } else if (mt.auto_left) {
            mt.m.l = std::max(0, free);
        }
    }

    int ch = -1; // a definite content height
    if (forced_height >= 0) {
        ch = forced_height;
    } else if (!s.height.is_auto() && !(s.height.kind == length_value::unit::percent && cb_height < 0)) {
        ch = s.height.resolve(cb_height);
        if (s.border_box) ch -= frame_h;
    }
    // The height attribute comes first, then the picture's proportions at the width just chosen.
    // This has to stand after the width is final, limits included.
    if (ch < 0 && k == look::image) {
        const image* img = view_.image_of(view_.resolve(n->attribute_or("src")));
        int ah = _wtoi(n->attribute_or("height").c_str());
        if (ah > 0)
            ch = ah;
        else if (img && img->width() > 0)
            ch = img->height() * w / img->width();
        else
            ch = 0;
    }
    if (ch < 0) ch = control_height(n, k);
    if (ch >= 0) ch = std::max(ch, 0);

    const int bx = x + mt.m.l;
    const int cx = bx + mt.b.l + mt.p.l;
    const int cy = y + mt.b.t + mt.p.t;
    const bool bfc_root = establishes_bfc(n);
    float_area own;
    // Floats inside a box that is no context of its own go into the area of the context around it,
    // where they also push aside the lines that follow the box.
    float_area* inner = bfc_root ? &own : bfc;
    const bool collapse_top = !bfc_root && mt.b.t == 0 && mt.p.t == 0;
    // A given or minimum height separates the last child's margin from the box's own, because the
    // bottom edge then need not be where the content ends.
    const bool collapse_bottom = !bfc_root && mt.b.b == 0 && mt.p.b == 0 && ch < 0 && s.min_height.is_auto();

    int max_h = s.max_height.is_auto() ? -1 : s.max_height.resolve(cb_height, -1);
    // The height above which an automatic bar appears: the given height, otherwise the maximum, or
    // -1 when the box may simply grow.
    int client_limit = ch >= 0 ? ch : max_h;
    bool bar = s.overflow_y == overflow_kind::scroll;
    int content_h = 0;
    int end_margin = 0;
    // The first pass lays out without an automatic bar. Only if the content turns out too tall is
    // it done again with the bar's width taken off, as narrower lines may need more height. Once
    // bar is set it is not tested again, so the second pass is the last.
    for (int pass = 0; pass < 2; ++pass) {
        int used_w = std::max(0, w - (bar ? scrollbar_size() : 0));
        // Floats of the first pass would otherwise still take room in the second.
        own = float_area();
        content_h = content(n, cx, cy, used_w, ch, inner, collapse_top, end_margin);
        // A context of its own grows to hold its floats. Other boxes let them hang out, and the
        // context around them takes care of it.
        if (bfc_root && !own.empty()) content_h = std::max(content_h, own.bottom(true, true) - cy);
        // When the last margin cannot merge through the bottom edge, it becomes height inside the
        // box and is not handed on.
        if (!collapse_bottom) {
            content_h += std::max(0, end_margin);
            end_margin = 0;
        }
        if (!bar && s.overflow_y == overflow_kind::auto_ && client_limit >= 0 && content_h > client_limit &&
            w > scrollbar_size()) {
            bar = true;
            continue;
        }
        break;
    }
    n->vscroll = bar && s.clips();
    // What scrolls is the padding box's content: the padding goes with it, as the client
    // height it is measured against holds the padding too.
    n->scroll_height = content_h + mt.p.v();

    int h = ch >= 0 ? ch : content_h;
    if (max_h >= 0) h = std::min(h, max_h);
    // Applied after the maximum, so a minimum height wins over it.
    if (!s.min_height.is_auto()) h = std::max(h, s.min_height.resolve(cb_height, 0));
    h = std::max(h, 0);

    box& g = n->geometry;
    set_rect(g.border, bx, y, bx + w + frame_w, y + h + frame_h);
    set_rect(g.padding, g.border.left + mt.b.l, g.border.top + mt.b.t, g.border.right - mt.b.r,
             g.border.bottom - mt.b.b);
    set_rect(g.content, cx, cy, cx + w, cy + h);
    set_rect(g.margin, g.border.left - mt.m.l, g.border.top - mt.m.t, g.border.right + mt.m.r,
             g.border.bottom + mt.m.b);
    if (k != look::none && (k != look::button || n->tag == "input")) {
        // A control's text sits on the baseline of its one line.
        int above, below;
        line_metrics(s, above, below);
        n->baseline = cy + above;
    } else if (content_h == 0 || n->baseline < cy || n->baseline > g.border.bottom) {
        // content starts the baseline at INT_MIN, so a box in which no line set one comes here and
        // stands on the line with its bottom margin edge.
        n->baseline = g.margin.bottom;
    }
    return collapse_bottom ? collapse(mt.m.b, end_margin) : mt.m.b;
}

// Lays out the inside of n from cy down and returns the height used. The margin below the last
// block is left out and handed over in end_margin, because only block knows whether it merges with
// n's own. Neighbouring inline nodes are gathered in run and become lines together as soon as a
// block follows or the children end.
int layout_pass::content(node* n, int cx, int cy, int cw, int ch, float_area* bfc, bool collapse_top,
                         int& end_margin)
{
    end_margin = 0;
    n->baseline = INT_MIN;
    const layout_style& s = n->rs;
    look k = look_of(n);
    if (k != look::none && k != look::button && k != look::listbox) {
        // Drawn by the engine: options, text and the like are not laid out in the flow.
        for (auto& c : n->children) clear_geometry(c.get(), cx, cy);
        return 0;
    }
    if (s.display == display_kind::table || s.display == display_kind::inline_table)
        return table(n, cx, cy, cw);
    if (flex_row_container(n)) return flex_row(n, cx, cy, cw, ch);

    int cur = cy;
    // The bottom margin of the last block, held back from cur until it is known what follows and
    // whether the two merge.
    int pending = 0;
    // Stays true until something with height has been placed, so several empty boxes in a row
    // still count as the top.
    bool at_top = true;
    std::vector<node*> run;
    // Lines do not merge margins, so the one held back is added in full before them.
    auto flush = [&]() {
        if (run.empty()) return;
        cur += pending;
        pending = 0;
        cur += inline_section(run, n, cx, cur, cw, bfc);
        run.clear();
        at_top = false;
    };
    for (auto& c : n->children) {
        node* child = c.get();
        if (is_none(child) || look_of(child) == look::hidden) {
            clear_geometry(child, cx, cur);
            continue;
        }
        if (in_flow_inline(child)) {
            run.push_back(child);
            continue;
        }
        const layout_style& cs = child->rs;
        if (cs.floating != float_kind::none && cs.position != position_kind::absolute &&
            cs.position != position_kind::fixed) {
            // A float in the middle of inline content joins the run, so that inline_section places
            // it beside the line in which it occurs. One that comes before any text is placed at
            // once.
            if (!run.empty()) {
                run.push_back(child);
                continue;
            }
            if (bfc) place_float(child, cx, cur + pending, cw, bfc);
            continue;
        }
        if (cs.position == position_kind::absolute || cs.position == position_kind::fixed) {
            if (!run.empty()) {
                run.push_back(child);
                continue;
            }
            // This point is where the box would have stood in the flow, and positioned uses it
            // when the style gives no place.
            clear_geometry(child, cx, cur + pending);
            absolutes_.push_back(child);
            continue;
        }
        flush();
        if (bfc && (cs.clear != float_kind::none || cs.clear_both)) {
            int below = bfc->bottom(cs.clear_both || cs.clear == float_kind::left,
                                    cs.clear_both || cs.clear == float_kind::right);
            // Clearing only ever moves down, and the margin held back is used up by it: with cur
            // 40, 10 pending and a float that ends at 70, the box starts from 70 and not from 80.
            if (below > cur + pending) {
                cur = below;
                pending = 0;
            }
        }
        int mt = collapsible_top_margin(child);
        // At the top of a box whose margin merges with this one the gap is 0, because the caller
        // has already added it through collapsible_top_margin. Elsewhere the margins overlap: 20
        // pending and 30 of the child leave 30, not 50.
        int gap = (at_top && collapse_top) ? 0 : collapse(pending, mt);
        int bx = cx, bw = cw;
        // A context of its own must not run under floats, so it gets only the room between them,
        // measured at its first row of pixels. Ordinary blocks keep the full width, and only their
        // lines give way.
        if (bfc && !bfc->empty() && establishes_bfc(child)) {
            int l, r;
            bfc->room(cur + gap, 1, cx, cx + cw, l, r);
            bx = l;
            bw = r - l;
        }
        int mb = block(child, bx, cur + gap, bw, ch, bfc);
        const box& g = child->geometry;
        // A box without height and without children has nothing between its two margins, so they
        // merge with the pending one and cur stays.
        bool empty = g.border.bottom == g.border.top && child->children.empty();
        if (empty) {
            pending = collapse(collapse(pending, mt), mb);
        } else {
            cur = g.border.bottom;
            pending = mb;
            at_top = false;
        }
        // The last block laid out decides, so a box that stands in a line of text rests on its own
        // last line.
        if (n->baseline == INT_MIN || child->baseline != INT_MIN) n->baseline = child->baseline;
    }
    flush();
    end_margin = pending;
    return cur - cy;
}

// Appends n and what is inside it to out, in document order. Boxes that stand in a line as a whole
// become one atomic item, and their insides are not entered here.
void layout_pass::collect_inline(node* n, std::vector<inline_item>& out)
{
    using kind = inline_item::kind;
    if (is_text(n)) {
        const layout_style* s = n->parent ? &n->parent->rs : nullptr;
        if (!s || !s->face) return;
        const font& f = *s->face;
        if (s->white_space == white_space_kind::pre) {
            size_t b = 0;
            while (b <= n->text.size()) {
                size_t e = n->text.find(L'\n', b);
                if (e == std::wstring::npos) e = n->text.size();
                std::wstring line = expand_tabs(n->text.substr(b, e - b));
                // An empty line gives no word, only its break; inline_section still makes a line
                // of the container's height from that.
                if (!line.empty()) {
                    inline_item it{kind::word, n, line, f.width(line), 0, true, s};
                    out.push_back(it);
                }
                // The last piece of the text is ended by the text itself and not by a line feed,
                // so it gets no break.
                if (e < n->text.size()) out.push_back(inline_item{kind::line_break, n, L"", 0, 0, true, s});
                b = e + 1;
            }
            return;
        }
        std::vector<std::wstring> words;
        bool lead, trail;
        split_words(n->text, words, lead, trail);
        bool keep = s->white_space == white_space_kind::nowrap;
        // The space belongs to the word before it, even if that is in another node, so the search
        // goes back over open and close items. It stops at a line break, since spaces at the start
        // of a line vanish, and a word that already has a space gets no second one.
        if (lead) {
            for (auto it = out.rbegin(); it != out.rend(); ++it) {
                if (it->what == kind::word || it->what == kind::atomic) {
                    if (it->space == 0) it->space = f.space_width;
                    break;
                }
                if (it->what == kind::line_break) break;
            }
        }
        for (size_t i = 0; i < words.size(); ++i) {
            // Under nowrap a word may not be parted from the one before it. The first word is an
            // exception when a space leads, since that space comes from outside the words kept
            // together here.
            inline_item it{kind::word, n, words[i], f.width(words[i]), 0, keep && (i > 0 || !lead), s};
            if (i + 1 < words.size() || trail) it.space = f.space_width;
            out.push_back(it);
        }
        return;
    }
    const layout_style& s = n->rs;
    if (is_none(n) || look_of(n) == look::hidden) {
        // Nothing later visits these nodes, so old rectangles would stay if they were not cleared
        // here.
        clear_geometry(n, 0, 0);
        return;
    }
    if (n->tag == "br") {
        clear_geometry(n, 0, 0);
        out.push_back(inline_item{kind::line_break, n, L"", 0, 0, false, &s});
        return;
    }
    if (s.position == position_kind::absolute || s.position == position_kind::fixed) {
        out.push_back(inline_item{kind::absolute, n, L"", 0, 0, true, &s});
        return;
    }
    if (s.floating != float_kind::none) {
        out.push_back(inline_item{kind::floated, n, L"", 0, 0, true, &s});
        return;
    }
    if (s.display == display_kind::inline_ && look_of(n) == look::none) {
        metrics mt = metrics_of(n, -1);
        n->runs.clear();
        n->fragments.clear();
        // The left margin, border and padding of the element take room in the line at this point;
        // the right ones follow with the close item. All have to be measured here, before lines
        // are filled.
        out.push_back(inline_item{kind::open, n, L"", mt.m.l + mt.b.l + mt.p.l, 0, true, &s});
        for (auto& c : n->children) collect_inline(c.get(), out);
        out.push_back(inline_item{kind::close, n, L"", mt.p.r + mt.b.r + mt.m.r, 0, true, &s});
        return;
    }
    if (!s.is_inline_level()) {
        // A block inside inline content stands on lines of its own.
        out.push_back(inline_item{kind::line_break, n, L"", 0, 0, false, &s});
        // Width -1 tells inline_section to lay this box out as a block across the full width.
        out.push_back(inline_item{kind::atomic, n, L"", -1, 0, false, &s});
        out.push_back(inline_item{kind::line_break, n, L"", 0, 0, false, &s});
        return;
    }
    out.push_back(inline_item{kind::atomic, n, L"", 0, 0, false, &s});
}

// Lays out a box away from the flow and moves the corner of its margin box to the origin. A caller
// can then translate it straight to its target. The height around it is unknown, so percentage
// heights do not resolve.
void layout_pass::atomic(node* n, int avail)
{
    block(n, 0, 0, avail, -1, nullptr);
    // Back to where its margin box starts.
    translate(n, -n->geometry.margin.left, -n->geometry.margin.top);
}

// Lays out the float to learn its size, then looks for the first height at which it fits. With 300
// pixels of width, a left float of 200 that ends at 50 and a new one of 150, the room at the top
// is only 100, so y goes to 50 and the float is placed there.
void layout_pass::place_float(node* n, int cx, int y, int cw, float_area* bfc)
{
    atomic(n, cw);
    const box& g = n->geometry;
    int w = g.margin.right - g.margin.left, h = g.margin.bottom - g.margin.top;
    for (int guard = 0; guard < 1000; ++guard) {
        int l, r;
        bfc->room(y, h, cx, cx + cw, l, r);
        // With no float left below y the room will not grow any more, so a float that is too wide
        // is placed there all the same.
        if (r - l >= w || bfc->next_bottom(y) == INT_MAX) {
            int x = n->rs.floating == float_kind::left ? l : r - w;
            translate(n, x, y);
            RECT placed = n->geometry.margin;
            (n->rs.floating == float_kind::left ? bfc->lefts : bfc->rights).push_back(placed);
            return;
        }
        y = bfc->next_bottom(y);
    }
}

// Breaks inline nodes into lines from cy down and returns their total height. Each turn of the
// loop first picks the items of one line with their positions, then finds the height and baseline,
// and only then stores runs, boxes and fragments. The container's baseline ends up as that of the
// last line.
int layout_pass::inline_section(const std::vector<node*>& nodes, node* container, int cx, int cy, int cw,
                                float_area* bfc)
{
    using kind = inline_item::kind;
    std::vector<inline_item> items;
    for (node* n : nodes) collect_inline(n, items);
    const layout_style& cs = container->rs;
    // Each line is at least as tall as the container's own font asks for, even when it holds only
    // smaller text or nothing.
    int strut_above, strut_below;
    line_metrics(cs, strut_above, strut_below);
    const bool wrap = cs.white_space == white_space_kind::normal;
    // Atomic boxes are laid out first: their size decides the lines.
    for (auto& it : items)
        if (it.what == kind::atomic) {
            if (it.width < 0) {
                block(it.n, 0, 0, cw, -1, nullptr);
                translate(it.n, -it.n->geometry.margin.left, -it.n->geometry.margin.top);
            } else {
                atomic(it.n, cw);
            }
            it.width = it.n->geometry.margin.right - it.n->geometry.margin.left;
        }
    // block clears the runs of elements, but text nodes do not pass through it. This must happen
    // before the lines are made, as one text node may add runs to several of them.
    for (auto& it : items)
        if (it.what == kind::word) it.n->runs.clear();

    // One item on the current line. x leaves out the shift for alignment, which is known only when
    // the line is full.
    struct placed {
        size_t index;
        int x;
    };
    // An inline element whose close item has not come yet. It stays in the list across lines, and
    // start is where its part of the current line begins.
    struct open_element {
        node* n;
        int start;
    };
    std::vector<open_element> open;
    int y = cy;
    size_t i = 0;
    // Used when the caller passes no area, so floats still push aside the lines of this one
    // section.
    float_area none;
    float_area* floats = bfc ? bfc : &none;
    bool first_line = true;
    while (i < items.size()) {
        // The real height depends on the items, which depend on the room, so the room is looked up
        // with the height of the container's font.
        int line_h_guess = strut_above + strut_below;
        int l, r;
        floats->room(y, line_h_guess, cx, cx + cw, l, r);
        std::vector<placed> line;
        int x = l;
        bool has_content = false;
        bool breakable = false; // a break opportunity since the last content
        size_t start = i;
        for (; i < items.size(); ++i) {
            inline_item& it = items[i];
            if (it.what == kind::line_break) {
                ++i;
                // Keeps a line with only a break from being empty, so a blank line takes up
                // height.
                if (!has_content) line.push_back(placed{i - 1, x});
                break;
            }
            if (it.what == kind::floated) {
                place_float(it.n, cx, y, cw, floats);
                // The float just placed has narrowed the rest of this line, so the room is looked
                // up again.
                floats->room(y, line_h_guess, cx, cx + cw, l, r);
                if (!has_content) x = std::max(x, l);
                continue;
            }
            if (it.what == kind::absolute) {
                line.push_back(placed{i, x});
                continue;
            }
            bool content = it.what == kind::word || it.what == kind::atomic;
            // A line breaks only after content, so a word too long for any line is still placed
            // and the loop moves on. There must also be a space or an atomic box to break at. With
            // r at 100 and x at 70 a word of 40 would end at 110 and goes to the next line; its
            // trailing space is not counted.
            if (content && has_content && wrap && (breakable || it.what == kind::atomic) && !it.keep &&
                x + it.width > r)
                break;
            line.push_back(placed{i, x});
            x += it.width;
            if (content) {
                has_content = true;
                breakable = it.space > 0 || it.what == kind::atomic;
                x += it.space;
            }
        }
        if (!has_content && i < items.size() && i == start && !floats->empty() && r - l < cw) {
            // Nothing fits beside the floats: below them.
            y = std::max(y + 1, floats->next_bottom(y));
            continue;
        }
        if (line.empty() && i == start) {
            ++i;
            continue;
        }
        // The trailing space of the line does not count.
        int used = x - l;
        // Close items may follow the last word, so its space is looked for from the end backwards.
        for (auto it = line.rbegin(); it != line.rend(); ++it) {
            const inline_item& last = items[it->index];
            if (last.what == kind::word || last.what == kind::atomic) {
                used -= last.space;
                break;
            }
        }
        int shift = 0;
        // With 200 pixels of room and 140 used the shift is 30 for centred and 60 for
        // right-aligned text. A line that is too long gets 0 and sticks out on the right only.
        if (cs.text_align == text_align_kind::center) shift = std::max(0, (r - l - used) / 2);
        if (cs.text_align == text_align_kind::right) shift = std::max(0, r - l - used);

        // Heights: the container's strut, the fonts of words and inline elements, atomic boxes.
        int above = strut_above, below = strut_below;
        int tall = 0; // boxes aligned to the line's top or bottom
        for (const placed& p : line) {
            const inline_item& it = items[p.index];
            int a, b;
            if (it.what == kind::word || it.what == kind::open) {
                line_metrics(*it.style, a, b);
            } else if (it.what == kind::atomic) {
                const box& g = it.n->geometry;
                int h = g.margin.bottom - g.margin.top;
                switch (it.n->rs.vertical_align) {
                case vertical_align_kind::middle: {
                    int xh = cs.face->x_height;
                    // Puts the middle of the box half an x-height above the baseline: height 20
                    // and x-height 8 give 14 above and 6 below. The position chosen further down
                    // uses the same sum, and both must agree or the box would leave its line.
                    a = h / 2 + xh / 2;
                    b = h - a;
                    break;
                }
                case vertical_align_kind::top:
                case vertical_align_kind::bottom:
                    // These boxes have no place relative to the baseline, so they only ask for a
                    // total height.
                    tall = std::max(tall, h);
                    a = b = 0;
                    break;
                default:
                    // The baseline is held within the margin box, so neither part turns negative.
                    // The placement below repeats this expression and has to match it.
                    a = std::min(h, std::max(0, it.n->baseline - static_cast<int>(g.margin.top)));
                    b = h - a;
                    break;
                }
            } else {
                continue;
            }
            above = std::max(above, a);
            below = std::max(below, b);
        }
        // A tall box adds height only when the rest of the line is lower, and the extra falls
        // below the baseline, since base depends on above alone.
        int line_h = std::max(above + below, tall);
        int base = y + above;

        std::vector<std::pair<size_t, size_t>> line_runs; // item, run of its text node
        // Elements still open from an earlier line go on from the start of this one.
        for (open_element& o : open) o.start = l + shift;
        int line_end = l + shift;
        for (const placed& p : line) {
            const inline_item& it = items[p.index];
            int px = p.x + shift;
            switch (it.what) {
            case kind::word: {
                const font& f = *it.style->face;
                text_run tr;
                tr.baseline = base;
                tr.text = it.text;
                // Height comes from the font and not from the line, and the width includes the
                // space after the word, so runs next to each other leave no gap. line_end leaves
                // that space out.
                set_rect(tr.rect, px, base - f.ascent, px + it.width + it.space, base + f.descent);
                it.n->runs.push_back(tr);
                // The index is kept and not a pointer, because further words may make the vector
                // move its runs.
                line_runs.emplace_back(p.index, it.n->runs.size() - 1);
                line_end = px + it.width;
                break;
            }
            case kind::atomic: {
                const box& g = it.n->geometry;
                int h = g.margin.bottom - g.margin.top;
                int top;
                switch (it.n->rs.vertical_align) {
                case vertical_align_kind::top:
                    top = y;
                    break;
                case vertical_align_kind::bottom:
                    top = y + line_h - h;
                    break;
                case vertical_align_kind::middle:
                    top = base - (h / 2 + cs.face->x_height / 2);
                    break;
                default:
                    top = base - std::min(h, std::max(0, it.n->baseline - static_cast<int>(g.margin.top)));
                    break;
                }
                translate(it.n, px - g.margin.left, top - g.margin.top);
                line_end = px + it.width;
                break;
            }
            case kind::open:
                open.push_back(open_element{it.n, px});
                break;
            case kind::close:
                // Looks from the innermost element outwards and closes its fragment here. Padding
                // and borders above and below reach out of the line but do not make it taller,
                // since its height came from the font and line height alone.
                for (auto o = open.rbegin(); o != open.rend(); ++o)
                    if (o->n == it.n) {
                        metrics mt = metrics_of(it.n, cw);
                        int a = it.style->face->ascent, d = it.style->face->descent;
                        it.n->fragments.push_back(RECT{o->start, base - a - mt.p.t - mt.b.t,
                                                       px + it.width - mt.m.r, base + d + mt.p.b + mt.b.b});
                        // A reverse iterator's base() points one element further on, so it has to
                        // be advanced first to erase the element that was found.
                        open.erase(std::next(o).base());
                        break;
                    }
                line_end = px + it.width;
                break;
            case kind::absolute:
                // The spot in the line is kept as the provisional place for a box whose style
                // gives no offsets.
                clear_geometry(it.n, px, y);
                absolutes_.push_back(it.n);
                break;
            default:
                break;
            }
        }
        // Inline elements that go on past the line's end.
        for (open_element& o : open) {
            metrics mt = metrics_of(o.n, cw);
            int a = o.n->rs.face->ascent, d = o.n->rs.face->descent;
            // The larger of the two keeps the rectangle from turning inside out when nothing
            // followed the start on this line.
            o.n->fragments.push_back(RECT{o.start, base - a - mt.p.t - mt.b.t, std::max(o.start, line_end),
                                          base + d + mt.p.b + mt.b.b});
        }
        // Text cut at the box's edge, with a mark where it is cut.
        if (cs.ellipsis && cs.white_space != white_space_kind::normal &&
            cs.overflow_x != overflow_kind::visible && !line_runs.empty()) {
            std::vector<cut_run> runs;
            for (const auto& lr : line_runs) {
                const inline_item& it = items[lr.first];
                runs.push_back(cut_run{&it.n->runs[lr.second], it.style->face, it.space});
            }
            if (cs.path_ellipsis)
                cut_path(runs, cx + cw);
            else
                cut_end(runs, cx + cw);
        }
        if (first_line) {
            // A value from an earlier section of the same container is kept, so this stays the
            // middle of its very first line; block resets it to -1.
            if (container->first_line_middle < 0) container->first_line_middle = y + line_h / 2;
            first_line = false;
        }
        container->baseline = base;
        y += line_h;
    }
    // Inline elements take the union of their fragments.
    for (auto& it : items) {
        if (it.what != kind::open) continue;
        node* e = it.n;
        box& g = e->geometry;
        // An element that never reached a line gets an empty box at the start of the section and
        // not an old one.
        if (e->fragments.empty()) {
            set_rect(g.border, cx, cy, cx, cy);
        } else {
            g.border = e->fragments.front();
            for (const RECT& f : e->fragments) UnionRect(&g.border, &g.border, &f);
        }
        metrics mt = metrics_of(e, cw);
        set_rect(g.padding, g.border.left + mt.b.l, g.border.top + mt.b.t, g.border.right - mt.b.r,
                 g.border.bottom - mt.b.b);
        set_rect(g.content, g.padding.left + mt.p.l, g.padding.top + mt.p.t, g.padding.right - mt.p.r,
                 g.padding.bottom - mt.p.b);
        // Vertical margins have no effect on an inline element, so top and bottom are those of the
        // border.
        set_rect(g.margin, g.border.left - mt.m.l, g.border.top, g.border.right + mt.m.r, g.border.bottom);
        e->baseline = container->baseline;
    }
    // The box of a text node spans all its runs, over several lines if need be, so it may cover
    // parts that belong to other nodes.
    for (auto& it : items) {
        if (it.what != kind::word) continue;
        box& g = it.n->geometry;
        if (it.n->runs.empty()) continue;
        g.border = it.n->runs.front().rect;
        for (const auto& tr : it.n->runs) UnionRect(&g.border, &g.border, &tr.rect);
        g.margin = g.padding = g.content = g.border;
    }
    return y - cy;
}

// Collects rows and cells into a grid, settles the column widths for all rows together, and only
// then lays out the cells, since a cell's height depends on its final width. Returns the height
// including the spacing above and below the rows.
int layout_pass::table(node* n, int cx, int cy, int cw)
{
    const layout_style& s = n->rs;
    std::vector<node*> rows;
    for (auto& c : n->children) {
        node* child = c.get();
        if (!child->is_element() || is_none(child)) {
            clear_geometry(child, cx, cy);
            continue;
        }
        // Rows in groups are put into the same list as direct ones, so columns line up across
        // groups.
        if (child->rs.display == display_kind::table_row_group) {
            for (auto& r : child->children)
                if (r->is_element() && !is_none(r.get()))
                    rows.push_back(r.get());
                else
                    clear_geometry(r.get(), cx, cy);
        } else {
            // Any other element that is a direct child is handled as a row, whatever its display
            // value.
            rows.push_back(child);
        }
    }
    int spacing = s.border_collapse ? 0 : s.border_spacing;
    if (n->has_attribute("cellspacing")) spacing = std::max(0, _wtoi(n->attribute_or("cellspacing").c_str()));

    struct cell {
        node* n;
        size_t column;
        size_t span;
    };
    std::vector<std::vector<cell>> grid;
    size_t columns = 0;
    for (node* r : rows) {
        std::vector<cell> cells;
        size_t col = 0;
        for (auto& c : r->children) {
            if (!c->is_element() || is_none(c.get())) {
                clear_geometry(c.get(), cx, cy);
                continue;
            }
            // A missing, zero or negative colspan counts as 1, which also keeps the division by
            // the span below valid.
            size_t span = static_cast<size_t>(std::max(1, _wtoi(c->attribute_or("colspan").c_str())));
            cells.push_back(cell{c.get(), col, span});
            col += span;
        }
        // The longest row sets the number of columns; shorter rows leave theirs empty.
        columns = std::max(columns, col);
        grid.push_back(std::move(cells));
    }
    if (columns == 0) {
        for (node* r : rows) clear_geometry(r, cx, cy);
        return 0;
    }
    // For each column: the least width its cells can take, the width they would like, and the
    // width a cell asks for in its style, with -1 for none.
    std::vector<int> least(columns, 0), most(columns, 0), fixed(columns, -1);
    const int avail = std::max(0, cw - spacing * static_cast<int>(columns + 1));
    for (const auto& cells : grid)
        for (const cell& c : cells) {
            int lo = min_content(c.n), hi = max_content(c.n);
            const length_value& wv = c.n->rs.width;
            int given = -1;
            if (!wv.is_auto()) {
                metrics mt = metrics_of(c.n, avail);
                given = wv.resolve(avail, -1);
                // Columns are counted in widths with border and padding, so these are added unless
                // the given width already contains them.
                if (given >= 0 && !c.n->rs.border_box) given += mt.b.h() + mt.p.h();
            }
            if (c.span == 1) {
                least[c.column] = std::max(least[c.column], lo);
                most[c.column] = std::max(most[c.column], std::max(hi, given));
                if (given >= 0) fixed[c.column] = std::max(fixed[c.column], given);
            } else {
                // A cell over several columns only raises their least widths, each by an equal
                // share: 90 over three columns asks for 30 each.
                int share = lo / static_cast<int>(c.span);
                for (size_t k = c.column; k < c.column + c.span && k < columns; ++k)
                    least[k] = std::max(least[k], share);
            }
        }
    std::vector<int> widths(columns);
    int total = 0;
    for (size_t k = 0; k < columns; ++k) {
        // Each column starts from its least width, or from a given width if that is larger, so
        // content is not squeezed below what it needs.
        widths[k] = fixed[k] >= 0 ? std::max(fixed[k], least[k]) : least[k];
        most[k] = std::max(most[k], widths[k]);
        total += widths[k];
    }
    int extra = avail - total;
    if (extra > 0) {
        // First towards what each column would like, then shared by the flexible ones.
        int want = 0;
        for (size_t k = 0; k < columns; ++k)
            if (fixed[k] < 0) want += most[k] - widths[k];
        if (want > 0) {
            // Shares the extra space by how much each column still lacks. With 60 to give and
            // columns that lack 100 and 20, want is 120 and they get 50 and 10.
            int give = std::min(extra, want);
            int given = 0;
            for (size_t k = 0; k < columns; ++k)
                if (fixed[k] < 0) {
                    int add = static_cast<int>(static_cast<long long>(give) * (most[k] - widths[k]) / want);
                    widths[k] += add;
                    given += add;
                }
            extra -= given;
        }
        // Only a table with a width of its own is stretched to fill it; the others stay as wide as
        // their columns like to be. If every column has a given width, all of them share the rest.
        if (extra > 0 && !s.width.is_auto()) {
            size_t flexible = 0;
            for (size_t k = 0; k < columns; ++k)
                if (fixed[k] < 0) ++flexible;
            for (size_t k = 0; k < columns; ++k)
                if (flexible == 0 || fixed[k] < 0) {
                    int add = extra / static_cast<int>(flexible ? flexible : columns);
                    widths[k] += add;
                }
        }
    }
    std::vector<int> left(columns + 1);
    // left[k] is where column k starts, and the entry after the last is the table's outer right
    // edge, because each step adds the spacing too.
    left[0] = cx + spacing;
    for (size_t k = 0; k < columns; ++k) left[k + 1] = left[k] + widths[k] + spacing;
    const int table_right = left[columns];

    int y = cy + spacing;
    for (size_t ri = 0; ri < rows.size(); ++ri) {
        node* r = rows[ri];
        int row_h = 0;
        if (!r->rs.height.is_auto()) row_h = r->rs.height.resolve(-1, 0);
        for (const cell& c : grid[ri]) {
            size_t end = std::min(c.column + c.span, columns);
            // With spacing 2 and two columns of 50 the starts are 2, 54 and 106. A cell over both
            // is 106 - 2 - 2 = 102 wide, which includes the spacing between them.
            int cell_w = left[end] - spacing - left[c.column];
            metrics mt = metrics_of(c.n, cell_w);
            // The cell's side margins are taken off x and added to the width, so the border box
            // fills the column exactly; the content width is forced to match.
            block(c.n, left[c.column] - mt.m.l, y, cell_w + mt.m.h(), -1, nullptr,
                  std::max(0, cell_w - mt.b.h() - mt.p.h()));
            row_h = std::max(row_h, static_cast<int>(c.n->geometry.border.bottom - y));
        }
        // Only now is the row's height known. Lower cells are stretched to it by moving their
        // bottom edges, and their children are shifted as the alignment asks, without a new
        // layout.
        for (const cell& c : grid[ri]) {
            box& g = c.n->geometry;
            int extra_h = row_h - (g.border.bottom - g.border.top);
            if (extra_h <= 0) continue;
            int offset = 0;
            vertical_align_kind va = c.n->rs.vertical_align;
            // A cell without an alignment of its own takes the one written on its row.
            if (!c.n->style_value("vertical-align") && r->style_value("vertical-align"))
                va = r->rs.vertical_align;
            if (va == vertical_align_kind::middle) offset = extra_h / 2;
            if (va == vertical_align_kind::bottom) offset = extra_h;
            for (auto& child : c.n->children) translate(child.get(), 0, offset);
            c.n->baseline += offset;
            g.border.bottom += extra_h;
            g.padding.bottom += extra_h;
            g.content.bottom += extra_h;
            g.margin.bottom += extra_h;
        }
        box& rg = r->geometry;
        // A row reaches across the whole table, spacing at the sides included, and has no margin,
        // border or padding of its own.
        set_rect(rg.border, cx, y, table_right, y + row_h);
        rg.margin = rg.padding = rg.content = rg.border;
        y += row_h + spacing;
    }
    // Row groups hold their rows.
    for (auto& c : n->children) {
        node* child = c.get();
        if (!child->is_element() || child->rs.display != display_kind::table_row_group) continue;
        RECT u{};
        bool any = false;
        for (auto& r : child->children) {
            if (!r->is_element() || is_none(r.get())) continue;
            if (!any)
                u = r->geometry.border;
            else
                UnionRect(&u, &u, &r->geometry.border);
            any = true;
        }
        box& g = child->geometry;
        g.border = any ? u : RECT{cx, cy, cx, cy};
        g.margin = g.padding = g.content = g.border;
    }
    return y - cy;
}

// Places the children side by side on a single line that never wraps. base holds the width of each
// margin box; it is grown or shrunk to fit cw before anything is laid out. Returns the height of
// the tallest child, which block uses when n has no height of its own.
int layout_pass::flex_row(node* n, int cx, int cy, int cw, int ch)
{
    const layout_style& s = n->rs;
    std::vector<node*> items;
    for (auto& c : n->children) {
        node* child = c.get();
        if (is_none(child) || look_of(child) == look::hidden) {
            clear_geometry(child, cx, cy);
            continue;
        }
        if (child->is_element() &&
            (child->rs.position == position_kind::absolute || child->rs.position == position_kind::fixed)) {
            clear_geometry(child, cx, cy);
            absolutes_.push_back(child);
            continue;
        }
        items.push_back(child);
    }
    std::vector<int> base(items.size());
    int used = 0;
    double grow = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        node* c = items[i];
        if (c->is_element() && !c->rs.flex_basis.is_auto()) {
            metrics mt = metrics_of(c, cw);
            // The basis counts as a content width, so margins and frame are added to it. A width
            // from the style leaves the frame out only under border-box.
            base[i] = c->rs.flex_basis.resolve(cw, 0) + mt.m.h() + mt.b.h() + mt.p.h();
        } else if (c->is_element() && !c->rs.width.is_auto()) {
            metrics mt = metrics_of(c, cw);
            int w = c->rs.width.resolve(cw, 0);
            base[i] = w + mt.m.h() + (c->rs.border_box ? 0 : mt.b.h() + mt.p.h());
        } else {
            base[i] = max_content(c);
        }
        used += base[i];
        if (c->is_element()) grow += c->rs.flex_grow;
    }
    int free = cw - used;
    if (free > 0 && grow > 0) {
        // Free space is shared by the grow factors: 90 pixels over factors 1 and 2 give 30 and 60.
        // Fractions are cut off, so a few pixels may stay unused at the end.
        for (size_t i = 0; i < items.size(); ++i)
            if (items[i]->is_element() && items[i]->rs.flex_grow > 0)
                base[i] += static_cast<int>(free * items[i]->rs.flex_grow / grow);
        free = 0;
    } else if (free < 0) {
        // Boxes give way by their shrink factor times their width, so wide ones lose more: 60
        // pixels too many over boxes of 100 and 200 with factor 1 take off 20 and 40. Text counts
        // with factor 1.
        double weight = 0;
        for (size_t i = 0; i < items.size(); ++i)
            weight += (items[i]->is_element() ? items[i]->rs.flex_shrink : 1) * base[i];
        if (weight > 0) {
            std::vector<int> least(items.size());
            int over = -free;
            for (size_t i = 0; i < items.size(); ++i) {
                double w = (items[i]->is_element() ? items[i]->rs.flex_shrink : 1) * base[i];
                // A box that hides its overflow may shrink below its content (its text is
                // cut instead of pushing the boxes after it).
                least[i] = items[i]->is_element() && items[i]->rs.overflow_x != overflow_kind::visible
                               ? 0
                               : min_content(items[i]);
                const int shrunk = std::max(least[i], base[i] - static_cast<int>(-free * w / weight));
                // over keeps track of what still has to go after rounding and after boxes that
                // stopped at their least width.
                over -= base[i] - shrunk;
                base[i] = shrunk;
            }
            // What the rounding left over comes off the last boxes that can give it.
            for (size_t i = items.size(); i-- > 0 && over > 0;) {
                // No box goes below its least width here, so a row whose boxes have nothing left
                // to give stays wider than its container.
                const int give = std::min(over, base[i] - least[i]);
                base[i] -= give;
                over -= give;
            }
        }
        free = 0;
    }
    // free is 0 by now if something grew or the row was too long, so justify-content acts only on
    // space that nobody took.
    int x = cx, gap = 0;
    if (free > 0) {
        if (s.justify_content == L"center") x += free / 2;
        if (s.justify_content == L"flex-end" || s.justify_content == L"end") x += free;
        if (s.justify_content == L"space-between" && items.size() > 1)
            gap = free / static_cast<int>(items.size() - 1);
    }
    int row_h = 0;
    for (size_t i = 0; i < items.size(); ++i) {
        node* c = items[i];
        if (is_text(c)) {
            // Text has no box of its own to size, so it is set as lines in the width it was given,
            // in the container's style.
            inline_section({c}, n, x, cy, base[i], nullptr);
        } else {
            metrics mt = metrics_of(c, cw);
            // block expects the top of the border box, so the top margin is added here, and the
            // content width is what remains of base without margins and frame.
            block(c, x, cy + mt.m.t, base[i], ch, nullptr,
                  std::max(0, base[i] - mt.m.h() - mt.b.h() - mt.p.h()));
        }
        row_h = std::max(row_h, static_cast<int>(c->geometry.margin.bottom - cy));
        x += base[i] + gap;
    }
    // The height the items are aligned in: the container's own if it has one, otherwise that of
    // the tallest child.
    int line = ch >= 0 ? ch : row_h;
    for (node* c : items) {
        if (is_text(c)) continue;
        box& g = c->geometry;
        int h = g.margin.bottom - g.margin.top;
        const std::wstring& align = s.align_items;
        if (align == L"center") {
            translate(c, 0, (line - h) / 2);
        } else if (align == L"flex-end" || align == L"end") {
            translate(c, 0, line - h);
        } else if ((align.empty() || align == L"stretch") && c->rs.height.is_auto() && h < line) {
            // Stretching moves only the bottom edges; the children are not laid out again for the
            // new height.
            int extra = line - h;
            g.border.bottom += extra;
            g.padding.bottom += extra;
            g.content.bottom += extra;
            g.margin.bottom += extra;
        }
        // The first element decides, unless text has already set the container's baseline.
        if (n->baseline == INT_MIN) n->baseline = c->baseline;
    }
    return row_h;
}

// Runs once the flow is finished and goes from the top down, so a containing block has its final
// place before anything is measured against it. An absolute box is laid out here for the first
// time, while a relative one is only moved.
void layout_pass::positioned(node* n, node* root, const RECT& viewport)
{
    if (!n->is_element() || is_none(n)) return;
    const layout_style& s = n->rs;
    if (s.position == position_kind::absolute || s.position == position_kind::fixed) {
        RECT cb = viewport;
        // An absolute box refers to the padding box of the nearest positioned ancestor, or to the
        // viewport if the search reaches the root; a fixed one keeps the viewport.
        if (s.position == position_kind::absolute)
            for (node* a = n->parent; a; a = a->parent)
                if (a->rs.is_positioned() || a == root) {
                    cb = a == root ? viewport : a->geometry.padding;
                    break;
                }
        int cb_w = cb.right - cb.left, cb_h = cb.bottom - cb.top;
        metrics mt = metrics_of(n, cb_w);
        // The provisional place from the flow. It must be copied before block runs, because that
        // overwrites the geometry.
        RECT stat = n->geometry.margin;
        int forced_w = -1, forced_h = -1;
        // With both sides set and no width the box is stretched between them: left 10 and right 20
        // in a block of 400 leave 370 for margins, frame and content together. Top and bottom work
        // the same way for the height.
        if (s.width.is_auto() && !s.left.is_auto() && !s.right.is_auto())
            forced_w = std::max(0, cb_w - s.left.resolve(cb_w) - s.right.resolve(cb_w) - mt.m.h() - mt.b.h() -
                                       mt.p.h());
        if (s.height.is_auto() && !s.top.is_auto() && !s.bottom.is_auto())
            forced_h = std::max(0, cb_h - s.top.resolve(cb_h) - s.bottom.resolve(cb_h) - mt.m.v() - mt.b.v() -
                                       mt.p.v());
        int avail = cb_w - (s.left.is_auto() ? 0 : s.left.resolve(cb_w));
        block(n, 0, 0, forced_w >= 0 ? cb_w : std::max(0, avail), cb_h, nullptr, forced_w, forced_h);
        const box& g = n->geometry;
        int w = g.margin.right - g.margin.left, h = g.margin.bottom - g.margin.top;
        int x = stat.left, y = stat.top;
        // left wins over right and top over bottom when both are set; with neither, the place from
        // the flow stays.
        if (!s.left.is_auto())
            x = cb.left + s.left.resolve(cb_w);
        else if (!s.right.is_auto())
            x = cb.right - s.right.resolve(cb_w) - w;
        if (!s.top.is_auto())
            y = cb.top + s.top.resolve(cb_h);
        else if (!s.bottom.is_auto())
            y = cb.bottom - s.bottom.resolve(cb_h) - h;
        translate(n, x - g.margin.left, y - g.margin.top);
    } else if (s.position == position_kind::relative) {
        const RECT& cb = n->parent ? n->parent->geometry.content : viewport;
        int cb_w = cb.right - cb.left, cb_h = cb.bottom - cb.top;
        // Only the box and its contents are shifted; its neighbours stay where the flow put them,
        // as if it had not moved.
        int dx = !s.left.is_auto() ? s.left.resolve(cb_w) : (!s.right.is_auto() ? -s.right.resolve(cb_w) : 0);
        int dy = !s.top.is_auto() ? s.top.resolve(cb_h) : (!s.bottom.is_auto() ? -s.bottom.resolve(cb_h) : 0);
        translate(n, dx, dy);
    }
    for (auto& c : n->children) positioned(c.get(), root, viewport);
}

// Shifts the children of scrolled boxes up, so stored geometry is where things appear. Boxes
// scrolled inside each other add up, as an outer shift carries the inner ones along. This has to
// follow positioned, which measures against places that are not scrolled.
void layout_pass::apply_scrolling(node* n)
{
    if (!n->is_element() || is_none(n)) return;
    if (n->rs.clips() && n->parent) {
        int room = std::max(0, n->scroll_height - client_height(n));
        // The content may have become shorter since the position was set, so it is limited again
        // in each pass.
        n->scroll_y = std::clamp(n->scroll_y, 0, room);
        if (n->scroll_y)
            for (auto& c : n->children) translate(c.get(), 0, -n->scroll_y);
    } else {
        // The root has no offset of its own here, because the view scrolls it with
        // viewport_scroll_.
        n->scroll_y = 0;
    }
    for (auto& c : n->children) apply_scrolling(c.get());
}

// Does one whole layout and returns the height of the document with its margins. A height of 0 or
// less means unknown: percentage heights then do not resolve, and the document's own height stands
// in for the viewport.
int layout_pass::run(node* root, int width, int height)
{
    absolutes_.clear();
    block(root, 0, 0, width, height > 0 ? height : -1, nullptr);
    RECT viewport{0, 0, width, height > 0 ? height : root->geometry.margin.bottom};
    positioned(root, root, viewport);
    apply_scrolling(root);
    return root->geometry.margin.bottom - root->geometry.margin.top;
}

// Lays out a box apart from the document, with itself as the root, and puts the corner of its
// margin box at x, y. Placed boxes inside it refer to its padding box.
void layout_pass::popup(node* n, int x, int y, int width)
{
    block(n, 0, 0, width, -1, nullptr);
    translate(n, x - n->geometry.margin.left, y - n->geometry.margin.top);
    positioned(n, n, n->geometry.padding);
}

// ---------------------------------------------------------------------------------------

void view::ensure_layout()
{
    if (!root_) return;
    RECT client{};
    if (IsWindow(hwnd_)) GetClientRect(hwnd_, &client);
    int width = client.right - client.left;
    int height = client.bottom - client.top;
    layout_pass pass(*this);
    // Before the window has a width, the document is laid out as wide as it would like to be and
    // without a height, which also rules out a scroll bar.
    if (width <= 0) {
        width = pass.max_content(root_.get());
        height = 0;
    }
    // The size is part of what makes a layout valid, so callers may ask each time and pay for a
    // pass only after a change.
    if (layout_valid_ && width == layout_width_ && height == layout_height_) return;

    // The window scrolls when the document is taller; its bar takes room from the width.
    // Boxes placed against the window (position absolute or fixed on the root's side) follow
    // the window's size, not the document's.
    bool root_clips = root_->rs.overflow_y == overflow_kind::hidden;
    viewport_bar_ = false;
    int doc = pass.run(root_.get(), width, height);
    // The document was laid out across the full width first. Only if it is too tall is it done
    // again beside the bar, which needs a new height since lines may now wrap earlier.
    if (height > 0 && doc > height && !root_clips && width > scrollbar_size()) {
        viewport_bar_ = true;
        layout_pass narrow(*this);
        doc = narrow.run(root_.get(), width - scrollbar_size(), height);
    }
    document_height_ = doc;
    // A document that became shorter must not stay scrolled past its end.
    viewport_scroll_ = height > 0 ? std::clamp(viewport_scroll_, 0, std::max(0, doc - height)) : 0;
    // From here on all geometry is in window coordinates. The popups and option lists below rely
    // on this, as they are placed by their owner's border box.
    if (viewport_scroll_) translate(root_.get(), 0, -viewport_scroll_);

    for (auto& p : popups_) {
        if (p->document_view() != this || !p->popup_owner) continue;
        const RECT& owner = p->popup_owner->geometry.border;
        layout_pass menu(*this);
        // As wide as the content likes, but not past the window's right edge unless less than 40
        // would be left: at 280 in a window of 300 the limit is 40, not 20.
        int w = std::min(menu.max_content(p.get()), std::max(40, width - static_cast<int>(owner.left)));
        menu.popup(p.get(), owner.left, owner.bottom, w);
    }
    // Open drop-down lists show their options below the control.
    for (auto& d : dropdowns_) {
        if (d->document_view() != this) continue;
        layout_pass list(*this);
        const RECT& control = d->geometry.border;
        int y = control.bottom + 1;
        std::vector<node*> options;
        for (node* c : d->element_children()) {
            // A group is replaced by its options, so its own box is not laid out in the list.
            if (c->tag == "optgroup")
                for (node* o : c->element_children()) options.push_back(o);
            else
                options.push_back(c);
        }
        for (node* o : options) {
            if (o->rs.display == display_kind::none) continue;
            // Inset by one pixel on each side, so the options are 2 narrower than the control.
            // Each one starts where the margin box of the last ended.
            list.popup(o, control.left + 1, y, control.right - control.left - 2);
            y = o->geometry.margin.bottom;
        }
    }
    layout_valid_ = true;
    layout_width_ = width;
    layout_height_ = height;

    // Handlers that follow an element's size hear of each change, from the message loop.
    std::vector<node*> stack{root_.get()};
    while (!stack.empty()) {
        node* n = stack.back();
        stack.pop_back();
        for (const auto& h : n->handlers)
            if (h.subscription & QLH_HANDLE_SIZE) {
                // Compared with the size last reported, so moving or scrolling an element without
                // resizing it sends nothing.
                SIZE now{n->geometry.border.right - n->geometry.border.left,
                         n->geometry.border.bottom - n->geometry.border.top};
                if (now.cx != n->reported_size.cx || now.cy != n->reported_size.cy) {
                    n->reported_size = now;
                    // Queued and not called here, so a handler that changes the tree cannot do so
                    // while this walk holds pointers into it.
                    posted_.push_back(posted_event{posted_event::kind::size, n, n, 0, 0});
                    wake_up();
                }
                // One matching handler is enough: the event is queued once for the node, however
                // many of its handlers follow the size.
                break;
            }
        for (auto& c : n->children)
            if (c->is_element()) stack.push_back(c.get());
    }
}

// Brings the layout up to date before answering, so it may run a whole pass. The reference is to
// the node's own box and changes with later layouts. A null node or one of another view gets an
// empty box.
const box& view::geometry(node* n)
{
    static const box empty{};
    if (!n || n->document_view() != this) return empty;
    ensure_layout();
    return n->geometry;
}

// The width at which no line has to wrap. It only measures and leaves the geometry of the nodes
// alone, so a valid layout stays valid.
UINT view::min_width()
{
    if (!root_) return 0;
    layout_pass pass(*this);
    return static_cast<UINT>(std::max(0, pass.max_content(root_.get())));
}

UINT view::min_height(UINT width)
{
    if (!root_) return 0;
    layout_pass pass(*this);
    int h = pass.run(root_.get(), static_cast<int>(width), -1);
    // The pass above wrote geometry for another width into the nodes, so the next ensure_layout
    // has to do its work again even if the window has not changed.
    layout_valid_ = false;
    return static_cast<UINT>(std::max(0, h));
}

} // namespace htmlengine
