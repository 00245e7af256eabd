// The exported functions of qlhtml.dll (htmlayout/qlhtml_api.h) and the test exports.
// No exception leaves an export: a failure is reported as QLH_FAILED.
#include <windows.h>

#include <vector>

#include "html_parser.h"
#include "htmlayout/qlhtml_api.h"
#include "test_channel.h"
#include "trace.h"
#include "text.h"
#include "view.h"

using namespace htmlengine;

namespace {

// Runs an export's body: it fails on demand (QLHTML_FAIL), no exception leaves it, and with
// a description of its arguments the call is traced (QLHTML_TRACE_FILE).
template <class Body> QLH_RESULT run(const char* name, Body body)
{
    // Tested before the body runs, so a forced failure changes nothing and leaves the caller's out
    // parameters unwritten.
    if (trace::failing(name)) return QLH_FAILED;
    try {
        return body();
    } catch (...) {
        // A C++ exception must not cross the C boundary. Whatever the body had already changed
        // before it threw stays changed.
        return QLH_FAILED;
    }
}

// The arguments come as a callable, so their text is built only while tracing is on. It is built
// after the body has run, so the trace describes elements as the call left them, together with the
// result code.
template <class Arguments, class Body> QLH_RESULT run(const char* name, Arguments arguments, Body body)
{
    QLH_RESULT result = run(name, body);
    if (trace::enabled())
        trace::line(utf8_to_wide(name) + L" " + arguments() + L" -> " + std::to_wstring(result));
    return result;
}

// Null, dead elements and text nodes all come back as null, which most exports report as
// QLH_INVALID_HANDLE. The node is not referenced here: a body that goes on to change the tree
// takes its own ref.
node* valid(QLH_ELEMENT handle)
{
    node* n = from_handle(handle);
    return n && n->alive() && n->is_element() ? n : nullptr;
}

// The traced arguments of the calls that set or remove one named value.
std::wstring name_value_arguments(QLH_ELEMENT element, const char* name, const wchar_t* value)
{
    // Refused calls are traced too, so a null name has to be tolerated here although the export
    // itself rejects it.
    return L"element=" + trace::describe(valid(element)) + L" name=" + utf8_to_wide(name ? name : "") +
           L" value=" + trace::quote(value);
}

// The traced arguments of the calls that raise an event.
std::wstring event_arguments(QLH_ELEMENT element, UINT code, QLH_ELEMENT source, UINT_PTR reason)
{
    // A null source is traced as null, even though QlhSendEvent and QlhPostEvent then use the
    // element itself as the source.
    return L"element=" + trace::describe(valid(element)) + L" code=" + std::to_wstring(code) + L" source=" +
           trace::describe(source ? valid(source) : nullptr) + L" reason=" + std::to_wstring(reason);
}

// A null `n` is a normal answer, not an error: QlhGetNextSibling on a last child returns QLH_OK
// and stores null. A non-null result carries one external reference that the caller gives back
// with QlhReleaseElement.
QLH_RESULT give(node* n, QLH_ELEMENT* out)
{
    if (!out) return QLH_INVALID_PARAMETER;
    *out = nullptr;
    if (n) {
        n->add_external();
        *out = to_handle(n);
    }
    return QLH_OK;
}

// The length is in wchar_t units without the terminator. The pointer leads into `text`, so a
// receiver that wants to keep the content has to copy it. Without a receiver the text is dropped
// and the export still reports success.
void hand_text(const std::wstring& text, QLH_TEXT_RECEIVER receiver, void* param)
{
    if (receiver) receiver(text.c_str(), static_cast<UINT>(text.size()), param);
}

// Same contract as hand_text, with the size in bytes: UTF-8 text that holds one two-byte letter
// reports 2, not 1.
void hand_bytes(const std::string& bytes, QLH_BYTES_RECEIVER receiver, void* param)
{
    if (receiver)
        receiver(reinterpret_cast<const BYTE*>(bytes.c_str()), static_cast<UINT>(bytes.size()), param);
}

// Elements outside a document have no view and are skipped; QlhInsertElement runs the style pass
// when they enter one.
void changed(node* n)
{
    if (view* v = n->document_view()) v->restyle(n);
}

// Removes every child; elements leaving a document lose their handlers.
void clear_children(node* n)
{
    // Fetched once before the loop, since a child that has been taken out can no longer lead to
    // the view.
    view* v = n->document_view();
    // The loop walks a copy because remove_from_parent changes n->children. The copied refs also
    // keep each child alive until its handlers are gone and it has left the parent.
    std::vector<ref<node>> old(n->children.begin(), n->children.end());
    for (auto& c : old) {
        if (c->is_element()) {
            // The view is told while the child is still in the tree. The true marks a removal for
            // good, as in QlhDeleteElement; moves and detaches pass false.
            if (v)
                v->removing(c.get(), true);
            else
                view::detach_all_handlers(c.get());
        }
        c->remove_from_parent();
    }
}

// Position in the children vector before the index-th element child (the end when past).
size_t position_of_element(const node* parent, UINT index)
{
    UINT seen = 0;
    // `seen` advances on elements only, because the && skips the increment for text nodes. With
    // children text, b, text, i, index 1 gives position 3 and index 2 gives 4, the end.
    for (size_t i = 0; i < parent->children.size(); ++i)
        if (parent->children[i]->is_element() && seen++ == index) return i;
    return parent->children.size();
}

// Steps through element children only, so text between two elements is passed over. An element
// without a parent has no siblings, and stepping past either end gives null.
node* element_sibling(node* n, int step)
{
    if (!n->parent) return nullptr;
    std::vector<node*> siblings = n->parent->element_children();
    for (size_t i = 0; i < siblings.size(); ++i)
        if (siblings[i] == n) {
            // Computed as a signed number so that step -1 from position 0 becomes -1 and fails the
            // range test, where size_t would wrap to a huge value.
            long j = static_cast<long>(i) + step;
            return j >= 0 && j < static_cast<long>(siblings.size()) ? siblings[static_cast<size_t>(j)]
                                                                    : nullptr;
        }
    return nullptr;
}

// Collects the descendants of `n` in document order, each parent before its children, and leaves
// out `n` itself. A null list takes every element. Holding refs lets the caller run callbacks
// afterwards, even if these take elements out of the tree.
void collect(node* n, std::vector<ref<node>>& out, const std::vector<selector>* list)
{
    for (auto& c : n->children) {
        if (!c->is_element()) continue;
        if (!list || matches_any(*list, c.get())) out.push_back(c);
        collect(c.get(), out, list);
    }
}

} // namespace

extern "C" {

LRESULT QLHCALL QlhProcessMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, BOOL* handled)
{
    BOOL taken = FALSE;
    LRESULT result = 0;
    try {
        // For WM_NCDESTROY the window is going away, so only a view that already exists is looked
        // up; other messages go through view::get. The ref keeps the view alive until process
        // returns, even when the message makes the window drop it.
        ref<view> v = message == WM_NCDESTROY ? ref<view>(view::find(hwnd)) : view::get(hwnd);
        if (v) result = v->process(message, wparam, lparam, &taken);
    } catch (...) {
        // process may have set `taken` before it threw, so both values are reset and the host sees
        // an unhandled message.
        taken = FALSE;
        result = 0;
    }
    if (handled) *handled = taken;
    return result;
}

QLH_RESULT QLHCALL QlhSetCallback(HWND hwnd, QLH_NOTIFY_CALLBACK callback, void* param)
{
    return run(
        "QlhSetCallback",
        [&] {
            return L"hwnd=" + trace::hex(hwnd) + L" callback=" +
                   trace::hex(reinterpret_cast<void*>(callback));
        },
        [&]() -> QLH_RESULT {
            // The window is checked first because the result of view::get is used without a null
            // test.
            if (!IsWindow(hwnd)) return QLH_INVALID_PARAMETER;
            view::get(hwnd)->set_callback(callback, param);
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhLoadHtml(HWND hwnd, const BYTE* html, UINT size, const wchar_t* base_url)
{
    return run(
        "QlhLoadHtml",
        [&] {
            return L"hwnd=" + trace::hex(hwnd) + L" size=" + std::to_wstring(size) + L" base=" +
                   trace::quote(base_url);
        },
        [&]() -> QLH_RESULT {
            if (!IsWindow(hwnd)) return QLH_INVALID_PARAMETER;
            // The buffer, size and base URL go on as they came, and the result of load_html
            // becomes the result of the call.
            return view::get(hwnd)->load_html(html, size, base_url);
        });
}

QLH_RESULT QLHCALL QlhDataReady(HWND hwnd, const wchar_t* uri, const BYTE* data, UINT size)
{
    return run(
        "QlhDataReady",
        [&] {
            return L"hwnd=" + trace::hex(hwnd) + L" uri=" + trace::quote(uri) + L" size=" +
                   std::to_wstring(size);
        },
        [&]() -> QLH_RESULT {
            // Uses find instead of get: data for a window without a view is answered with
            // QLH_NO_DOCUMENT. The ref holds the view while the data is processed.
            ref<view> v(view::find(hwnd));
            if (!v) return QLH_NO_DOCUMENT;
            // Null data with size 0 is accepted as an empty resource; null data with size 10 is
            // refused.
            if (!uri || (!data && size)) return QLH_INVALID_PARAMETER;
            return v->data_ready(uri, data, size);
        });
}

QLH_RESULT QLHCALL QlhGetRootElement(HWND hwnd, QLH_ELEMENT* root)
{
    return run("QlhGetRootElement", [&]() -> QLH_RESULT {
        // Cleared before anything can fail, so the caller never reads a stale handle after an
        // error return from this body.
        if (root) *root = nullptr;
        view* v = view::find(hwnd);
        // A null `root` is reported as a parameter error even when there is no document. A view
        // can exist before it has a root, so both are tested.
        if (!v || !v->root()) return root ? QLH_NO_DOCUMENT : QLH_INVALID_PARAMETER;
        return give(v->root(), root);
    });
}

QLH_RESULT QLHCALL QlhGetFocusElement(HWND hwnd, QLH_ELEMENT* focus)
{
    return run("QlhGetFocusElement", [&]() -> QLH_RESULT {
        view* v = view::find(hwnd);
        // No view and no focused element look the same to the caller: QLH_OK with a null handle.
        return give(v ? v->focus() : nullptr, focus);
    });
}

QLH_RESULT QLHCALL QlhWindowAttachEventHandler(HWND hwnd, QLH_ELEMENT_PROC proc, void* tag, UINT subscription)
{
    return run(
        "QlhWindowAttachEventHandler",
        [&] {
            return L"hwnd=" + trace::hex(hwnd) + L" tag=" + trace::hex(tag) + L" subscription=" +
                   std::to_wstring(subscription);
        },
        [&]() -> QLH_RESULT {
            // A handler without a procedure is refused here, before view::get is asked for the
            // window's view.
            if (!IsWindow(hwnd) || !proc) return QLH_INVALID_PARAMETER;
            view::get(hwnd)->attach_window_handler(proc, tag, subscription);
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhWindowDetachEventHandler(HWND hwnd, QLH_ELEMENT_PROC proc, void* tag)
{
    return run(
        "QlhWindowDetachEventHandler",
        [&] { return L"hwnd=" + trace::hex(hwnd) + L" tag=" + trace::hex(tag); },
        [&]() -> QLH_RESULT {
            view* v = view::find(hwnd);
            // The procedure and tag together identify the handler. A window without a view and a
            // pair that was not attached both give QLH_NOT_FOUND.
            return v && v->detach_window_handler(proc, tag) ? QLH_OK : QLH_NOT_FOUND;
        });
}

// Returns a size instead of a QLH_RESULT, so it cannot go through run and repeats the forced
// failure, the catch and the trace itself. A missing view, a forced failure and an exception all
// give 0.
UINT QLHCALL QlhGetMinWidth(HWND hwnd)
{
    UINT width = 0;
    try {
        // Held by a ref so that the view outlives the measuring call.
        ref<view> v(view::find(hwnd));
        if (v && !trace::failing("QlhGetMinWidth")) width = v->min_width();
    } catch (...) {
        width = 0;
    }
    if (trace::enabled())
        trace::line(L"QlhGetMinWidth hwnd=" + trace::hex(hwnd) + L" -> " + std::to_wstring(width));
    return width;
}

// Built like QlhGetMinWidth, but the height depends on the width passed in, so both numbers appear
// in the trace.
UINT QLHCALL QlhGetMinHeight(HWND hwnd, UINT width)
{
    UINT height = 0;
    try {
        ref<view> v(view::find(hwnd));
        if (v && !trace::failing("QlhGetMinHeight")) height = v->min_height(width);
    } catch (...) {
        height = 0;
    }
    if (trace::enabled())
        trace::line(L"QlhGetMinHeight hwnd=" + trace::hex(hwnd) + L" width=" + std::to_wstring(width) +
                    L" -> " + std::to_wstring(height));
    return height;
}

QLH_RESULT QLHCALL QlhUseElement(QLH_ELEMENT element)
{
    return run("QlhUseElement", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        // Adds one external reference, to be matched by one QlhReleaseElement. Handles passed to
        // the callbacks of QlhSelectElements and QlhVisitElements carry no such reference, so a
        // callback that keeps one calls this.
        n->add_external();
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhReleaseElement(QLH_ELEMENT element)
{
    return run("QlhReleaseElement", [&]() -> QLH_RESULT {
        node* n = valid(element);
        // When release_external returns false the caller gets QLH_INVALID_HANDLE, the same answer
        // as for a dead element.
        return n && n->release_external() ? QLH_OK : QLH_INVALID_HANDLE;
    });
}

QLH_RESULT QLHCALL QlhCreateElement(const char* tag, const wchar_t* text, QLH_ELEMENT* element)
{
    return run(
        "QlhCreateElement",
        [&] { return L"tag=" + utf8_to_wide(tag ? tag : "") + L" text=" + trace::quote(text); },
        [&]() -> QLH_RESULT {
            // Cleared ahead of the checks, so a refused tag still leaves a null handle behind.
            if (element) *element = nullptr;
            if (!tag || !*tag || !element) return QLH_INVALID_PARAMETER;
            // The local ref owns the new node until the function returns. After that the external
            // reference added by give is what the caller holds, and the element has no parent and
            // no document yet.
            ref<node> n = node::make_element(tag);
            // Null and empty text both produce an element without a text child.
            if (text && *text) n->append_child(node::make_text(text));
            return give(n.get(), element);
        });
}

QLH_RESULT QLHCALL QlhGetElementHwnd(QLH_ELEMENT element, HWND* hwnd)
{
    return run("QlhGetElementHwnd", [&]() -> QLH_RESULT {
        node* n = valid(element);
        // Tested before the handle, so that the output can be cleared even when the handle turns
        // out to be invalid.
        if (!hwnd) return QLH_INVALID_PARAMETER;
        *hwnd = nullptr;
        if (!n) return QLH_INVALID_HANDLE;
        view* v = n->document_view();
        // An element that was just created or has been detached belongs to no view and therefore
        // to no window.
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

// The count bounds the index of the two calls below: with 3 attributes they accept 0 to 2 and
// answer 3 with QLH_NOT_FOUND.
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
        // `i` is a position in the attribute vector, so it is only meaningful until attributes are
        // added or removed.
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
        // The name is lowered to match the way QlhSetAttribute stores it, so "HREF" finds "href".
        const std::wstring* v = n->attribute(ascii_lower(name));
        // Absent and empty are different answers: an attribute with an empty value returns QLH_OK
        // and hands out a text of length 0.
        if (!v) return QLH_NOT_FOUND;
        hand_text(*v, receiver, param);
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhSetAttribute(QLH_ELEMENT element, const char* name, const wchar_t* value)
{
    return run(
        "QlhSetAttribute", [&] { return name_value_arguments(element, name, value); },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            if (!name || !*name) return QLH_INVALID_PARAMETER;
            // A null value removes the attribute, while an empty string keeps it with an empty
            // value.
            if (value)
                n->set_attribute(ascii_lower(name), value);
            else
                n->remove_attribute(ascii_lower(name));
            // Selectors can test attributes, ids and classes, so a changed attribute may change
            // which rules apply.
            changed(n);
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhRemoveAttribute(QLH_ELEMENT element, const char* name)
{
    // Goes through the set call with a null value. The trace and the forced failure therefore see
    // the name QlhSetAttribute, not QlhRemoveAttribute.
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
        // The value from style_value wins. The runtime style is consulted only when style_value
        // has none, and the property is reported missing when neither knows it.
        const std::wstring* v = n->style_value(key);
        if (!v) {
            auto it = n->runtime_style.find(key);
            if (it != n->runtime_style.end()) v = &it->second;
        }
        if (!v) return QLH_NOT_FOUND;
        hand_text(*v, receiver, param);
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhSetStyleAttribute(QLH_ELEMENT element, const char* name, const wchar_t* value)
{
    return run(
        "QlhSetStyleAttribute", [&] { return name_value_arguments(element, name, value); },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            if (!name || !*name) return QLH_INVALID_PARAMETER;
            std::string key = ascii_lower(name);
            // Only the runtime style is touched: null erases the entry and a string replaces it.
            // The style attribute in the markup stays as it is.
            if (value)
                n->runtime_style[key] = value;
            else
                n->runtime_style.erase(key);
            // The style pass runs in both cases, so that a set value and a removed one both reach
            // the computed style.
            changed(n);
            return QLH_OK;
        });
}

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

// Changes state bits in one step: bits_to_set is applied first and bits_to_clear after it. The
// focus bit is kept apart, because within a document the view decides which element has the focus.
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
            // Keeps the element alive through the focus change, the style pass and the update,
            // which all still use it.
            ref<node> keep(n);
            // Every bit but focus is changed here. With state 0101, set 0010 and clear 0001, the
            // OR gives 0111 and the mask leaves 0110. A bit named in both arguments ends up
            // cleared.
            n->state = (n->state | (bits_to_set & ~QLH_STATE_FOCUS)) & ~(bits_to_clear & ~QLH_STATE_FOCUS);
            ref<view> v(n->document_view());
            if (!v) {
                // Without a view nobody else tracks the focus, so the bit is stored directly under
                // the same rule that clearing wins.
                n->state = (n->state | (bits_to_set & QLH_STATE_FOCUS)) & ~(bits_to_clear & QLH_STATE_FOCUS);
                return QLH_OK;
            }
            // Here setting wins when both arguments name the focus bit. Clearing acts only if this
            // element holds the focus, so clearing it on another element does not take the focus
            // away from its owner.
            if (bits_to_set & QLH_STATE_FOCUS)
                v->set_focus(n, false);
            else if ((bits_to_clear & QLH_STATE_FOCUS) && v->focus() == n)
                v->set_focus(nullptr, false);
            // State pseudo-classes such as :checked and :disabled can match differently now, so
            // the style pass runs whatever `update` says.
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
        // An edit control is initialised before its text is read, as in the selection calls, since
        // it may not have been used yet.
        if (n->kind_of_control() == control::edit) view::init_edit(n);
        hand_text(n->inner_text(), receiver, param);
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhSetElementText(QLH_ELEMENT element, const wchar_t* text, UINT length)
{
    return run(
        "QlhSetElementText",
        [&] {
            // The text is copied by its length before tracing, because the caller's buffer need
            // not end with a terminator.
            return L"element=" + trace::describe(valid(element)) + L" text=" +
                   trace::quote(text ? std::wstring(text, length).c_str() : nullptr);
        },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            ref<node> keep(n);
            // Null text counts as empty and its length is ignored, so it clears the element.
            std::wstring t = text ? std::wstring(text, length) : std::wstring();
            // An edit control keeps its text as a control value, so its children are left alone.
            // Other elements have their children replaced by a single text node.
            if (n->kind_of_control() == control::edit) {
                view::set_control_value(n, t);
            } else {
                clear_children(n);
                // Empty text leaves the element with no children at all, not with an empty text
                // node.
                if (!t.empty()) n->append_child(node::make_text(t));
            }
            changed(n);
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhGetElementHtml(QLH_ELEMENT element, BOOL outer, QLH_BYTES_RECEIVER receiver,
                                     void* param)
{
    return run("QlhGetElementHtml", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        // Comparing with FALSE turns any nonzero BOOL into true. The markup is written as wide
        // text and handed out as UTF-8 bytes.
        hand_bytes(wide_to_utf8(write_html(n, outer != FALSE)), receiver, param);
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhSetElementHtml(QLH_ELEMENT element, const BYTE* html, UINT size, UINT where)
{
    return run(
        "QlhSetElementHtml",
        [&] {
            return L"element=" + trace::describe(valid(element)) + L" where=" + std::to_wstring(where) +
                   L" html=" +
                   trace::quote(html ? utf8_to_wide(reinterpret_cast<const char*>(html), size).c_str()
                                     : nullptr);
        },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            // Null with size 0 stands for empty markup; with QLH_SET_INNER it empties the element.
            if (!html && size) return QLH_INVALID_PARAMETER;
            ref<node> keep(n);
            // Parsed before the tree is touched, so an exception from the parser leaves the
            // document as it was.
            std::vector<ref<node>> fragment = parse_fragment(
                html ? utf8_to_wide(reinterpret_cast<const char*>(html), size) : std::wstring());
            switch (where) {
            case QLH_SET_INNER:
                clear_children(n);
                for (auto& f : fragment) n->append_child(f);
                changed(n);
                return QLH_OK;
            case QLH_INSERT_FIRST:
                // Inserting at the rising index i keeps the fragment in order: x and y put before
                // an old child a give x, a and then x, y, a.
                for (size_t i = 0; i < fragment.size(); ++i) n->insert_child(i, fragment[i]);
                changed(n);
                return QLH_OK;
            case QLH_APPEND_LAST:
                for (auto& f : fragment) n->append_child(f);
                changed(n);
                return QLH_OK;
            case QLH_SET_OUTER: {
                node* parent = n->parent;
                // A document's root and a detached element have no place in a parent that the
                // fragment could take.
                if (!parent) return QLH_INVALID_PARAMETER;
                // The parent is used again after `n` has left, so it is kept alive on its own.
                ref<node> keep_parent(parent);
                size_t at = n->index_in_parent();
                // The new nodes go in before `n`, which stays until they are all placed. With `n`
                // at 2 and two new nodes, these land at 2 and 3 and `n` moves to 4, from where it
                // is removed.
                for (size_t i = 0; i < fragment.size(); ++i) parent->insert_child(at + i, fragment[i]);
                // Done before remove_from_parent, while `n` still leads to its view. Outside a
                // document the handlers are detached directly.
                if (view* v = n->document_view())
                    v->removing(n, true);
                else
                    view::detach_all_handlers(n);
                n->remove_from_parent();
                // The pass starts at the parent, because `n` is out of the tree and its former
                // siblings may match :first-child or sibling selectors differently.
                changed(parent);
                return QLH_OK;
            }
            default:
                return QLH_INVALID_PARAMETER;
            }
        });
}

QLH_RESULT QLHCALL QlhGetElementValue(QLH_ELEMENT element, QLH_TEXT_RECEIVER receiver, void* param)
{
    return run("QlhGetElementValue", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        // control_value needs no view, so this also works for elements outside a document.
        hand_text(view::control_value(n), receiver, param);
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhSetElementValue(QLH_ELEMENT element, const wchar_t* value)
{
    return run(
        "QlhSetElementValue",
        [&] { return L"element=" + trace::describe(valid(element)) + L" value=" + trace::quote(value); },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            ref<node> keep(n);
            // Null is treated as an empty value, so unlike QlhSetAttribute it removes nothing.
            view::set_control_value(n, value ? value : L"");
            changed(n);
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhInsertElement(QLH_ELEMENT element, QLH_ELEMENT parent_element, UINT index)
{
    return run(
        "QlhInsertElement",
        [&] {
            return L"element=" + trace::describe(valid(element)) + L" parent=" +
                   trace::describe(valid(parent_element)) + L" index=" + std::to_wstring(index);
        },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            node* parent = valid(parent_element);
            if (!n || !parent) return QLH_INVALID_HANDLE;
            // Placing an element in itself or in its own descendant would close a cycle. An
            // element with an owner but no parent is a document's root and cannot be moved.
            if (n == parent || n->is_ancestor_of(parent) || (!n->parent && n->owner))
                return QLH_INVALID_PARAMETER;
            // Moving drops the old parent's reference to `n`, so a ref of its own has to carry it
            // across.
            ref<node> keep(n), keep_parent(parent);
            // The old view is told before the move, while `n` still belongs to it. The false says
            // that the element is being moved, not destroyed.
            if (view* old = n->document_view()) old->removing(n, false);
            // `index` counts element children, while insert_child wants a position among all
            // children, text included. An index past the end appends.
            size_t at = position_of_element(parent, index);
            // Leaving its old slot shifts the later children down by one. With children A, B, C,
            // moving A to index 2 finds position 2, lowered to 1, which gives B, A, C.
            if (n->parent == parent && n->index_in_parent() < at) --at;
            parent->insert_child(at, n);
            // Asked again after the move, since the new parent may belong to another view or to
            // none.
            if (view* v = n->document_view()) {
                v->restyle(n);
                v->invalidate_layout();
            }
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhDetachElement(QLH_ELEMENT element)
{
    return run(
        "QlhDetachElement", [&] { return L"element=" + trace::describe(valid(element)); },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            ref<node> keep(n);
            // An element without a parent is already detached, so the call succeeds without doing
            // anything.
            if (!n->parent) return QLH_OK;
            // Passes false, as for a move, because the element may be put back later with
            // QlhInsertElement.
            if (view* v = n->document_view()) v->removing(n, false);
            n->remove_from_parent();
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhDeleteElement(QLH_ELEMENT element)
{
    return run(
        "QlhDeleteElement", [&] { return L"element=" + trace::describe(valid(element)); },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            if (!n->parent && n->owner) return QLH_INVALID_PARAMETER; // a document's root
            ref<node> keep(n);
            // Passes true, unlike QlhDetachElement: the handlers go for good. Without a view they
            // are detached directly, so the result is the same for an element outside a document.
            if (view* v = n->document_view())
                v->removing(n, true);
            else
                view::detach_all_handlers(n);
            // The parent's reference goes here; `keep` holds the element until the body returns.
            n->remove_from_parent();
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhSwapElements(QLH_ELEMENT a_handle, QLH_ELEMENT b_handle)
{
    return run(
        "QlhSwapElements",
        [&] { return L"a=" + trace::describe(valid(a_handle)) + L" b=" + trace::describe(valid(b_handle)); },
        [&]() -> QLH_RESULT {
            node* a = valid(a_handle);
            node* b = valid(b_handle);
            if (!a || !b) return QLH_INVALID_HANDLE;
            if (a == b) return QLH_OK;
            // Swapping an element with its own ancestor would make a cycle, and a document's root
            // has no place to give up.
            if (a->is_ancestor_of(b) || b->is_ancestor_of(a) || (!a->parent && a->owner) ||
                (!b->parent && b->owner))
                return QLH_INVALID_PARAMETER;
            ref<node> keep_a(a), keep_b(b);
            // Neither element has a place in a tree, so there is nothing to exchange.
            if (!a->parent && !b->parent) return QLH_OK;
            if (!a->parent || !b->parent) {
                // An element outside the tree takes the other's place; that one leaves the tree.
                node* outside = a->parent ? b : a;
                // Exactly one of the two has a parent at this point, so the two conditional
                // expressions pick different elements.
                node* inside = a->parent ? a : b;
                node* parent = inside->parent;
                // Parent and position are read before the removal, which clears them. With x,
                // inside, y the position is 1; the children become x, y and then x, outside, y.
                size_t at = inside->index_in_parent();
                if (view* v = inside->document_view()) v->removing(inside, false);
                inside->remove_from_parent();
                parent->insert_child(at, outside);
                if (view* v = outside->document_view()) v->restyle(outside);
                return QLH_OK;
            }
            node* pa = a->parent;
            node* pb = b->parent;
            size_t ia = a->index_in_parent(), ib = b->index_in_parent();
            // The two slots are exchanged in place, so no index shifts, even under a shared
            // parent: a, x, b becomes b, x, a.
            std::swap(pa->children[ia], pb->children[ib]);
            // insert_child is not used here, so the parent pointers have to be set by hand to
            // match the new slots.
            a->parent = pb;
            b->parent = pa;
            // Each element is asked for its own view, because the two may have come from different
            // documents or from a tree without one.
            if (view* v = a->document_view()) v->restyle(a);
            if (view* v = b->document_view()) v->restyle(b);
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhGetParentElement(QLH_ELEMENT element, QLH_ELEMENT* parent)
{
    return run("QlhGetParentElement", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (parent) *parent = nullptr;
        if (!n) return QLH_INVALID_HANDLE;
        // A root or detached element gives QLH_OK with a null handle.
        return give(n->parent, parent);
    });
}

// Counts element children only; text nodes are left out, so the count matches the index range of
// QlhGetNthChild.
QLH_RESULT QLHCALL QlhGetChildrenCount(QLH_ELEMENT element, UINT* count)
{
    return run("QlhGetChildrenCount", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (!count) return QLH_INVALID_PARAMETER;
        *count = static_cast<UINT>(n->element_children().size());
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhGetNthChild(QLH_ELEMENT element, UINT i, QLH_ELEMENT* child)
{
    return run("QlhGetNthChild", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (child) *child = nullptr;
        if (!n) return QLH_INVALID_HANDLE;
        std::vector<node*> children = n->element_children();
        // A null `child` is reported as a parameter error before the index, as in
        // QlhGetRootElement.
        if (i >= children.size()) return child ? QLH_NOT_FOUND : QLH_INVALID_PARAMETER;
        return give(children[i], child);
    });
}

// The index counts elements only, so text in front does not matter. An element without a parent
// also gets 0, so 0 alone does not show that it is a first child.
QLH_RESULT QLHCALL QlhGetElementIndex(QLH_ELEMENT element, UINT* index)
{
    return run("QlhGetElementIndex", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (!index) return QLH_INVALID_PARAMETER;
        *index = 0;
        if (n->parent) {
            std::vector<node*> siblings = n->parent->element_children();
            for (size_t i = 0; i < siblings.size(); ++i)
                if (siblings[i] == n) *index = static_cast<UINT>(i);
        }
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhGetNextSibling(QLH_ELEMENT element, QLH_ELEMENT* sibling)
{
    return run("QlhGetNextSibling", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (sibling) *sibling = nullptr;
        if (!n) return QLH_INVALID_HANDLE;
        return give(element_sibling(n, 1), sibling);
    });
}

QLH_RESULT QLHCALL QlhGetPreviousSibling(QLH_ELEMENT element, QLH_ELEMENT* sibling)
{
    return run("QlhGetPreviousSibling", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (sibling) *sibling = nullptr;
        if (!n) return QLH_INVALID_HANDLE;
        return give(element_sibling(n, -1), sibling);
    });
}

// Visible means that the element is in a document, has been through a style pass and came out of
// it visible. An element that was never styled counts as not visible.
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
        // Being disabled is inherited: one disabled ancestor makes the element not enabled, even
        // if its own state bit is clear.
        for (node* p = n; p; p = p->parent)
            if (p->state & QLH_STATE_DISABLED) *enabled = FALSE;
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhGetElementLocation(QLH_ELEMENT element, RECT* location, UINT area)
{
    return run("QlhGetElementLocation", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (!location) return QLH_INVALID_PARAMETER;
        *location = RECT{};
        // Boxes come from the view's layout, so an element outside a document has no location; the
        // rectangle is already zeroed by then.
        ref<view> v(n->document_view());
        if (!v) return QLH_NO_DOCUMENT;
        const box& b = v->geometry(n);
        // `area` holds two choices: the high four bits of its low byte pick the box, the low four
        // bits pick the origin.
        switch (area & 0xF0) {
        case QLH_PADDING_BOX:
        case QLH_SCROLLABLE_AREA:
            *location = b.padding;
            break;
        case QLH_BORDER_BOX:
            *location = b.border;
            break;
        case QLH_MARGIN_BOX:
            *location = b.margin;
            break;
        // Any other box value gives the content box.
        default:
            *location = b.content;
            break;
        }
        // Starts at zero, which leaves the coordinates as the layout gives them. This also applies
        // to a parent-relative request for an element without a parent.
        POINT origin{0, 0};
        if ((area & 0x0F) == QLH_PARENT_RELATIVE && n->parent) {
            const box& p = v->geometry(n->parent);
            // Both relative forms measure from the corner of a border box. With the element's
            // border at left 30 and its parent's at left 10, a parent-relative border box starts
            // at 20.
            origin = POINT{p.border.left, p.border.top};
        } else if ((area & 0x0F) == QLH_SELF_RELATIVE) {
            // The border box itself then starts at 0, 0, and a margin box with a margin of 5
            // starts at -5, -5.
            origin = POINT{b.border.left, b.border.top};
        }
        OffsetRect(location, -origin.x, -origin.y);
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhUpdateElement(QLH_ELEMENT element, BOOL remeasure)
{
    return run("QlhUpdateElement", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (view* v = n->document_view()) {
            // Remeasuring applies to the layout of the whole view; otherwise only this element is
            // updated. Outside a document the call succeeds and does nothing.
            if (remeasure)
                v->invalidate_layout();
            else
                v->update(n);
        }
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhScrollToView(QLH_ELEMENT element, UINT)
{
    return run("QlhScrollToView", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (view* v = n->document_view()) v->update(n);
        return QLH_OK;
    });
}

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
            // One selector outside the supported syntax refuses the whole list, before any
            // callback is made.
            if (!parse_selector_list(utf8_to_wide(selector_text), list)) return QLH_INVALID_PARAMETER;
            std::vector<ref<node>> found;
            // All matches are gathered before the first callback, so a callback may change the
            // tree without disturbing the walk. The element itself is not a candidate, only its
            // descendants.
            collect(n, found, &list);
            // A nonzero return stops the visit. The handle is covered only by the refs in `found`,
            // so a callback that wants to keep it calls QlhUseElement.
            for (auto& f : found)
                if (callback(to_handle(f.get()), param)) break;
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhVisitElements(QLH_ELEMENT element, const char* tag, const char* attribute,
                                    const wchar_t* value, QLH_ELEMENT_CALLBACK callback, void* param,
                                    UINT depth)
{
    return run("QlhVisitElements", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (!callback) return QLH_INVALID_PARAMETER;
        // A null or empty tag matches any tag, and a null or empty attribute switches off the
        // attribute test along with `value`.
        std::string want_tag = tag ? ascii_lower(tag) : std::string();
        std::string want_attribute = attribute ? ascii_lower(attribute) : std::string();
        std::vector<ref<node>> found;
        // Written as a struct because it has to call itself. The filters and the result list are
        // references to the locals above and are valid only within this call.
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
                        // A null value accepts any content of the attribute. Otherwise the whole
                        // value must be equal, including case.
                        ok = v && (!value || *v == value);
                    }
                    // A node that fails the filters is still descended into, so a match can lie
                    // below elements that do not match.
                    if (ok) found.push_back(c);
                    // Depth 0 means no limit. Depth 1 stops at the children, because level 1 is
                    // not below 1; depth 2 adds the grandchildren.
                    if (depth == 0 || level < depth) run(c.get(), level + 1);
                }
            }
        };
        walker{want_tag, want_attribute, value, depth, found}.run(n, 1);
        // The same contract as in QlhSelectElements: refs protect the list, and a nonzero return
        // ends it.
        for (auto& f : found)
            if (callback(to_handle(f.get()), param)) break;
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhAttachEventHandler(QLH_ELEMENT element, QLH_ELEMENT_PROC proc, void* tag,
                                         UINT subscription)
{
    return run(
        "QlhAttachEventHandler",
        [&] {
            return L"element=" + trace::describe(valid(element)) + L" tag=" + trace::hex(tag) +
                   L" subscription=" + std::to_wstring(subscription);
        },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            if (!proc) return QLH_INVALID_PARAMETER;
            // Attaching does not need a view, so handlers can be set on an element before it is
            // inserted.
            view::attach_handler(n, proc, tag, subscription, std::string());
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhDetachEventHandler(QLH_ELEMENT element, QLH_ELEMENT_PROC proc, void* tag)
{
    return run(
        "QlhDetachEventHandler",
        [&] { return L"element=" + trace::describe(valid(element)) + L" tag=" + trace::hex(tag); },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            // The procedure and tag must both be given as they were attached; an unknown pair is
            // QLH_NOT_FOUND.
            return view::detach_handler(n, proc, tag) ? QLH_OK : QLH_NOT_FOUND;
        });
}

QLH_RESULT QLHCALL QlhSendEvent(QLH_ELEMENT element, UINT code, QLH_ELEMENT source, UINT_PTR reason,
                                BOOL* handled)
{
    return run(
        "QlhSendEvent", [&] { return event_arguments(element, code, source, reason); },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            // Cleared before the handle checks, so a refused call also reports the event as not
            // handled.
            if (handled) *handled = FALSE;
            if (!n) return QLH_INVALID_HANDLE;
            // A null source stands for the element itself. A source that is given but no longer
            // valid is refused, not replaced.
            node* s = source ? valid(source) : n;
            if (!s) return QLH_INVALID_HANDLE;
            bool taken;
            // The ref keeps the view alive while handlers run, since they may act on the window or
            // the document.
            if (ref<view> v = ref<view>(n->document_view())) {
                taken = v->send_event(n, code, s, reason);
            } else {
                // Without a view the event is built here and dispatched directly, so elements
                // outside a document can still receive events.
                QLH_BEHAVIOR_EVENT_PARAMS event{code, to_handle(n), to_handle(s), reason};
                taken = view::dispatch(nullptr, n, QLH_HANDLE_BEHAVIOR_EVENT, &event, &event.cmd, true);
            }
            if (handled) *handled = taken ? TRUE : FALSE;
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhPostEvent(QLH_ELEMENT element, UINT code, QLH_ELEMENT source, UINT_PTR reason)
{
    return run(
        "QlhPostEvent", [&] { return event_arguments(element, code, source, reason); },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            node* s = source ? valid(source) : n;
            if (!s) return QLH_INVALID_HANDLE;
            view* v = n->document_view();
            // A posted event is handed to the view for later, so unlike QlhSendEvent this call
            // cannot serve an element outside a document.
            if (!v) return QLH_NO_DOCUMENT;
            v->post_event(n, code, s, reason);
            return QLH_OK;
        });
}

QLH_RESULT QLHCALL QlhCallMethod(QLH_ELEMENT element, const char* name, UINT argc, const wchar_t* const* argv,
                                 QLH_TEXT_RECEIVER result, void* param)
{
    return run(
        "QlhCallMethod",
        [&] {
            return L"element=" + trace::describe(valid(element)) + L" name=" +
                   utf8_to_wide(name ? name : "") + L" argc=" + std::to_wstring(argc);
        },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            // A null argv is accepted when argc is 0, for methods without arguments.
            if (!name || (argc && !argv)) return QLH_INVALID_PARAMETER;
            // Held by a ref because the method may run code that drops the view before call_method
            // returns.
            ref<view> v(n->document_view());
            if (!v) return QLH_NO_DOCUMENT;
            return v->call_method(n, name, argc, argv, result, param);
        });
}

QLH_RESULT QLHCALL QlhEditGetSelection(QLH_ELEMENT element, UINT* start, UINT* end)
{
    return run("QlhEditGetSelection", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (!start || !end || n->kind_of_control() != control::edit) return QLH_INVALID_PARAMETER;
        // Run before the read, so that the selection is set up even for a control that has not
        // been used yet.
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
        // Has to come before the size is taken, because the limits below depend on edit_text.
        view::init_edit(n);
        UINT size = static_cast<UINT>(n->edit_text.size());
        // Both ends are limited to the text length separately: with 5 characters, a selection from
        // 3 to 9 becomes 3 to 5.
        n->sel_start = start > size ? size : start;
        n->sel_end = end > size ? size : end;
        if (view* v = n->document_view()) v->update(n);
        return QLH_OK;
    });
}

QLH_RESULT QLHCALL QlhSetTimer(QLH_ELEMENT element, UINT milliseconds, UINT_PTR timer_id)
{
    return run(
        "QlhSetTimer",
        [&] {
            return L"element=" + trace::describe(valid(element)) + L" ms=" + std::to_wstring(milliseconds) +
                   L" id=" + std::to_wstring(timer_id);
        },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            // Timers are kept by the view, so an element outside a document cannot have one.
            view* v = n->document_view();
            if (!v) return QLH_NO_DOCUMENT;
            v->set_timer(n, milliseconds, timer_id);
            return QLH_OK;
        });
}

// Test exports of the stand-in: not part of the engine's boundary.
__declspec(dllexport) LONG QLHCALL QlhTestLiveElementReferences()
{
    return node::live_references();
}

__declspec(dllexport) LRESULT QLHCALL QlhTestCommand(HWND hwnd, const wchar_t* command)
{
    // Returns an LRESULT, so it guards itself instead of using run. A missing view, a null command
    // and an exception all give 0.
    try {
        ref<view> v(view::find(hwnd));
        if (!v || !command) return 0;
        return test_channel::run(*v, command);
    } catch (...) {
        return 0;
    }
}

} // extern "C"
