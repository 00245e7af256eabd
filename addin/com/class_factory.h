#pragma once
// The class object of one creatable class: Object::create(outer, iid, out) builds an
// instance, aggregated when an outer object asks for IUnknown. References to the class
// object and LockServer keep the module loaded.
#include <objbase.h>

#include "com/CKSOutlookModule.h"

namespace com {

template <class Object> class class_factory : public IClassFactory {
public:
    explicit class_factory(CKSOutlookModule& module) : module_(module) {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
            *object = static_cast<IClassFactory*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(module_.lock()); }
    ULONG STDMETHODCALLTYPE Release() override { return static_cast<ULONG>(module_.unlock()); }

    HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (outer && !IsEqualIID(iid, IID_IUnknown)) return CLASS_E_NOAGGREGATION;
        return Object::create(outer, iid, object);
    }
    HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override
    {
        lock ? module_.lock() : module_.unlock();
        return S_OK;
    }

private:
    CKSOutlookModule& module_;
};

} // namespace com
