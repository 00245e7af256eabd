#pragma once
// The test channel of the stand-in HTML engine: commands a driver sends to a window that
// shows a document, as WM_COPYDATA with dwData test_copydata_id and UTF-16 text (no
// terminating zero) made of fields separated by test_field_separator:
//   click <selector>              a left click (mouse down and up, then the control's action)
//   click <selector> <keys>       the same with keys held: "ctrl", "shift" or "ctrl+shift"
//   rclick <selector>             a right click (opens the element's context menu)
//   dblclick <selector>           a double click
//   tick <selector>               a left click on the tick box of a tree node with check
//                                 boxes (an option or options inside multiple="checks")
//   value <selector> <text>       sets a control's value as a user would, with its events
//   type <selector> <text>        focuses the element and types the characters
//   key <selector> <virtual key>  key down, character (for keys that have one), key up; an
//                                 empty selector sends it to the focused element
//   attr <selector> <name> [text] sets an attribute; without text removes it
//   dump <path>                   writes the document to a UTF-8 file, one line per element
//   hit <x> <y> <path>            writes the dump line of the element drawn at that point of
//                                 the client area (what a click there reaches); 0 when none
//   drawn <selector> <path>       writes the element's text as laid out to be drawn (UTF-8,
//                                 words separated by blanks, cut text with its ellipsis)
// The selector picks the first matching element of the document. SendMessage returns 1
// when the command was carried out, 0 when no element matched or it failed, -1 for an
// unknown command.
//
// Dump lines hold tab-separated fields: depth, tag, attributes (name="value" separated by
// blanks), states (comma-separated names or "-"), "visible" or "hidden", inner text, value.
// In values and texts backslash, double quote, tab and line breaks are escaped as \\ \" \t
// \n \r.
#include <windows.h>

namespace qlhtml_test {

const ULONG_PTR test_copydata_id = 0x51484C54;
const wchar_t test_field_separator = L'\x1F';

} // namespace qlhtml_test
