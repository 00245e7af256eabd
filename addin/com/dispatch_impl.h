#pragma once
// IDispatch of one dual interface, described by a registered type library that is
// loaded the first time a caller needs it. When the library is not registered every
// operation but GetTypeInfoCount answers with the load's failure.
#include <objbase.h>
#include <oleauto.h>

#include "com/ptr.h"

namespace com {

class type_info_source {
public:
    type_info_source(const IID& iid, const GUID& library, WORD major, WORD minor)
        : iid_(iid), library_(library), major_(major), minor_(minor)
    {}
    // The interface's type information, or the failure of loading it.
    HRESULT get(ITypeInfo** info);

private:
    IID iid_;
    GUID library_;
    WORD major_;
    WORD minor_;
    ptr<ITypeInfo> info_;
};

template <class Interface> class dispatch_impl : public Interface {
public:
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (!count) return E_POINTER;
        *count = 1;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID, ITypeInfo** info) override
    {
        if (!info) return E_POINTER;
        *info = nullptr;
        if (index != 0) return DISP_E_BADINDEX;
        return source_.get(info);
    }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        ptr<ITypeInfo> info;
        HRESULT hr = source_.get(info.receive());
        return FAILED(hr) ? hr : DispGetIDsOfNames(info.get(), names, count, ids);
    }
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argument_error) override
    {
        ptr<ITypeInfo> info;
        HRESULT hr = source_.get(info.receive());
        if (FAILED(hr)) return hr;
        return DispInvoke(static_cast<Interface*>(this), info.get(), id, flags, parameters, result, exception,
                          argument_error);
    }

protected:
    dispatch_impl(const IID& iid, const GUID& library, WORD major, WORD minor)
        : source_(iid, library, major, minor)
    {}
    ~dispatch_impl() = default;

private:
    type_info_source source_;
};

} // namespace com
