#pragma once
// One node of a document: an element or a text run. Nodes are reference counted: a
// parent holds its children, the engine holds what it works on, and every handle handed
// out through the API holds one reference (counted apart, see live_references()).
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "htmlayout/qlhtml_api.h"
#include "ref.h"
#include "style_values.h"

namespace htmlengine {

class view;

// Built-in controls, chosen by a style's behavior name or else by tag and type.
enum class control { none, button, checkbox, radio, edit, hyperlink, list, selector, menu };

struct handler_entry {
    QLH_ELEMENT_PROC proc;
    void* tag;
    UINT subscription;
    std::string behavior; // the style's behavior name it was attached for; empty when attached directly
};

// Boxes in client coordinates of the window, from the last layout (scrolling included).
struct box {
    RECT margin{};
    RECT border{};
    RECT padding{};
    RECT content{};
};

// One line's piece of a text node.
struct text_run {
    RECT rect{}; // the text's cell: from the font's ascent above the baseline to its descent below
    int baseline = 0;
    std::wstring text;
};

class node {
public:
    enum class kind { element, text };

    static ref<node> make_element(const std::string& tag);
    static ref<node> make_text(const std::wstring& text);
    ~node();
    node(const node&) = delete;
    node& operator=(const node&) = delete;

    void add_ref() noexcept { ++refs_; }
    void release() noexcept;
    bool alive() const { return magic_ == live_magic; }

    // Handles handed out through the API; the process-wide total is what tests watch.
    void add_external();
    bool release_external(); // false when the handle holds no reference
    static long live_references();

    bool is_element() const { return type == kind::element; }

    const std::wstring* attribute(const std::string& name) const;
    std::wstring attribute_or(const std::string& name, const std::wstring& fallback = std::wstring()) const;
    bool has_attribute(const std::string& name) const { return attribute(name) != nullptr; }
    void set_attribute(const std::string& name, const std::wstring& value);
    bool remove_attribute(const std::string& name);
    bool has_class(const std::wstring& name) const;

    // Tree.
    node* root();
    view* document_view(); // the view whose document holds this node, or null
    size_t index_in_parent() const;
    void insert_child(size_t index, const ref<node>& child); // takes the child out of its old parent
    void append_child(const ref<node>& child) { insert_child(children.size(), child); }
    void remove_from_parent();
    bool is_ancestor_of(const node* other) const;
    // Elements only (text runs skipped).
    std::vector<node*> element_children() const;
    // First element below this one, in document order, whose id is `id`.
    node* find_by_id(const std::wstring& id);

    std::wstring inner_text() const;
    const std::wstring* style_value(const std::string& name) const;

    control kind_of_control() const;
    bool has_behavior(const std::string& name) const;

    kind type;
    std::string tag; // lower case
    std::vector<std::pair<std::string, std::wstring>> attributes;
    std::wstring text; // text runs
    node* parent = nullptr;
    std::vector<ref<node>> children;
    unsigned state = 0;

    std::map<std::string, std::wstring> runtime_style; // set through the API, above every rule
    std::map<std::string, std::wstring> style;         // computed by the last style pass
    std::vector<std::string> behaviors;                // from the computed behavior property
    std::vector<std::string> offered;                  // behaviour names already offered to the host
    bool styled = false;
    bool visible = true; // effective visibility seen by the last style pass

    std::vector<handler_entry> handlers;

    // Edit controls.
    std::wstring edit_text;
    bool edit_ready = false;
    unsigned sel_start = 0, sel_end = 0;

    ref<node> popup_owner; // a shown menu: the element it was opened for
    view* owner = nullptr; // set on a document's root only
    layout_style rs;       // the computed style read for layout and painting
    box geometry;
    std::vector<text_run> runs;  // text nodes: the pieces of the last layout
    std::vector<RECT> fragments; // inline elements: border box on each line
    int baseline = 0;            // the last line's baseline (inline blocks sit on it)
    int first_line_middle = -1;  // where a list item's marker goes
    int scroll_y = 0;            // overflow containers: how far the content is scrolled
    int scroll_height = 0;       // and how tall it is
    bool vscroll = false;        // a vertical scroll bar is shown
    bool dropdown_open = false;  // a drop-down list shows its options
    SIZE reported_size{-1, -1};  // border-box size last reported to size handlers

private:
    static const unsigned live_magic = 0x514C4845;
    explicit node(kind k) : type(k) {}

    unsigned magic_ = live_magic;
    int refs_ = 0;
    long external_ = 0;
};

inline node* from_handle(QLH_ELEMENT h)
{
    return reinterpret_cast<node*>(h);
}
inline QLH_ELEMENT to_handle(node* n)
{
    return reinterpret_cast<QLH_ELEMENT>(n);
}

} // namespace htmlengine
