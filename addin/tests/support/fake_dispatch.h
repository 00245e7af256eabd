/*
 * Lets a test stand in for an automation object with a table of names and handlers. GetIDsOfNames
 * turns a name into its position in the sorted table, and Invoke turns that position back into the
 * entry, records the call and runs the handler. The table does not change after construction, so
 * an identifier stays valid as long as the object. The call list is held by reference: several
 * objects can share it to show the order of calls among them, and it must outlive them.
 */
#pragma once
// A COM object that answers IDispatch calls by member name from a table, for unit tests
// of code that drives Outlook's and the security library's objects through IDispatch.
// Each call is recorded as "<label>.<member>" in a list the test owns.
#include <windows.h>
#include <oleauto.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "com/ptr.h"

namespace addin_test {

class fake_dispatch : public IDispatch {
public:
    // The arguments in the caller's order.
    using member = std::function<HRESULT(const std::vector<VARIANT*>& arguments, VARIANT* result)>;

    // `interfaces`: identifiers besides IUnknown and IDispatch that the object answers.
    static com::ptr<IDispatch> make(const std::string& label, std::vector<std::string>& calls,
                                    std::map<std::wstring, member> members, std::vector<IID> interfaces = {})
    {
        return com::ptr<IDispatch>::attach(
            new fake_dispatch(label, calls, std::move(members), std::move(interfaces)));
    }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (!object) return E_POINTER;
        *object = nullptr;
        // Each extra identifier gets the same IDispatch pointer. That suits dispatch-only
        // interfaces, but an interface with further methods of its own must not be listed, as the
        // object has no entries for them.
        bool known = IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch);
        for (const IID& other : interfaces_) known = known || IsEqualIID(iid, other);
        if (!known) return E_NOINTERFACE;
        *object = static_cast<IDispatch*>(this);
        AddRef();
        return S_OK;
    }
    ULONG STDMETHODCALLTYPE AddRef() override
    {
        return static_cast<ULONG>(InterlockedIncrement(&references_));
    }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because the member is gone after "delete this".
        const LONG left = InterlockedDecrement(&references_);
        if (!left) delete this;
        return static_cast<ULONG>(left);
    }

    HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override
    {
        if (count) *count = 0;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR* names, UINT count, LCID, DISPID* ids) override
    {
        // One name per call is accepted, so named arguments, which need further names, are
        // refused.
        if (!names || !ids || count != 1) return E_INVALIDARG;
        // Identifiers start at 1, since 0 is DISPID_VALUE and negative ones are reserved. A table
        // with Count and Item gives them 1 and 2. Case is ignored, as automation clients expect.
        DISPID id = 1;
        for (const auto& entry : members_) {
            if (_wcsicmp(entry.first.c_str(), names[0]) == 0) {
                ids[0] = id;
                return S_OK;
            }
            ++id;
        }
        ids[0] = DISPID_UNKNOWN;
        return DISP_E_UNKNOWNNAME;
    }
    // The flags are ignored, so reading and setting a property reach the same handler, which can
    // tell them apart by the number of arguments.
    HRESULT STDMETHODCALLTYPE Invoke(DISPID id, REFIID, LCID, WORD, DISPPARAMS* parameters, VARIANT* result,
                                     EXCEPINFO*, UINT*) override
    {
        if (id < 1 || static_cast<size_t>(id) > members_.size()) return DISP_E_MEMBERNOTFOUND;
        auto entry = members_.begin();
        std::advance(entry, id - 1);
        std::string name;
        for (wchar_t c : entry->first) name.push_back(static_cast<char>(c));
        // The name is recorded as the table spells it, and before the handler runs, so a call that
        // fails is in the list too.
        calls_.push_back(label_ + "." + name);
        std::vector<VARIANT*> arguments;
        // rgvarg holds the last argument first. With three arguments the loop takes elements 2, 1
        // and 0, which restores the caller's order.
        for (UINT i = parameters ? parameters->cArgs : 0; i > 0; --i)
            arguments.push_back(&parameters->rgvarg[i - 1]);
        return entry->second(arguments, result);
    }

private:
    fake_dispatch(const std::string& label, std::vector<std::string>& calls,
                  std::map<std::wstring, member> members, std::vector<IID> interfaces)
        : label_(label), calls_(calls), members_(std::move(members)), interfaces_(std::move(interfaces))
    {}
    virtual ~fake_dispatch() = default;

    // Starts at 1 for the reference that make hands to its caller.
    LONG references_ = 1;
    std::string label_;
    std::vector<std::string>& calls_;
    std::map<std::wstring, member> members_;
    std::vector<IID> interfaces_;
};

} // namespace addin_test
