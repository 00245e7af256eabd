#pragma once
#include "replay/scope_semantics.h"

namespace replay {

// Holds a lock from construction until unlock() or destruction. Once unlocked the
// scope forgets its target; locking again through it does nothing, and locking
// while it already holds does not lock twice.
class scope : public scope_semantics {
public:
    explicit scope(scope_semantics& target) : target_(&target) { target_->lock(); }
    ~scope()
    {
        if (target_) target_->unlock();
    }
    scope(const scope&) = delete;
    scope& operator=(const scope&) = delete;

    void lock() override {}
    void unlock() override
    {
        if (target_) {
            scope_semantics* t = target_;
            target_ = nullptr;
            t->unlock();
        }
    }

private:
    scope_semantics* target_;
};

} // namespace replay
