#pragma once
// The add-in's one COM error type is _com_error (header-only in MinGW's comdef.h). Every
// failed HRESULT becomes one here; nothing converts narrow text through comsupp.
#include <comdef.h>

namespace com {

[[noreturn]] void throw_com_error(HRESULT result, IErrorInfo* info = nullptr);

// The result when it succeeded; throws _com_error otherwise.
inline HRESULT check_hresult(HRESULT result)
{
    if (FAILED(result)) throw_com_error(result);
    return result;
}

} // namespace com
