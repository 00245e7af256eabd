#pragma once
// Holders that free a BSTR or clear a VARIANT when they go.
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

// COM initialised on the calling thread (single-threaded apartment) for the holder's
// life. A failure is kept, not thrown: what needs COM then fails where it is used.
class com_apartment {
public:
    com_apartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~com_apartment()
    {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    com_apartment(const com_apartment&) = delete;
    com_apartment& operator=(const com_apartment&) = delete;

    HRESULT result() const { return result_; }

private:
    HRESULT result_;
};
