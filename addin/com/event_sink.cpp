/*
 * Connects handlers to another object's events. Advising finds the source's connection point and
 * stores it with the cookie; from then on the source calls Invoke, which picks the handler by
 * dispatch id. Unadvising, also done on destruction, gives the cookie back to the same point.
 */
#include "com/event_sink.h"

#include <utility>

#include "replay/log.h"

namespace com {

event_sink::event_sink(const IID& events, std::map<DISPID, handler> handlers)
    : events_(events), handlers_(std::move(handlers))
{}

event_sink::~event_sink()
{
    unadvise();
}

HRESULT event_sink::advise(IUnknown* source)
{
    // There is room for one connection point and cookie, so a second subscription would lose the
    // first.
    if (advised()) return E_FAIL;
    if (!source) return E_POINTER;
    ptr<IConnectionPointContainer> container;
    HRESULT hr =
        source->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(container.receive()));
    if (FAILED(hr)) return hr;
    ptr<IConnectionPoint> point;
    hr = container->FindConnectionPoint(events_, point.receive());
    if (FAILED(hr)) return hr;
    DWORD cookie = 0;
    hr = point->Advise(static_cast<IDispatch*>(this), &cookie);
    if (FAILED(hr)) return hr;
    // Stored only after Advise succeeded: a failure on the way leaves the sink unsubscribed.
    point_ = std::move(point);
    cookie_ = cookie;
    return S_OK;
}

HRESULT event_sink::unadvise()
{
    if (!advised()) return S_OK;
    // The members are cleared before the call, so advised() is false even if Unadvise fails; the
    // local pointer keeps the connection point alive meanwhile.
    ptr<IConnectionPoint> point = std::move(point_);
    DWORD cookie = cookie_;
    cookie_ = 0;
    return point->Unadvise(cookie);
}

HRESULT event_sink::QueryInterface(REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    if (IsEqualIID(iid, events_) || IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
        *object = static_cast<IDispatch*>(this);
        // No AddRef, as the constant reference count has nothing to track.
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

HRESULT event_sink::GetTypeInfoCount(UINT* count)
{
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT event_sink::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT event_sink::GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*)
{
    return E_NOTIMPL;
}

HRESULT event_sink::Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT*, EXCEPINFO*, UINT*)
{
    auto found = handlers_.find(id);
    // An event without a handler is no error to the source.
    if (found == handlers_.end()) return S_OK;
    static const DISPPARAMS none{};
    try {
        found->second(parameters ? *parameters : none);
    } catch (...) {
        // C++ exceptions must not cross the COM boundary, so they are logged and the source still
        // gets S_OK.
        replay::log_exception("com::event_sink::Invoke");
    }
    return S_OK;
}

} // namespace com
