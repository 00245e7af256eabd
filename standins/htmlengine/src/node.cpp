/*
 * Implements the document tree: node lifetime, attributes, moving nodes about, searching, and the
 * choice of an element's built-in control. Parents own their children through counted references,
 * while the link back to the parent is a plain pointer, so insert_child, remove_from_parent and
 * the destructor keep the two sides in step. API handles are counted on top of the ordinary
 * references. The reference count is a plain int, so a node must not be shared between threads
 * without a lock.
 */
#include "node.h"

#include <atomic>

#include "text.h"
#include "view.h"

namespace htmlengine {

namespace {
// Sum of external_ over all nodes; atomic because documents on different threads share it.
std::atomic<long> live_handles{0};
}

ref<node> node::make_element(const std::string& tag)
{
    // A new node starts with no references; this ref takes the first one.
    ref<node> n(new node(kind::element));
    n->tag = ascii_lower(tag);
    return n;
}

ref<node> node::make_text(const std::wstring& text)
{
    ref<node> n(new node(kind::text));
    n->text = text;
    return n;
}

node::~node()
{
    // A child held elsewhere outlives its parent, and its plain back pointer would otherwise
    // dangle.
    for (auto& c : children) c->parent = nullptr;
    magic_ = 0;
}

void node::release() noexcept
{
    // The node may be gone after this, so callers must not touch it without a reference of their
    // own.
    if (--refs_ == 0) delete this;
}

void node::add_external()
{
    ++external_;
    ++live_handles;
    add_ref();
}

bool node::release_external()
{
    // Refuses a surplus release, which would otherwise use up a reference held by the tree. With
    // one handle on a node in a tree, the first call returns true and the second false.
    if (external_ <= 0) return false;
    --external_;
    // Both counters change before release(), which may delete this node.
    --live_handles;
    release();
    return true;
}

long node::live_references()
{
    return live_handles.load();
}

// Names are compared exactly, so pass them in lower case as the parser stores them. The pointer is
// good only until the attributes change.
const std::wstring* node::attribute(const std::string& name) const
{
    for (const auto& a : attributes)
        if (a.first == name) return &a.second;
    return nullptr;
}

std::wstring node::attribute_or(const std::string& name, const std::wstring& fallback) const
{
    const std::wstring* v = attribute(name);
    return v ? *v : fallback;
}

void node::set_attribute(const std::string& name, const std::wstring& value)
{
    // Replacing in place keeps names unique and the written order unchanged.
    for (auto& a : attributes)
        if (a.first == name) {
            a.second = value;
            return;
        }
    attributes.emplace_back(name, value);
}

bool node::remove_attribute(const std::string& name)
{
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        if (it->first == name) {
            attributes.erase(it);
            return true;
        }
    return false;
}

bool node::has_class(const std::wstring& name) const
{
    const std::wstring* cls = attribute("class");
    if (!cls) return false;
    size_t i = 0;
    while (i < cls->size()) {
        while (i < cls->size() && is_space((*cls)[i])) ++i;
        size_t b = i;
        while (i < cls->size() && !is_space((*cls)[i])) ++i;
        // Compares whole words with letter case: "btn" does not match "btn-big". An empty name
        // matches nothing.
        if (i > b && cls->compare(b, i - b, name) == 0) return true;
    }
    return false;
}

node* node::root()
{
    node* n = this;
    while (n->parent) n = n->parent;
    return n;
}

view* node::document_view()
{
    return root()->owner;
}

size_t node::index_in_parent() const
{
    // 0 is also the answer without a parent, so it does not prove that the node is a first child.
    if (!parent) return 0;
    for (size_t i = 0; i < parent->children.size(); ++i)
        if (parent->children[i].get() == this) return i;
    return 0;
}

void node::insert_child(size_t index, const ref<node>& child)
{
    // child may refer to an entry of the very list that remove_from_parent erases from, as in
    // parse_document, so a separate reference is needed from here on.
    ref<node> keep(child);
    if (child->parent) child->remove_from_parent();
    // Clamped after the removal, as the list may have shrunk: moving a to index 3 of a, b, c
    // leaves b, c, so 3 becomes 2 and the result is b, c, a.
    if (index > children.size()) index = children.size();
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(index), keep);
    keep->parent = this;
}

void node::remove_from_parent()
{
    if (!parent) return;
    node* p = parent;
    // Keeps the node alive past the erase, which may drop its last other reference, so that parent
    // can still be cleared.
    ref<node> keep(this);
    for (auto it = p->children.begin(); it != p->children.end(); ++it)
        if (it->get() == this) {
            p->children.erase(it);
            break;
        }
    parent = nullptr;
}

bool node::is_ancestor_of(const node* other) const
{
    // Starts at the parent, so a node is not its own ancestor; null gives false.
    for (const node* n = other ? other->parent : nullptr; n; n = n->parent)
        if (n == this) return true;
    return false;
}

std::vector<node*> node::element_children() const
{
    std::vector<node*> out;
    for (const auto& c : children)
        if (c->is_element()) out.push_back(c.get());
    return out;
}

node* node::find_by_id(const std::wstring& id)
{
    for (const auto& c : children) {
        if (!c->is_element()) continue;
        const std::wstring* v = c->attribute("id");
        // A child is tested before its descendants, which gives document order. The node it is
        // called on is not tested.
        if (v && *v == id) return c.get();
        if (node* found = c->find_by_id(id)) return found;
    }
    return nullptr;
}

std::wstring node::inner_text() const
{
    if (type == kind::text) return text;
    // Once an edit control has its own text, that replaces the text of its child nodes.
    if (edit_ready) return edit_text;
    if (tag == "br") return L"\n";
    std::wstring out;
    for (const auto& c : children) out += c->inner_text();
    return out;
}

const std::wstring* node::style_value(const std::string& name) const
{
    auto it = style.find(name);
    return it == style.end() ? nullptr : &it->second;
}

bool node::has_behavior(const std::string& name) const
{
    for (const auto& b : behaviors)
        if (b == name) return true;
    return false;
}

control node::kind_of_control() const
{
    if (!is_element()) return control::none;
    // Style behaviors come before tag and type. The first recognised name decides, and unknown
    // names are passed over.
    for (const auto& b : behaviors) {
        if (b == "button" || b == "clickable") return control::button;
        if (b == "checkbox" || b == "check") return control::checkbox;
        if (b == "radio") return control::radio;
        if (b == "edit" || b == "password" || b == "number" || b == "integer" || b == "textarea")
            return control::edit;
        if (b == "hyperlink") return control::hyperlink;
        if (b == "select" || b == "list") return control::list;
        if (b == "dropdown" || b == "selector") return control::selector;
        if (b == "menu" || b == "popup-menu") return control::menu;
    }
    std::wstring type_attr = ascii_lower(attribute_or("type"));
    if (tag == "button") return control::button;
    if (tag == "input") {
        if (type_attr == L"button" || type_attr == L"submit" || type_attr == L"reset" ||
            type_attr == L"image")
            return control::button;
        if (type_attr == L"checkbox") return control::checkbox;
        if (type_attr == L"radio") return control::radio;
        if (type_attr == L"hidden" || type_attr == L"vscrollbar" || type_attr == L"hscrollbar")
            return control::none;
        // A missing or unknown type is an edit field. Since input returns here, type="selector" on
        // it has no effect, while on a div it gives a selector.
        return control::edit;
    }
    if (tag == "textarea") return control::edit;
    if (tag == "a" && has_attribute("href")) return control::hyperlink;
    if (tag == "menu") return control::menu;
    if (type_attr == L"selector" || type_attr == L"dropdown") return control::selector;
    // Without size or multiple a select is a drop-down.
    if (tag == "select")
        return has_attribute("size") || has_attribute("multiple") ? control::list : control::selector;
    if (type_attr == L"select" || type_attr == L"list") return control::list;
    return control::none;
}

} // namespace htmlengine
