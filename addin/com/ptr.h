#pragma once
// An owned COM interface pointer. As with the compiler's smart pointers, using an empty
// one throws _com_error E_POINTER, and asking an object for an interface it lacks gives
// an empty pointer (other failures of QueryInterface throw).
#include <objbase.h>

#include <utility>

#include "com/com_error.h"

namespace com {

template <class T> class ptr {
public:
    ptr() = default;
    ptr(std::nullptr_t) {}
    // Takes a reference of its own.
    explicit ptr(T* raw) : p_(raw)
    {
        if (p_) p_->AddRef();
    }
    ptr(const ptr& other) : ptr(other.p_) {}
    ptr(ptr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ~ptr() { reset(); }
    ptr& operator=(const ptr& other)
    {
        ptr copy(other);
        std::swap(p_, copy.p_);
        return *this;
    }
    ptr& operator=(ptr&& other) noexcept
    {
        std::swap(p_, other.p_);
        return *this;
    }

    // Wraps a pointer whose reference the caller hands over.
    static ptr attach(T* raw)
    {
        ptr result;
        result.p_ = raw;
        return result;
    }

    T* get() const { return p_; }
    T* operator->() const
    {
        if (!p_) throw_com_error(E_POINTER);
        return p_;
    }
    explicit operator bool() const { return p_ != nullptr; }

    void reset()
    {
        if (p_) {
            T* old = p_;
            p_ = nullptr;
            old->Release();
        }
    }
    // For out-parameters: releases what was held first.
    T** receive()
    {
        reset();
        return &p_;
    }
    T* detach()
    {
        T* raw = p_;
        p_ = nullptr;
        return raw;
    }

private:
    T* p_ = nullptr;
};

// The object's interface `iid` seen as U; empty when the object is empty or lacks it.
template <class U, class T> ptr<U> query(T* object, REFIID iid)
{
    ptr<U> result;
    if (!object) return result;
    HRESULT hr = object->QueryInterface(iid, reinterpret_cast<void**>(result.receive()));
    if (hr == E_NOINTERFACE) return ptr<U>();
    check_hresult(hr);
    return result;
}

template <class U, class T> ptr<U> query(const ptr<T>& object, REFIID iid)
{
    return query<U>(object.get(), iid);
}

} // namespace com
