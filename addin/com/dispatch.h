#pragma once
// Members of Outlook's and the security library's objects, called through IDispatch by
// name. The throwing forms raise _com_error with the failure (the exception's own code
// when the member raised one); an empty object gives E_POINTER.
#include <objbase.h>

#include <initializer_list>

#include "com/ptr.h"
#include "com/variant.h"

namespace com {

variant get(IDispatch* object, const wchar_t* member, std::initializer_list<variant> arguments = {});
variant call(IDispatch* object, const wchar_t* member, std::initializer_list<variant> arguments = {});
void put(IDispatch* object, const wchar_t* member, const variant& value);

inline variant get(const ptr<IDispatch>& object, const wchar_t* member,
                   std::initializer_list<variant> arguments = {})
{
    return get(object.get(), member, arguments);
}
inline variant call(const ptr<IDispatch>& object, const wchar_t* member,
                    std::initializer_list<variant> arguments = {})
{
    return call(object.get(), member, arguments);
}
inline void put(const ptr<IDispatch>& object, const wchar_t* member, const variant& value)
{
    put(object.get(), member, value);
}

// The member's result code instead of an exception; `result` may be null.
HRESULT try_invoke(IDispatch* object, const wchar_t* member, WORD flags,
                   std::initializer_list<variant> arguments, variant* result);

} // namespace com
