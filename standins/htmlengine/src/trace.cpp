/*
 * Writes trace lines and answers which functions are to fail, reading the environment anew at each
 * call so that both can change while the process runs. The remaining functions turn nodes, strings
 * and pointers into text for those lines.
 */
#include "trace.h"

#include <windows.h>

#include <cstdio>
#include <mutex>

#include "node.h"
#include "text.h"

namespace htmlengine {
namespace trace {

namespace {

std::wstring variable(const wchar_t* name)
{
    wchar_t buffer[1024];
    DWORD n = GetEnvironmentVariableW(name, buffer, 1024);
    // On success the count leaves out the terminator, so up to 1023 characters fit. A longer value
    // counts as unset, as does an empty one.
    return n > 0 && n < 1024 ? std::wstring(buffer, n) : std::wstring();
}

std::mutex write_lock;

} // namespace

bool enabled()
{
    return !variable(L"QLHTML_TRACE_FILE").empty();
}

void line(const std::wstring& text)
{
    std::wstring path = variable(L"QLHTML_TRACE_FILE");
    if (path.empty()) return;
    // The file is opened, appended to and closed for each line. The lock keeps lines from
    // different threads from mixing.
    std::lock_guard<std::mutex> lock(write_lock);
    FILE* f = _wfopen(path.c_str(), L"ab");
    if (!f) return;
    std::string bytes = wide_to_utf8(text) + "\n";
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
}

bool failing(const char* function)
{
    std::wstring list = variable(L"QLHTML_FAIL");
    if (list.empty()) return false;
    std::wstring name = utf8_to_wide(function);
    size_t b = 0;
    while (b <= list.size()) {
        size_t e = list.find(L',', b);
        if (e == std::wstring::npos) e = list.size();
        // Blanks around a name are ignored, but the name must match whole and with its case: "A,
        // B" lists A and B.
        if (trim(list.substr(b, e - b)) == name) return true;
        b = e + 1;
    }
    return false;
}

std::wstring describe(const node* n)
{
    if (!n) return L"null";
    std::wstring out = L"<" + utf8_to_wide(n->tag);
    const std::wstring* id = n->attribute("id");
    if (id) out += L"#" + *id;
    const std::wstring* cls = n->attribute("class");
    if (cls && !cls->empty()) out += L"." + *cls;
    return out + L">";
}

std::wstring quote(const wchar_t* text)
{
    return text ? L"\"" + std::wstring(text) + L"\"" : L"null";
}

std::wstring hex(const void* value)
{
    unsigned long long v = static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(value));
    std::wstring digits;
    // The loop body runs at least once, so null gives 0x0. Digits come lowest first and go in
    // front: 0x1F adds F, then 1 before it.
    do {
        digits.insert(digits.begin(), L"0123456789ABCDEF"[v & 0xF]);
        v >>= 4;
    } while (v);
    return L"0x" + digits;
}

} // namespace trace
} // namespace htmlengine
