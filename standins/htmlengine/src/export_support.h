#pragma once
// What every exported function of qlhtml.dll shares: the guard that fails on demand, keeps
// exceptions inside and traces the call, handle checks, and handing results out.
#include <windows.h>

#include <string>

#include "htmlayout/qlhtml_api.h"
#include "node.h"
#include "text.h"
#include "trace.h"
#include "view.h"

namespace htmlengine {
namespace exports {

// Runs an export's body: it fails on demand (QLHTML_FAIL), no exception leaves it, and with
// a description of its arguments the call is traced (QLHTML_TRACE_FILE).
template <class Body> QLH_RESULT run(const char* name, Body body)
{
    if (trace::failing(name)) return QLH_FAILED;
    try {
        return body();
    } catch (...) {
        return QLH_FAILED;
    }
}

template <class Arguments, class Body> QLH_RESULT run(const char* name, Arguments arguments, Body body)
{
    QLH_RESULT result = run(name, body);
    if (trace::enabled())
        trace::line(utf8_to_wide(name) + L" " + arguments() + L" -> " + std::to_wstring(result));
    return result;
}

// The live element behind a handle, or null.
node* valid(QLH_ELEMENT handle);
// Hands one counted reference to `n` (null for none) out through `out`.
QLH_RESULT give(node* n, QLH_ELEMENT* out);
void hand_text(const std::wstring& text, QLH_TEXT_RECEIVER receiver, void* param);
void hand_bytes(const std::string& bytes, QLH_BYTES_RECEIVER receiver, void* param);
// After an attribute, style, text or child change: the style pass of the element's document.
void changed(node* n);
// After only the children of `n` changed (its text or inner HTML): the style pass of its
// subtree; the siblings' styles cannot depend on its children.
void children_changed(node* n);

} // namespace exports
} // namespace htmlengine
