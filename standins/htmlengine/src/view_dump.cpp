// The document as text for black-box tests (see client/qlhtml_test_protocol.h).
#include "text.h"
#include "view.h"

namespace htmlengine {

namespace {

// Backslash, quote, tab and line breaks become two-character sequences, so an attribute or text
// value cannot end a field or a line of the dump.
std::wstring escape(const std::wstring& text)
{
    std::wstring out;
    for (wchar_t c : text) {
        switch (c) {
        case L'\\':
            out += L"\\\\";
            break;
        case L'"':
            out += L"\\\"";
            break;
        case L'\t':
            out += L"\\t";
            break;
        case L'\n':
            out += L"\\n";
            break;
        case L'\r':
            out += L"\\r";
            break;
        default:
            out += c;
        }
    }
    return out;
}

// Names come out in table order joined by commas, so hover plus checked gives "hover,checked". "-"
// stands for no listed state and keeps the column from being empty.
std::wstring state_names(unsigned state)
{
    struct name {
        unsigned bit;
        const wchar_t* text;
    };
    const name names[] = {{QLH_STATE_HOVER, L"hover"},       {QLH_STATE_ACTIVE, L"active"},
                          {QLH_STATE_FOCUS, L"focus"},       {QLH_STATE_CURRENT, L"current"},
                          {QLH_STATE_CHECKED, L"checked"},   {QLH_STATE_DISABLED, L"disabled"},
                          {QLH_STATE_EXPANDED, L"expanded"}, {QLH_STATE_COLLAPSED, L"collapsed"},
                          {QLH_STATE_ANCHOR, L"anchor"}};
    std::wstring out;
    for (const auto& n : names)
        if (state & n.bit) {
            if (!out.empty()) out += L',';
            out += n.text;
        }
    return out.empty() ? L"-" : out;
}

void dump_line(node* n, int depth, std::wstring& out)
{
    out += std::to_wstring(depth);
    out += L'\t';
    out += utf8_to_wide(n->tag);
    out += L'\t';
    bool first = true;
    for (const auto& a : n->attributes) {
        if (!first) out += L' ';
        first = false;
        out += utf8_to_wide(a.first) + L"=\"" + escape(a.second) + L"\"";
    }
    out += L'\t';
    out += state_names(n->state);
    out += L'\t';
    out += n->visible ? L"visible" : L"hidden";
    out += L'\t';
    out += escape(trim(collapse_spaces(n->inner_text())));
    out += L'\t';
    // For an edit control this call fills edit_text on first use, so even a dump can initialise an
    // element.
    out += escape(view::control_value(n));
    out += L'\n';
}

// Empty runs are skipped before the separator is added, so they leave no double spaces.
void drawn_runs(const node* n, std::wstring& out)
{
    for (const text_run& r : n->runs) {
        if (r.text.empty()) continue;
        if (!out.empty()) out += L' ';
        out += r.text;
    }
    for (const auto& c : n->children) drawn_runs(c.get(), out);
}

void dump_node(node* n, int depth, std::wstring& out)
{
    // Text nodes get no line of their own; their words show up in the text column of elements.
    if (!n->is_element()) return;
    dump_line(n, depth, out);
    for (auto& c : n->children) dump_node(c.get(), depth + 1, out);
}

} // namespace

// Depth is the number of parents, which matches what dump() prints for an element in the document:
// 0 for the root. A detached element counts up to the top of its own tree.
std::wstring view::dump_element(node* n)
{
    int depth = 0;
    for (node* p = n->parent; p; p = p->parent) ++depth;
    std::wstring out;
    dump_line(n, depth, out);
    return out;
}

std::wstring view::drawn_text(node* n)
{
    // The runs are read from the nodes as layout left them, so a stale layout must be redone
    // first.
    ensure_layout();
    std::wstring out;
    drawn_runs(n, out);
    return out;
}

std::wstring view::dump()
{
    std::wstring out;
    if (root_) dump_node(root_.get(), 0, out);
    return out;
}

} // namespace htmlengine
