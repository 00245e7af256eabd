#pragma once
// A sink for one dispatch event interface of another object: it answers that interface,
// IUnknown and IDispatch, lives as long as its owner (its reference count is constant),
// offers no type information and calls the owner's handler for each dispatch id it knows.
// Subscribing goes through the source's connection point for the interface.
#include <objbase.h>
#include <ocidl.h>

#include <functional>
#include <map>

#include "com/ptr.h"

namespace com {

class event_sink : public IDispatch {
public:
    // Receives the event's parameters as the source passed them (last first). It must
    // keep its failures inside: nothing escapes into the source.
    using handler = std::function<void(const DISPPARAMS& parameters)>;

    event_sink(const IID& events, std::map<DISPID, handler> handlers);
    // Unsubscribes when still subscribed.
    virtual ~event_sink();
    event_sink(const event_sink&) = delete;
    event_sink& operator=(const event_sink&) = delete;

    // E_FAIL when already subscribed; else the connection point's result.
    HRESULT advise(IUnknown* source);
    // S_OK when not subscribed; the sink counts as unsubscribed afterwards in any case.
    HRESULT unadvise();
    bool advised() const { return static_cast<bool>(point_); }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argument_error) override;

private:
    IID events_;
    std::map<DISPID, handler> handlers_;
    ptr<IConnectionPoint> point_;
    DWORD cookie_ = 0;
};

} // namespace com
