#pragma once
// Holders that free a BSTR or clear a VARIANT when they go (COM itself: replay::com_apartment).
#include <windows.h>
#include <objbase.h>
#include <oleauto.h>

class bstr_holder {
public:
    bstr_holder() = default;
    explicit bstr_holder(BSTR value) : value_(value) {}
    ~bstr_holder() { SysFreeString(value_); }
    bstr_holder(const bstr_holder&) = delete;
    bstr_holder& operator=(const bstr_holder&) = delete;

    BSTR get() const { return value_; }
    // For out-parameters: frees what was held first.
    BSTR* receive()
    {
        SysFreeString(value_);
        value_ = nullptr;
        return &value_;
    }

private:
    BSTR value_ = nullptr;
};

class variant_holder {
public:
    variant_holder() { VariantInit(&value_); }
    ~variant_holder() { VariantClear(&value_); }
    variant_holder(const variant_holder&) = delete;
    variant_holder& operator=(const variant_holder&) = delete;

    VARIANT& get() { return value_; }
    const VARIANT& get() const { return value_; }
    // For out-parameters: clears what was held first.
    VARIANT* receive()
    {
        VariantClear(&value_);
        return &value_;
    }

private:
    VARIANT value_;
};
