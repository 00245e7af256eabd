#pragma once
// The element wrapper of our HTML engine kit: holds one reference to an engine element
// (QlhUseElement / QlhReleaseElement), copies count. A default element is null; any
// operation the engine refuses (a null element included) throws htmlayout::element_error,
// except the getters that say what they answer for a missing attribute or property.
#include <windows.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "htmlayout/qlhtml_api.h"

namespace htmlayout {

class event_handler;

class element_error : public std::runtime_error {
public:
    element_error(const char* operation, QLH_RESULT result);
    QLH_RESULT result() const { return result_; }

private:
    QLH_RESULT result_;
};

class element {
public:
    element() = default;
    // Takes a reference of its own to a handle the engine lent (a call-back argument).
    explicit element(QLH_ELEMENT handle);
    // Takes over the reference a function handed out through an out parameter.
    static element adopt(QLH_ELEMENT handle);
    element(const element& other);
    element(element&& other) noexcept;
    element& operator=(element other) noexcept;
    ~element();

    QLH_ELEMENT handle() const { return handle_; }
    bool is_valid() const { return handle_ != nullptr; }
    explicit operator bool() const { return is_valid(); }
    bool operator==(const element& other) const { return handle_ == other.handle_; }
    bool operator!=(const element& other) const { return handle_ != other.handle_; }
    // Gives the reference back now; the element becomes null.
    void release();

    // Documents and windows.
    static element root_element(HWND hwnd); // null without a document
    static element focus_element(HWND hwnd);
    HWND get_element_hwnd() const;        // null outside a document
    std::string get_element_type() const; // the tag, lower case

    // Attributes.
    std::wstring get_attribute(const char* name) const; // empty when missing
    bool has_attribute(const char* name) const;
    void set_attribute(const char* name, const std::wstring& value);
    void remove_attribute(const char* name);
    unsigned get_attribute_count() const;
    std::string get_attribute_name(unsigned n) const;
    std::wstring get_attribute(unsigned n) const;

    // Style properties: the computed value (empty when no rule sets it), and a value above
    // every rule (clear_style_attribute removes it).
    std::wstring get_style_attribute(const char* name) const;
    void set_style_attribute(const char* name, const std::wstring& value);
    void clear_style_attribute(const char* name);

    // States (QLH_STATE_*).
    unsigned get_state() const;
    bool get_state(unsigned bits) const { return (get_state() & bits) == bits; }
    void set_state(unsigned bits_to_set, unsigned bits_to_clear = 0, bool update = true);
    bool visible() const;
    bool enabled() const;

    // Content.
    std::wstring text() const;
    void set_text(const std::wstring& text);
    std::string html(bool outer = false) const; // UTF-8
    void set_html(const std::string& utf8, unsigned where = QLH_SET_INNER);
    std::wstring get_value() const;
    void set_value(const std::wstring& value);

    // Tree.
    static element create(const char* tag, const std::wstring& text = std::wstring());
    void insert(const element& child, unsigned index);
    void append(const element& child);
    void detach();  // out of the tree, keeps its handlers
    void destroy(); // out of the tree, handlers detached
    void swap(const element& other);
    element parent() const;
    unsigned children_count() const;
    element child(unsigned n) const; // null when there is no such child
    element first_child() const;
    element last_child() const;
    element next_sibling() const;
    element prev_sibling() const;
    unsigned index() const;

    // Search below this element, in document order.
    element find_first(const char* selector) const; // null when none matches
    std::vector<element> find_all(const char* selector) const;
    // Calls back for each match until the callback returns true.
    void select_elements(const char* selector, const std::function<bool(const element&)>& callback) const;
    // Elements with the tag (null: any) whose attribute has the value (null: present).
    void visit_elements(const char* tag, const char* attribute, const wchar_t* value,
                        const std::function<bool(const element&)>& callback, unsigned depth = 0) const;
    element find_element_by_id(const std::wstring& id) const;

    // Geometry and drawing.
    RECT get_location(unsigned area = QLH_VIEW_RELATIVE | QLH_BORDER_BOX) const;
    void update(bool remeasure = false) const;
    void scroll_to_view(bool to_top = false) const;

    // Events and methods.
    // The source defaults to the element itself.
    bool send_event(unsigned code, UINT_PTR reason = 0) const;
    bool send_event(unsigned code, UINT_PTR reason, const element& source) const;
    void post_event(unsigned code, UINT_PTR reason = 0) const;
    void post_event(unsigned code, UINT_PTR reason, const element& source) const;
    // False when no handler or built-in control implements the method.
    bool call_method(const char* name, const std::vector<std::wstring>& args = {},
                     std::wstring* result = nullptr) const;
    void attach_event_handler(event_handler* handler) const;
    void detach_event_handler(event_handler* handler) const;
    void set_timer(unsigned milliseconds, UINT_PTR id = 0) const;

    // Edit controls.
    void get_selection(unsigned& start, unsigned& end) const;
    void set_selection(unsigned start, unsigned end) const;

private:
    QLH_ELEMENT handle_ = nullptr;
};

} // namespace htmlayout
