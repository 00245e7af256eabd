// A fixed geometry rule, so sizes are known without painting: block boxes stack, inline
// content forms one line per run (no wrapping), table rows and flex rows lay their cells
// side by side. Text is 7 pixels a character and a line 20 pixels high; CSS width,
// height, min-width, min-height, margin, border and padding in px, %, em or pt apply.
#include <algorithm>
#include <cwchar>

#include "text.h"
#include "view.h"

namespace htmlengine {

namespace {

const int char_width = 7;
const int line_height = 20;

struct edges {
    int top = 0, right = 0, bottom = 0, left = 0;
};

// -1 for auto or anything unreadable.
int length(const std::wstring& text, int reference)
{
    std::wstring v = trim(text);
    if (v.empty() || ascii_lower(v) == L"auto" || ascii_lower(v) == L"none") return -1;
    wchar_t* end = nullptr;
    double number = wcstod(v.c_str(), &end);
    if (end == v.c_str()) return -1;
    std::wstring unit = ascii_lower(trim(end));
    if (unit == L"%") return reference < 0 ? -1 : static_cast<int>(reference * number / 100.0);
    if (unit == L"em") return static_cast<int>(number * 16);
    if (unit == L"pt") return static_cast<int>(number * 4 / 3);
    return static_cast<int>(number);
}

int length_of(const node* n, const char* name, int reference)
{
    const std::wstring* v = n->style_value(name);
    return v ? length(*v, reference) : -1;
}

std::vector<std::wstring> words(const std::wstring& text)
{
    std::vector<std::wstring> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        size_t b = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        if (i > b) out.push_back(text.substr(b, i - b));
    }
    return out;
}

edges read_edges(const node* n, const std::string& prop, int reference, edges fallback)
{
    edges e = fallback;
    const std::wstring* all = n->style_value(prop);
    if (all) {
        std::vector<int> v;
        for (const auto& w : words(*all)) v.push_back(std::max(0, length(w, reference)));
        if (v.size() == 1) e = edges{v[0], v[0], v[0], v[0]};
        if (v.size() == 2) e = edges{v[0], v[1], v[0], v[1]};
        if (v.size() == 3) e = edges{v[0], v[1], v[2], v[1]};
        if (v.size() >= 4) e = edges{v[0], v[1], v[2], v[3]};
    }
    int* sides[] = {&e.top, &e.right, &e.bottom, &e.left};
    const char* names[] = {"-top", "-right", "-bottom", "-left"};
    for (int i = 0; i < 4; ++i) {
        int x = length_of(n, (prop + names[i]).c_str(), reference);
        if (x >= 0) *sides[i] = x;
    }
    return e;
}

// The first length of a border shorthand; 0 when its style is none.
int border_width(const std::wstring& value)
{
    int width = -1;
    for (const auto& w : words(value)) {
        std::wstring l = ascii_lower(w);
        if (l == L"none" || l == L"hidden") return 0;
        if (width < 0) width = length(w, -1);
    }
    return width < 0 ? 1 : width;
}

edges read_border(const node* n, edges fallback)
{
    edges e = fallback;
    if (const std::wstring* all = n->style_value("border")) {
        int w = border_width(*all);
        e = edges{w, w, w, w};
    }
    if (n->style_value("border-width")) e = read_edges(n, "border-width", -1, e);
    int* sides[] = {&e.top, &e.right, &e.bottom, &e.left};
    const char* names[] = {"border-top", "border-right", "border-bottom", "border-left"};
    for (int i = 0; i < 4; ++i) {
        if (const std::wstring* side = n->style_value(names[i])) *sides[i] = border_width(*side);
        int x = length_of(n, (std::string(names[i]) + "-width").c_str(), -1);
        if (x >= 0) *sides[i] = x;
    }
    return e;
}

std::wstring display_of(const node* n)
{
    const std::wstring* d = n->style_value("display");
    return d ? ascii_lower(trim(*d)) : L"block";
}

bool is_none(const node* n)
{
    return n->is_element() && display_of(n) == L"none";
}

// A shown menu is laid out apart, below the element it was opened for.
bool is_popup(const node* n)
{
    return n->is_element() && n->popup_owner;
}

bool is_inline_level(const node* n)
{
    if (!n->is_element()) return true;
    std::wstring d = display_of(n);
    return d == L"inline" || d == L"inline-block" || d == L"inline-flex";
}

bool is_row(const node* n)
{
    std::wstring d = display_of(n);
    if (d == L"table-row") return true;
    if (d == L"flex" || d == L"inline-flex") {
        const std::wstring* dir = n->style_value("flex-direction");
        return !dir || ascii_lower(trim(*dir)).compare(0, 3, L"row") == 0;
    }
    const std::wstring* flow = n->style_value("flow");
    return flow && ascii_lower(trim(*flow)) == L"horizontal";
}

int text_width(const std::wstring& text)
{
    return static_cast<int>(text.size()) * char_width;
}

struct control_defaults {
    edges border, padding;
    int width = -1, height = -1;
};

control_defaults defaults_of(const node* n)
{
    control_defaults d;
    switch (n->kind_of_control()) {
    case control::edit:
        d.border = edges{1, 1, 1, 1};
        d.padding = edges{2, 2, 2, 2};
        d.width = 150;
        d.height = n->tag == "textarea" ? 3 * line_height : 16;
        break;
    case control::checkbox:
    case control::radio:
        if (n->tag == "input") d.width = d.height = 13;
        break;
    case control::button:
        d.border = edges{1, 1, 1, 1};
        d.padding = edges{2, 6, 2, 6};
        break;
    default:
        break;
    }
    return d;
}

void set_rect(RECT& r, int left, int top, int right, int bottom)
{
    r = RECT{left, top, right, bottom};
}

} // namespace

void view::clear_geometry(node* n, int x, int y)
{
    box& g = n->geometry;
    set_rect(g.margin, x, y, x, y);
    g.border = g.padding = g.content = g.margin;
    for (auto& c : n->children) clear_geometry(c.get(), x, y);
}

int view::intrinsic_width(node* n)
{
    if (!n->is_element()) return text_width(n->text);
    if (is_none(n)) return 0;
    control_defaults d = defaults_of(n);
    edges m = read_edges(n, "margin", -1, edges{});
    edges b = read_border(n, d.border);
    edges p = read_edges(n, "padding", -1, d.padding);
    int outer = m.left + m.right + b.left + b.right + p.left + p.right;
    int w = length_of(n, "width", -1);
    if (w < 0) {
        w = 0;
        if (n->kind_of_control() == control::edit || (n->tag == "input" && d.width >= 0)) {
            w = d.width;
        } else if (is_row(n)) {
            for (auto& c : n->children) w += intrinsic_width(c.get());
        } else {
            int run = 0;
            for (auto& c : n->children) {
                if (is_popup(c.get())) continue;
                if (is_inline_level(c.get())) {
                    run += intrinsic_width(c.get());
                } else {
                    w = std::max(w, run);
                    run = 0;
                    w = std::max(w, intrinsic_width(c.get()));
                }
            }
            w = std::max(w, run);
        }
    }
    w = std::max(w, length_of(n, "min-width", -1));
    return w + outer;
}

int view::layout_node(node* n, int x, int y, int avail, bool inline_level)
{
    box& g = n->geometry;
    if (!n->is_element()) {
        int w = text_width(n->text);
        set_rect(g.margin, x, y, x + w, y + line_height);
        g.border = g.padding = g.content = g.margin;
        return line_height;
    }
    if (is_none(n)) {
        clear_geometry(n, x, y);
        return 0;
    }
    control_defaults d = defaults_of(n);
    edges m = read_edges(n, "margin", avail, edges{});
    edges b = read_border(n, d.border);
    edges p = read_edges(n, "padding", avail, d.padding);
    int horizontal = m.left + m.right + b.left + b.right + p.left + p.right;
    int content_w = length_of(n, "width", avail);
    if (content_w < 0) {
        if (inline_level)
            content_w = intrinsic_width(n) - horizontal;
        else
            content_w = avail - horizontal;
    }
    content_w = std::max(content_w, length_of(n, "min-width", avail));
    content_w = std::max(content_w, 0);
    int cx = x + m.left + b.left + p.left;
    int cy = y + m.top + b.top + p.top;
    int cur = cy;

    if (is_row(n)) {
        // Table cells with a width keep it and the others share what is left; flex items
        // take the width they need.
        bool table = display_of(n) == L"table-row";
        int fixed = 0, flexible = 0;
        for (auto& c : n->children) {
            if (is_none(c.get()) || is_popup(c.get())) continue;
            int w = c->is_element() ? length_of(c.get(), "width", content_w) : -1;
            if (w >= 0)
                fixed += w;
            else
                ++flexible;
        }
        int share = flexible ? std::max(0, (content_w - fixed) / flexible) : 0;
        int lx = cx, row_h = 0;
        for (auto& c : n->children) {
            if (is_popup(c.get())) continue;
            if (is_none(c.get())) {
                clear_geometry(c.get(), lx, cy);
                continue;
            }
            int w = c->is_element() ? length_of(c.get(), "width", content_w) : -1;
            int h = table || w >= 0 ? layout_node(c.get(), lx, cy, w >= 0 ? w : share, false)
                                    : layout_node(c.get(), lx, cy, content_w, true);
            lx = c->geometry.margin.right;
            row_h = std::max(row_h, h);
        }
        cur = cy + row_h;
    } else {
        std::vector<node*> line;
        auto flush = [&]() {
            if (line.empty()) return;
            int lx = cx, line_h = 0;
            for (node* c : line) {
                int h = layout_node(c, lx, cur, content_w, true);
                lx = c->geometry.margin.right;
                line_h = std::max(line_h, h);
            }
            cur += line_h;
            line.clear();
        };
        for (auto& c : n->children) {
            if (is_popup(c.get())) continue;
            if (is_inline_level(c.get())) {
                line.push_back(c.get());
            } else {
                flush();
                cur += layout_node(c.get(), cx, cur, content_w, false);
            }
        }
        flush();
    }
    int content_h = cur - cy;
    if (n->children.empty() && d.height >= 0) content_h = d.height;
    int css_h = length_of(n, "height", -1);
    if (css_h >= 0) content_h = css_h;
    content_h = std::max(content_h, length_of(n, "min-height", -1));
    content_h = std::max(content_h, 0);

    set_rect(g.content, cx, cy, cx + content_w, cy + content_h);
    set_rect(g.padding, cx - p.left, cy - p.top, cx + content_w + p.right, cy + content_h + p.bottom);
    set_rect(g.border, g.padding.left - b.left, g.padding.top - b.top, g.padding.right + b.right,
             g.padding.bottom + b.bottom);
    set_rect(g.margin, g.border.left - m.left, g.border.top - m.top, g.border.right + m.right,
             g.border.bottom + m.bottom);
    return g.margin.bottom - g.margin.top;
}

void view::ensure_layout()
{
    if (!root_) return;
    RECT client{};
    if (IsWindow(hwnd_)) GetClientRect(hwnd_, &client);
    int width = client.right - client.left;
    if (width <= 0) width = intrinsic_width(root_.get());
    if (layout_valid_ && width == layout_width_) return;

    layout_node(root_.get(), 0, 0, width, false);
    for (auto& p : popups_) {
        if (p->document_view() != this || !p->popup_owner) continue;
        const RECT& owner = p->popup_owner->geometry.border;
        layout_node(p.get(), owner.left, owner.bottom, width - owner.left, true);
    }
    layout_valid_ = true;
    layout_width_ = width;
    // Handlers that follow an element's size hear of each change, from the message loop.
    std::vector<node*> stack{root_.get()};
    while (!stack.empty()) {
        node* n = stack.back();
        stack.pop_back();
        for (const auto& h : n->handlers)
            if (h.subscription & QLH_HANDLE_SIZE) {
                SIZE now{n->geometry.border.right - n->geometry.border.left,
                         n->geometry.border.bottom - n->geometry.border.top};
                if (now.cx != n->reported_size.cx || now.cy != n->reported_size.cy) {
                    n->reported_size = now;
                    posted_.push_back(posted_event{posted_event::kind::size, n, n, 0, 0});
                    wake_up();
                }
                break;
            }
        for (auto& c : n->children)
            if (c->is_element()) stack.push_back(c.get());
    }
}

const box& view::geometry(node* n)
{
    static const box empty{};
    if (!n || n->document_view() != this) return empty;
    ensure_layout();
    return n->geometry;
}

node* view::hit_test(POINT pt)
{
    if (!root_) return nullptr;
    ensure_layout();
    struct finder {
        POINT pt;
        node* find(node* n)
        {
            if (!n->is_element() || !n->visible) return nullptr;
            for (size_t i = n->children.size(); i-- > 0;)
                if (node* hit = find(n->children[i].get())) return hit;
            return PtInRect(&n->geometry.border, pt) ? n : nullptr;
        }
    };
    for (auto it = popups_.rbegin(); it != popups_.rend(); ++it)
        if ((*it)->document_view() == this)
            if (node* hit = finder{pt}.find(it->get())) return hit;
    return finder{pt}.find(root_.get());
}

UINT view::min_width()
{
    if (!root_) return 0;
    return static_cast<UINT>(std::max(0, intrinsic_width(root_.get())));
}

UINT view::min_height(UINT width)
{
    if (!root_) return 0;
    int h = layout_node(root_.get(), 0, 0, static_cast<int>(width), false);
    layout_valid_ = false;
    return static_cast<UINT>(std::max(0, h));
}

} // namespace htmlengine
