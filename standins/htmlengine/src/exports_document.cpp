// Exports of the document and its loading: message processing, the host's call-back, loading
// pages and resources, the root and focus elements, layout (minimum size, locations, updates,
// scrolling into view).
// No exception leaves an export: a failure is reported as QLH_FAILED.
#include <windows.h>

#include <vector>

#include "export_support.h"
#include "view.h"

using namespace htmlengine;
using namespace htmlengine::exports;

extern "C" {

// Unlike the other exports, this one returns a window procedure result and not a QLH_RESULT, so it
// catches exceptions itself. The answer comes in two parts: the return value, and a flag in
// handled saying whether the view took the message.
LRESULT QLHCALL QlhProcessMessage(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam, BOOL* handled)
{
    BOOL taken = FALSE;
    LRESULT result = 0;
    try {
        // WM_NCDESTROY is the last message a window receives, so it goes through find, whose
        // result may be null, and not through get as other messages do.
        ref<view> v = message == WM_NCDESTROY ? ref<view>(view::find(hwnd)) : view::get(hwnd);
        if (v) result = v->process(message, wparam, lparam, &taken);
    } catch (...) {
        // An exception may come after process has set the flag, so both parts are reset and the
        // caller sees an unhandled message with result 0.
        taken = FALSE;
        result = 0;
    }
    if (handled) *handled = taken;
    return result;
}

// The window is checked before view::get is called, so a dead handle is answered with
// QLH_INVALID_PARAMETER. The param pointer is stored with the callback and is not examined here.
QLH_RESULT QLHCALL QlhSetCallback(HWND hwnd, QLH_NOTIFY_CALLBACK callback, void* param)
{
    return run(
        "QlhSetCallback",
        [&] {
            return L"hwnd=" + trace::hex(hwnd) + L" callback=" +
                   trace::hex(reinterpret_cast<void*>(callback));
        },
        [&]() -> QLH_RESULT {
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
            return view::get(hwnd)->load_html(html, size, base_url);
        });
}

// This uses find and not get: data for a window that has no view gives QLH_NO_DOCUMENT, and that
// answer comes before the arguments are checked.
QLH_RESULT QLHCALL QlhDataReady(HWND hwnd, const wchar_t* uri, const BYTE* data, UINT size)
{
    return run(
        "QlhDataReady",
        [&] {
            return L"hwnd=" + trace::hex(hwnd) + L" uri=" + trace::quote(uri) + L" size=" +
                   std::to_wstring(size);
        },
        [&]() -> QLH_RESULT {
            ref<view> v(view::find(hwnd));
            if (!v) return QLH_NO_DOCUMENT;
            // Null data is accepted when size is 0, which stands for an empty resource. Null data
            // with size 5 is refused.
            if (!uri || (!data && size)) return QLH_INVALID_PARAMETER;
            return v->data_ready(uri, data, size);
        });
}

QLH_RESULT QLHCALL QlhGetRootElement(HWND hwnd, QLH_ELEMENT* root)
{
    return run("QlhGetRootElement", [&]() -> QLH_RESULT {
        if (root) *root = nullptr;
        view* v = view::find(hwnd);
        // With neither a document nor a place for the result, the bad argument is the error
        // reported.
        if (!v || !v->root()) return root ? QLH_NO_DOCUMENT : QLH_INVALID_PARAMETER;
        return give(v->root(), root);
    });
}

QLH_RESULT QLHCALL QlhGetFocusElement(HWND hwnd, QLH_ELEMENT* focus)
{
    return run("QlhGetFocusElement", [&]() -> QLH_RESULT {
        view* v = view::find(hwnd);
        // A missing view and a view without focus take the same path: give receives null, so this
        // export has no QLH_NO_DOCUMENT answer of its own.
        return give(v ? v->focus() : nullptr, focus);
    });
}

// The return value is the width itself, so there is no room for an error code. A result of 0 can
// mean no view, an exception, a failure asked for through trace::failing, or a true width of 0.
UINT QLHCALL QlhGetMinWidth(HWND hwnd)
{
    UINT width = 0;
    try {
        ref<view> v(view::find(hwnd));
        if (v && !trace::failing("QlhGetMinWidth")) width = v->min_width();
    } catch (...) {
        width = 0;
    }
    if (trace::enabled())
        trace::line(L"QlhGetMinWidth hwnd=" + trace::hex(hwnd) + L" -> " + std::to_wstring(width));
    return width;
}

// The height depends on the width passed in. As with QlhGetMinWidth, failures come back as 0.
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

// Two independent fields are packed in area: the high four bits of the low byte choose the box,
// the low four bits choose the origin. With a border box of (100,50,300,90) and a parent border
// starting at (80,20), the parent-relative result is (20,30,220,70) and the self-relative one
// (0,0,200,40).
QLH_RESULT QLHCALL QlhGetElementLocation(QLH_ELEMENT element, RECT* location, UINT area)
{
    return run("QlhGetElementLocation", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (!location) return QLH_INVALID_PARAMETER;
        *location = RECT{};
        ref<view> v(n->document_view());
        if (!v) return QLH_NO_DOCUMENT;
        const box& b = v->geometry(n);
        // A value that matches no case gives the content box and is not an error.
        switch (area & 0xF0) {
        case QLH_PADDING_BOX:
            *location = b.padding;
            break;
        case QLH_SCROLLABLE_AREA:
            // The part of the padding box the content scrolls in (a scroll bar takes its side).
            *location = b.padding;
            if (n->vscroll) location->right -= GetSystemMetrics(SM_CXVSCROLL);
            break;
        case QLH_BORDER_BOX:
            *location = b.border;
            break;
        case QLH_MARGIN_BOX:
            *location = b.margin;
            break;
        default:
            *location = b.content;
            break;
        }
        POINT origin{0, 0};
        // An element without a parent fails this test and keeps origin (0,0), so its rectangle
        // stays in the coordinates geometry gave.
        if ((area & 0x0F) == QLH_PARENT_RELATIVE && n->parent) {
            const box& p = v->geometry(n->parent);
            origin = POINT{p.border.left, p.border.top};
        } else if ((area & 0x0F) == QLH_SELF_RELATIVE) {
            origin = POINT{b.border.left, b.border.top};
        }
        OffsetRect(location, -origin.x, -origin.y);
        return QLH_OK;
    });
}

// Remeasuring invalidates the layout of the whole view, while a plain update concerns this
// element. An element outside a document has nothing to refresh and still gives QLH_OK.
QLH_RESULT QLHCALL QlhUpdateElement(QLH_ELEMENT element, BOOL remeasure)
{
    return run("QlhUpdateElement", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (view* v = n->document_view()) {
            if (remeasure)
                v->invalidate_layout();
            else
                v->update(n);
        }
        return QLH_OK;
    });
}

// A valid element that is in no view is left alone and the call succeeds.
QLH_RESULT QLHCALL QlhScrollToView(QLH_ELEMENT element, UINT flags)
{
    return run("QlhScrollToView", [&]() -> QLH_RESULT {
        node* n = valid(element);
        if (!n) return QLH_INVALID_HANDLE;
        if (ref<view> v = ref<view>(n->document_view()))
            v->scroll_into_view(n, (flags & QLH_SCROLL_TO_TOP) != 0);
        return QLH_OK;
    });
}

} // extern "C"
