#pragma once
// Client side of the stand-in HTML engine's test channel (qlhtml_test_protocol.h): drives a
// window of any process that shows a document, and reads document dumps.
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "client/qlhtml_test_protocol.h"

namespace qlhtml_test {

// Each returns true when the window carried the command out (false: no element matched,
// the window did not answer within the time-out, or the command failed).
bool click(HWND hwnd, const std::wstring& selector);
// Keys held during a click (a list's Ctrl and Shift selection).
enum held_keys : unsigned { hold_ctrl = 1, hold_shift = 2 };
bool click(HWND hwnd, const std::wstring& selector, unsigned held);
bool right_click(HWND hwnd, const std::wstring& selector);
bool double_click(HWND hwnd, const std::wstring& selector);
// A click on the tick box of a tree node with check boxes (sets or removes "check"="on").
bool tick(HWND hwnd, const std::wstring& selector);
bool set_value(HWND hwnd, const std::wstring& selector, const std::wstring& value);
bool type_text(HWND hwnd, const std::wstring& selector, const std::wstring& text);
// An empty selector sends the key to the focused element.
bool send_key(HWND hwnd, const std::wstring& selector, UINT virtual_key);
bool set_attribute(HWND hwnd, const std::wstring& selector, const std::wstring& name,
                   const std::wstring& value);
bool remove_attribute(HWND hwnd, const std::wstring& selector, const std::wstring& name);
bool dump(HWND hwnd, const std::wstring& path);

struct dumped_element {
    int depth = 0;
    std::string tag;
    std::vector<std::pair<std::string, std::wstring>> attributes;
    std::vector<std::string> states;
    bool visible = false;
    std::wstring text;
    std::wstring value;

    bool has_attribute(const std::string& name) const;
    std::wstring attribute(const std::string& name) const; // empty when missing
    bool has_state(const std::string& name) const;
};

std::vector<dumped_element> read_dump(const std::wstring& path);
// dump() into a temporary file, read back and removed; empty when the window did not answer.
std::vector<dumped_element> snapshot(HWND hwnd);
// The element drawn at a point of the window's client area (the one a click there would
// reach), as a dump line; false when none or the window did not answer.
bool hit(HWND hwnd, int x, int y, dumped_element& found);
// The element's text as drawn: what shows of its words after a cut, with the ellipsis;
// false when no element matched or the window did not answer.
bool drawn_text(HWND hwnd, const std::wstring& selector, std::wstring& text);
// The first element of a dump with the id, or null.
const dumped_element* find_by_id(const std::vector<dumped_element>& elements, const std::wstring& id);

// In-process only: the engine's count of element handles handed out and not released
// (-1 when qlhtml.dll is not loaded).
long live_element_references();
// In-process only: runs a command text without a window message.
LRESULT run_command(HWND hwnd, const std::wstring& command);

} // namespace qlhtml_test
