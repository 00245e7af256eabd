#pragma once
// An owned VARIANT with the few conversions the add-in needs. Conversions that fail
// throw _com_error with the conversion's result.
#include <objbase.h>
#include <oleauto.h>

#include <cstdint>
#include <string>

#include "com/ptr.h"

namespace com {

class variant {
public:
    variant() { VariantInit(&value_); }
    variant(int32_t number);
    variant(const std::wstring& text);
    variant(const wchar_t* text);
    // An object (VT_DISPATCH), one reference held; an empty pointer gives VT_EMPTY.
    variant(IDispatch* object);
    static variant int16(short number);
    static variant boolean(bool value);
    static variant unknown(IUnknown* object);
    variant(const variant& other);
    variant(variant&& other) noexcept;
    variant& operator=(variant other) noexcept;
    ~variant() { VariantClear(&value_); }

    VARIANT& get() { return value_; }
    const VARIANT& get() const { return value_; }
    VARTYPE type() const { return V_VT(&value_); }
    // For out-parameters: clears what was held first.
    VARIANT* receive();

    // Empty and null give "" and 0; objects give an empty pointer for empty and null.
    std::wstring to_string() const;
    int32_t to_int() const;
    ptr<IDispatch> to_dispatch() const;
    ptr<IUnknown> to_unknown() const;

private:
    VARIANT value_;
};

} // namespace com
