/* The merged proxy/stub code of IConnect as widl generates it; its entry points carry the
   prefix "Prx" and are called from dll_exports.cpp. MinGW declares these three only for
   C++, and the generated code is C. */
#include <objbase.h>

HRESULT STDMETHODCALLTYPE IUnknown_QueryInterface_Proxy(IUnknown* This, REFIID riid, void** ppvObject);
ULONG STDMETHODCALLTYPE IUnknown_AddRef_Proxy(IUnknown* This);
ULONG STDMETHODCALLTYPE IUnknown_Release_Proxy(IUnknown* This);

#include "KSOutlook_p.c"
