// The style pass: cascade, behaviours named by styles, visual status changes.
#include <algorithm>

#include "text.h"
#include "trace.h"
#include "view.h"

namespace htmlengine {

namespace {

// Computes each element's style from its parent, the rules and its own declarations, then acts on
// what changed. restyle is the entry: it runs style_pass over a branch, asks for images the new
// styles need and marks the layout as outdated. style_pass works from parent to child, since
// compute_style reads the parent's finished values. It collects behaviour and visibility changes
// during the walk and delivers them afterwards, when callbacks can no longer disturb it. removing
// clears the view's references to a branch that is leaving the tree.
const char* const inherited[] = {"visibility", "color",      "font-family", "font-size", "font-weight",
                                 "font-style", "text-align", "line-height", "cursor"};

// Gives the display value used when no declaration sets one. Tags are compared exactly as stored,
// and a tag in none of the lists becomes a block.
const char* default_display(const node* n)
{
    static const char* const hidden[] = {"head", "style", "script", "title",
                                         "meta", "link",  "menu",   "template"};
    static const char* const inlines[] = {"a",    "span",  "b",     "i",   "em",  "strong", "u",
                                          "img",  "label", "small", "big", "sub", "sup",    "code",
                                          "font", "abbr",  "br",    "s",   "q",   "cite"};
    static const char* const inline_blocks[] = {"input", "button", "select", "textarea", "progress", "meter"};
    for (const char* t : hidden)
        if (n->tag == t) return "none";
    for (const char* t : inlines)
        if (n->tag == t) return "inline";
    for (const char* t : inline_blocks)
        if (n->tag == t) return "inline-block";
    if (n->tag == "tr") return "table-row";
    if (n->tag == "thead" || n->tag == "tbody" || n->tag == "tfoot") return "table-row-group";
    if (n->tag == "li") return "list-item";
    if (n->tag == "td" || n->tag == "th") return "table-cell";
    if (n->tag == "table") return "table";
    return "block";
}

// Looks at the element's own style only. Since display is not inherited, style_pass has to combine
// this with the visibility of the parent to hide everything below a "none".
bool own_visible(const node* n)
{
    const std::wstring* display = n->style_value("display");
    if (display && ascii_lower(*display) == L"none") return false;
    const std::wstring* visibility = n->style_value("visibility");
    if (visibility) {
        std::wstring v = ascii_lower(*visibility);
        if (v == L"hidden" || v == L"collapse") return false;
    }
    return true;
}

// Splits at spaces and commas, lowers the case and drops "none" and repeats, keeping the order of
// first mention. "Button, none button" gives just "button", and a missing value gives an empty
// list.
std::vector<std::string> behavior_names(const std::wstring* value)
{
    std::vector<std::string> out;
    if (!value) return out;
    std::wstring v = ascii_lower(*value);
    size_t i = 0;
    while (i < v.size()) {
        while (i < v.size() && (is_space(v[i]) || v[i] == L',')) ++i;
        size_t b = i;
        while (i < v.size() && !is_space(v[i]) && v[i] != L',') ++i;
        if (i > b) {
            std::string name = wide_to_utf8(v.substr(b, i - b));
            if (name != "none" && std::find(out.begin(), out.end(), name) == out.end()) out.push_back(name);
        }
    }
    return out;
}

bool has_named(const std::vector<std::string>& list, const std::string& name)
{
    return std::find(list.begin(), list.end(), name) != list.end();
}

} // namespace

// Builds the style in layers where the last write wins: inherited values, the default display,
// matching rules, the inline style, important rules, important inline declarations and finally the
// runtime style, which beats even important ones. Within a layer the order of rules_ decides.
void view::compute_style(node* n)
{
    std::map<std::string, std::wstring> s;
    if (n->parent)
        for (const char* prop : inherited) {
            const std::wstring* v = n->parent->style_value(prop);
            if (!v) continue;
            // Sizes inherit as computed: "1.2em" of the parent is no longer relative here.
            if (std::string(prop) == "font-size")
                s[prop] = std::to_wstring(n->parent->rs.font_size) + L"px";
            else if (std::string(prop) == "line-height" && n->parent->rs.line_height >= 0)
                s[prop] = std::to_wstring(n->parent->rs.line_height) + L"px";
            else
                s[prop] = *v;
        }
    s["display"] = utf8_to_wide(default_display(n));
    std::vector<const style_rule*> matched;
    for (const auto& r : rules_)
        if (matches(r.rule->sel, n)) matched.push_back(r.rule);
    for (const style_rule* r : matched)
        for (const auto& d : r->declarations)
            if (!d.important) s[d.name] = d.value;
    const std::wstring* inline_style = n->attribute("style");
    std::vector<declaration> inline_declarations;
    if (inline_style) inline_declarations = parse_declarations(*inline_style);
    for (const auto& d : inline_declarations)
        if (!d.important) s[d.name] = d.value;
    for (const style_rule* r : matched)
        for (const auto& d : r->declarations)
            if (d.important) s[d.name] = d.value;
    for (const auto& d : inline_declarations)
        if (d.important) s[d.name] = d.value;
    for (const auto& r : n->runtime_style) s[r.first] = r.second;
    // The names of the behaviours and the resolved values are both read from n->style, so the new
    // map must be in place first.
    n->style.swap(s);
    n->behaviors = behavior_names(n->style_value("behavior"));
    resolve_style(n->rs, n->style, n->parent && n->parent->styled ? &n->parent->rs : nullptr);
}

void view::style_pass(node* subtree, bool initial)
{
    // What one element still needs after the walk. The reference keeps the element alive even if
    // an earlier callback takes it out of the tree.
    struct pending {
        ref<node> element;
        std::vector<std::string> detach;
        std::vector<std::string> attach;
        bool visibility_changed = false;
    };
    std::vector<pending> work;

    struct walker {
        view* self;
        bool initial;
        std::vector<pending>& work;
        void run(node* n, bool parent_visible)
        {
            if (!n->is_element()) return;
            bool first = !n->styled;
            // The attributes set the state only at the first styling. Later passes leave the bits
            // alone, so a box the user has unchecked is not checked again by a restyle.
            if (first) {
                if (n->has_attribute("disabled")) n->state |= QLH_STATE_DISABLED;
                if (n->has_attribute("checked")) n->state |= QLH_STATE_CHECKED;
                if (n->has_attribute("selected")) n->state |= QLH_STATE_CURRENT | QLH_STATE_CHECKED;
            }
            self->compute_style(n);
            bool visible = parent_visible && own_visible(n);
            pending p;
            // offered lists the behaviours already announced for this element and behaviors those
            // its style names now. The differences are what must be detached and attached, so an
            // unchanged name causes no callback.
            for (const auto& name : n->offered)
                if (!has_named(n->behaviors, name)) p.detach.push_back(name);
            for (const auto& name : n->behaviors)
                if (!has_named(n->offered, name)) p.attach.push_back(name);
            // The first styling and passes during loading report no change, as there is no earlier
            // visible state to compare with.
            p.visibility_changed = !first && !initial && visible != n->visible;
            n->visible = visible;
            n->styled = true;
            if (!p.detach.empty() || !p.attach.empty() || p.visibility_changed) {
                p.element = n;
                work.push_back(std::move(p));
            }
            std::vector<ref<node>> children(n->children.begin(), n->children.end());
            for (auto& c : children) run(c.get(), visible);
        }
    };
    // A branch restyled below a hidden parent starts out hidden, whatever its own style says.
    bool parent_visible = subtree->parent ? subtree->parent->visible : true;
    walker{this, initial, work}.run(subtree, parent_visible);

    for (auto& p : work) {
        node* n = p.element.get();
        // A callback for an earlier entry may have removed this element or moved it to another
        // view.
        if (n->document_view() != this) continue;
        for (const auto& name : p.detach) {
            n->offered.erase(std::remove(n->offered.begin(), n->offered.end(), name), n->offered.end());
            for (size_t i = 0; i < n->handlers.size(); ++i)
                if (n->handlers[i].behavior == name) {
                    detach_handler(n, n->handlers[i].proc, n->handlers[i].tag);
                    // Stops at the first match, because the handler list may have changed under
                    // the index.
                    break;
                }
        }
        for (const auto& name : p.attach) {
            // Checked again for each name, since the previous callback may have changed the style,
            // the tree or the list of offers.
            if (!n->has_behavior(name) || has_named(n->offered, name) || n->document_view() != this) continue;
            // Recorded before the callback, so that a style pass started from inside it does not
            // offer the name a second time. The name stays recorded even if no procedure comes
            // back, and is not offered again until the style drops it.
            n->offered.push_back(name);
            if (!callback_) continue;
            QLH_ATTACH_BEHAVIOR_NOTIFICATION attach{};
            attach.hdr.code = QLN_ATTACH_BEHAVIOR;
            attach.hdr.hwnd = hwnd_;
            attach.element = to_handle(n);
            attach.behavior_name = name.c_str();
            callback_(&attach.hdr, callback_param_);
            if (trace::enabled())
                trace::line(L"notify ATTACH_BEHAVIOR hwnd=" + trace::hex(hwnd_) + L" element=" +
                            trace::describe(n) + L" name=" + utf8_to_wide(name) +
                            (attach.proc ? L" -> attached" : L" -> none"));
            // The callback may have removed the element, and then the procedure it supplied is not
            // attached.
            if (attach.proc && n->document_view() == this)
                attach_handler(n, attach.proc, attach.tag, attach.subscription, name);
        }
        if (p.visibility_changed) {
            posted_event e{posted_event::kind::visual_status, p.element, p.element, QLH_VISUAL_STATUS_CHANGED,
                           0};
            // Queued rather than dispatched here, so handlers of this event do not run in the
            // middle of the style pass.
            posted_.push_back(e);
            wake_up();
        }
    }
}

// Does nothing for an element of another view. loading_ is passed on as the initial flag, and
// while it is set no images are requested from here.
void view::restyle(node* subtree, bool siblings)
{
    if (!subtree || subtree->document_view() != this) return;
    ref<view> keep(this);
    style_pass(subtree, loading_);
    // Must follow the style pass, because background images are found in the resolved style.
    if (!loading_) request_images(subtree);
    // A rule with "~" makes the style of the siblings that follow depend on this one.
    if (siblings && has_sibling_rules_ && subtree->parent) {
        // A copy, since callbacks during the pass can change the parent's list. If the element is
        // no longer in it, the search gives the end and no sibling is restyled.
        std::vector<ref<node>> siblings(subtree->parent->children.begin(), subtree->parent->children.end());
        auto at = std::find(siblings.begin(), siblings.end(), ref<node>(subtree));
        for (auto it = at == siblings.end() ? at : std::next(at); it != siblings.end(); ++it) {
            if (!(*it)->is_element() || (*it)->document_view() != this) continue;
            style_pass(it->get(), loading_);
            if (!loading_) request_images(it->get());
        }
    }
    invalidate_layout();
}

// Gathers the elements first and requests afterwards, so that a request that changes the tree
// cannot upset the walk.
void view::request_images(node* subtree)
{
    std::vector<ref<node>> wanted;
    std::vector<node*> stack{subtree};
    while (!stack.empty()) {
        node* n = stack.back();
        stack.pop_back();
        if (!n->is_element()) continue;
        if ((n->tag == "img" && n->has_attribute("src")) || !n->rs.background_image.empty())
            wanted.push_back(n);
        // Pushed from last to first, so the stack hands them out in document order.
        for (size_t i = n->children.size(); i-- > 0;) stack.push_back(n->children[i].get());
    }
    for (auto& n : wanted) {
        if (n->document_view() != this) continue;
        // The list holds copies of both addresses, so they remain valid if a request changes the
        // element. Elements other than img give an empty first entry, which is skipped.
        for (const std::wstring& url :
             {n->tag == "img" ? n->attribute_or("src") : std::wstring(), n->rs.background_image}) {
            // Images are looked up and stored under the resolved address, so two spellings of one
            // address share an entry.
            if (url.empty() || images_.count(resolve(url))) continue;
            std::string bytes;
            bool loaded = request(url, QLH_RESOURCE_IMAGE, n.get(), bytes);
            store_image(resolve(url), bytes, loaded);
        }
    }
}

// Focus and the pressed element are dropped if they lie anywhere in the branch. Timers and
// handlers go only with dispose; otherwise they stay with the elements.
void view::removing(node* n, bool dispose)
{
    if (focus_ && (focus_.get() == n || n->is_ancestor_of(focus_.get()))) focus_ = ref<node>();
    if (pressed_ && (pressed_.get() == n || n->is_ancestor_of(pressed_.get()))) pressed_ = ref<node>();
    if (dispose) {
        for (auto it = timers_.begin(); it != timers_.end();) {
            node* e = it->second.element.get();
            if (e == n || n->is_ancestor_of(e)) {
                KillTimer(hwnd_, it->first);
                // erase returns the next entry, so the loop advances by itself only when nothing
                // was erased.
                it = timers_.erase(it);
            } else {
                ++it;
            }
        }
        detach_all_handlers(n);
    }
    invalidate_layout();
}

} // namespace htmlengine
