/*
 * Shares ownership of an object that carries its own count, so a raw pointer can be wrapped again
 * at any time.
 */
#pragma once
// Intrusive strong pointer to an object with add_ref()/release().
#include <utility>

namespace htmlengine {

template <class T> class ref {
public:
    ref() = default;
    ref(T* p) : p_(p)
    {
        if (p_) p_->add_ref();
    }
    ref(const ref& other) : ref(other.p_) {}
    ref(ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ~ref()
    {
        if (p_) p_->release();
    }
    // Taking other by value covers copy, move and self-assignment; after the swap, its destructor
    // releases the old object.
    ref& operator=(ref other) noexcept
    {
        std::swap(p_, other.p_);
        return *this;
    }
    T* get() const { return p_; }
    T* operator->() const { return p_; }
    T& operator*() const { return *p_; }
    explicit operator bool() const { return p_ != nullptr; }
    bool operator==(const ref& other) const { return p_ == other.p_; }
    bool operator!=(const ref& other) const { return p_ != other.p_; }

private:
    T* p_ = nullptr;
};

} // namespace htmlengine
