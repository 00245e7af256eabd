// Painting and hit-testing over the layout: the document as a list of what is drawn, in
// drawing order (backgrounds and borders, text, controls, scroll bars, focus), each with
// the clip of its scrolling ancestors; positioned boxes after the flow by z-index, shown
// menus and drop-down lists last. Painting goes through a memory bitmap, clipped to the
// invalid area; the hit test walks the same list backwards.
#include <algorithm>

#include "fonts.h"
#include "images.h"
#include "layout.h"
#include "text.h"
#include "view.h"

namespace htmlengine {

// Turns the node tree into a flat list of entries and draws that list onto a device context. build
// makes the list and needs no device context, so view::hit_test shares it and picks in the order
// that run paints. run walks the entries forwards, sets the clip for each and hands it to the
// method for its kind. Geometry is only read here, so layout must be up to date before build or
// run is called.
class painter {
public:
    struct entry {
        // An element entry covers the box itself and comes before its children. Scrollbar and
        // foreground entries of the same node come after them, so one node can own three entries.
        enum class kind { element, text, scrollbar, foreground, dropdown } what;
        node* n;
        // Intersection of the client area and the padding boxes of clipping ancestors, not the
        // node's own bounds.
        RECT clip;
        // Lets run jump over a whole element. Floats and positioned descendants are listed in
        // later layers, so they lie outside this range.
        size_t end; // element: the index after its subtree
    };

    static void build(view& v, std::vector<entry>& out);

    // The device context is borrowed: the caller creates it and disposes of it.
    painter(view& v, HDC hdc) : view_(v), dc_(hdc) {}
    void run(const RECT& area);

private:
    static void layer(view& v, node* n, const RECT& clip, std::vector<entry>& out);
    static void tree(view& v, node* n, const RECT& clip, bool layer_root,
                     std::vector<std::pair<node*, RECT>>& later, std::vector<entry>& out);

    void fill(const RECT& r, COLORREF color);
    void element(node* n);
    void borders(node* n, const RECT& r, bool left_edge, bool right_edge);
    void background(node* n, const RECT& r);
    void text(node* n);
    void control(node* n, look k);
    void edit(node* n, bool multiline);
    void marker(node* n);
    void scrollbar(const RECT& bar, int pos, int range, int page, bool vertical, bool enabled);
    void tree_glyph(node* n);
    void tick_glyph(node* n);
    bool offer(node* n, UINT layer);

    view& view_;
    HDC dc_;
    // Tallies of this one pass, handed to the view at the end of run.
    view::paint_counts counts_;
};

namespace {

// Inverted rectangles count as empty too, not just those of zero size.
bool empty_rect(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

// Such a box may be broken over several lines, so it is drawn and hit by its fragments. Inline
// controls and the root are excluded and use their single border box.
bool is_inline_box(const node* n)
{
    return n->rs.display == display_kind::inline_ && look_of(n) == look::none && n->parent;
}

// Takes two thirds of each channel, so 192 becomes 128.
COLORREF darker(COLORREF c)
{
    return RGB(GetRValue(c) * 2 / 3, GetGValue(c) * 2 / 3, GetBValue(c) * 2 / 3);
}

} // namespace

// Lists one subtree in flow order and puts boxes that must be drawn above the flow into later,
// with the clip in force where they were found. layer_root marks the box the layer is made for.
// Without it a deferred box would be deferred again and never be listed.
void painter::tree(view& v, node* n, const RECT& clip, bool layer_root,
                   std::vector<std::pair<node*, RECT>>& later, std::vector<entry>& out)
{
    if (!n->is_element()) {
        // out.size() is read before the push, so the end of a single entry is the index just after
        // it.
        if (!n->runs.empty()) out.push_back(entry{entry::kind::text, n, clip, out.size() + 1});
        return;
    }
    // Returns before the children are looked at, so a positioned descendant of an undisplayed box
    // is not listed either.
    if (n->rs.display == display_kind::none) return;
    // Floats and positioned boxes are drawn above the flow around them.
    if (!layer_root && (n->rs.is_positioned() || n->rs.floating != float_kind::none || n->popup_owner)) {
        // Menus are left out of the layers here, because build adds the shown ones from popups_ at
        // the end.
        if (!n->popup_owner) later.emplace_back(n, clip);
        return;
    }
    size_t at = out.size();
    // The end is not known until the children are listed; it is filled in through the index at the
    // bottom. An index is used since push_back may move the entries.
    out.push_back(entry{entry::kind::element, n, clip, 0});
    RECT inner = clip;
    // Only the children get the narrower clip. The box's own border, scroll bar and foreground
    // keep the clip it was given.
    if (n->rs.clips() && n->parent) IntersectRect(&inner, &clip, &n->geometry.padding);
    look k = look_of(n);
    // The other looks paint their content themselves in control, so listing their children would
    // draw it twice or in the wrong place.
    if (k == look::none || k == look::button || k == look::listbox)
        for (auto& c : n->children) tree(v, c.get(), inner, false, later, out);
    if (n->vscroll) out.push_back(entry{entry::kind::scrollbar, n, clip, out.size() + 1});
    out.push_back(entry{entry::kind::foreground, n, clip, out.size() + 1});
    // Set after the scrollbar and foreground entries, so skipping to the end skips those as well.
    out[at].end = out.size();
}

// Lists a box with its flow, then each deferred box as a layer of its own. Because of the
// recursion a z-index is compared only with boxes deferred in the same layer: a child with z-index
// 100 inside a box with z-index 1 still lies below a neighbour of that box with z-index 2.
void painter::layer(view& v, node* n, const RECT& clip, std::vector<entry>& out)
{
    std::vector<std::pair<node*, RECT>> later;
    tree(v, n, clip, true, later, out);
    // Floats first, then positioned boxes by z-index.
    auto rank = [](const node* n) { return n->rs.is_positioned() ? 1 : 0; };
    // The sort is stable, so floats, and positioned boxes of equal z-index, stay in document
    // order. A negative z-index puts a box before other positioned boxes, but still after the flow
    // and the floats.
    std::stable_sort(later.begin(), later.end(),
                     [&](const std::pair<node*, RECT>& a, const std::pair<node*, RECT>& b) {
                         if (rank(a.first) != rank(b.first)) return rank(a.first) < rank(b.first);
                         return rank(a.first) == 1 && a.first->rs.z_index < b.first->rs.z_index;
                     });
    for (auto& p : later) layer(v, p.first, p.second, out);
}

void painter::build(view& v, std::vector<entry>& out)
{
    out.clear();
    if (!v.root_) return;
    RECT client{};
    GetClientRect(v.hwnd_, &client);
    // A window without a size yet would clip everything away, so a large area stands in for it.
    if (empty_rect(client)) client = RECT{0, 0, 0x7FFF, 0x7FFF};
    layer(v, v.root_.get(), client, out);
    for (auto& p : v.popups_)
        if (p->document_view() == &v) layer(v, p.get(), client, out);
    for (auto& d : v.dropdowns_) {
        if (d->document_view() != &v) continue;
        // The frame entry goes before the options so that its fill lies beneath them.
        out.push_back(entry{entry::kind::dropdown, d.get(), client, out.size() + 1});
        std::vector<std::pair<node*, RECT>> later;
        // Each child is passed as a layer root, so it is listed here even if it is positioned or
        // floating.
        for (node* c : d->element_children()) tree(v, c, client, true, later, out);
    }
}

// Gives the node's draw handlers the chance to paint one stage themselves. Every subscribed
// handler is called, even after one has returned true; a single true makes the result true and the
// caller leaves out its own drawing.
bool painter::offer(node* n, UINT layer_code)
{
    bool handled = false;
    for (const auto& h : n->handlers)
        if (h.subscription & QLH_HANDLE_DRAW) {
            QLH_DRAW_PARAMS draw{layer_code, dc_, n->geometry.border};
            // A handler may attach or detach handlers while it runs, so the calls go over a copy
            // and the reference keeps the node alive. The outer loop only finds out whether there
            // is a subscriber, and must break afterwards because its iterator may no longer be
            // valid.
            std::vector<handler_entry> handlers = n->handlers;
            ref<node> keep(n);
            for (const auto& x : handlers)
                if ((x.subscription & QLH_HANDLE_DRAW) && x.proc(x.tag, to_handle(n), QLH_HANDLE_DRAW, &draw))
                    handled = true;
            break;
        }
    return handled;
}

// The stock DC brush takes any colour, so no brush has to be created and deleted for each fill.
void painter::fill(const RECT& r, COLORREF color)
{
    if (empty_rect(r)) return;
    SetDCBrushColor(dc_, color);
    FillRect(dc_, &r, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    ++counts_.rectangles;
}

void painter::background(node* n, const RECT& r)
{
    const layout_style& s = n->rs;
    if (s.background.set) fill(r, s.background.rgb);
    if (s.background_image.empty()) return;
    const image* img = view_.image_of(view_.resolve(s.background_image));
    // The size check also protects the tiling loops below: a step of zero would never end.
    if (!img || img->width() <= 0 || img->height() <= 0) return;
    // A block's image is placed within the padding box, though r, its border box, bounds the
    // painting. An inline box places the image anew in each fragment.
    const RECT& area = is_inline_box(n) ? r : n->geometry.padding;
    int iw = img->width(), ih = img->height();
    // The position is resolved against the free space, not the full width: an area of 100 with an
    // image of 20 gives a base of 80. The base is negative when the image is larger than the area.
    int x = area.left + s.background_x.resolve(area.right - area.left - iw, 0);
    int y = area.top + s.background_y.resolve(area.bottom - area.top - ih, 0);
    int save = SaveDC(dc_);
    IntersectClipRect(dc_, r.left, r.top, r.right, r.bottom);
    int x0 = x, x1 = x + iw, y0 = y, y1 = y + ih;
    // Steps back to a tile that starts at or before the left edge, so the pattern stays aligned
    // with the placed image. With x 25, width 10 and a left edge of 0 it goes 15, 5, -5; the clip
    // cuts off the overhang.
    if (s.repeat_x) {
        while (x0 > r.left) x0 -= iw;
        x1 = r.right;
    }
    if (s.repeat_y) {
        while (y0 > r.top) y0 -= ih;
        y1 = r.bottom;
    }
    for (int ty = y0; ty < y1; ty += ih)
        for (int tx = x0; tx < x1; tx += iw) img->draw(dc_, RECT{tx, ty, tx + iw, ty + ih});
    RestoreDC(dc_, save);
}

// Sides are numbered top, right, bottom, left and drawn in that order, so at a corner the later
// strip covers the earlier one. The edge flags leave out the left or right border where an inline
// box continues on another line.
void painter::borders(node* n, const RECT& r, bool left_edge, bool right_edge)
{
    const layout_style& s = n->rs;
    int w[4] = {s.border_width[0], right_edge ? s.border_width[1] : 0, s.border_width[2],
                left_edge ? s.border_width[3] : 0};
    for (int side = 0; side < 4; ++side) {
        // Besides saving work, this keeps the dash length above zero, without which the dash loop
        // would not advance.
        if (w[side] <= 0) continue;
        COLORREF c = s.border_color[side].rgb;
        border_style_kind style = s.border_style[side];
        // Light is taken to come from the top left: an inset box is dark at the top and left and
        // bright on the other two sides, an outset box the reverse.
        if (style == border_style_kind::inset)
            c = side == 0 || side == 3 ? darker(c) : GetSysColor(COLOR_BTNHIGHLIGHT);
        if (style == border_style_kind::outset)
            c = side == 0 || side == 3 ? GetSysColor(COLOR_BTNHIGHLIGHT) : darker(c);
        RECT strip = r;
        if (side == 0) strip.bottom = r.top + w[0];
        if (side == 1) strip.left = r.right - w[1];
        if (side == 2) strip.top = r.bottom - w[2];
        if (side == 3) strip.right = r.left + w[3];
        if (style == border_style_kind::dashed || style == border_style_kind::dotted) {
            // The gaps show what is below.
            int dash = style == border_style_kind::dotted ? w[side] : 3 * w[side];
            bool horizontal = side == 0 || side == 2;
            int from = horizontal ? strip.left : strip.top, to = horizontal ? strip.right : strip.bottom;
            // Dash and gap are equally long. A dashed border of width 2 has dashes of 6, at 0 to
            // 6, 12 to 18 and so on, with the last one cut at the end of the strip.
            for (int p = from; p < to; p += 2 * dash) {
                RECT piece = strip;
                if (horizontal) {
                    piece.left = p;
                    piece.right = std::min(p + dash, to);
                } else {
                    piece.top = p;
                    piece.bottom = std::min(p + dash, to);
                }
                fill(piece, c);
            }
        } else {
            fill(strip, c);
        }
    }
}

void painter::scrollbar(const RECT& bar, int pos, int range, int page, bool vertical, bool enabled)
{
    scrollbar_parts p = scrollbar_layout(bar, pos, range, page, vertical);
    fill(bar, GetSysColor(COLOR_SCROLLBAR));
    // The arrows are also greyed when there is no thumb, that is, when the layout of the bar finds
    // nothing to show one for.
    UINT state = enabled && p.thumb_shown ? 0 : DFCS_INACTIVE;
    RECT up = p.up, down = p.down;
    DrawFrameControl(dc_, &up, DFC_SCROLL, (vertical ? DFCS_SCROLLUP : DFCS_SCROLLLEFT) | state);
    DrawFrameControl(dc_, &down, DFC_SCROLL, (vertical ? DFCS_SCROLLDOWN : DFCS_SCROLLRIGHT) | state);
    if (p.thumb_shown) {
        RECT thumb = p.thumb;
        fill(thumb, GetSysColor(COLOR_BTNFACE));
        DrawEdge(dc_, &thumb, EDGE_RAISED, BF_RECT);
    }
}

// Draws a text field from its edit state, not from child nodes. A multiline field gets just its
// text; the selection and caret below are for the single-line case.
void painter::edit(node* n, bool multiline)
{
    const box& g = n->geometry;
    bool disabled = (n->state & QLH_STATE_DISABLED) != 0;
    if (!n->rs.background.set)
        fill(g.padding, disabled ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW));
    // The sunken frame is a default: one border declaration among these three turns it off and
    // leaves the border to borders.
    if (!n->style_value("border") && !n->style_value("border-width") && !n->style_value("border-style")) {
        RECT frame = g.border;
        DrawEdge(dc_, &frame, EDGE_SUNKEN, BF_RECT);
    }
    view::init_edit(n);
    std::wstring shown = n->edit_text;
    // The mask has the same length as the text, so the selection and caret indexes fit both.
    if (ascii_lower(n->attribute_or("type")) == L"password") shown.assign(shown.size(), L'*');
    const font& f = *n->rs.face;
    SelectObject(dc_, f.handle);
    int save = SaveDC(dc_);
    IntersectClipRect(dc_, g.padding.left, g.padding.top, g.padding.right, g.padding.bottom);
    COLORREF ink = disabled ? GetSysColor(COLOR_GRAYTEXT) : n->rs.color.rgb;
    if (multiline) {
        RECT r = g.content;
        SetTextColor(dc_, ink);
        DrawTextW(dc_, shown.c_str(), static_cast<int>(shown.size()), &r,
                  DT_WORDBREAK | DT_EDITCONTROL | DT_NOPREFIX);
        ++counts_.texts;
        RestoreDC(dc_, save);
        return;
    }
    // sel_start may lie after sel_end when the selection was made backwards. Both are cut to the
    // text length because they index into the string below.
    unsigned a = std::min(n->sel_start, n->sel_end), b = std::max(n->sel_start, n->sel_end);
    a = std::min<unsigned>(a, static_cast<unsigned>(shown.size()));
    b = std::min<unsigned>(b, static_cast<unsigned>(shown.size()));
    // The caret stands at sel_end, the end that need not be the larger one.
    int caret = f.width(shown.c_str(), std::min<size_t>(n->sel_end, shown.size()));
    int room = g.content.right - g.content.left;
    // Shifts the text left just enough to keep the caret in view, two pixels from the right edge.
    // With room for 100 and the caret at 150 the offset is 52, which puts the caret at 98. Nothing
    // is stored: the offset follows from the caret at each paint.
    int offset = caret > room - 2 ? caret - room + 2 : 0;
    int x = g.content.left - offset;
    int y = g.content.top + ((g.content.bottom - g.content.top) - f.height) / 2;
    SetTextColor(dc_, ink);
    ExtTextOutW(dc_, x, y, 0, nullptr, shown.c_str(), static_cast<UINT>(shown.size()), nullptr);
    ++counts_.texts;
    bool focused = (n->state & QLH_STATE_FOCUS) != 0;
    // The selected part is painted a second time over the plain text, on a highlight fill. It
    // starts at the measured width of the text before it, so both copies line up.
    if (focused && b > a) {
        int xa = x + f.width(shown.c_str(), a), xb = x + f.width(shown.c_str(), b);
        RECT sel{xa, y, xb, y + f.height};
        fill(sel, GetSysColor(COLOR_HIGHLIGHT));
        SetTextColor(dc_, GetSysColor(COLOR_HIGHLIGHTTEXT));
        ExtTextOutW(dc_, xa, y, 0, nullptr, shown.c_str() + a, b - a, nullptr);
        ++counts_.texts;
    }
    if (focused && !disabled) {
        RECT line{x + caret, y, x + caret + 1, y + f.height};
        fill(line, n->rs.color.rgb);
    }
    RestoreDC(dc_, save);
}

// Draws the native part of a control after element has drawn its styled background and borders.
// Default colours and frames are used only where the style sets none, otherwise they would cover
// the styled ones.
void painter::control(node* n, look k)
{
    const box& g = n->geometry;
    bool disabled = (n->state & QLH_STATE_DISABLED) != 0;
    bool own_background = n->rs.background.set || !n->rs.background_image.empty();
    bool own_border =
        n->style_value("border") || n->style_value("border-width") || n->style_value("border-style");
    switch (k) {
    case look::edit:
        edit(n, false);
        return;
    case look::textarea:
        edit(n, true);
        return;
    case look::checkbox:
    case look::radio: {
        RECT r = g.content;
        UINT state = (k == look::radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK) |
                     ((n->state & QLH_STATE_CHECKED) ? DFCS_CHECKED : 0) | (disabled ? DFCS_INACTIVE : 0) |
                     ((n->state & QLH_STATE_ACTIVE) ? DFCS_PUSHED : 0);
        DrawFrameControl(dc_, &r, DFC_BUTTON, state);
        ++counts_.rectangles;
        return;
    }
    case look::button: {
        RECT r = g.border;
        if (!own_background) fill(r, GetSysColor(COLOR_BTNFACE));
        if (!own_border)
            DrawEdge(dc_, &r, (n->state & QLH_STATE_ACTIVE) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
        // An input has its label in the value attribute. Other buttons have child nodes, which
        // tree lists and run draws after this.
        if (n->tag == "input") {
            std::wstring label = n->attribute_or("value");
            SelectObject(dc_, n->rs.face->handle);
            SetTextColor(dc_, disabled ? GetSysColor(COLOR_GRAYTEXT) : n->rs.color.rgb);
            RECT t = g.content;
            DrawTextW(dc_, label.c_str(), static_cast<int>(label.size()), &t,
                      DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
            ++counts_.texts;
        }
        return;
    }
    case look::dropdown: {
        if (!own_background)
            fill(g.padding, disabled ? GetSysColor(COLOR_BTNFACE) : GetSysColor(COLOR_WINDOW));
        if (!own_border) {
            RECT frame = g.border;
            DrawEdge(dc_, &frame, EDGE_SUNKEN, BF_RECT);
        }
        RECT arrow{g.padding.right - scrollbar_size(), g.padding.top, g.padding.right, g.padding.bottom};
        DrawFrameControl(dc_, &arrow, DFC_SCROLL,
                         DFCS_SCROLLCOMBOBOX | (disabled ? DFCS_INACTIVE : 0) |
                             (n->dropdown_open ? DFCS_PUSHED : 0));
        std::wstring shown;
        std::vector<node*> stack{n};
        // Searches depth first for the first current item, which may be nested in groups. Children
        // are pushed in reverse so that they are popped in document order. If no item is current
        // the text stays empty.
        while (!stack.empty()) {
            node* x = stack.back();
            stack.pop_back();
            if ((x->tag == "option" || x->tag == "li") && (x->state & QLH_STATE_CURRENT)) {
                shown = trim(collapse_spaces(x->inner_text()));
                break;
            }
            for (size_t i = x->children.size(); i-- > 0;)
                if (x->children[i]->is_element()) stack.push_back(x->children[i].get());
        }
        SelectObject(dc_, n->rs.face->handle);
        SetTextColor(dc_, disabled ? GetSysColor(COLOR_GRAYTEXT) : n->rs.color.rgb);
        RECT t = g.content;
        // Keeps the text clear of the arrow; longer text ends in an ellipsis.
        t.right = arrow.left - 2;
        DrawTextW(dc_, shown.c_str(), static_cast<int>(shown.size()), &t,
                  DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
        ++counts_.texts;
        if (n->state & QLH_STATE_FOCUS) {
            RECT focus = t;
            DrawFocusRect(dc_, &focus);
        }
        return;
    }
    case look::listbox:
        // Only a select gets the default field look. Other elements with this look show just their
        // own styles and children.
        if (n->tag == "select" && !own_border) {
            if (!own_background) fill(g.padding, GetSysColor(COLOR_WINDOW));
            RECT frame = g.border;
            DrawEdge(dc_, &frame, EDGE_SUNKEN, BF_RECT);
        }
        return;
    case look::progress: {
        double value = _wtof(n->attribute_or("value").c_str());
        double most = n->has_attribute("max") ? _wtof(n->attribute_or("max").c_str()) : 100.0;
        if (!own_background) fill(g.padding, GetSysColor(COLOR_WINDOW));
        if (!own_border) {
            RECT frame = g.border;
            SetDCBrushColor(dc_, GetSysColor(COLOR_BTNSHADOW));
            FrameRect(dc_, &frame, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        }
        RECT done = g.content;
        // A maximum of zero or less gives an empty bar and avoids the division; values outside the
        // range are held at its ends.
        double part = most > 0 ? std::clamp(value / most, 0.0, 1.0) : 0.0;
        const int track = done.right - done.left;
        if (n->has_attribute("activity")) {
            // An activity bar: a block that travels along the track as the value grows.
            const int block = std::max(8, track / 5);
            // The block moves over the track less its own width, so it never leaves it at full
            // value. A track of 200 has a block of 40, and at half value it starts at 80.
            done.left += static_cast<int>((track - block) * part);
            done.right = done.left + block;
        } else {
            done.right = done.left + static_cast<int>(track * part);
        }
        COLORREF bar = RGB(6, 176, 37);
        fill(done, bar);
        return;
    }
    case look::vscrollbar:
    case look::hscrollbar: {
        int value = _wtoi(n->attribute_or("value").c_str()), low = _wtoi(n->attribute_or("min").c_str());
        int high = _wtoi(n->attribute_or("max").c_str()), page = _wtoi(n->attribute_or("page").c_str());
        // The bar works from zero, so min is subtracted: value 30 between 10 and 110 becomes
        // position 20 in a range of 100. A missing page counts as 1.
        scrollbar(g.content, value - low, high - low, std::max(page, 1), k == look::vscrollbar, !disabled);
        return;
    }
    case look::image: {
        const image* img = view_.image_of(view_.resolve(n->attribute_or("src")));
        if (img) img->draw(dc_, g.content);
        return;
    }
    default:
        return;
    }
}

// Draws the bullet or number to the left of the content box, level with the middle of the first
// line. Without a known first line, half the font's line height below the content top is used.
void painter::marker(node* n)
{
    const layout_style& s = n->rs;
    if (s.list_style == list_style_kind::none) return;
    const box& g = n->geometry;
    const font& f = *s.face;
    int middle = n->first_line_middle >= 0 ? n->first_line_middle : g.content.top + f.line_height / 2;
    if (s.list_style == list_style_kind::decimal) {
        int number = 1;
        if (n->parent)
            for (node* sibling : n->parent->element_children()) {
                if (sibling == n) break;
                if (sibling->rs.display == display_kind::list_item) ++number;
            }
        std::wstring label = std::to_wstring(number) + L".";
        SelectObject(dc_, f.handle);
        SetTextColor(dc_, s.color.rgb);
        int w = f.width(label);
        // The label is right-aligned, ending 6 pixels before the content, so the points of 9. and
        // 10. stand below each other.
        ExtTextOutW(dc_, g.content.left - w - 6, middle - f.height / 2, 0, nullptr, label.c_str(),
                    static_cast<UINT>(label.size()), nullptr);
        ++counts_.texts;
        return;
    }
    int size = std::max(4, f.x_height - 1);
    // With an x-height of 8 the size is 7, and the dot reaches from 15 to 8 pixels left of the
    // content.
    RECT dot{g.content.left - 6 - size - 2, middle - size / 2, g.content.left - 8, middle - size / 2 + size};
    if (s.list_style == list_style_kind::square) {
        fill(dot, s.color.rgb);
        return;
    }
    // A disc is filled, while the remaining style keeps only the outline drawn by the pen.
    HGDIOBJ old_brush = SelectObject(dc_, s.list_style == list_style_kind::disc ? GetStockObject(DC_BRUSH)
                                                                                : GetStockObject(NULL_BRUSH));
    HGDIOBJ old_pen = SelectObject(dc_, GetStockObject(DC_PEN));
    SetDCBrushColor(dc_, s.color.rgb);
    SetDCPenColor(dc_, s.color.rgb);
    Ellipse(dc_, dot.left, dot.top, dot.right, dot.bottom);
    SelectObject(dc_, old_brush);
    SelectObject(dc_, old_pen);
}

// Draws the expander of a tree node in its caption. A node without items gets none, except in a
// tree with check boxes.
void painter::tree_glyph(node* n)
{
    if (!n->parent || n->parent->tag != "options" || n->tag != "caption") return;
    bool has_items = false;
    for (node* sibling : n->parent->element_children())
        if (sibling != n && (sibling->tag == "option" || sibling->tag == "options")) has_items = true;
    // A tree with check boxes loads its nodes' items when they expand: each shows the glyph.
    if (!has_items && !view::is_checks_tree_node(n->parent)) return;
    const box& g = n->geometry;
    int middle = n->first_line_middle >= 0 ? n->first_line_middle : (g.border.top + g.border.bottom) / 2;
    // Nine pixels square with one middle row and column, so the one-pixel strokes of the sign are
    // exactly centred.
    RECT glyph{g.border.left + 4, middle - 4, g.border.left + 13, middle + 5};
    fill(glyph, GetSysColor(COLOR_WINDOW));
    SetDCBrushColor(dc_, GetSysColor(COLOR_BTNSHADOW));
    FrameRect(dc_, &glyph, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    RECT minus{glyph.left + 2, middle, glyph.right - 2, middle + 1};
    fill(minus, RGB(0, 0, 0));
    // The minus is there in both states; the upright stroke makes it a plus while the node is
    // collapsed.
    if (!(n->parent->state & QLH_STATE_EXPANDED)) {
        RECT plus{(glyph.left + glyph.right) / 2, glyph.top + 2, (glyph.left + glyph.right) / 2 + 1,
                  glyph.bottom - 2};
        fill(plus, RGB(0, 0, 0));
    }
}

void painter::tick_glyph(node* n)
{
    // Drawn with the line that carries it: an option, or the caption of an options node.
    node* tree_node = nullptr;
    if (n->tag == "option")
        tree_node = n;
    else if (n->tag == "caption" && n->parent && n->parent->tag == "options")
        tree_node = n->parent;
    if (!tree_node || !view::is_checks_tree_node(tree_node)) return;
    // The box comes from the view and is not worked out here, so a change to its place belongs in
    // tick_box.
    RECT box = view_.tick_box(tree_node);
    fill(box, GetSysColor(COLOR_WINDOW));
    SetDCBrushColor(dc_, GetSysColor(COLOR_BTNSHADOW));
    FrameRect(dc_, &box, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
    ++counts_.rectangles;
    if (tree_node->attribute_or("check") != L"on") return;
    // A tick: down to the bottom third, then up to the top right.
    HGDIOBJ old_pen = SelectObject(dc_, GetStockObject(DC_PEN));
    SetDCPenColor(dc_, RGB(0, 0, 0));
    // The second pass is one pixel lower, which makes the stroke two pixels thick.
    for (int thick = 0; thick < 2; ++thick) {
        POINT tick[] = {{box.left + 3, box.top + 6 + thick},
                        {box.left + 5, box.top + 8 + thick},
                        {box.left + 10, box.top + 3 + thick}};
        Polyline(dc_, tick, 3);
    }
    SelectObject(dc_, old_pen);
}

void painter::element(node* n)
{
    const box& g = n->geometry;
    const layout_style& s = n->rs;
    if (!s.hidden) {
        if (is_inline_box(n)) {
            for (size_t i = 0; i < n->fragments.size(); ++i) {
                background(n, n->fragments[i]);
                // The left border goes on the first fragment and the right one on the last; a box
                // on a single line gets both.
                borders(n, n->fragments[i], i == 0, i + 1 == n->fragments.size());
            }
        } else if (!empty_rect(g.border)) {
            background(n, g.border);
            borders(n, g.border, true, true);
        }
    }
}

// Text nodes take font, colour and visibility from their parent. The runs already hold their
// positions, so no line breaking happens here.
void painter::text(node* n)
{
    node* parent = n->parent;
    if (!parent || parent->rs.hidden) return;
    const font& f = *parent->rs.face;
    SelectObject(dc_, f.handle);
    SetTextColor(dc_, parent->rs.color.rgb);
    for (const auto& run : n->runs) {
        if (run.text.empty()) continue;
        // Text is placed by its top, so the ascent is taken off the baseline: a baseline of 50
        // with an ascent of 12 draws at 38.
        ExtTextOutW(dc_, run.rect.left, run.baseline - f.ascent, 0, nullptr, run.text.c_str(),
                    static_cast<UINT>(run.text.size()), nullptr);
        ++counts_.texts;
    }
}

// Paints everything within area: the canvas first, then the entries, then the viewport's scroll
// bar. The methods it calls must select their own font and text colour, because a change of clip
// restores the saved state and drops what an earlier entry selected.
void painter::run(const RECT& area)
{
    std::vector<entry> list;
    build(view_, list);
    // Set before SaveDC, so that it survives each RestoreDC in the loop. Text then leaves the
    // backgrounds below it as they are.
    SetBkMode(dc_, TRANSPARENT);
    HGDIOBJ old_font = SelectObject(dc_, GetStockObject(DEFAULT_GUI_FONT));
    // The canvas takes the root's background, else the body's.
    COLORREF canvas = GetSysColor(COLOR_WINDOW);
    if (node* root = view_.root_.get()) {
        if (root->rs.background.set) {
            canvas = root->rs.background.rgb;
        } else {
            for (node* c : root->element_children())
                if (c->tag == "body" && c->rs.background.set) canvas = c->rs.background.rgb;
        }
    }
    fill(area, canvas);
    int save = SaveDC(dc_);
    // An empty rectangle that no visible area can equal, so the first visible entry sets its clip.
    RECT current_clip{INT_MIN, INT_MIN, INT_MIN, INT_MIN};
    for (size_t i = 0; i < list.size(); ++i) {
        entry& e = list[i];
        node* n = e.n;
        RECT visible;
        if (!IntersectRect(&visible, &e.clip, &area)) {
            // Descendants in this range have the same clip or a smaller one, so none of them can
            // be visible. The loop adds one, hence end - 1.
            if (e.what == entry::kind::element) i = e.end - 1;
            continue;
        }
        if (!EqualRect(&visible, &current_clip)) {
            // A clip region can only be made smaller by intersection. The saved state is restored
            // first to get the full area back, then saved again for the next change. Neighbouring
            // entries with an equal clip skip this.
            RestoreDC(dc_, save);
            save = SaveDC(dc_);
            IntersectClipRect(dc_, visible.left, visible.top, visible.right, visible.bottom);
            current_clip = visible;
        }
        switch (e.what) {
        case entry::kind::text:
            text(n);
            break;
        case entry::kind::element: {
            // Draw handlers run during this loop and may change the document, so an element that
            // has left this view is passed over with its subtree.
            if (n->document_view() != &view_) {
                i = e.end - 1;
                break;
            }
            // Holds the node through the handler calls and the drawing that follows them.
            ref<node> keep(n);
            if (!offer(n, QLH_DRAW_BACKGROUND)) element(n);
            if (offer(n, QLH_DRAW_CONTENT) || n->rs.hidden) {
                if (n->rs.hidden) {
                    // Hidden boxes may have visible children: only this box is skipped.
                    break;
                }
                // A handler that draws the content replaces the children, the scroll bar and the
                // foreground stage too, since all their entries lie before end.
                i = e.end - 1;
                break;
            }
            look k = look_of(n);
            if (k != look::none) control(n, k);
            if (n->rs.display == display_kind::list_item) marker(n);
            tree_glyph(n);
            tick_glyph(n);
            break;
        }
        case entry::kind::scrollbar:
            scrollbar(element_scrollbar(n), n->scroll_y, n->scroll_height, client_height(n), true, true);
            break;
        case entry::kind::dropdown: {
            // The list's frame around the options laid out below the control.
            RECT list{n->geometry.border.left, n->geometry.border.bottom, n->geometry.border.right,
                      n->geometry.border.bottom + 2};
            for (node* c : n->element_children())
                if (c->rs.display != display_kind::none)
                    list.bottom = std::max(list.bottom, static_cast<LONG>(c->geometry.margin.bottom + 1));
            fill(list, GetSysColor(COLOR_WINDOW));
            SetDCBrushColor(dc_, RGB(0, 0, 0));
            FrameRect(dc_, &list, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
            break;
        }
        case entry::kind::foreground:
            if (n->rs.hidden || offer(n, QLH_DRAW_FOREGROUND)) break;
            // Text fields show focus by their caret and drop-downs draw their own focus rectangle.
            // DrawFocusRect inverts pixels, so it depends on the box having been repainted beneath
            // it in this pass.
            if ((n->state & QLH_STATE_FOCUS) && look_of(n) != look::edit && look_of(n) != look::textarea &&
                look_of(n) != look::dropdown) {
                RECT r = n->geometry.border;
                if (look_of(n) == look::button) InflateRect(&r, -4, -4);
                if (!empty_rect(r)) DrawFocusRect(dc_, &r);
            }
            break;
        }
    }
    // Lifts the last entry's clip, so the viewport's bar is drawn whole and on top of everything,
    // menus included.
    RestoreDC(dc_, save);
    if (view_.viewport_bar_) {
        RECT client{};
        GetClientRect(view_.hwnd_, &client);
        RECT bar{client.right - scrollbar_size(), 0, client.right, client.bottom};
        scrollbar(bar, view_.viewport_scroll_, view_.document_height_, client.bottom, true, true);
    }
    SelectObject(dc_, old_font);
    view_.last_paint_ = counts_;
}

// Paints straight onto the given device context, without the bitmap that paint uses.
void view::paint_into(HDC hdc, const RECT& area)
{
    ensure_layout();
    painter(*this, hdc).run(area);
}

void view::paint(HDC hdc, const RECT& area)
{
    if (area.right <= area.left || area.bottom <= area.top) return;
    // Draw handlers called while painting might drop the last other reference to the view.
    ref<view> keep(this);
    ensure_layout();
    int w = area.right - area.left, h = area.bottom - area.top;
    HDC memory = CreateCompatibleDC(hdc);
    // Made from hdc, not from memory: a new memory context holds a monochrome bitmap, and one
    // compatible with it would lose the colours.
    HBITMAP bitmap = CreateCompatibleBitmap(hdc, w, h);
    HGDIOBJ old = SelectObject(memory, bitmap);
    // The bitmap is only as large as the area, so the origin is moved to let the painter go on
    // using client coordinates. For an area starting at 100, 50 that point falls on pixel 0, 0.
    SetWindowOrgEx(memory, area.left, area.top, nullptr);
    painter(*this, memory).run(area);
    // Back to zero before the copy, so that source position 0, 0 means the corner of the bitmap.
    SetWindowOrgEx(memory, 0, 0, nullptr);
    BitBlt(hdc, area.left, area.top, w, h, memory, 0, 0, SRCCOPY);
    // A bitmap cannot be deleted while it is selected, so the old one goes back in first.
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
}

// Returns the topmost element at a point in client coordinates, or null if there is none. The list
// is built anew for each call, so the answer follows the current layout and scroll state.
node* view::hit_test(POINT pt)
{
    if (!root_) return nullptr;
    ensure_layout();
    std::vector<painter::entry> list;
    painter::build(*this, list);
    for (size_t i = list.size(); i-- > 0;) {
        const painter::entry& e = list[i];
        // Parts cut off by a scrolling ancestor cannot be hit, even if the box itself reaches
        // there.
        if (!PtInRect(&e.clip, pt)) continue;
        node* n = e.n;
        // Listed after the children, so the bar is tested before them and wins where they overlap.
        // The result is the element that owns it.
        if (e.what == painter::entry::kind::scrollbar) {
            RECT bar = element_scrollbar(n);
            if (PtInRect(&bar, pt)) return n;
            continue;
        }
        // Text is not a target itself: a point on it falls through to the element around it.
        // Hidden boxes let the point through to what lies below.
        if (e.what != painter::entry::kind::element || n->rs.hidden) continue;
        if (is_inline_box(n)) {
            // The fragments are tested one by one, so the empty space beside a wrapped inline box
            // does not count as part of it.
            for (const RECT& f : n->fragments)
                if (PtInRect(&f, pt)) return n;
            continue;
        }
        if (PtInRect(&n->geometry.border, pt)) return n;
    }
    return nullptr;
}

} // namespace htmlengine
