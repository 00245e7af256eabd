/*
 * Plays scriptable COM objects whose members are handlers added at run time. A caller turns a name
 * into an id with GetIDsOfNames, then Invoke puts the arguments in order, lets a scripted result
 * replace the handler, and traces the call with its outcome. Events go the other way: sinks
 * subscribe through a connection point, and fire calls each of them. The helpers at the end
 * convert arguments and results for the handlers and throw _com_error on a bad argument, which
 * Invoke turns into an HRESULT. Objects count their own references and are listed while alive.
 */
#include "automation_object.h"

#include <cwchar>
#include <optional>
#include <set>

#include "com/outlook_api.h"
#include "failures.h"
#include "trace.h"

namespace outlook_host {

// {9C129423-3411-4837-A1E1-B62B20A0F87F}
const IID IID_HostObject = {0x9C129423, 0x3411, 0x4837, {0xA1, 0xE1, 0xB6, 0x2B, 0x20, 0xA0, 0xF8, 0x7F}};

namespace {

// The text also serves as the key of the connection point map, since an IID has no ordering of its
// own.
std::wstring iid_text(const IID& iid)
{
    wchar_t text[64] = {};
    StringFromGUID2(iid, text, 64);
    return text;
}

// The interfaces of the boundary, by name; other queries (COM's own) are not traced.
std::wstring boundary_interface_name(const IID& iid)
{
    static const struct {
        const IID* iid;
        const wchar_t* name;
    } names[] = {
        {&outlook_api::IID_Application, L"Application"},   {&outlook_api::IID_NameSpace, L"NameSpace"},
        {&outlook_api::IID_MAPIFolder, L"MAPIFolder"},     {&outlook_api::IID_MailItem, L"MailItem"},
        {&outlook_api::IID_RDOStore, L"RDOStore"},         {&outlook_api::IID_RDOMail, L"RDOMail"},
        {&outlook_api::IID_SafeMailItem, L"SafeMailItem"}, {&outlook_api::IID_ImportExport, L"ImportExport"}};
    for (const auto& entry : names)
        if (IsEqualIID(iid, *entry.iid)) return entry.name;
    // An empty name tells QueryInterface to leave the query out of the trace.
    return std::wstring();
}

} // namespace

// One event interface of an object: the subscribed sinks by cookie. Its references are
// its owner's.
class connection_point : public IConnectionPoint {
public:
    connection_point(automation_object& owner, const IID& events, std::wstring name)
        : owner_(owner), events_(events), name_(std::move(name))
    {}

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IConnectionPoint)) {
            *object = static_cast<IConnectionPoint*>(this);
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    // Counting on the owner means a client holding just this point keeps the whole object alive.
    // The point never deletes itself; it goes with the owner's map.
    ULONG STDMETHODCALLTYPE AddRef() override { return owner_.AddRef(); }
    ULONG STDMETHODCALLTYPE Release() override { return owner_.Release(); }

    HRESULT STDMETHODCALLTYPE GetConnectionInterface(IID* iid) override
    {
        if (!iid) return E_POINTER;
        *iid = events_;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetConnectionPointContainer(IConnectionPointContainer** container) override
    {
        if (!container) return E_POINTER;
        *container = &owner_;
        owner_.AddRef();
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Advise(IUnknown* sink, DWORD* cookie) override
    {
        // A scripted result subscribes nothing, a success included (cookie 0).
        const std::optional<HRESULT> scripted = scripted_result(owner_.kind(), owner_.name(), L"Advise");
        if (scripted && cookie) *cookie = 0;
        IDispatch* dispatch = nullptr;
        // E_POINTER remains the result when the sink or the cookie pointer is null.
        HRESULT hr = scripted ? *scripted : E_POINTER;
        // The sink has to answer to the event interface itself, and the pointer it returns is then
        // used as an IDispatch.
        if (!scripted && sink && cookie)
            hr = sink->QueryInterface(events_, reinterpret_cast<void**>(&dispatch));
        // Non-null only after the query above, which required a cookie pointer, so writing through
        // it is valid. Cookies count up from 1, which leaves 0 to mean no subscription.
        if (dispatch) {
            *cookie = next_cookie_++;
            // The false takes over the reference QueryInterface added; adding another would keep
            // the sink alive after Unadvise.
            sinks_[*cookie] = IDispatchPtr(dispatch, false);
        }
        trace(L"advise " + owner_.name() + L" " + name_ + L" -> " + hresult_text(hr));
        return hr;
    }
    HRESULT STDMETHODCALLTYPE Unadvise(DWORD cookie) override
    {
        // erase returns how many entries went: 1 for a known cookie, whose sink is released with
        // it, and 0 for an unknown or already removed one.
        HRESULT hr = sinks_.erase(cookie) ? S_OK : CONNECT_E_NOCONNECTION;
        trace(L"unadvise " + owner_.name() + L" " + name_ + L" -> " + hresult_text(hr));
        return hr;
    }
    HRESULT STDMETHODCALLTYPE EnumConnections(IEnumConnections** connections) override
    {
        if (connections) *connections = nullptr;
        return E_NOTIMPL;
    }

    const std::wstring& name() const { return name_; }
    std::vector<IDispatchPtr> sinks() const
    {
        // The copies hold references, so a sink can unsubscribe during an event without upsetting
        // the caller's loop or being freed in the middle of it.
        std::vector<IDispatchPtr> copy;
        for (const auto& entry : sinks_) copy.push_back(entry.second);
        return copy;
    }

private:
    automation_object& owner_;
    IID events_;
    std::wstring name_;
    std::map<DWORD, IDispatchPtr> sinks_;
    DWORD next_cookie_ = 1;
};

namespace {

// Every object the host plays that is still alive.
std::set<const automation_object*>& live_objects()
{
    // Created on first use. The set has no lock, unlike the interlocked reference counts, so
    // objects have to be created and destroyed on one thread.
    static std::set<const automation_object*> objects;
    return objects;
}

} // namespace

automation_object::automation_object(std::wstring kind, std::wstring label, std::vector<IID> interfaces)
    : kind_(std::move(kind)), label_(std::move(label)), interfaces_(std::move(interfaces))
{
    live_objects().insert(this);
}

automation_object::~automation_object()
{
    live_objects().erase(this);
}

// Returns the number of living objects of a kind and the sum of their references: two objects
// holding 1 and 3 give {2, 4}. A test for leaks can thus tell a forgotten object from a forgotten
// reference.
std::pair<size_t, long> automation_object::live(const std::wstring& kind)
{
    std::pair<size_t, long> found{0, 0};
    for (const automation_object* object : live_objects()) {
        if (object->kind_ != kind) continue;
        ++found.first;
        found.second += object->references_;
    }
    return found;
}

HRESULT automation_object::QueryInterface(REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch)) {
        *object = static_cast<IDispatch*>(this);
    } else if (IsEqualIID(iid, IID_HostObject)) {
        *object = this;
    } else if (IsEqualIID(iid, IID_IConnectionPointContainer)) {
        // An object without event sources denies being a container, so sources have to be added
        // before a client asks.
        if (!points_.empty()) *object = static_cast<IConnectionPointContainer*>(this);
    } else {
        // Whichever listed interface is asked for, the pointer returned is the IDispatch one, so
        // its members are reached by name and id.
        for (const IID& known : interfaces_)
            if (IsEqualIID(iid, known)) *object = static_cast<IDispatch*>(this);
        const std::wstring asked = boundary_interface_name(iid);
        if (!asked.empty())
            trace(L"query " + name() + L" " + asked + L" -> " + (*object ? L"S_OK" : L"E_NOINTERFACE"));
    }
    if (!*object) return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

ULONG automation_object::AddRef()
{
    return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG automation_object::Release()
{
    // The count is kept in a local because the object may be gone by the time it is returned.
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
}

HRESULT automation_object::GetTypeInfoCount(UINT* count)
{
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
}

HRESULT automation_object::GetTypeInfo(UINT, LCID, ITypeInfo** info)
{
    if (info) *info = nullptr;
    return E_NOTIMPL;
}

HRESULT automation_object::GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids)
{
    if (!names || !ids || count < 1) return E_INVALIDARG;
    // Starts with every id unknown, so that names not resolved below are already marked.
    for (UINT i = 0; i < count; ++i) ids[i] = DISPID_UNKNOWN;
    for (size_t i = 0; i < members_.size(); ++i) {
        if (_wcsicmp(members_[i].name.c_str(), names[0]) == 0) {
            // The id is the member's position plus 1, so the third member added gets 3 and 0 is
            // never used. Names are compared without regard to case, and the first of two equal
            // names wins.
            ids[0] = static_cast<DISPID>(i + 1);
            // Further names would be argument names, which are not supported: the member's id is
            // still filled in, but the call reports an unknown name.
            return count == 1 ? S_OK : DISP_E_UNKNOWNNAME;
        }
    }
    trace(L"call " + name() + L"." + names[0] + L" -> unknown member");
    return DISP_E_UNKNOWNNAME;
}

HRESULT automation_object::Invoke(DISPID id, REFIID, LCID, WORD flags, DISPPARAMS* parameters,
                                  VARIANT* result, EXCEPINFO*, UINT*)
{
    // Ids run from 1 to the number of members, the reverse of the numbering in GetIDsOfNames.
    if (id < 1 || static_cast<size_t>(id) > members_.size()) return DISP_E_MEMBERNOTFOUND;
    const member& called = members_[id - 1];
    // DISPPARAMS hold the arguments last first (a put's value is the one named argument).
    arguments values;
    const UINT count = parameters ? parameters->cArgs : 0;
    const UINT named = parameters ? parameters->cNamedArgs : 0;
    // For f(a, b) the array holds b, a, and walking down from 2 gives a, b. For an indexed put it
    // holds value, index with one named argument: the loop takes the index and stops, and the next
    // line appends the value, so a handler finds it last.
    for (UINT i = count; i > named; --i) values.push_back(&parameters->rgvarg[i - 1]);
    if (named) values.push_back(&parameters->rgvarg[0]);

    std::wstring line = L"call " + name() + L"." + called.name + L"(";
    for (size_t i = 0; i < values.size(); ++i) line += (i ? L", " : L"") + describe(*values[i]);
    line += L")";

    // Gives the handler somewhere to write when the caller wants no result, and lets that value be
    // traced before it is freed.
    VARIANT ignored;
    VariantInit(&ignored);
    VARIANT* out = result ? result : &ignored;
    // Initialised rather than cleared, because a caller may pass a result that was never set up
    // and clearing it could free garbage.
    VariantInit(out);
    const std::optional<HRESULT> scripted = scripted_result(kind_, name(), called.name);
    HRESULT hr = scripted ? *scripted : S_OK;
    // A scripted result skips the handler altogether, so a scripted success leaves the result
    // empty and has no side effects.
    if (!scripted) {
        // No C++ exception may cross a COM call. The argument helpers report through _com_error,
        // and its code becomes the call's result.
        try {
            hr = called.handler(values, flags, out);
        } catch (const _com_error& e) {
            hr = e.Error();
        } catch (...) {
            hr = E_UNEXPECTED;
        }
    }
    // A handler may have stored something before failing; a failed call must not hand it out.
    if (FAILED(hr)) VariantClear(out);
    // Shows the value if there is one, otherwise the HRESULT. It has to run before the clearing
    // below, since out may point at ignored.
    line += L" -> " + (FAILED(hr) || out->vt == VT_EMPTY ? hresult_text(hr) : describe(*out));
    VariantClear(&ignored);
    trace(line);
    return hr;
}

HRESULT automation_object::EnumConnectionPoints(IEnumConnectionPoints** points)
{
    if (points) *points = nullptr;
    return E_NOTIMPL;
}

HRESULT automation_object::FindConnectionPoint(REFIID iid, IConnectionPoint** point)
{
    if (!point) return E_POINTER;
    *point = nullptr;
    auto found = points_.find(iid_text(iid));
    if (found == points_.end()) return CONNECT_E_NOCONNECTION;
    *point = found->second.get();
    (*point)->AddRef();
    return S_OK;
}

void automation_object::fire(const IID& events, DISPID id, const std::wstring& event_name,
                             const VARIANT& argument)
{
    auto found = points_.find(iid_text(events));
    if (found == points_.end()) return;
    // A snapshot: a sink that unsubscribes while the event runs is still called this time, and one
    // that subscribes meanwhile is not.
    std::vector<IDispatchPtr> sinks = found->second->sinks();
    trace(L"event " + name() + L"." + event_name + L"(" + describe(argument) + L") to " +
          std::to_wstring(sinks.size()) + L" sink(s)");
    AddRef(); // a sink may drop the last other reference while it runs
    for (const IDispatchPtr& sink : sinks) {
        // Each sink gets its own copy, so one that alters its argument does not affect the next.
        // The result of Invoke is ignored, and a failing sink does not stop the rest.
        VARIANT copy;
        VariantInit(&copy);
        VariantCopy(&copy, const_cast<VARIANT*>(&argument));
        DISPPARAMS parameters{&copy, nullptr, 1, 0};
        sink->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, DISPATCH_METHOD, &parameters, nullptr, nullptr,
                     nullptr);
        VariantClear(&copy);
    }
    // May destroy the object, so nothing after it may touch a member.
    Release();
}

size_t automation_object::subscribers(const IID& events) const
{
    auto found = points_.find(iid_text(events));
    return found == points_.end() ? 0 : found->second->sinks().size();
}

void automation_object::add_member(const std::wstring& member_name, body handler)
{
    // Appending keeps the ids already given out valid, since they are positions in this list.
    members_.push_back({member_name, std::move(handler)});
}

void automation_object::add_event_source(const IID& events, const std::wstring& interface_name)
{
    // Adding the same event interface again replaces its connection point and drops the sinks
    // subscribed to the old one.
    points_[iid_text(events)] = std::make_unique<connection_point>(*this, events, interface_name);
}

// Returns null for null and for objects that don't answer the private interface. The pointer is
// borrowed: it stays valid only while the caller holds the object.
automation_object* host_object(IUnknown* object)
{
    if (!object) return nullptr;
    automation_object* found = nullptr;
    if (FAILED(object->QueryInterface(IID_HostObject, reinterpret_cast<void**>(&found)))) return nullptr;
    found->Release(); // the caller holds its own reference to the object
    return found;
}

std::wstring text_argument(const VARIANT* value)
{
    if (!value) _com_issue_error(DISP_E_PARAMNOTFOUND);
    _variant_t copy;
    // Other types are converted, so the number 42 arrives as "42". What can't be converted is a
    // type mismatch, and a missing argument has its own error.
    if (FAILED(VariantChangeType(&copy, const_cast<VARIANT*>(value), 0, VT_BSTR)))
        _com_issue_error(DISP_E_TYPEMISMATCH);
    // The length comes from the BSTR, so embedded nulls survive; a null BSTR counts as empty text.
    return copy.bstrVal ? std::wstring(copy.bstrVal, SysStringLen(copy.bstrVal)) : std::wstring();
}

long int_argument(const VARIANT* value)
{
    if (!value) _com_issue_error(DISP_E_PARAMNOTFOUND);
    _variant_t copy;
    // Text that holds a number is accepted, "12" giving 12; a value outside the range of a long is
    // a mismatch.
    if (FAILED(VariantChangeType(&copy, const_cast<VARIANT*>(value), 0, VT_I4)))
        _com_issue_error(DISP_E_TYPEMISMATCH);
    return copy.lVal;
}

IUnknownPtr object_argument(const VARIANT* value)
{
    if (!value) _com_issue_error(DISP_E_PARAMNOTFOUND);
    const VARIANT* v = value;
    // Script callers may pass a variable by reference; one level of that is unwrapped.
    if (v->vt == (VT_BYREF | VT_VARIANT)) v = v->pvarVal;
    // Both types keep their pointer in the same place and an IDispatch is an IUnknown, so one read
    // serves both. The returned pointer adds its own reference.
    if (v->vt == VT_DISPATCH || v->vt == VT_UNKNOWN) return IUnknownPtr(v->punkVal);
    // Empty and null mean no object and give a null pointer; any other type is refused rather than
    // converted.
    if (v->vt != VT_EMPTY && v->vt != VT_NULL) _com_issue_error(DISP_E_TYPEMISMATCH);
    return IUnknownPtr();
}

void set_text(VARIANT* result, const std::wstring& text)
{
    // Frees what the result held, so it must already be initialised, as Invoke sees to.
    VariantClear(result);
    result->vt = VT_BSTR;
    result->bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
}

void set_int(VARIANT* result, long number)
{
    VariantClear(result);
    result->vt = VT_I4;
    result->lVal = number;
}

void set_object(VARIANT* result, IDispatch* object)
{
    VariantClear(result);
    result->vt = VT_DISPATCH;
    result->pdispVal = object;
    // The result owns a reference of its own and the caller keeps its own. A null object is
    // allowed and is traced as "nothing".
    if (object) object->AddRef();
}

std::wstring describe(const VARIANT& value)
{
    switch (value.vt) {
    case VT_EMPTY:
        return L"empty";
    case VT_NULL:
        return L"null";
    case VT_BSTR:
        return L"\"" +
               std::wstring(value.bstrVal ? value.bstrVal : L"",
                            value.bstrVal ? SysStringLen(value.bstrVal) : 0) +
               L"\"";
    case VT_I2:
        // The suffix tells a short from a long in the trace: 5 is "5s" as VT_I2 and "5" as VT_I4.
        return std::to_wstring(value.iVal) + L"s";
    case VT_I4:
        return std::to_wstring(value.lVal);
    case VT_BOOL:
        return value.boolVal ? L"true" : L"false";
    case VT_DISPATCH:
    case VT_UNKNOWN: {
        if (!value.punkVal) return L"nothing";
        // The host's own objects appear under their name, foreign ones just as "object". The
        // borrowed pointer is good here because the variant holds the object.
        automation_object* ours = host_object(value.punkVal);
        return ours ? ours->name() : L"object";
    }
    case VT_ARRAY | VT_UI1: {
        // These starting bounds give bytes[0] if the real ones can't be read. Bounds 0 to 9 give
        // bytes[10].
        LONG upper = -1;
        LONG lower = 0;
        SafeArrayGetUBound(value.parray, 1, &upper);
        SafeArrayGetLBound(value.parray, 1, &lower);
        return L"bytes[" + std::to_wstring(upper - lower + 1) + L"]";
    }
    default:
        return L"variant(" + std::to_wstring(value.vt) + L")";
    }
}

std::wstring hresult_text(HRESULT result)
{
    if (result == S_OK) return L"S_OK";
    wchar_t text[16];
    // Success codes other than S_OK come out as numbers too, S_FALSE as 0x00000001.
    swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(result));
    return text;
}

} // namespace outlook_host
