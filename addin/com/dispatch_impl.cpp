/*
 * Loads an interface's type information from its registered library on first use and keeps it for
 * later callers.
 */
#include "com/dispatch_impl.h"

namespace com {

HRESULT type_info_source::get(ITypeInfo** info)
{
    if (!info) return E_POINTER;
    *info = nullptr;
    if (!info_) {
        ptr<ITypeLib> library;
        HRESULT hr = LoadRegTypeLib(library_, major_, minor_, LOCALE_NEUTRAL, library.receive());
        // Nothing is cached when the library fails to load, so the next call tries again.
        if (FAILED(hr)) return hr;
        hr = library->GetTypeInfoOfGuid(iid_, info_.receive());
        if (FAILED(hr)) return hr;
    }
    *info = info_.get();
    (*info)->AddRef();
    return S_OK;
}

} // namespace com
