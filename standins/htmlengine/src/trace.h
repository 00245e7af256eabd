// The stand-in's trace and failures on demand, both steered by environment variables read
// at each call: QLHTML_TRACE_FILE names a file that gets one UTF-8 line per traced call
// (arguments decoded); QLHTML_FAIL lists exported function names, separated by commas,
// that then fail with QLH_FAILED without doing anything.
#pragma once
#include <string>

namespace htmlengine {

class node;

namespace trace {

bool enabled();
void line(const std::wstring& text);
bool failing(const char* function);

// "<tag#id.class>" or "null".
std::wstring describe(const node* n);
std::wstring quote(const wchar_t* text);
std::wstring hex(const void* value);

} // namespace trace
} // namespace htmlengine
