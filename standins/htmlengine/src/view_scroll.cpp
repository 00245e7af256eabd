// Scrolling without a new layout: the window and overflow boxes move their content by the
// difference; scroll bars pressed and dragged, the wheel, scrolling an element into view,
// scroll bar controls that report positions to their handlers. Also the hover state.
#include <algorithm>
#include <climits>

#include "fonts.h"
#include "layout.h"
#include "text.h"
#include "view.h"

namespace htmlengine {

namespace {

// Input ends in scroll_to or set_scrollbar_value, which clamp the position, so wheel, press, drag
// and scroll_into_view may ask for targets out of range. Scrolling shifts geometry that is already
// laid out, so the entry points call ensure_layout before they read heights or rectangles. A press
// on a thumb fills drag_, and scroll_bar_drag turns later pointer positions back into scroll
// positions from it. Hover is kept separately, as a state bit on the hovered element and its
// ancestors.
int wheel_step(const node* n)
{
    return 3 * (n && n->rs.face ? n->rs.face->line_height : 16);
}

// Tells whether the wheel may move this box. The root is excluded because its scrolling belongs to
// the viewport, and a box whose content fits is passed over.
bool can_scroll(const node* n)
{
    return n->is_element() && n->parent && n->rs.clips() &&
           (n->rs.overflow_y == overflow_kind::auto_ || n->rs.overflow_y == overflow_kind::scroll) &&
           n->scroll_height > client_height(n);
}

} // namespace

// Returns true only if something moved. The wheel relies on that to go on to an outer box once an
// inner one has reached its end.
bool view::scroll_to(node* container, int position)
{
    ensure_layout();
    if (!root_) return false;
    if (!container) {
        RECT client{};
        GetClientRect(hwnd_, &client);
        // With a document 1000 high in a client area of 600, room is 400. A request for 500 from
        // position 150 becomes 400, delta is 250 and the content moves up by 250. A document
        // shorter than the window gives room 0.
        int room = std::max(0, document_height_ - static_cast<int>(client.bottom - client.top));
        position = std::clamp(position, 0, room);
        int delta = position - viewport_scroll_;
        if (delta == 0) return false;
        viewport_scroll_ = position;
        translate(root_.get(), 0, -delta);
        // Popups are held outside the root's tree, so they need their own shift to stay beside the
        // content they belong to.
        for (auto& p : popups_) translate(p.get(), 0, -delta);
    } else {
        int room = std::max(0, container->scroll_height - client_height(container));
        position = std::clamp(position, 0, room);
        int delta = position - container->scroll_y;
        if (delta == 0) return false;
        container->scroll_y = position;
        // Only the children move. The box itself, with its border and its own scroll bar, stays
        // where it is.
        for (auto& c : container->children) translate(c.get(), 0, -delta);
    }
    update(container);
    return true;
}

// Only the sign of delta counts, and a positive one scrolls up. The search climbs from the target
// to the first box that really moves, and the viewport takes the step if none does.
void view::wheel(node* target, int delta)
{
    int step = delta > 0 ? -wheel_step(target) : wheel_step(target);
    for (node* n = target; n; n = n->parent)
        if (can_scroll(n) && scroll_to(n, n->scroll_y + step)) return;
    if (viewport_bar_) scroll_to(nullptr, viewport_scroll_ + step);
}

// Works from the innermost clipping ancestor outwards. Each scroll_to also shifts the geometry of
// n, so the next ancestor is compared with the position n has by then.
void view::scroll_into_view(node* n, bool to_top)
{
    ensure_layout();
    if (!n || n->document_view() != this) return;
    for (node* a = n->parent; a; a = a->parent) {
        if (!a->parent || !a->rs.clips()) continue;
        const RECT& area = a->geometry.padding;
        const RECT& r = n->geometry.border;
        // The min keeps the top edge in sight when the element is taller than the area. For an
        // area of 0 to 100, an element at 80 to 120 scrolls by 20, but one at 50 to 250 scrolls by
        // 50, not 150.
        if (to_top || r.top < area.top)
            scroll_to(a, a->scroll_y + (r.top - area.top));
        else if (r.bottom > area.bottom)
            scroll_to(a, a->scroll_y + std::min(r.bottom - area.bottom, r.top - area.top));
    }
    RECT client{};
    GetClientRect(hwnd_, &client);
    const RECT& r = n->geometry.border;
    if (to_top || r.top < client.top)
        scroll_to(nullptr, viewport_scroll_ + (r.top - client.top));
    else if (r.bottom > client.bottom)
        scroll_to(nullptr, viewport_scroll_ + std::min(r.bottom - client.bottom, r.top - client.top));
}

// The handler hears of the new position first. If it takes the event, the value attribute is left
// alone here.
void view::set_scrollbar_value(node* bar, int position)
{
    // The handler may release the view or the element, so both are held until the end.
    ref<view> keep(this);
    ref<node> keep_bar(bar);
    int low = _wtoi(bar->attribute_or("min").c_str()), high = _wtoi(bar->attribute_or("max").c_str());
    int page = _wtoi(bar->attribute_or("page").c_str());
    // The highest position leaves room for one page: min 0, max 100 and page 20 stop at 80. If max
    // is not above min, the position passes unclamped.
    if (high > low) position = std::clamp(position, low, std::max(low, high - std::max(page, 0)));
    QLH_SCROLL_PARAMS scroll{QLH_SCROLL_POS, to_handle(bar), position, look_of(bar) != look::hscrollbar};
    if (dispatch(this, bar, QLH_HANDLE_SCROLL, &scroll, &scroll.cmd, true)) return;
    if (bar->document_view() != this) return;
    bar->set_attribute("value", std::to_wstring(position));
    update(bar);
}

// Returns true when the press belongs to a scroll bar, even if nothing moves. The three sources of
// a bar are reduced to the same pos, range, page and step, so that one piece of code can pick the
// target.
bool view::scroll_bar_press(POINT pt)
{
    ensure_layout();
    RECT client{};
    GetClientRect(hwnd_, &client);
    RECT bar{};
    node* owner = nullptr;
    bool viewport = false, vertical = true;
    int pos = 0, range = 0, page = 0, step = 0;
    if (viewport_bar_ && pt.x >= client.right - scrollbar_size()) {
        viewport = true;
        bar = RECT{client.right - scrollbar_size(), 0, client.right, client.bottom};
        pos = viewport_scroll_;
        range = document_height_;
        page = client.bottom - client.top;
        // An arrow moves by one line, a third of a wheel step.
        step = wheel_step(root_.get()) / 3;
    } else {
        node* hit = hit_test(pt);
        if (!hit) return false;
        RECT own = element_scrollbar(hit);
        look k = look_of(hit);
        if (hit->vscroll && PtInRect(&own, pt)) {
            owner = hit;
            bar = own;
            pos = hit->scroll_y;
            range = hit->scroll_height;
            page = client_height(hit);
            step = wheel_step(hit) / 3;
        } else if ((k == look::vscrollbar || k == look::hscrollbar) && !(hit->state & QLH_STATE_DISABLED)) {
            owner = hit;
            bar = hit->geometry.content;
            vertical = k == look::vscrollbar;
            // Positions are counted from zero for the layout of the bar: min 10, max 110 and value
            // 30 give pos 20 and range 100. The minimum is added back before the value is set.
            int low = _wtoi(hit->attribute_or("min").c_str());
            pos = _wtoi(hit->attribute_or("value").c_str()) - low;
            range = _wtoi(hit->attribute_or("max").c_str()) - low;
            page = std::max(1, _wtoi(hit->attribute_or("page").c_str()));
            step = std::max(1, _wtoi(hit->attribute_or("step").c_str()));
        } else {
            return false;
        }
    }
    scrollbar_parts parts = scrollbar_layout(bar, pos, range, page, vertical);
    int along = vertical ? pt.y : pt.x;
    int target = pos;
    if (PtInRect(&parts.up, pt)) {
        target = pos - step;
    } else if (PtInRect(&parts.down, pt)) {
        target = pos + step;
    } else if (parts.thumb_shown && PtInRect(&parts.thumb, pt)) {
        drag_.active = true;
        drag_.viewport = viewport;
        drag_.owner = owner;
        // Remembers where inside the thumb it was gripped, so that it does not jump to the pointer
        // on the first move. The capture keeps mouse messages coming when the pointer leaves the
        // window.
        drag_.grab = along - (vertical ? parts.thumb.top : parts.thumb.left);
        SetCapture(hwnd_);
        return true;
    } else if (parts.thumb_shown) {
        target = along < (vertical ? parts.thumb.top : parts.thumb.left) ? pos - page : pos + page;
    }
    if (viewport)
        scroll_to(nullptr, target);
    else if (look_of(owner) == look::vscrollbar || look_of(owner) == look::hscrollbar)
        set_scrollbar_value(owner, target + _wtoi(owner->attribute_or("min").c_str()));
    else
        scroll_to(owner, target);
    return true;
}

// The bar is measured afresh on each move, so a drag follows changes in content or size that
// happen meanwhile.
void view::scroll_bar_drag(POINT pt)
{
    ensure_layout();
    RECT client{};
    GetClientRect(hwnd_, &client);
    RECT bar{};
    int pos = 0, range = 0, page = 0;
    bool vertical = true;
    node* owner = drag_.owner.get();
    bool control_bar = owner && (look_of(owner) == look::vscrollbar || look_of(owner) == look::hscrollbar);
    int low = control_bar ? _wtoi(owner->attribute_or("min").c_str()) : 0;
    if (drag_.viewport) {
        bar = RECT{client.right - scrollbar_size(), 0, client.right, client.bottom};
        pos = viewport_scroll_;
        range = document_height_;
        page = client.bottom - client.top;
    } else if (control_bar) {
        bar = owner->geometry.content;
        vertical = look_of(owner) == look::vscrollbar;
        pos = _wtoi(owner->attribute_or("value").c_str()) - low;
        range = _wtoi(owner->attribute_or("max").c_str()) - low;
        page = std::max(1, _wtoi(owner->attribute_or("page").c_str()));
    } else if (owner) {
        bar = element_scrollbar(owner);
        pos = owner->scroll_y;
        range = owner->scroll_height;
        page = client_height(owner);
    } else {
        return;
    }
    scrollbar_parts parts = scrollbar_layout(bar, pos, range, page, vertical);
    if (!parts.thumb_shown) return;
    int track = vertical ? parts.track.bottom - parts.track.top : parts.track.right - parts.track.left;
    int thumb = vertical ? parts.thumb.bottom - parts.thumb.top : parts.thumb.right - parts.thumb.left;
    int along = (vertical ? pt.y - parts.track.top : pt.x - parts.track.left) - drag_.grab;
    // The distance the thumb can travel, at least 1 because it is a divisor below.
    int free = std::max(1, track - thumb);
    // With a track of 200, a thumb of 50, range 1000 and page 250, 75 pixels along the free 150
    // give 75 * 750 / 150 = 375. The product is taken in 64 bits so that long documents do not
    // overflow it.
    int target = static_cast<int>(static_cast<long long>(std::clamp(along, 0, free)) * (range - page) / free);
    if (drag_.viewport)
        scroll_to(nullptr, target);
    else if (control_bar)
        set_scrollbar_value(owner, target + low);
    else
        scroll_to(owner, target);
}

// Compares the ancestor chains of the old and new element, so shared ancestors keep their bit and
// are not restyled.
void view::set_hover(node* n)
{
    if (hover_.get() == n) return;
    ref<view> keep(this);
    std::vector<node*> before, after;
    for (node* x = hover_.get(); x; x = x->parent) before.push_back(x);
    for (node* x = n; x; x = x->parent) after.push_back(x);
    // Restyling can call into the application, which may remove elements, so the changed ones are
    // held by reference.
    std::vector<ref<node>> changed;
    for (node* x : before)
        if (std::find(after.begin(), after.end(), x) == after.end()) {
            x->state &= ~QLH_STATE_HOVER;
            changed.push_back(x);
        }
    for (node* x : after)
        if (!(x->state & QLH_STATE_HOVER)) {
            x->state |= QLH_STATE_HOVER;
            changed.push_back(x);
        }
    hover_ = n;
    if (!has_hover_rules_) return;
    // Each changed branch once, from its top.
    for (auto& x : changed) {
        // A style pass covers the whole branch, so an element whose parent also changed is
        // skipped. Moving from C inside B to a sibling D of B restyles B and D, and C is reached
        // through B.
        bool parent_changed = false;
        for (auto& y : changed)
            if (y.get() == x->parent) parent_changed = true;
        if (!parent_changed && x->document_view() == this) restyle(x.get());
    }
}

} // namespace htmlengine
