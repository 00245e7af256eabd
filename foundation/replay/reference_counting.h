#pragma once
// Intrusive reference counting: a counted class derives from its interface first
// and from reference_counting::base second; strong_ptr drives the count under the
// object's own lock, so copies may be made and dropped on any thread.
#include <algorithm>
#include <type_traits>
#include <utility>
#include <vector>

#include "replay/exception.h"
#include "replay/mutex.h"
#include "replay/scope.h"

namespace replay {
namespace reference_counting {

class generic : public replay::exception {
public:
    explicit generic(const std::string& message) : replay::exception(message) { append_category("generic"); }
};

template <class T>
class base {
public:
    base() = default;
    base(const base&) = delete;
    base& operator=(const base&) = delete;

    void add_reference()
    {
        scope guard(object_lock_);
        ++count_;
    }

    // True when the count reached zero; the caller then decides whether to delete.
    bool release_reference()
    {
        scope guard(object_lock_);
        if (--count_ > 0) return false;
        for (void** slot : weak_slots_) *slot = nullptr;
        weak_slots_.clear();
        return true;
    }

    // A pointer that the last release sets to null.
    void register_weak_reference(void** slot)
    {
        scope guard(object_lock_);
        weak_slots_.push_back(slot);
    }
    void unregister_weak_reference(void** slot)
    {
        scope guard(object_lock_);
        weak_slots_.erase(std::remove(weak_slots_.begin(), weak_slots_.end(), slot), weak_slots_.end());
    }

    long reference_count() const { return count_; }

protected:
    ~base() = default;
    replay::mutex& object_lock() { return object_lock_; }

private:
    replay::mutex object_lock_;
    long count_ = 0;
    std::vector<void**> weak_slots_;
};

template <class T>
class strong_ptr {
public:
    strong_ptr() = default;
    strong_ptr(std::nullptr_t) {}
    // Wrapping a new object owns it once.
    explicit strong_ptr(T* raw) : p_(raw)
    {
        if (p_) p_->add_reference();
    }
    strong_ptr(const strong_ptr& other) : p_(other.p_)
    {
        if (p_) p_->add_reference();
    }
    template <class U, class = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    strong_ptr(const strong_ptr<U>& other) : p_(other.get())
    {
        if (p_) p_->add_reference();
    }
    strong_ptr(strong_ptr&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
    ~strong_ptr() { release(true); }

    // The new target is counted before the old one is released, so assigning from
    // something the old target owns stays safe.
    strong_ptr& operator=(const strong_ptr& other)
    {
        assign(other.p_);
        return *this;
    }
    template <class U, class = std::enable_if_t<std::is_convertible<U*, T*>::value>>
    strong_ptr& operator=(const strong_ptr<U>& other)
    {
        assign(other.get());
        return *this;
    }
    strong_ptr& operator=(strong_ptr&& other) noexcept
    {
        if (this != &other) {
            T* old = p_;
            p_ = other.p_;
            other.p_ = nullptr;
            drop(old, true);
        }
        return *this;
    }

    T* operator->() const
    {
        if (!p_) throw generic("null pointer in dereference");
        return p_;
    }
    T& operator*() const
    {
        if (!p_) throw generic("null pointer in dereference");
        return *p_;
    }
    T* get() const { return p_; }
    explicit operator bool() const { return p_ != nullptr; }

    // With destroy false the object outlives a count of zero, for handing the last
    // reference on as a raw pointer; the receiver wraps it again.
    void release(bool destroy)
    {
        T* old = p_;
        p_ = nullptr;
        drop(old, destroy);
    }
    void reset() { release(true); }

    // Hands the reference over as a raw pointer without changing the count.
    T* detach()
    {
        T* old = p_;
        p_ = nullptr;
        return old;
    }
    // Takes over a reference handed on by detach().
    static strong_ptr attach(T* raw)
    {
        strong_ptr p;
        p.p_ = raw;
        return p;
    }

private:
    void assign(T* target)
    {
        if (target == p_) return;
        if (target) target->add_reference();
        T* old = p_;
        p_ = target;
        drop(old, true);
    }
    static void drop(T* target, bool destroy)
    {
        if (target && target->release_reference() && destroy) delete target;
    }

    T* p_ = nullptr;
};

template <class T, class U>
bool operator==(const strong_ptr<T>& a, const strong_ptr<U>& b)
{
    return a.get() == b.get();
}
template <class T, class U>
bool operator!=(const strong_ptr<T>& a, const strong_ptr<U>& b)
{
    return a.get() != b.get();
}

} // namespace reference_counting
} // namespace replay
