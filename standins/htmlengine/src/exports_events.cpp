// Exports of events and timers: window and element handlers, sent and posted behaviour
// events, methods, element timers.
// No exception leaves an export: a failure is reported as QLH_FAILED.
#include <windows.h>

#include <vector>

#include "export_support.h"
#include "view.h"

using namespace htmlengine;
using namespace htmlengine::exports;

namespace {

// The traced arguments of the calls that raise an event.
std::wstring event_arguments(QLH_ELEMENT element, UINT code, QLH_ELEMENT source, UINT_PTR reason)
{
    // Both handles go through valid() before describe, which therefore gets a node or null and
    // never the raw handle. A null source is traced as null, although the calls below then use the
    // target itself as the source.
    return L"element=" + trace::describe(valid(element)) + L" code=" + std::to_wstring(code) + L" source=" +
           trace::describe(source ? valid(source) : nullptr) + L" reason=" + std::to_wstring(reason);
}

} // namespace

extern "C" {

QLH_RESULT QLHCALL QlhWindowAttachEventHandler(HWND hwnd, QLH_ELEMENT_PROC proc, void* tag, UINT subscription)
{
    return run(
        "QlhWindowAttachEventHandler",
        [&] {
            return L"hwnd=" + trace::hex(hwnd) + L" tag=" + trace::hex(tag) + L" subscription=" +
                   std::to_wstring(subscription);
        },
        [&]() -> QLH_RESULT {
            // The window and the callback are checked before view::get, so a dead window or a null
            // proc never reaches the view.
            if (!IsWindow(hwnd) || !proc) return QLH_INVALID_PARAMETER;
            view::get(hwnd)->attach_window_handler(proc, tag, subscription);
            return QLH_OK;
        });
}

// A detach needs the same proc and tag pair that was attached; the subscription plays no part in
// the match.
QLH_RESULT QLHCALL QlhWindowDetachEventHandler(HWND hwnd, QLH_ELEMENT_PROC proc, void* tag)
{
    return run(
        "QlhWindowDetachEventHandler",
        [&] { return L"hwnd=" + trace::hex(hwnd) + L" tag=" + trace::hex(tag); },
        [&]() -> QLH_RESULT {
            view* v = view::find(hwnd);
            // A window without a view and a handler that was not attached give the same answer,
            // QLH_NOT_FOUND.
            return v && v->detach_window_handler(proc, tag) ? QLH_OK : QLH_NOT_FOUND;
        });
}

// The handler is attached to the node through a static function of view, so an element that is in
// no document can be given handlers too.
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
            // The handle is judged before the callback: a bad handle together with a null proc
            // reports QLH_INVALID_HANDLE.
            if (!n) return QLH_INVALID_HANDLE;
            if (!proc) return QLH_INVALID_PARAMETER;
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
            return view::detach_handler(n, proc, tag) ? QLH_OK : QLH_NOT_FOUND;
        });
}

// Delivers the event before returning, and tells through handled whether a handler took it. It
// also works for an element outside a document, where QlhPostEvent refuses.
QLH_RESULT QLHCALL QlhSendEvent(QLH_ELEMENT element, UINT code, QLH_ELEMENT source, UINT_PTR reason,
                                BOOL* handled)
{
    return run(
        "QlhSendEvent", [&] { return event_arguments(element, code, source, reason); },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            // Cleared before the checks, so that a caller who ignores the result code still reads
            // FALSE after a bad handle.
            if (handled) *handled = FALSE;
            if (!n) return QLH_INVALID_HANDLE;
            // A null source means the target is its own source. A source that is given but not
            // valid is an error and is not replaced by the target.
            node* s = source ? valid(source) : n;
            if (!s) return QLH_INVALID_HANDLE;
            bool taken;
            // The reference holds the view until send_event has returned, since handlers run
            // inside that call.
            if (ref<view> v = ref<view>(n->document_view())) {
                taken = v->send_event(n, code, s, reason);
            } else {
                // Without a view the event record is built here and dispatched with a null view.
                // It lives on the stack, so it and the pointer to its cmd field are good only
                // until dispatch returns.
                QLH_BEHAVIOR_EVENT_PARAMS event{code, to_handle(n), to_handle(s), reason};
                taken = view::dispatch(nullptr, n, QLH_HANDLE_BEHAVIOR_EVENT, &event, &event.cmd, true);
            }
            if (handled) *handled = taken ? TRUE : FALSE;
            return QLH_OK;
        });
}

// Hands the event to the view and returns without a result from the handlers, hence no handled
// parameter. The source follows the same rule as in QlhSendEvent.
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
            // The view takes in posted events, so an element outside a document has nowhere to
            // post to.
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
            // The null check on name sits in the body and does not cover this lambda, so a null
            // name is traced as an empty one.
            return L"element=" + trace::describe(valid(element)) + L" name=" +
                   utf8_to_wide(name ? name : "") + L" argc=" + std::to_wstring(argc);
        },
        [&]() -> QLH_RESULT {
            node* n = valid(element);
            if (!n) return QLH_INVALID_HANDLE;
            // A null argv is accepted only with argc 0; any other count would have the view read
            // arguments through a null pointer.
            if (!name || (argc && !argv)) return QLH_INVALID_PARAMETER;
            ref<view> v(n->document_view());
            if (!v) return QLH_NO_DOCUMENT;
            // The view's result code goes back unchanged. The receiver and its param are passed on
            // unchecked, so call_method has to deal with a null receiver.
            return v->call_method(n, name, argc, argv, result, param);
        });
}

// Timers belong to the view, so the element must be in a document. The interval and the id are
// passed on as given, zero included.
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
            view* v = n->document_view();
            if (!v) return QLH_NO_DOCUMENT;
            v->set_timer(n, milliseconds, timer_id);
            return QLH_OK;
        });
}

// Test exports of the stand-in: not part of the engine's boundary.

} // extern "C"
