/*
 * Calls a member of an automation object by name. The wrappers choose the invocation flags; one
 * helper looks up the dispatch id, builds the parameters and makes the call. It reports failure as
 * an HRESULT, which the throwing forms turn into _com_error.
 */
#include "com/dispatch.h"

#include <vector>

namespace com {
namespace {

HRESULT invoke(IDispatch* object, const wchar_t* member, WORD flags, std::initializer_list<variant> arguments,
               variant* result)
{
    if (!object) return E_POINTER;
    DISPID id = DISPID_UNKNOWN;
    LPOLESTR name = const_cast<LPOLESTR>(member);
    HRESULT hr = object->GetIDsOfNames(IID_NULL, &name, 1, LOCALE_USER_DEFAULT, &id);
    if (FAILED(hr)) return hr;

    // DISPPARAMS hold the arguments last first.
    std::vector<VARIANT> reversed(arguments.size());
    // Filled from the end: for (a, b, c), i starts at 3 and the slots become c, b, a. These are
    // plain VARIANT structs that nothing here clears.
    size_t i = arguments.size();
    for (const variant& argument : arguments) reversed[--i] = argument.get();
    DISPPARAMS parameters{};
    parameters.rgvarg = reversed.empty() ? nullptr : reversed.data();
    parameters.cArgs = static_cast<UINT>(reversed.size());
    DISPID put_id = DISPID_PROPERTYPUT;
    if (flags & (DISPATCH_PROPERTYPUT | DISPATCH_PROPERTYPUTREF)) {
        // Automation requires the new value of a property put to be a named argument with this id.
        parameters.rgdispidNamedArgs = &put_id;
        parameters.cNamedArgs = 1;
    }
    EXCEPINFO exception{};
    variant ignored;
    hr = object->Invoke(id, IID_NULL, LOCALE_USER_DEFAULT, flags, &parameters,
                        result ? result->receive() : ignored.receive(), &exception, nullptr);
    if (hr == DISP_E_EXCEPTION) {
        // A server may postpone filling the record, so scode is read only after this call. An
        // scode that is no failure leaves DISP_E_EXCEPTION as the result.
        if (exception.pfnDeferredFillIn) exception.pfnDeferredFillIn(&exception);
        if (FAILED(exception.scode)) hr = exception.scode;
    }
    // The caller of Invoke owns these strings; SysFreeString accepts null.
    SysFreeString(exception.bstrSource);
    SysFreeString(exception.bstrDescription);
    SysFreeString(exception.bstrHelpFile);
    return hr;
}

variant checked(IDispatch* object, const wchar_t* member, WORD flags,
                std::initializer_list<variant> arguments)
{
    variant result;
    check_hresult(invoke(object, member, flags, arguments, &result));
    return result;
}

} // namespace

variant get(IDispatch* object, const wchar_t* member, std::initializer_list<variant> arguments)
{
    // Both flags, because a server may implement a value with arguments as a property or as a
    // method.
    return checked(object, member, DISPATCH_PROPERTYGET | DISPATCH_METHOD, arguments);
}

variant call(IDispatch* object, const wchar_t* member, std::initializer_list<variant> arguments)
{
    return checked(object, member, DISPATCH_METHOD, arguments);
}

void put(IDispatch* object, const wchar_t* member, const variant& value)
{
    checked(object, member, DISPATCH_PROPERTYPUT, {value});
}

HRESULT try_invoke(IDispatch* object, const wchar_t* member, WORD flags,
                   std::initializer_list<variant> arguments, variant* result)
{
    return invoke(object, member, flags, arguments, result);
}

} // namespace com
