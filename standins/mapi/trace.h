#pragma once
// The MAPI stand-ins' trace: one UTF-8 line per call, appended to the file named by
// MAPI_STANDIN_TRACE (nothing without it), each line led by the name the library was
// loaded under.
#include <windows.h>

#include <string>

namespace mapi_standin {

// "<module file name>: <text>"
void trace(HMODULE module, const std::wstring& text);
std::wstring hresult_text(HRESULT result);

} // namespace mapi_standin
