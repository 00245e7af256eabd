// Built-in controls: what a click, a key or a typed character does when no handler took
// the mouse or key event, and control values.
#include <algorithm>

#include "fonts.h"
#include "layout.h"
#include "text.h"
#include "view.h"

namespace htmlengine {

namespace {

bool is_item(const node* n)
{
    return n->tag == "li" || n->tag == "option" || n->tag == "menuitem" || n->tag == "tr";
}

bool is_container(control k)
{
    return k == control::list || k == control::selector || k == control::menu;
}

// The search starts at the parent, so an item that holds a nested list still belongs to the outer
// container.
node* item_container(node* item)
{
    for (node* p = item->parent; p; p = p->parent)
        if (is_container(p->kind_of_control())) return p;
    return nullptr;
}

// Disabling an element disables everything inside it, so the whole parent chain is checked.
bool enabled(const node* n)
{
    for (; n; n = n->parent)
        if (n->state & QLH_STATE_DISABLED) return false;
    return true;
}

// Items of a list, selector or menu in document order, not those of nested containers.
void collect_items(node* n, std::vector<node*>& out)
{
    for (auto& c : n->children) {
        if (!c->is_element()) continue;
        if (is_item(c.get())) out.push_back(c.get());
        if (!is_container(c->kind_of_control())) collect_items(c.get(), out);
    }
}

std::vector<node*> items_of(node* container)
{
    std::vector<node*> out;
    collect_items(container, out);
    return out;
}

// Position of a row among the rows of its table, in document order.
UINT_PTR row_index(node* table, node* row)
{
    UINT_PTR index = 0;
    std::vector<node*> stack{table};
    while (!stack.empty()) {
        node* x = stack.back();
        stack.pop_back();
        // Children are pushed in reverse, so the stack yields document order and the count is of
        // rows before this one: the third row gives 2. Rows of tables nested in earlier rows count
        // too.
        if (x == row) break;
        if (x->tag == "tr") ++index;
        for (size_t i = x->children.size(); i-- > 0;)
            if (x->children[i]->is_element()) stack.push_back(x->children[i].get());
    }
    return index;
}

// An empty value attribute still wins over the text, because its presence is what is tested.
std::wstring item_value(const node* item)
{
    const std::wstring* v = item->attribute("value");
    return v ? *v : trim(item->inner_text());
}

bool truthy(const std::wstring& v)
{
    std::wstring l = ascii_lower(trim(v));
    return l == L"true" || l == L"1" || l == L"on" || l == L"yes" || l == L"checked";
}

} // namespace

// The edit buffer is filled once, from the value attribute of an input or the text of other edits,
// with the caret at the end. Later changes to that attribute or text do not reach it;
// set_control_value() does. Code that uses edit_text or the selection must call this first.
void view::init_edit(node* n)
{
    if (n->edit_ready) return;
    n->edit_text = n->tag == "input" ? n->attribute_or("value") : n->inner_text();
    n->edit_ready = true;
    n->sel_start = n->sel_end = static_cast<unsigned>(n->edit_text.size());
}

// Lists and selectors report their first current item and fall back to the value attribute when
// none is current. Check boxes and radio buttons report "true" or "false", words that
// set_control_value() accepts back.
std::wstring view::control_value(node* n)
{
    switch (n->kind_of_control()) {
    case control::edit:
        init_edit(n);
        return n->edit_text;
    case control::checkbox:
    case control::radio:
        return (n->state & QLH_STATE_CHECKED) ? L"true" : L"false";
    case control::list:
    case control::selector:
        for (node* item : items_of(n))
            if (item->state & QLH_STATE_CURRENT) return item_value(item);
        return n->attribute_or("value");
    default:
        break;
    }
    if (n->tag == "progress" || n->tag == "meter" || n->has_attribute("value"))
        return n->attribute_or("value");
    return n->inner_text();
}

// Changes the value silently: no events, no restyle and no maxlength check, so callers restyle
// afterwards. user_set_value() is the way that acts like a user.
void view::set_control_value(node* n, const std::wstring& value)
{
    switch (n->kind_of_control()) {
    case control::edit:
        init_edit(n);
        n->edit_text = value;
        n->sel_start = n->sel_end = static_cast<unsigned>(value.size());
        return;
    case control::checkbox:
    case control::radio:
        if (truthy(value))
            n->state |= QLH_STATE_CHECKED;
        else
            n->state &= ~QLH_STATE_CHECKED;
        return;
    case control::list:
    case control::selector:
        for (node* item : items_of(n)) {
            // Items that share the value are all marked, and a value that matches none clears the
            // selection.
            if (item_value(item) == value)
                item->state |= QLH_STATE_CURRENT | QLH_STATE_CHECKED;
            else
                item->state &= ~(QLH_STATE_CURRENT | QLH_STATE_CHECKED);
        }
        return;
    default:
        break;
    }
    if (n->tag == "progress" || n->tag == "meter" || n->has_attribute("value")) {
        n->set_attribute("value", value);
        return;
    }
    // Other elements lose their whole content, child elements included, and get one text node, or
    // nothing for an empty value.
    n->children.clear();
    if (!value.empty()) n->append_child(node::make_text(value));
}

bool view::is_focusable(node* n)
{
    if (!n->is_element() || !enabled(n) || !n->visible) return false;
    switch (n->kind_of_control()) {
    case control::button:
    case control::checkbox:
    case control::radio:
    case control::edit:
    case control::hyperlink:
    case control::list:
    case control::selector:
        return true;
    default:
        return n->has_attribute("tabindex") || n->has_attribute("focusable");
    }
}

// Sends the press and then the release through the handlers, with press() and activate() as the
// built-in answers when no handler took them. The two are independent: a handler that takes the
// press does not suppress the release.
void view::click(node* target, UINT alt_state, const POINT* at)
{
    ref<view> keep(this);
    ref<node> keep_target(target);
    // This may run a layout, which has to happen before positions are worked out.
    const box& b = geometry(target);
    QLH_MOUSE_PARAMS mouse{};
    mouse.target = to_handle(target);
    mouse.pos_view =
        at ? *at : POINT{(b.border.left + b.border.right) / 2, (b.border.top + b.border.bottom) / 2};
    // For a border box from 10 to 50 across and 20 to 40 down, the default point is (30, 30) in
    // the view and (20, 10) inside the element.
    mouse.pos = POINT{mouse.pos_view.x - b.border.left, mouse.pos_view.y - b.border.top};
    mouse.button_state = QLH_MAIN_BUTTON;
    mouse.alt_state = alt_state;
    mouse.cmd = QLH_MOUSE_DOWN;
    // Menus close before the press is delivered. Their dismissal events run handlers, which may
    // remove the target, hence the check that follows.
    dismiss_menus_outside(target);
    if (target->document_view() != this) return;
    if (!dispatch(this, target, QLH_HANDLE_MOUSE, &mouse, &mouse.cmd, true)) press(target);
    // Handlers of the press, or of the focus change it caused, may have removed the target; a
    // release must not reach an element outside the document.
    if (target->document_view() != this) return;
    mouse.cmd = QLH_MOUSE_UP;
    if (!dispatch(this, target, QLH_HANDLE_MOUSE, &mouse, &mouse.cmd, true))
        activate(target, alt_state, &mouse.pos_view);
}

bool view::is_checks_tree_node(const node* n)
{
    if (!n->is_element() || (n->tag != "option" && n->tag != "options")) return false;
    // The search goes through all ancestors, so nodes nested in several levels of options are
    // found too.
    for (const node* p = n->parent; p; p = p->parent)
        if (p->is_element() && ascii_lower(p->attribute_or("multiple")) == L"checks") return true;
    return false;
}

node* view::tick_line(node* tree_node)
{
    // Without a caption an options node carries the tick box on its own box.
    if (tree_node->tag == "options")
        for (node* c : tree_node->element_children())
            if (c->tag == "caption") return c;
    return tree_node;
}

RECT view::tick_box(node* tree_node)
{
    node* line = tick_line(tree_node);
    const box& g = geometry(line);
    // A negative first_line_middle means there is no line to align with, so the middle of the
    // border box is used.
    int middle =
        line->first_line_middle >= 0 ? line->first_line_middle : (g.border.top + g.border.bottom) / 2;
    // With a left edge of 100 and a middle of 50 the box is 120 to 133 across and 44 to 57 down.
    // Windows treats right and bottom as outside, which makes 13 pixels each way.
    return RECT{g.border.left + 20, middle - 6, g.border.left + 33, middle + 7};
}

// Goes through click() at the centre of the box, so handlers see the same mouse events as for a
// real click and may take it. The result tells that the element has a tick box, not that the tick
// changed.
bool view::tick(node* tree_node)
{
    if (!is_checks_tree_node(tree_node) || tree_node->document_view() != this) return false;
    RECT box = tick_box(tree_node);
    POINT middle{(box.left + box.right) / 2, (box.top + box.bottom) / 2};
    click(tick_line(tree_node), 0, &middle);
    return true;
}

void view::toggle_tick(node* tree_node)
{
    ref<node> keep(tree_node);
    if (tree_node->attribute_or("check") == L"on")
        tree_node->remove_attribute("check");
    else
        tree_node->set_attribute("check", L"on");
    // Attribute rules in the style sheets may depend on "check", so the style is brought up to
    // date before handlers hear of the change.
    restyle(tree_node);
    if (tree_node->document_view() == this) send_event(tree_node, QLH_SELECT_SELECTION_CHANGED, tree_node, 0);
}

node* view::control_of(node* n, control kind)
{
    for (; n; n = n->parent)
        if (n->is_element() && n->kind_of_control() == kind) return n;
    return nullptr;
}

// The focus goes to the nearest focusable element at or above the target; when there is none it
// stays where it was. The button is looked up after that, and checked again, since focus handlers
// may have changed the tree or disabled it.
void view::press(node* target)
{
    ref<view> keep(this);
    ref<node> keep_target(target);
    node* f = target;
    while (f && !is_focusable(f)) f = f->parent;
    if (f) set_focus(f, true);
    node* button = control_of(target, control::button);
    if (button && enabled(button) && button->document_view() == this)
        send_event(button, QLH_BUTTON_PRESS, button, 0);
}

bool view::double_click(node* target, UINT alt_state)
{
    ref<view> keep(this);
    ref<node> keep_target(target);
    QLH_MOUSE_PARAMS mouse{};
    mouse.cmd = QLH_MOUSE_DCLICK;
    mouse.target = to_handle(target);
    mouse.button_state = QLH_MAIN_BUTTON;
    mouse.alt_state = alt_state;
    if (dispatch(this, target, QLH_HANDLE_MOUSE, &mouse, &mouse.cmd, true)) return true;
    if (!enabled(target)) return false;
    // The innermost row around the target is reported, with the row as source and its index as
    // reason. The result stays false, because it speaks for the mouse event and not for this one.
    for (node* row = target; row; row = row->parent)
        if (row->tag == "tr") {
            node* table = row->parent;
            while (table && table->tag != "table") table = table->parent;
            if (table && row->document_view() == this)
                send_event(table, QLH_TABLE_ROW_DBL_CLICK, row, row_index(table, row));
            break;
        }
    return false;
}

// Walks from the target outwards and lets the first element with a built-in action have the click,
// so a button inside a table row acts instead of the row. The order of the tests matters: tick
// box, row, item, tab, drop-down, expandable node, then plain controls. Keys and the click method
// pass no point and so cannot hit a tick box.
void view::activate(node* target, UINT alt_state, const POINT* at)
{
    ref<view> keep(this);
    ref<node> keep_target(target);
    if (!enabled(target) || target->document_view() != this) return;
    for (node* n = target; n; n = n->parent) {
        if (!n->is_element()) continue;
        if (at) {
            // The tick box of a tree node with check boxes: on the option, or on the
            // caption of an options node.
            node* tree_node = n->tag == "caption" && n->parent ? n->parent : n;
            // A caption stands in for its parent only when that is an options node.
            if ((tree_node == n || tree_node->tag == "options") && is_checks_tree_node(tree_node)) {
                RECT box = tick_box(tree_node);
                if (PtInRect(&box, *at)) {
                    toggle_tick(tree_node);
                    // A hit on the tick box ends here, so ticking neither selects the item nor
                    // expands the node.
                    return;
                }
            }
        }
        // Rows are tested ahead of is_item(), which accepts them too, because a row must also be
        // reported to its table.
        if (n->tag == "tr") {
            // A table row: selected when the table is a list, and reported to the table.
            node* table = n->parent;
            while (table && table->tag != "table") table = table->parent;
            node* container = item_container(n);
            if (container && container->kind_of_control() != control::menu)
                select_item(container, n, alt_state, true);
            // Selecting sends an event whose handlers may have removed the row.
            if (table && n->document_view() == this) {
                send_event(table, QLH_TABLE_ROW_CLICK, n, row_index(table, n));
            }
            return;
        }
        if (is_item(n)) {
            node* container = item_container(n);
            if (container && container->kind_of_control() == control::menu) {
                // The owner is fetched and referenced before the event, and the menu is hidden
                // after it, because hide_menu() clears popup_owner. A menu shown without an owner
                // reports the item itself.
                ref<node> owner = container->popup_owner ? container->popup_owner : ref<node>(n);
                send_event(n, QLH_MENU_ITEM_CLICK, owner.get(), 0);
                if (container->document_view() == this) hide_menu(container);
                return;
            }
            if (container) {
                select_item(container, n, alt_state, true);
                // Choosing an item in an open drop-down list also closes it, unless a handler took
                // the list out of the document.
                if (container->dropdown_open && container->document_view() == this)
                    open_dropdown(container, false);
                return;
            }
        }
        // A tab that is already current is passed over, and the walk goes on to its parents. For
        // the others send_event() switches the panels itself when no handler takes the event.
        if (n->has_attribute("panel") && n->parent && !(n->state & QLH_STATE_CURRENT)) {
            // A tab: it becomes the current one and shows its panel.
            send_event(n, QLH_ACTIVATE_CHILD, n, 0);
            return;
        }
        if (look_of(n) == look::dropdown) {
            // A click on the closed part toggles the list. dismiss_menus_outside() leaves a
            // drop-down alone when the press was in it; otherwise it would be closed there and
            // opened again here.
            open_dropdown(n, !n->dropdown_open);
            return;
        }
        // Only the node itself or something in its direct caption toggles it. Clicks on its other
        // content pass on outwards, so choosing something inside does not collapse the group.
        bool caption_click = target == n;
        for (node* c = target; c && c != n; c = c->parent)
            if (c->parent == n && c->tag == "caption") caption_click = true;
        if ((n->tag == "options" || n->has_behavior("expandable")) && caption_click) {
            bool was_expanded = (n->state & QLH_STATE_EXPANDED) != 0;
            // The two states exclude each other. A node with neither counts as collapsed, so its
            // first click expands it.
            n->state = was_expanded ? ((n->state & ~QLH_STATE_EXPANDED) | QLH_STATE_COLLAPSED)
                                    : ((n->state & ~QLH_STATE_COLLAPSED) | QLH_STATE_EXPANDED);
            restyle(n);
            send_event(n, was_expanded ? QLH_ELEMENT_COLLAPSED : QLH_ELEMENT_EXPANDED, n, 0);
            if (n->document_view() == this) send_event(n, QLH_SELECT_STATE_CHANGED, n, 0);
            return;
        }
        switch (n->kind_of_control()) {
        case control::button:
            send_event(n, QLH_BUTTON_CLICK, n, 0);
            return;
        case control::checkbox:
            // The state changes before the events, so handlers read the new value. The state
            // change comes first, then the click, unless the element has left the document in
            // between.
            n->state ^= QLH_STATE_CHECKED;
            restyle(n);
            send_event(n, QLH_BUTTON_STATE_CHANGED, n, 0);
            if (n->document_view() == this) send_event(n, QLH_BUTTON_CLICK, n, 0);
            return;
        case control::radio: {
            const std::wstring* group = n->attribute("name");
            // Other checked radio buttons of the same name are cleared throughout the document,
            // wherever they stand. Without a name no other button is touched.
            if (group && root_) {
                std::vector<node*> stack{root_.get()};
                while (!stack.empty()) {
                    node* r = stack.back();
                    stack.pop_back();
                    if (r != n && r->kind_of_control() == control::radio &&
                        r->attribute_or("name") == *group && (r->state & QLH_STATE_CHECKED)) {
                        r->state &= ~QLH_STATE_CHECKED;
                        restyle(r);
                    }
                    for (auto& c : r->children)
                        if (c->is_element()) stack.push_back(c.get());
                }
            }
            // Clicking a button that is already checked sends the click event but no state change.
            bool changed = !(n->state & QLH_STATE_CHECKED);
            n->state |= QLH_STATE_CHECKED;
            restyle(n);
            if (changed) send_event(n, QLH_BUTTON_STATE_CHANGED, n, 0);
            if (n->document_view() == this) send_event(n, QLH_BUTTON_CLICK, n, 0);
            return;
        }
        case control::hyperlink:
            send_event(n, QLH_HYPERLINK_CLICK, n, 0);
            return;
        case control::edit:
            // An edit ends the walk, so a click in it does not activate what surrounds it.
            return;
        default:
            break;
        }
    }
}

// Plain selection leaves one item current and checked. In a "multiple" container Ctrl toggles one
// item and Shift checks a range; Ctrl wins when both are down, and other containers ignore both
// keys. With `user` false the states change without an event.
void view::select_item(node* container, node* item, UINT alt_state, bool user)
{
    ref<node> keep_container(container), keep_item(item);
    std::vector<node*> items = items_of(container);
    bool multiple = container->has_attribute("multiple");
    if (multiple && (alt_state & QLH_CONTROL_KEY)) {
        // Ctrl keeps the other items checked and moves both the current mark and the anchor to
        // this item, even when the toggle unchecks it.
        for (node* i : items) i->state &= ~(QLH_STATE_CURRENT | QLH_STATE_ANCHOR);
        item->state ^= QLH_STATE_CHECKED;
        item->state |= QLH_STATE_CURRENT | QLH_STATE_ANCHOR;
    } else if (multiple && (alt_state & QLH_SHIFT_KEY)) {
        auto anchor =
            std::find_if(items.begin(), items.end(), [](node* i) { return i->state & QLH_STATE_ANCHOR; });
        auto at = std::find(items.begin(), items.end(), item);
        // Without an anchor the range is just the clicked item.
        if (anchor == items.end()) anchor = at;
        // With items A to E and the anchor on B, Shift on D checks B, C and D. The anchor stays on
        // B, so Shift on A afterwards checks A and B and clears the rest.
        auto from = std::min(anchor, at), to = std::max(anchor, at);
        for (auto it = items.begin(); it != items.end(); ++it) {
            (*it)->state &= ~QLH_STATE_CURRENT;
            if (it >= from && it <= to)
                (*it)->state |= QLH_STATE_CHECKED;
            else
                (*it)->state &= ~QLH_STATE_CHECKED;
        }
        item->state |= QLH_STATE_CURRENT;
    } else {
        for (node* i : items) i->state &= ~(QLH_STATE_CURRENT | QLH_STATE_CHECKED | QLH_STATE_ANCHOR);
        item->state |= QLH_STATE_CURRENT | QLH_STATE_CHECKED | (multiple ? QLH_STATE_ANCHOR : 0);
    }
    restyle(container);
    if (!user) return;
    if (container->kind_of_control() == control::selector)
        send_event(container, QLH_BUTTON_STATE_CHANGED, item, 0);
    else
        send_event(container, QLH_SELECT_SELECTION_CHANGED, item, 0);
}

// The nearest element with a context-menu style decides. If its selector cannot be parsed or
// matches nothing, no menu is shown and elements further out are not asked.
void view::context_click(node* target)
{
    ref<view> keep(this);
    for (node* n = target; n; n = n->parent) {
        const std::wstring* menu_ref = n->is_element() ? n->style_value("context-menu") : nullptr;
        if (!menu_ref) continue;
        std::wstring sel = trim(*menu_ref);
        // The prefix is 9 characters long and the closing bracket one more: "selector(#menu)" has
        // 15, so 5 are taken from position 9, giving "#menu".
        if (starts_with_nocase(sel, L"selector(") && sel.back() == L')')
            sel = trim(sel.substr(9, sel.size() - 10));
        std::vector<selector> list;
        if (!root_ || !parse_selector_list(sel, list)) return;
        node* menu = nullptr;
        std::vector<node*> stack{root_.get()};
        // Children are pushed in reverse, so the first match in document order is the menu.
        while (!stack.empty() && !menu) {
            node* m = stack.back();
            stack.pop_back();
            if (matches_any(list, m)) menu = m;
            for (size_t i = m->children.size(); i-- > 0;)
                if (m->children[i]->is_element()) stack.push_back(m->children[i].get());
        }
        if (!menu) return;
        ref<node> keep_menu(menu), keep_owner(n);
        // A handler that takes the request shows something of its own or suppresses the menu.
        if (send_event(n, QLH_CONTEXT_MENU_REQUEST, menu, 0)) return;
        show_menu(menu, n);
        return;
    }
}

void view::show_menu(node* menu, node* owner)
{
    menu->popup_owner = owner;
    menu->runtime_style["display"] = L"block";
    // A menu that is already shown gets its new owner but no second entry in popups_.
    if (std::find(popups_.begin(), popups_.end(), ref<node>(menu)) == popups_.end()) popups_.push_back(menu);
    restyle(menu);
    send_event(menu, QLH_POPUP_READY, owner, 0);
}

void view::hide_menu(node* menu)
{
    ref<node> keep(menu);
    menu->popup_owner = ref<node>();
    // Removing the runtime value hands the display back to the style sheets.
    menu->runtime_style.erase("display");
    popups_.erase(std::remove(popups_.begin(), popups_.end(), ref<node>(menu)), popups_.end());
    restyle(menu);
    // The dismissal is sent last, when the menu is already out of popups_ and has no owner.
    send_event(menu, QLH_POPUP_DISMISSED, menu, 0);
}

void view::open_dropdown(node* dropdown, bool open)
{
    ref<node> keep(dropdown);
    dropdown->dropdown_open = open;
    // The old entry is removed first, so opening an open list again does not list it twice.
    dropdowns_.erase(std::remove(dropdowns_.begin(), dropdowns_.end(), ref<node>(dropdown)),
                     dropdowns_.end());
    if (open) dropdowns_.push_back(dropdown);
    invalidate_layout();
}

void view::dismiss_menus_outside(node* target)
{
    // Both loops walk copies, because open_dropdown() and hide_menu() change the member lists, and
    // dismissal handlers can do so as well.
    std::vector<ref<node>> open = dropdowns_;
    for (auto& d : open)
        if (d.get() != target && !d->is_ancestor_of(target)) open_dropdown(d.get(), false);
    std::vector<ref<node>> shown = popups_;
    // A dismissal handler may have removed a later menu from the document, so this is checked for
    // each one.
    for (auto& menu : shown)
        if (menu.get() != target && !menu->is_ancestor_of(target) && menu->document_view() == this)
            hide_menu(menu.get());
}

// The common path for typing, deleting, cutting and pasting: replaces the characters from start up
// to end and puts the caret behind the insert. The events before and after are notices; a
// handler's answer does not stop the change.
void view::edit_replace(node* e, unsigned start, unsigned end, const std::wstring& text)
{
    ref<view> keep(this);
    ref<node> keep_edit(e);
    init_edit(e);
    send_event(e, QLH_EDIT_VALUE_CHANGING, e, 0);
    if (e->document_view() != this) return;
    std::wstring& t = e->edit_text;
    // The bounds are fitted to the text after the first event, since its handlers may have set a
    // shorter value.
    start = std::min<unsigned>(start, static_cast<unsigned>(t.size()));
    end = std::min<unsigned>(std::max(start, end), static_cast<unsigned>(t.size()));
    std::wstring insert = text;
    const std::wstring* maxlength = e->attribute("maxlength");
    if (maxlength) {
        size_t limit = static_cast<size_t>(_wtoi(maxlength->c_str()));
        // The limit applies to what remains plus the insert. With maxlength 5, "abcd" and 1 to 3
        // replaced, 2 characters stay and 3 fit: inserting "wxyz" gives "awxyd" with the caret at
        // 4.
        size_t kept = t.size() - (end - start);
        insert = kept >= limit ? std::wstring() : insert.substr(0, limit - kept);
    }
    t = t.substr(0, start) + insert + t.substr(end);
    e->sel_start = e->sel_end = start + static_cast<unsigned>(insert.size());
    update(e);
    send_event(e, QLH_EDIT_VALUE_CHANGED, e, 0);
}

// Uses the font and geometry as they stand, so the element must have been styled and laid out
// before.
void view::place_caret(node* e, POINT pt, bool extend)
{
    init_edit(e);
    const font& f = *e->rs.face;
    std::wstring shown = e->edit_text;
    // Widths are measured on the asterisks a password shows, not on the hidden characters.
    if (ascii_lower(e->attribute_or("type")) == L"password") shown.assign(shown.size(), L'*');
    int caret = f.width(shown.c_str(), std::min<size_t>(e->sel_end, shown.size()));
    int room = e->geometry.content.right - e->geometry.content.left;
    // Text wider than the box is shifted left so that the caret at its end stays visible: a caret
    // at 120 in a room of 100 gives 22, and a click 10 pixels from the left edge then means
    // position 32.
    int offset = caret > room - 2 ? caret - room + 2 : 0;
    int x = pt.x - e->geometry.content.left + offset;
    unsigned at = 0;
    while (at < shown.size() && f.width(shown.c_str(), at + 1) - f.width(shown.c_str() + at, 1) / 2 < x) ++at;
    // sel_end is the moving caret and sel_start the fixed end of the selection, which is why
    // extending leaves sel_start alone.
    e->sel_end = at;
    if (!extend) e->sel_start = at;
    update(e);
}

// Returns true when the key was a clipboard command, even if it had nothing to do, so key_down()
// does not treat it further. A and B positions are sorted first, as a selection may run backwards.
bool view::clipboard_key(node* e, UINT vk, UINT alt_state)
{
    if (!(alt_state & QLH_CONTROL_KEY)) return false;
    init_edit(e);
    unsigned a = std::min(e->sel_start, e->sel_end), b = std::max(e->sel_start, e->sel_end);
    bool password = ascii_lower(e->attribute_or("type")) == L"password";
    switch (vk) {
    case 'A':
        e->sel_start = 0;
        e->sel_end = static_cast<unsigned>(e->edit_text.size());
        update(e);
        return true;
    case 'C':
    case 'X': {
        // Text of a password field must not reach the clipboard, so copy and cut are swallowed.
        if (b <= a || password) return true;
        std::wstring part = e->edit_text.substr(a, b - a);
        if (OpenClipboard(hwnd_)) {
            EmptyClipboard();
            HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, (part.size() + 1) * sizeof(wchar_t));
            if (memory) {
                void* p = GlobalLock(memory);
                memcpy(p, part.c_str(), (part.size() + 1) * sizeof(wchar_t));
                GlobalUnlock(memory);
                // On success the memory belongs to the clipboard and must not be freed here; after
                // a failure it is still ours.
                if (!SetClipboardData(CF_UNICODETEXT, memory)) GlobalFree(memory);
            }
            CloseClipboard();
        }
        if (vk == 'X' && !(e->state & QLH_STATE_DISABLED)) edit_replace(e, a, b, L"");
        return true;
    }
    case 'V': {
        // Disabled edits still allow selecting and copying, but not changes.
        if (e->state & QLH_STATE_DISABLED) return true;
        std::wstring text;
        if (OpenClipboard(hwnd_)) {
            if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
                if (const wchar_t* p = static_cast<const wchar_t*>(GlobalLock(data))) {
                    // The text is copied while the clipboard is open, because the handle stays the
                    // clipboard's property.
                    text = p;
                    GlobalUnlock(data);
                }
            }
            CloseClipboard();
        }
        if (look_of(e) != look::textarea)
            text.erase(
                std::remove_if(text.begin(), text.end(), [](wchar_t c) { return c == L'\r' || c == L'\n'; }),
                text.end());
        if (!text.empty()) edit_replace(e, a, b, text);
        return true;
    }
    default:
        return false;
    }
}

// Tab order is document order; the number in tabindex plays no part.
void view::move_focus(bool forward)
{
    if (!root_) return;
    std::vector<node*> order;
    std::vector<node*> stack{root_.get()};
    while (!stack.empty()) {
        node* n = stack.back();
        stack.pop_back();
        // A hidden element is dropped with its whole subtree.
        if (!n->visible) continue;
        if (is_focusable(n)) order.push_back(n);
        for (size_t i = n->children.size(); i-- > 0;)
            if (n->children[i]->is_element()) stack.push_back(n->children[i].get());
    }
    if (order.empty()) return;
    auto at = std::find(order.begin(), order.end(), focus_.get());
    size_t next;
    if (at == order.end())
        next = forward ? 0 : order.size() - 1;
    else {
        size_t i = static_cast<size_t>(at - order.begin());
        // Wraps at both ends: with three entries, going back from index 0 gives (0 + 3 - 1) % 3 =
        // 2.
        next = forward ? (i + 1) % order.size() : (i + order.size() - 1) % order.size();
    }
    set_focus(order[next], false);
}

// Handlers of the focused element, or of the root without a focus, come first; then Tab, then the
// focused control. True means the key was used.
bool view::key_down(UINT vk, UINT alt_state)
{
    ref<view> keep(this);
    if (!root_) return false;
    ref<node> target = focus_ ? focus_ : root_;
    QLH_KEY_PARAMS key{QLH_KEY_DOWN, to_handle(target.get()), vk, alt_state};
    if (dispatch(this, target.get(), QLH_HANDLE_KEY, &key, &key.cmd, true)) return true;
    if (vk == VK_TAB) {
        move_focus(!(alt_state & QLH_SHIFT_KEY));
        return true;
    }
    // The focus is read again because a handler may have moved it or removed the element.
    node* f = focus_.get();
    if (!f || f->document_view() != this) return false;
    switch (f->kind_of_control()) {
    case control::edit: {
        init_edit(f);
        if (clipboard_key(f, vk, alt_state)) return true;
        unsigned size = static_cast<unsigned>(f->edit_text.size());
        bool extend = (alt_state & QLH_SHIFT_KEY) != 0;
        unsigned low = std::min(f->sel_start, f->sel_end), high = std::max(f->sel_start, f->sel_end);
        // Moves the caret and, without Shift, drops the selection by pulling sel_start along.
        auto move = [&](unsigned to) {
            f->sel_end = to;
            if (!extend) f->sel_start = to;
            update(f);
            return true;
        };
        switch (vk) {
        case VK_BACK:
            // With a selection, Backspace and Delete remove just that; otherwise one character
            // before or after the caret, and nothing at the ends of the text.
            if (f->sel_start != f->sel_end)
                edit_replace(f, low, high, L"");
            else if (f->sel_start > 0)
                edit_replace(f, f->sel_start - 1, f->sel_start, L"");
            return true;
        case VK_DELETE:
            if (f->sel_start != f->sel_end)
                edit_replace(f, low, high, L"");
            else if (f->sel_start < size)
                edit_replace(f, f->sel_start, f->sel_start + 1, L"");
            return true;
        case VK_LEFT:
            // Without Shift an arrow first collapses a selection to its near end: for 2 to 5, Left
            // gives 2 and Right gives 5.
            if (!extend && low != high) return move(low);
            return move(f->sel_end > 0 ? f->sel_end - 1 : 0);
        case VK_RIGHT:
            if (!extend && low != high) return move(high);
            return move(std::min(f->sel_end + 1, size));
        case VK_HOME:
            return move(0);
        case VK_END:
            return move(size);
        default:
            return false;
        }
    }
    case control::button:
    case control::checkbox:
    case control::radio:
    case control::hyperlink:
        if (vk == VK_RETURN || vk == VK_SPACE) {
            activate(f, alt_state);
            return true;
        }
        return false;
    case control::list:
    case control::selector: {
        if (vk != VK_UP && vk != VK_DOWN) return false;
        std::vector<node*> items = items_of(f);
        if (items.empty()) return true;
        auto at =
            std::find_if(items.begin(), items.end(), [](node* i) { return i->state & QLH_STATE_CURRENT; });
        // With no current item either arrow picks the first one. At the ends the index stays put,
        // and the same item is selected and reported again.
        size_t i = at == items.end() ? 0 : static_cast<size_t>(at - items.begin());
        if (at != items.end()) i = vk == VK_UP ? (i > 0 ? i - 1 : 0) : std::min(i + 1, items.size() - 1);
        select_item(f, items[i], alt_state, true);
        return true;
    }
    default:
        return false;
    }
}

void view::key_char(wchar_t ch, UINT alt_state)
{
    ref<view> keep(this);
    if (!root_) return;
    ref<node> target = focus_ ? focus_ : root_;
    QLH_KEY_PARAMS key{QLH_KEY_CHAR, to_handle(target.get()), ch, alt_state};
    if (dispatch(this, target.get(), QLH_HANDLE_KEY, &key, &key.cmd, true)) return;
    node* f = focus_.get();
    // Control characters such as Backspace (8) and Enter (13) are not text; key_down() sees them
    // as keys.
    if (!f || f->document_view() != this || f->kind_of_control() != control::edit || ch < 32 || ch == 127)
        return;
    init_edit(f);
    edit_replace(f, std::min(f->sel_start, f->sel_end), std::max(f->sel_start, f->sel_end),
                 std::wstring(1, ch));
}

// Releasing a key has no built-in action; handlers are told and their answer is not used.
void view::key_up(UINT vk, UINT alt_state)
{
    if (!root_) return;
    ref<node> target = focus_ ? focus_ : root_;
    QLH_KEY_PARAMS key{QLH_KEY_UP, to_handle(target.get()), vk, alt_state};
    dispatch(this, target.get(), QLH_HANDLE_KEY, &key, &key.cmd, true);
}

void view::user_set_value(node* n, const std::wstring& value)
{
    ref<view> keep(this);
    ref<node> keep_node(n);
    if (look_of(n) == look::vscrollbar || look_of(n) == look::hscrollbar) {
        set_scrollbar_value(n, _wtoi(value.c_str()));
        return;
    }
    switch (n->kind_of_control()) {
    case control::edit:
        init_edit(n);
        set_focus(n, false);
        // The whole text is replaced through edit_replace(), so maxlength and both edit events
        // apply as they do for typing.
        edit_replace(n, 0, static_cast<unsigned>(n->edit_text.size()), value);
        return;
    case control::checkbox:
    case control::radio:
        // Activated only when the wanted state differs, so setting the same value again sends no
        // events.
        if (truthy(value) != ((n->state & QLH_STATE_CHECKED) != 0)) activate(n, 0);
        return;
    case control::list:
    case control::selector:
        for (node* item : items_of(n))
            if (item_value(item) == value) {
                // The first item with the value is selected, as by a plain click. A value that
                // matches none leaves the selection as it was, unlike set_control_value().
                select_item(n, item, 0, true);
                return;
            }
        return;
    default:
        set_control_value(n, value);
        restyle(n);
        return;
    }
}

} // namespace htmlengine
