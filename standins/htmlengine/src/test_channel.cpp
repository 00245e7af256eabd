/*
 * Runs text commands against a view, so that a test can drive a page and read it back. A message's
 * bytes become a string in one run, the other run holds the view and traces the result, and
 * execute splits the string into fields and picks the action by the first one. Most actions then
 * look up their element by selector and call the view's own input methods. The result is 1 when
 * the action was carried out, 0 when its element or output failed, and -1 for a command that is
 * malformed or unknown.
 */
#include "test_channel.h"

#include <cstdio>
#include <vector>

#include "text.h"
#include "trace.h"
#include "view.h"

namespace htmlengine {
namespace test_channel {

namespace {

// Empty fields are kept, since execute tells commands apart by their field count: a word followed
// by two separators gives three fields, the last two empty. Even an empty command yields one
// field.
std::vector<std::wstring> fields(const std::wstring& command)
{
    std::vector<std::wstring> out;
    size_t b = 0;
    for (;;) {
        size_t e = command.find(qlhtml_test::test_field_separator, b);
        out.push_back(command.substr(b, e == std::wstring::npos ? std::wstring::npos : e - b));
        if (e == std::wstring::npos) return out;
        b = e + 1;
    }
}

std::vector<std::wstring> split_keys(const std::wstring& text)
{
    std::vector<std::wstring> keys;
    size_t b = 0;
    for (;;) {
        size_t e = text.find(L'+', b);
        keys.push_back(text.substr(b, e == std::wstring::npos ? std::wstring::npos : e - b));
        if (e == std::wstring::npos) return keys;
        b = e + 1;
    }
}

// Walks the tree depth first with its own stack. Children are pushed last to first, so the first
// child is popped next and the result is the first match in document order. No document or an
// unreadable selector gives null.
node* first_match(view& v, const std::wstring& selector_text)
{
    std::vector<selector> list;
    if (!v.root() || !parse_selector_list(selector_text, list)) return nullptr;
    std::vector<node*> stack{v.root()};
    while (!stack.empty()) {
        node* n = stack.back();
        stack.pop_back();
        if (matches_any(list, n)) return n;
        for (size_t i = n->children.size(); i-- > 0;)
            if (n->children[i]->is_element()) stack.push_back(n->children[i].get());
    }
    return nullptr;
}

// The virtual key codes of digits and letters equal their ASCII codes, so key 65 gives a capital
// A. Keys without a character here give 0.
wchar_t character_of(UINT vk)
{
    if (vk == VK_RETURN) return L'\r';
    if (vk == VK_ESCAPE) return 27;
    if (vk == VK_BACK) return 8;
    if (vk == VK_SPACE) return L' ';
    if ((vk >= '0' && vk <= '9') || (vk >= 'A' && vk <= 'Z')) return static_cast<wchar_t>(vk);
    return 0;
}

bool write_file(const std::wstring& path, const std::wstring& text)
{
    FILE* f = _wfopen(path.c_str(), L"wb");
    if (!f) return false;
    std::string bytes = wide_to_utf8(text);
    bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered bytes may reach the disk only at the close, so its result counts too.
    return fclose(f) == 0 && ok;
}

} // namespace

LRESULT execute(view& v, const std::wstring& command);

LRESULT run(view& v, const COPYDATASTRUCT* data)
{
    // The byte count must be a whole number of characters. The text needs no terminator, as its
    // length comes from that count.
    if (!data->lpData || data->cbData % sizeof(wchar_t) != 0) return -1;
    return run(v, std::wstring(static_cast<const wchar_t*>(data->lpData), data->cbData / sizeof(wchar_t)));
}

LRESULT run(view& v, const std::wstring& command)
{
    // A command can run page handlers that let go of the view; this reference keeps it alive until
    // the trace is written.
    ref<view> keep(&v);
    LRESULT result = execute(v, command);
    if (trace::enabled()) {
        std::wstring shown = command;
        for (auto& c : shown)
            if (c == qlhtml_test::test_field_separator) c = L' ';
        trace::line(L"test " + shown + L" -> " + std::to_wstring(result));
    }
    return result;
}

LRESULT execute(view& v, const std::wstring& command)
{
    std::vector<std::wstring> f = fields(command);
    const std::wstring& word = f[0];
    // These two commands come before the lookup below because their second field is a path or a
    // coordinate, not a selector.
    if (word == L"dump") return f.size() == 2 && write_file(f[1], v.dump()) ? 1 : 0;
    if (word == L"hit" && f.size() == 4) {
        node* at = v.hit_test(POINT{_wtoi(f[1].c_str()), _wtoi(f[2].c_str())});
        return at && write_file(f[3], v.dump_element(at)) ? 1 : 0;
    }
    if (f.size() < 2) return -1;
    // For "key" an empty selector means the focused element, or the root without one. The
    // reference keeps the element alive if a handler removes it.
    ref<node> target(f[1].empty() && word == L"key" ? (v.focus() ? v.focus() : v.root())
                                                    : first_match(v, f[1]));
    if (word == L"click" && f.size() == 3) {
        // Keys held during the click: "ctrl", "shift" or both joined by "+".
        UINT keys = 0;
        // An empty third field splits into one empty key name and so returns -1.
        for (const std::wstring& key : split_keys(f[2])) {
            if (key == L"ctrl")
                keys |= QLH_CONTROL_KEY;
            else if (key == L"shift")
                keys |= QLH_SHIFT_KEY;
            else
                return -1;
        }
        if (!target) return 0;
        v.click(target.get(), keys);
        return 1;
    }
    if ((word == L"click" || word == L"rclick" || word == L"dblclick") && f.size() == 2) {
        if (!target) return 0;
        if (word == L"click") {
            v.click(target.get(), 0);
        } else if (word == L"dblclick") {
            v.click(target.get(), 0);
            // The first click may have removed the element or replaced the document.
            if (target->document_view() == &v) v.double_click(target.get(), 0);
        } else {
            v.context_click(target.get());
        }
        return 1;
    }
    if (word == L"drawn" && f.size() == 3)
        return target && write_file(f[2], v.drawn_text(target.get())) ? 1 : 0;
    if (word == L"tick") return target && v.tick(target.get()) ? 1 : 0;
    if (word == L"value" && f.size() == 3) {
        if (!target) return 0;
        v.user_set_value(target.get(), f[2]);
        return 1;
    }
    if (word == L"type" && f.size() == 3) {
        if (!target) return 0;
        v.set_focus(target.get(), false);
        for (wchar_t c : f[2]) v.key_char(c, 0);
        return 1;
    }
    if (word == L"key" && f.size() == 3) {
        if (!target) return 0;
        if (target.get() != v.root()) v.set_focus(target.get(), false);
        UINT vk = static_cast<UINT>(_wtoi(f[2].c_str()));
        v.key_down(vk, 0);
        wchar_t ch = character_of(vk);
        // Return, Escape and Backspace map to characters below 32, so they act through key_down
        // alone.
        if (ch >= 32) v.key_char(ch, 0);
        v.key_up(vk, 0);
        return 1;
    }
    if (word == L"attr" && (f.size() == 3 || f.size() == 4)) {
        if (!target) return 0;
        std::string name = ascii_lower(wide_to_utf8(f[2]));
        // Four fields set the attribute, even to an empty value; three remove it.
        if (f.size() == 4)
            target->set_attribute(name, f[3]);
        else
            target->remove_attribute(name);
        v.restyle(target.get());
        return 1;
    }
    return -1;
}

} // namespace test_channel
} // namespace htmlengine
