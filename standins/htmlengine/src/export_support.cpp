/*
 * Turns raw element handles into checked nodes and carries nodes, text, bytes and style passes
 * back out for the exported functions. A handle is checked first, a node leaves with a counted
 * reference, and text or bytes go to a receiver that may be null.
 */
#include "export_support.h"

namespace htmlengine {
namespace exports {

node* valid(QLH_ELEMENT handle)
{
    node* n = from_handle(handle);
    return n && n->alive() && n->is_element() ? n : nullptr;
}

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

void hand_text(const std::wstring& text, QLH_TEXT_RECEIVER receiver, void* param)
{
    if (receiver) receiver(text.c_str(), static_cast<UINT>(text.size()), param);
}

void hand_bytes(const std::string& bytes, QLH_BYTES_RECEIVER receiver, void* param)
{
    if (receiver)
        receiver(reinterpret_cast<const BYTE*>(bytes.c_str()), static_cast<UINT>(bytes.size()), param);
}

void changed(node* n)
{
    if (view* v = n->document_view()) v->restyle(n);
}

void children_changed(node* n)
{
    if (view* v = n->document_view()) v->restyle(n, false);
}

} // namespace exports
} // namespace htmlengine
