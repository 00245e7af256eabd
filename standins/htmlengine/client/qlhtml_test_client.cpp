/*
 * Turns calls of a test driver into text commands for a window that shows a document, and reads
 * back what the window writes. Most calls build a list of fields for send, which joins them, posts
 * them as WM_COPYDATA and waits for the answer. Where more than success is wanted, the command
 * names a temporary file, which is read and deleted after the answer. live_element_references and
 * run_command skip the message and call exports of qlhtml.dll, so they need the engine in their
 * own process. No state is kept between calls.
 */
#include "client/qlhtml_test_client.h"

#include <cstdio>

namespace qlhtml_test {

namespace {

// Upper limit on the wait for one command, so that a hung window fails a test instead of blocking
// it.
const UINT answer_timeout_ms = 30000;

// Empty fields keep their place: key, an empty selector and 13 become two separators in a row,
// which is how the focused element is addressed. Fields are not escaped, so none may contain the
// separator.
std::wstring join(const std::vector<std::wstring>& fields)
{
    std::wstring out;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += test_field_separator;
        out += fields[i];
    }
    return out;
}

// The send is synchronous, so the local command string outlives its use by the receiver, and
// Windows carries the bytes across the process border.
bool send(HWND hwnd, const std::vector<std::wstring>& fields)
{
    std::wstring command = join(fields);
    COPYDATASTRUCT data{};
    data.dwData = test_copydata_id;
    // The size is in bytes: click, a separator and #a are 8 characters, so 16 bytes.
    data.cbData = static_cast<DWORD>(command.size() * sizeof(wchar_t));
    data.lpData = const_cast<wchar_t*>(command.data());
    DWORD_PTR answer = 0;
    // A zero return covers both a time-out and a window that no longer exists; answer has no
    // meaning then.
    if (!SendMessageTimeoutW(hwnd, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_NORMAL,
                             answer_timeout_ms, &answer))
        return false;
    // 0 (no match or failed) and -1 (unknown command) both become false.
    return answer == 1;
}

// The first call measures and the second converts. The length is passed explicitly, so no
// terminating zero ends up in the result. Empty text is dealt with beforehand because the API
// treats a length of 0 as an error.
std::string to_utf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                nullptr);
    std::string out(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n, nullptr, nullptr);
    return out;
}

// The reverse of to_utf8, with the same two passes and the same early return for empty text.
std::wstring from_utf8(const std::string& text)
{
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &out[0], n);
    return out;
}

// A UTF-8 file's text; empty when it cannot be read.
std::wstring read_text_file(const std::wstring& path)
{
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return std::wstring();
    std::string bytes;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    fclose(f);
    // Converted in one go after the last block: a character of several bytes can lie across the
    // border of two 4096-byte reads.
    return from_utf8(bytes);
}

std::wstring unescape(const std::wstring& text)
{
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != L'\\' || i + 1 >= text.size()) {
            out += text[i];
            continue;
        }
        wchar_t c = text[++i];
        out += c == L't' ? L'\t' : c == L'n' ? L'\n' : c == L'r' ? L'\r' : c;
    }
    return out;
}

// Gives one piece more than there are separators: "a,,b" gives three with an empty middle one, and
// empty text gives one empty piece.
std::vector<std::wstring> split(const std::wstring& text, wchar_t separator)
{
    std::vector<std::wstring> out;
    size_t b = 0;
    for (;;) {
        size_t e = text.find(separator, b);
        out.push_back(text.substr(b, e == std::wstring::npos ? std::wstring::npos : e - b));
        if (e == std::wstring::npos) return out;
        b = e + 1;
    }
}

// name="value" pairs separated by blanks; values escaped.
std::vector<std::pair<std::string, std::wstring>> parse_attributes(const std::wstring& text)
{
    std::vector<std::pair<std::string, std::wstring>> out;
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && text[i] == L' ') ++i;
        size_t eq = text.find(L"=\"", i);
        if (eq == std::wstring::npos) break;
        std::string name = to_utf8(text.substr(i, eq - i));
        size_t j = eq + 2;
        std::wstring raw;
        while (j < text.size() && text[j] != L'"') {
            // A backslash takes the next character with it, so an escaped quote does not end the
            // value. For title="a\"b" raw is a\"b, and unescape then makes it a"b.
            if (text[j] == L'\\' && j + 1 < text.size()) raw += text[j++];
            raw += text[j++];
        }
        out.emplace_back(name, unescape(raw));
        i = j + 1;
    }
    return out;
}

} // namespace

bool click(HWND hwnd, const std::wstring& selector)
{
    return send(hwnd, {L"click", selector});
}
// Both bits give "ctrl+shift", the order the protocol names. With no known bit set it falls back
// to the two-field command.
bool click(HWND hwnd, const std::wstring& selector, unsigned held)
{
    std::wstring keys;
    if (held & hold_ctrl) keys = L"ctrl";
    if (held & hold_shift) keys += keys.empty() ? L"shift" : L"+shift";
    if (keys.empty()) return click(hwnd, selector);
    return send(hwnd, {L"click", selector, keys});
}
bool right_click(HWND hwnd, const std::wstring& selector)
{
    return send(hwnd, {L"rclick", selector});
}
bool double_click(HWND hwnd, const std::wstring& selector)
{
    return send(hwnd, {L"dblclick", selector});
}
bool tick(HWND hwnd, const std::wstring& selector)
{
    return send(hwnd, {L"tick", selector});
}

bool set_value(HWND hwnd, const std::wstring& selector, const std::wstring& value)
{
    return send(hwnd, {L"value", selector, value});
}

bool type_text(HWND hwnd, const std::wstring& selector, const std::wstring& text)
{
    return send(hwnd, {L"type", selector, text});
}

bool send_key(HWND hwnd, const std::wstring& selector, UINT virtual_key)
{
    // The key travels as a decimal number: VK_RETURN is sent as 13.
    return send(hwnd, {L"key", selector, std::to_wstring(virtual_key)});
}

bool set_attribute(HWND hwnd, const std::wstring& selector, const std::wstring& name,
                   const std::wstring& value)
{
    return send(hwnd, {L"attr", selector, name, value});
}

// Leaving out the fourth field is what makes this a removal; an empty fourth field would set an
// empty value.
bool remove_attribute(HWND hwnd, const std::wstring& selector, const std::wstring& name)
{
    return send(hwnd, {L"attr", selector, name});
}

// The process that owns the window writes the file, so a relative path would depend on its current
// folder, not on the caller's.
bool dump(HWND hwnd, const std::wstring& path)
{
    return send(hwnd, {L"dump", path});
}

bool dumped_element::has_attribute(const std::string& name) const
{
    for (const auto& a : attributes)
        if (a.first == name) return true;
    return false;
}

// A missing attribute and an empty one look the same here; has_attribute tells them apart.
std::wstring dumped_element::attribute(const std::string& name) const
{
    for (const auto& a : attributes)
        if (a.first == name) return a.second;
    return std::wstring();
}

bool dumped_element::has_state(const std::string& name) const
{
    for (const auto& s : states)
        if (s == name) return true;
    return false;
}

std::vector<dumped_element> read_dump(const std::wstring& path)
{
    std::vector<dumped_element> out;
    for (const auto& line : split(read_text_file(path), L'\n')) {
        std::vector<std::wstring> fields = split(line, L'\t');
        // Tabs inside values are escaped, so a full line has exactly seven fields. This also drops
        // the empty piece that split leaves after the last line break.
        if (fields.size() != 7) continue;
        dumped_element e;
        e.depth = _wtoi(fields[0].c_str());
        e.tag = to_utf8(fields[1]);
        e.attributes = parse_attributes(fields[2]);
        // "-" stands for no states; without this test it would be listed as a state of that name.
        if (fields[3] != L"-")
            for (const auto& s : split(fields[3], L',')) e.states.push_back(to_utf8(s));
        e.visible = fields[4] == L"visible";
        e.text = unescape(fields[5]);
        e.value = unescape(fields[6]);
        out.push_back(e);
    }
    return out;
}

// GetTempFileNameW with 0 creates the file as well as naming it, so it is deleted even when the
// dump fails. An empty result therefore means a failure or a dump without valid lines.
std::vector<dumped_element> snapshot(HWND hwnd)
{
    wchar_t folder[MAX_PATH], file[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"qlh", 0, file)) return {};
    std::vector<dumped_element> out;
    if (dump(hwnd, file)) out = read_dump(file);
    DeleteFileW(file);
    return out;
}

bool hit(HWND hwnd, int x, int y, dumped_element& found)
{
    wchar_t folder[MAX_PATH], file[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"qlh", 0, file)) return false;
    bool ok = send(hwnd, {L"hit", std::to_wstring(x), std::to_wstring(y), file});
    std::vector<dumped_element> lines;
    if (ok) lines = read_dump(file);
    DeleteFileW(file);
    // Covers a failed command and a file without a valid line alike; found is then left as the
    // caller had it.
    if (lines.empty()) return false;
    found = lines.front();
    return true;
}

bool drawn_text(HWND hwnd, const std::wstring& selector, std::wstring& text)
{
    wchar_t folder[MAX_PATH], file[MAX_PATH];
    if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"qlh", 0, file)) return false;
    bool ok = send(hwnd, {L"drawn", selector, file});
    // This file holds bare text and not dump lines, so it is neither split nor unescaped.
    if (ok) text = read_text_file(file);
    DeleteFileW(file);
    return ok;
}

// The result points into the given vector and lasts only as long as that does, so keep a snapshot
// in a variable before searching it. The has_attribute test stops an empty id from matching
// elements that have none.
const dumped_element* find_by_id(const std::vector<dumped_element>& elements, const std::wstring& id)
{
    for (const auto& e : elements)
        if (e.has_attribute("id") && e.attribute("id") == id) return &e;
    return nullptr;
}

// A missing export gives -1 too, so a test can tell "cannot count" from a count of 0.
long live_element_references()
{
    HMODULE engine = GetModuleHandleW(L"qlhtml.dll");
    if (!engine) return -1;
    using count_function = LONG(__cdecl*)();
    auto count = reinterpret_cast<count_function>(
        reinterpret_cast<void*>(GetProcAddress(engine, "QlhTestLiveElementReferences")));
    return count ? count() : -1;
}

// The text must already hold its fields with separators between them, and is passed
// zero-terminated, unlike the message form. A missing engine or export gives 0, the same as a
// command that failed.
LRESULT run_command(HWND hwnd, const std::wstring& command)
{
    HMODULE engine = GetModuleHandleW(L"qlhtml.dll");
    if (!engine) return 0;
    using command_function = LRESULT(__cdecl*)(HWND, const wchar_t*);
    auto run =
        reinterpret_cast<command_function>(reinterpret_cast<void*>(GetProcAddress(engine, "QlhTestCommand")));
    return run ? run(hwnd, command.c_str()) : 0;
}

} // namespace qlhtml_test
