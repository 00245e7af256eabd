// Exports of elements and their attributes: references, creation, tag, attributes, style,
// states, text, HTML and values read, visibility, search, edit selections.
// No exception leaves an export: a failure is reported as QLH_FAILED.
#include <windows.h>

#include <vector>

#include "export_support.h"
#include "html_parser.h"
#include "view.h"

using namespace htmlengine;
using namespace htmlengine::exports;

namespace {

// The traced arguments of the calls that set or remove one named value.
std::wstring name_value_arguments(QLH_ELEMENT element, const char* name, const wchar_t* value)
{
    // A null name is traced as an empty one. The handle is looked up here separately from the
    // check in the export's body.
    return L"element=" + trace::describe(valid(element)) + L" name=" + utf8_to_wide(name ? name : "") +
           L" value=" + trace::quote(value);
}

// Walks the tree below n depth first and adds each match before its descendants, so the results
// are in document order. The starting node itself is not tested. A null list accepts each element.
void collect(node* n, std::vector<ref<node>>& out, const std::vector<selector>* list)
{
    for (auto& c : n->children) {
        // Children that are not elements are skipped together with anything below them.
        if (!c->is_element()) continue;
        if (!list || matches_any(*list, c.get())) out.push_back(c);
        // The descent goes on whether or not c matched, so matches nested inside other matches are
        // found too.
        collect(c.get(), out, list);
    }
}

} // namespace

extern "C" {

// Adds one external reference to the node, the counterpart of the one QlhReleaseElement takes
// away.
QLH_RESULT QLHCALL QlhUseElement(QLH_ELEMENT element)
{
    return run("QlhUseElement", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        n->add_external();
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhReleaseElement(QLH_ELEMENT element)
{
    return run("QlhReleaseElement", [&]() -> QLH_RESULT {
        node* n = valid(element);
        // A handle that is not valid and a node whose release_external returns false give the same
        // error. The null test must come first, since the call goes through n.
        return n && n->release_external() ? QLH_OK : QLH_INVALID_HANDLE;
    });
}

// The new element has no parent. Its text becomes a text node as it stands, without being parsed
// as HTML, and null or empty text adds no child.
QLH_RESULT QLHCALL QlhCreateElement(const char* tag, const wchar_t* text, QLH_ELEMENT* element)
{
    return run(
        "QlhCreateElement",
        [&] { return L"tag=" + utf8_to_wide(tag ? tag : "") + L" text=" + trace::quote(text); },
        [&]() -> QLH_RESULT {
            if (element) *element = nullptr;
            if (!tag || !*tag || !element) return QLH_INVALID_PARAMETER;
            ref<node> n = node::make_element(tag);
            if (text && *text) n->append_child(node::make_text(text));
            // The local reference ends when this body returns, so give has to run while n still
            // holds the node.
            return give(n.get(), element);
        });
}

QLH_RESULT QLHCALL QlhGetElementHwnd(QLH_ELEMENT element, HWND* hwnd)
{
    return run("QlhGetElementHwnd", [&]() -> QLH_RESULT {
        node* n = valid(element);
        // The output pointer is checked and cleared before the handle is judged, so a caller with
        // an invalid handle finds a null window and not an old value.
        if (!hwnd) return QLH_INVALID_PARAMETER;
        *hwnd = nullptr;
        if (!n) return QLH_INVALID_HANDLE;
        view* v = n->document_view();
        if (!v) return QLH_NO_DOCUMENT;
        *hwnd = v->hwnd();
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhGetTagName(QLH_ELEMENT element, QLH_BYTES_RECEIVER receiver, void* param)
{
    return run("QlhGetTagName", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        hand_bytes(n->tag, receiver, param);
        return QLH_OK;
    });
}

// The count bounds the index taken by QlhGetNthAttributeName and QlhGetNthAttributeValue. It holds
// only as long as the attributes are not changed.
QLH_RESULT QLHCALL QlhGetAttributeCount(QLH_ELEMENT element, UINT* count)
{
    return run("QlhGetAttributeCount", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (!count) return QLH_INVALID_PARAMETER;
        *count = static_cast<UINT>(n->attributes.size());
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhGetNthAttributeName(QLH_ELEMENT element, UINT i, QLH_BYTES_RECEIVER receiver,
                                          void* param)
{
    return run("QlhGetNthAttributeName", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        // The index is unsigned, so one comparison covers the range: with three attributes, 0 to 2
        // are good and 3 gives QLH_NOT_FOUND, which lets a caller loop until that result.
        if (i >= n->attributes.size()) return QLH_NOT_FOUND;
        hand_bytes(n->attributes[i].first, receiver, param);
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhGetNthAttributeValue(QLH_ELEMENT element, UINT i, QLH_TEXT_RECEIVER receiver,
                                           void* param)
{
    return run("QlhGetNthAttributeValue", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (i >= n->attributes.size()) return QLH_NOT_FOUND;
        hand_text(n->attributes[i].second, receiver, param);
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhGetAttribute(QLH_ELEMENT element, const char* name, QLH_TEXT_RECEIVER receiver,
                                   void* param)
{
    return run("QlhGetAttribute", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (!name) return QLH_INVALID_PARAMETER;
        // The name is lowered before the lookup, as QlhSetAttribute does before storing, so "HREF"
        // finds "href". An attribute with an empty value is found and delivered; QLH_NOT_FOUND
        // means that there is no such attribute.
        const std::wstring* v = n->attribute(ascii_lower(name));
        if (!v) return QLH_NOT_FOUND;
        hand_text(*v, receiver, param);
        return QLH_OK;
    });
}

// A null value removes the attribute, while an empty string stores an empty value. The two differ
// for QlhGetAttribute, which reports the first as not found.
QLH_RESULT QLHCALL QlhSetAttribute(QLH_ELEMENT element, const char* name, const wchar_t* value)
{
    return run(
        "QlhSetAttribute", [&] { return name_value_arguments(element, name, value); },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            if (!name || !*name) return QLH_INVALID_PARAMETER;
            if (value)
                n->set_attribute(ascii_lower(name), value);
            else
                n->remove_attribute(ascii_lower(name));
            // This is called after a removal too, even if the attribute was not there.
            changed(n);
            return QLH_OK;
        });
}

// All the work is done by the null-value case of QlhSetAttribute, so the call is also traced under
// that name.
QLH_RESULT QLHCALL QlhRemoveAttribute(QLH_ELEMENT element, const char* name)
{
    return QlhSetAttribute(element, name, nullptr);
}

QLH_RESULT QLHCALL QlhGetStyleAttribute(QLH_ELEMENT element, const char* name, QLH_TEXT_RECEIVER receiver,
                                        void* param)
{
    return run("QlhGetStyleAttribute", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (!name) return QLH_INVALID_PARAMETER;
        std::string key = ascii_lower(name);
        const std::wstring* v = n->style_value(key);
        // When style_value has nothing for the property, the runtime styles are asked directly, so
        // a value stored by QlhSetStyleAttribute can be read back even then. If style_value does
        // answer, its value wins.
        if (!v) {
            auto it = n->runtime_style.find(key);
            if (it != n->runtime_style.end()) v = &it->second;
        }
        if (!v) return QLH_NOT_FOUND;
        hand_text(*v, receiver, param);
        return QLH_OK;
    });
}

// The value goes into the runtime_style map and not into the element's attributes. Neither the
// property name nor the value is checked against known styles. Null erases the entry, and an empty
// string is stored as an empty value.
QLH_RESULT QLHCALL QlhSetStyleAttribute(QLH_ELEMENT element, const char* name, const wchar_t* value)
{
    return run(
        "QlhSetStyleAttribute", [&] { return name_value_arguments(element, name, value); },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            if (!name || !*name) return QLH_INVALID_PARAMETER;
            std::string key = ascii_lower(name);
            if (value)
                n->runtime_style[key] = value;
            else
                n->runtime_style.erase(key);
            changed(n);
            return QLH_OK;
        });
}

// Gives the element's own bits. A disabled ancestor does not show here; QlhIsElementEnabled takes
// ancestors into account.
QLH_RESULT QLHCALL QlhGetElementState(QLH_ELEMENT element, UINT* state)
{
    return run("QlhGetElementState", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (!state) return QLH_INVALID_PARAMETER;
        *state = n->state;
        return QLH_OK;
    });
}

// Ordinary state bits are written straight to the node, but focus belongs to the view once the
// element is in a document, so that bit is kept apart and passed to set_focus.
QLH_RESULT QLHCALL QlhSetElementState(QLH_ELEMENT element, UINT bits_to_set, UINT bits_to_clear, BOOL update)
{
    return run(
        "QlhSetElementState",
        [&] {
            return L"element=" + trace::describe(valid(element)) + L" set=" + std::to_wstring(bits_to_set) +
                   L" clear=" + std::to_wstring(bits_to_clear);
        },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            // Holds the node while the view changes focus and style, since n is used again after
            // each of those calls.
            ref<node> keep(n);
            // Clearing is applied after setting, so a bit in both masks ends up cleared. Leaving
            // the focus bit aside, state 1 with set 6 and clear 4 becomes 7 and then 3.
            n->state = (n->state | (bits_to_set & ~QLH_STATE_FOCUS)) & ~(bits_to_clear & ~QLH_STATE_FOCUS);
            ref<view> v(n->document_view());
            if (!v) {
                // No view keeps track of focus for a detached element, so the bit is simply stored
                // in its state.
                n->state = (n->state | (bits_to_set & QLH_STATE_FOCUS)) & ~(bits_to_clear & QLH_STATE_FOCUS);
                return QLH_OK;
            }
            // Within a view a request to set focus comes first, so if both masks hold the bit the
            // element gets focus. For a detached element the same request ends with the bit
            // cleared.
            if (bits_to_set & QLH_STATE_FOCUS)
                v->set_focus(n, false);
            else if ((bits_to_clear & QLH_STATE_FOCUS) && v->focus() == n)
                v->set_focus(nullptr, false);
            // Styles can depend on state, so restyling is done regardless of update, which governs
            // just the call after it.
            v->restyle(n);
            if (update) v->update(n);
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhGetElementText(QLH_ELEMENT element, QLH_TEXT_RECEIVER receiver, void* param)
{
    return run("QlhGetElementText", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        // An edit control is initialised before its text is read, as the selection exports also do
        // before they use its edit fields.
        if (n->kind_of_control() == control::edit) view::init_edit(n);
        hand_text(n->inner_text(), receiver, param);
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhGetElementHtml(QLH_ELEMENT element, BOOL outer, QLH_BYTES_RECEIVER receiver,
                                     void* param)
{
    return run("QlhGetElementHtml", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        // The HTML is built as wide text and handed over as UTF-8 bytes, unlike the element's text
        // and value, which go out as wide text. Any nonzero outer counts as true.
        hand_bytes(wide_to_utf8(write_html(n, outer != FALSE)), receiver, param);
        return QLH_OK;
    });
}

// The value comes from a static function of view that takes only the node, so no document is
// needed here.
QLH_RESULT QLHCALL QlhGetElementValue(QLH_ELEMENT element, QLH_TEXT_RECEIVER receiver, void* param)
{
    return run("QlhGetElementValue", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        hand_text(view::control_value(n), receiver, param);
        return QLH_OK;
    });
}

// A null value is treated as empty text, so it clears the control; nothing is removed, unlike a
// null in QlhSetAttribute.
QLH_RESULT QLHCALL QlhSetElementValue(QLH_ELEMENT element, const wchar_t* value)
{
    return run(
        "QlhSetElementValue",
        [&] { return L"element=" + trace::describe(valid(element)) + L" value=" + trace::quote(value); },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            // Keeps the node alive across set_control_value, because changed still needs it
            // afterwards.
            ref<node> keep(n);
            view::set_control_value(n, value ? value : L"");
            changed(n);
            return QLH_OK;
        });
}

// An element counts as visible when it is in a view, has been styled and carries the visible flag.
// A detached or not yet styled element is reported as not visible, with QLH_OK.
QLH_RESULT QLHCALL QlhIsElementVisible(QLH_ELEMENT element, BOOL* visible)
{
    return run("QlhIsElementVisible", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (!visible) return QLH_INVALID_PARAMETER;
        *visible = n->document_view() && n->styled && n->visible ? TRUE : FALSE;
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhIsElementEnabled(QLH_ELEMENT element, BOOL* enabled)
{
    return run("QlhIsElementEnabled", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (!enabled) return QLH_INVALID_PARAMETER;
        *enabled = TRUE;
        // The walk starts at the element and goes up to the top, and one disabled node on the way
        // is enough. An input without the disabled bit inside a disabled fieldset therefore gives
        // FALSE.
        for (node* p = n; p; p = p->parent)
            if (p->state & QLH_STATE_DISABLED) *enabled = FALSE;
        return QLH_OK;
    });
}

// Reports the descendants that match the selector list, in document order, without the element
// itself. Finding none is still QLH_OK, while a selector that does not parse is
// QLH_INVALID_PARAMETER.
QLH_RESULT QLHCALL QlhSelectElements(QLH_ELEMENT element, const char* selector_text,
                                     QLH_ELEMENT_CALLBACK callback, void* param)
{
    return run(
        "QlhSelectElements",
        [&] {
            return L"element=" + trace::describe(valid(element)) + L" selector=" +
                   utf8_to_wide(selector_text ? selector_text : "");
        },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            if (!selector_text || !callback) return QLH_INVALID_PARAMETER;
            std::vector<selector> list;
            if (!parse_selector_list(utf8_to_wide(selector_text), list)) return QLH_INVALID_PARAMETER;
            // Matches are gathered before the first callback runs, so a callback may alter the
            // tree without disturbing the walk. The references keep nodes in the list alive even
            // if a callback detaches them.
            std::vector<ref<node>> found;
            collect(n, found, &list);
            for (auto& f : found)
                if (callback(to_handle(f.get()), param)) break;
            return QLH_OK;
        });
}

// Filters by tag, attribute and value instead of a selector. A null or empty tag or attribute
// places no condition, and value counts only when an attribute is named. A depth of 0 means no
// limit, 1 the children alone, 2 the grandchildren as well.
QLH_RESULT QLHCALL QlhVisitElements(QLH_ELEMENT element, const char* tag, const char* attribute,
                                    const wchar_t* value, QLH_ELEMENT_CALLBACK callback, void* param,
                                    UINT depth)
{
    return run("QlhVisitElements", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (!callback) return QLH_INVALID_PARAMETER;
        std::string want_tag = tag ? ascii_lower(tag) : std::string();
        std::string want_attribute = attribute ? ascii_lower(attribute) : std::string();
        std::vector<ref<node>> found;
        // The walker refers to the lowered names and the result list by reference, so those locals
        // must outlive it; it is used up in the single statement below.
        struct walker {
            const std::string& tag;
            const std::string& attribute;
            const wchar_t* value;
            UINT depth;
            std::vector<ref<node>>& found;
            void run(node* n, UINT level)
            {
                for (auto& c : n->children) {
                    if (!c->is_element()) continue;
                    bool ok = tag.empty() || c->tag == tag;
                    if (ok && !attribute.empty()) {
                        const std::wstring* v = c->attribute(attribute);
                        // A null value asks only that the attribute be present. Otherwise the
                        // whole value must be equal, including case, because only names are
                        // lowered.
                        ok = v && (!value || *v == value);
                    }
                    if (ok) found.push_back(c);
                    // Level counts from 1 for the children. With depth 2, level 1 passes the test
                    // and descends, and level 2 does not. An element that failed the filters is
                    // still searched below.
                    if (depth == 0 || level < depth) run(c.get(), level + 1);
                }
            }
        };
        walker{want_tag, want_attribute, value, depth, found}.run(n, 1);
        // As in QlhSelectElements, callbacks start once the walk is over, and the first nonzero
        // answer stops them.
        for (auto& f : found)
            if (callback(to_handle(f.get()), param)) break;
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhEditGetSelection(QLH_ELEMENT element, UINT* start, UINT* end)
{
    return run("QlhEditGetSelection", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        // An element that is not an edit control is refused in the same way as a null output
        // pointer.
        if (!start || !end || n->kind_of_control() != control::edit) return QLH_INVALID_PARAMETER;
        view::init_edit(n);
        *start = n->sel_start;
        *end = n->sel_end;
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhEditSetSelection(QLH_ELEMENT element, UINT start, UINT end)
{
    return run("QlhEditSetSelection", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (n->kind_of_control() != control::edit) return QLH_INVALID_PARAMETER;
        view::init_edit(n);
        // The text length is read after init_edit, since the limits below have to match the
        // initialised text.
        UINT size = static_cast<UINT>(n->edit_text.size());
        // Each end is cut to the text length on its own: with 5 characters, 2 to 9 becomes 2 to 5.
        // The two are not put in order, so a start greater than the end is stored that way.
        n->sel_start = start > size ? size : start;
        n->sel_end = end > size ? size : end;
        // Without a view the selection is stored and there is nothing to update.
        if (view* v = n->document_view()) v->update(n);
        return QLH_OK;
    });
}

} // extern "C"
