/*
 * Fills, copies and reads an owned VARIANT. Except for the move, the constructors here first
 * delegate to the default one, so value_ is a valid VT_EMPTY before anything can throw and the
 * destructor can clear it. to_string and to_int convert other types into a second variant, leaving
 * the held value as it was.
 */
#include "com/variant.h"

#include <utility>

#include "replay/bstr.h"

namespace com {

variant::variant(int32_t number) : variant()
{
    V_VT(&value_) = VT_I4;
    V_I4(&value_) = number;
}

variant::variant(const std::wstring& text) : variant()
{
    // The type is set only once the string exists: if to_bstr throws, the variant is still
    // VT_EMPTY and nothing is freed.
    V_BSTR(&value_) = replay::to_bstr(text).release();
    V_VT(&value_) = VT_BSTR;
}

variant::variant(const wchar_t* text) : variant(std::wstring(text ? text : L"")) {}

variant::variant(IDispatch* object) : variant()
{
    if (!object) return;
    object->AddRef();
    V_VT(&value_) = VT_DISPATCH;
    V_DISPATCH(&value_) = object;
}

variant variant::int16(short number)
{
    variant result;
    V_VT(&result.value_) = VT_I2;
    V_I2(&result.value_) = number;
    return result;
}

variant variant::boolean(bool value)
{
    variant result;
    V_VT(&result.value_) = VT_BOOL;
    V_BOOL(&result.value_) = value ? VARIANT_TRUE : VARIANT_FALSE;
    return result;
}

variant variant::unknown(IUnknown* object)
{
    variant result;
    if (!object) return result;
    object->AddRef();
    V_VT(&result.value_) = VT_UNKNOWN;
    V_UNKNOWN(&result.value_) = object;
    return result;
}

variant::variant(const variant& other) : variant()
{
    check_hresult(VariantCopy(&value_, const_cast<VARIANT*>(&other.value_)));
}

variant::variant(variant&& other) noexcept : value_(other.value_)
{
    // Emptying the source leaves one owner; otherwise both destructors would free the same string
    // or release the same reference.
    VariantInit(&other.value_);
}

variant& variant::operator=(variant other) noexcept
{
    // The parameter already holds the new value, so a failed copy throws before this object
    // changes; the old value is cleared with the parameter.
    std::swap(value_, other.value_);
    return *this;
}

VARIANT* variant::receive()
{
    VariantClear(&value_);
    return &value_;
}

std::wstring variant::to_string() const
{
    if (type() == VT_EMPTY || type() == VT_NULL) return std::wstring();
    if (type() == VT_BSTR) return replay::to_wstring(V_BSTR(&value_));
    variant converted;
    check_hresult(VariantChangeType(converted.receive(), const_cast<VARIANT*>(&value_), 0, VT_BSTR));
    // converted now holds a VT_BSTR, so this second call ends at the branch above.
    return converted.to_string();
}

int32_t variant::to_int() const
{
    if (type() == VT_EMPTY || type() == VT_NULL) return 0;
    if (type() == VT_I4) return V_I4(&value_);
    variant converted;
    check_hresult(VariantChangeType(converted.receive(), const_cast<VARIANT*>(&value_), 0, VT_I4));
    return V_I4(&converted.value_);
}

ptr<IDispatch> variant::to_dispatch() const
{
    if (type() == VT_EMPTY || type() == VT_NULL) return ptr<IDispatch>();
    if (type() == VT_DISPATCH) return ptr<IDispatch>(V_DISPATCH(&value_));
    if (type() == VT_UNKNOWN) return query<IDispatch>(V_UNKNOWN(&value_), IID_IDispatch);
    throw_com_error(DISP_E_TYPEMISMATCH);
}

ptr<IUnknown> variant::to_unknown() const
{
    if (type() == VT_EMPTY || type() == VT_NULL) return ptr<IUnknown>();
    // Both pointers share the VARIANT's union and IDispatch derives from IUnknown, so V_UNKNOWN
    // reads either type.
    if (type() == VT_UNKNOWN || type() == VT_DISPATCH) return ptr<IUnknown>(V_UNKNOWN(&value_));
    throw_com_error(DISP_E_TYPEMISMATCH);
}

} // namespace com
