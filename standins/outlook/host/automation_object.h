#pragma once
// The base of every object the host plays (Outlook's and the security library's): an
// IDispatch whose members are found by name, each call traced with its arguments and
// result and failed on demand (scripted failures), and, for event sources, connection
// points that sinks subscribe to and events are fired through.
#include <windows.h>
#include <comdef.h>
#include <ocidl.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

_COM_SMARTPTR_TYPEDEF(IUnknown, __uuidof(IUnknown));
_COM_SMARTPTR_TYPEDEF(IDispatch, __uuidof(IDispatch));
_COM_SMARTPTR_TYPEDEF(IConnectionPoint, __uuidof(IConnectionPoint));

namespace outlook_host {

// Answered by every object of the host with its automation_object (reference added), so
// objects handed back by the add-in are recognised.
extern const IID IID_HostObject;

class connection_point;

class automation_object : public IDispatch, public IConnectionPointContainer {
public:
    // Arguments first first; for a property put the value is last.
    using arguments = std::vector<const VARIANT*>;
    using body = std::function<HRESULT(const arguments& values, WORD flags, VARIANT* result)>;

    // `kind` and `label` name the object in the trace ("RDOStore" "[POP]"); `interfaces`
    // are the identifiers it answers besides IUnknown and IDispatch.
    automation_object(std::wstring kind, std::wstring label, std::vector<IID> interfaces);
    virtual ~automation_object();
    automation_object(const automation_object&) = delete;
    automation_object& operator=(const automation_object&) = delete;

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override;
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT index, LCID locale, ITypeInfo** info) override;
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID iid, LPOLESTR* names, UINT count, LCID locale,
                                            DISPID* ids) override;
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID iid, LCID locale, WORD flags, DISPPARAMS* parameters,
                                     VARIANT* result, EXCEPINFO* exception, UINT* argument_error) override;

    HRESULT STDMETHODCALLTYPE EnumConnectionPoints(IEnumConnectionPoints** points) override;
    HRESULT STDMETHODCALLTYPE FindConnectionPoint(REFIID iid, IConnectionPoint** point) override;

    std::wstring name() const { return kind_ + label_; }
    const std::wstring& kind() const { return kind_; }
    // Calls every subscribed sink's Invoke with one argument; traced as an event.
    void fire(const IID& events, DISPID id, const std::wstring& event_name, const VARIANT& argument);
    size_t subscribers(const IID& events) const;
    // How many objects of the kind are alive and the references held on them in all.
    static std::pair<size_t, long> live(const std::wstring& kind);

protected:
    void add_member(const std::wstring& member, body handler);
    void add_event_source(const IID& events, const std::wstring& interface_name);

private:
    struct member {
        std::wstring name;
        body handler;
    };

    std::wstring kind_;
    std::wstring label_;
    std::vector<IID> interfaces_;
    std::vector<member> members_;                                      // DISPID = index + 1
    std::map<std::wstring, std::unique_ptr<connection_point>> points_; // by the interface's text form
    volatile LONG references_ = 0;
};

// A new object of the type, returned with one reference (as IDispatch).
template <class Object, class... Arguments> IDispatchPtr make_object(Arguments&&... arguments)
{
    return IDispatchPtr(static_cast<IDispatch*>(new Object(std::forward<Arguments>(arguments)...)));
}

// The host object behind a pointer the add-in handed back; null when it is not one.
automation_object* host_object(IUnknown* object);

// Argument and result helpers. Each throws _com_error DISP_E_TYPEMISMATCH for a wrong type.
std::wstring text_argument(const VARIANT* value);
long int_argument(const VARIANT* value);
IUnknownPtr object_argument(const VARIANT* value);
void set_text(VARIANT* result, const std::wstring& text);
void set_int(VARIANT* result, long number);
void set_object(VARIANT* result, IDispatch* object); // VT_DISPATCH, null allowed
// A value as the trace shows it.
std::wstring describe(const VARIANT& value);
std::wstring hresult_text(HRESULT result);

} // namespace outlook_host
