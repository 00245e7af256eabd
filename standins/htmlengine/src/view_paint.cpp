// Painting with GDI over the fixed layout: backgrounds, borders, text, and simple looks
// for buttons, edits, check boxes and radios, so a person can use the window.
#include <cwchar>

#include "text.h"
#include "view.h"

namespace htmlengine {

namespace {

struct named_color {
    const wchar_t* name;
    COLORREF value;
};
const named_color colors[] = {
    {L"black", RGB(0, 0, 0)},           {L"white", RGB(255, 255, 255)},  {L"red", RGB(255, 0, 0)},
    {L"green", RGB(0, 128, 0)},         {L"blue", RGB(0, 0, 255)},       {L"gray", RGB(128, 128, 128)},
    {L"grey", RGB(128, 128, 128)},      {L"silver", RGB(192, 192, 192)}, {L"yellow", RGB(255, 255, 0)},
    {L"navy", RGB(0, 0, 128)},          {L"orange", RGB(255, 165, 0)},   {L"maroon", RGB(128, 0, 0)},
    {L"lightgray", RGB(211, 211, 211)},
};

// False for transparent or unreadable colours.
bool parse_color(const std::wstring& text, COLORREF& out)
{
    std::wstring v = ascii_lower(trim(text));
    size_t space = v.find(L' ');
    if (v.compare(0, 4, L"rgb(") != 0 && space != std::wstring::npos) {
        // A shorthand such as "background: #fff url(x)": take the first colour-looking word.
        for (size_t b = 0; b < v.size();) {
            size_t e = v.find(L' ', b);
            if (e == std::wstring::npos) e = v.size();
            if (parse_color(v.substr(b, e - b), out)) return true;
            b = e + 1;
        }
        return false;
    }
    if (!v.empty() && v[0] == L'#') {
        unsigned long x = wcstoul(v.c_str() + 1, nullptr, 16);
        if (v.size() == 4) {
            out = RGB(((x >> 8) & 0xF) * 17, ((x >> 4) & 0xF) * 17, (x & 0xF) * 17);
            return true;
        }
        if (v.size() == 7) {
            out = RGB((x >> 16) & 0xFF, (x >> 8) & 0xFF, x & 0xFF);
            return true;
        }
        return false;
    }
    if (v.compare(0, 4, L"rgb(") == 0) {
        int r = 0, g = 0, b = 0;
        if (swscanf(v.c_str() + 4, L"%d , %d , %d", &r, &g, &b) == 3) {
            out = RGB(r, g, b);
            return true;
        }
        return false;
    }
    for (const auto& c : colors)
        if (v == c.name) {
            out = c.value;
            return true;
        }
    return false;
}

bool style_color(const node* n, const char* name, COLORREF& out)
{
    const std::wstring* v = n->style_value(name);
    return v && parse_color(*v, out);
}

void fill(HDC hdc, const RECT& r, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(hdc, &r, brush);
    DeleteObject(brush);
}

void frame(HDC hdc, const RECT& r, COLORREF color)
{
    HBRUSH brush = CreateSolidBrush(color);
    FrameRect(hdc, &r, brush);
    DeleteObject(brush);
}

bool empty_rect(const RECT& r)
{
    return r.right <= r.left || r.bottom <= r.top;
}

} // namespace

void view::paint(HDC hdc, const RECT& area)
{
    RECT client{};
    GetClientRect(hwnd_, &client);
    COLORREF background = RGB(255, 255, 255);
    if (root_ && !style_color(root_.get(), "background-color", background))
        style_color(root_.get(), "background", background);
    fill(hdc, client, background);
    if (!root_) return;
    ensure_layout();
    HGDIOBJ old_font = SelectObject(hdc, GetStockObject(DEFAULT_GUI_FONT));
    SetBkMode(hdc, TRANSPARENT);
    paint_node(hdc, root_.get(), area, false);
    std::vector<ref<node>> popups = popups_;
    for (auto& p : popups)
        if (p->document_view() == this) {
            COLORREF menu_background = RGB(255, 255, 255);
            style_color(p.get(), "background-color", menu_background);
            fill(hdc, p->geometry.border, menu_background);
            paint_node(hdc, p.get(), area, true);
        }
    SelectObject(hdc, old_font);
}

void view::paint_node(HDC hdc, node* n, const RECT& area, bool popup)
{
    if (n->popup_owner && !popup) return; // painted above the document
    ref<node> keep(n);
    const box& g = n->geometry;
    RECT clip{};
    if (!n->is_element()) {
        if (!IntersectRect(&clip, &g.border, &area)) return;
        COLORREF color = RGB(0, 0, 0);
        if (n->parent) style_color(n->parent, "color", color);
        SetTextColor(hdc, color);
        TextOutW(hdc, g.content.left, g.content.top + 3, n->text.c_str(), static_cast<int>(n->text.size()));
        return;
    }
    if (!n->visible || empty_rect(g.border)) return;
    bool handled = false;
    for (const auto& h : n->handlers)
        if (h.subscription & QLH_HANDLE_DRAW) {
            QLH_DRAW_PARAMS draw{QLH_DRAW_CONTENT, hdc, g.border};
            std::vector<handler_entry> handlers = n->handlers;
            for (const auto& x : handlers)
                if ((x.subscription & QLH_HANDLE_DRAW) && x.proc(x.tag, to_handle(n), QLH_HANDLE_DRAW, &draw))
                    handled = true;
            break;
        }
    if (handled || n->document_view() != this) return;
    if (IntersectRect(&clip, &g.border, &area)) {
        COLORREF background;
        if (style_color(n, "background-color", background) || style_color(n, "background", background))
            fill(hdc, g.padding, background);
        if (g.border.left < g.padding.left || g.border.top < g.padding.top) {
            COLORREF border = RGB(128, 128, 128);
            style_color(n, "border-color", border);
            frame(hdc, g.border, border);
        }
        bool disabled = (n->state & QLH_STATE_DISABLED) != 0;
        switch (n->kind_of_control()) {
        case control::edit: {
            fill(hdc, g.padding, disabled ? RGB(240, 240, 240) : RGB(255, 255, 255));
            frame(hdc, g.border, (n->state & QLH_STATE_FOCUS) ? RGB(0, 90, 200) : RGB(128, 128, 128));
            init_edit(n);
            std::wstring shown = n->edit_text;
            if (ascii_lower(n->attribute_or("type")) == L"password") shown.assign(shown.size(), L'*');
            SetTextColor(hdc, disabled ? RGB(128, 128, 128) : RGB(0, 0, 0));
            RECT r = g.content;
            DrawTextW(hdc, shown.c_str(), static_cast<int>(shown.size()), &r,
                      DT_SINGLELINE | DT_VCENTER | DT_LEFT);
            return;
        }
        case control::checkbox:
        case control::radio:
            if (n->tag == "input") {
                UINT kind = n->kind_of_control() == control::radio ? DFCS_BUTTONRADIO : DFCS_BUTTONCHECK;
                RECT r = g.border;
                DrawFrameControl(hdc, &r, DFC_BUTTON,
                                 kind | ((n->state & QLH_STATE_CHECKED) ? DFCS_CHECKED : 0) |
                                     (disabled ? DFCS_INACTIVE : 0));
                return;
            }
            break;
        case control::button:
            if (!n->style_value("background-color") && !n->style_value("background")) {
                RECT r = g.border;
                fill(hdc, r, GetSysColor(COLOR_BTNFACE));
                DrawEdge(hdc, &r, (n->state & QLH_STATE_ACTIVE) ? EDGE_SUNKEN : EDGE_RAISED, BF_RECT);
            }
            break;
        default:
            break;
        }
        if (n->state & QLH_STATE_CURRENT) {
            if (n->tag == "option" || n->tag == "li") frame(hdc, g.border, RGB(0, 90, 200));
        }
        if (n->state & QLH_STATE_FOCUS) {
            RECT r = g.border;
            DrawFocusRect(hdc, &r);
        }
    }
    std::vector<ref<node>> children(n->children.begin(), n->children.end());
    for (auto& c : children) paint_node(hdc, c.get(), area, false);
}

} // namespace htmlengine
