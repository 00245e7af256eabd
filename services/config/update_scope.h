#pragma once
// Scoped access to one settings file. The outermost scope on an object takes the
// file's named mutex and refreshes the record; inner scopes only count. commit()
// saves from the outermost scope, under the mutex.
#include <memory>

#include "config/config_base.h"
#include "config/config_cache.h"
#include "replay/scope.h"

namespace config {

template <class Record> class update_scope {
public:
    explicit update_scope(config_base<Record>& object) : object_(object)
    {
        bool outermost;
        {
            replay::scope guard(object_.count_lock_);
            outermost = ++object_.count_ == 1;
        }
        if (!outermost) return;
        try {
            file_lock_ = std::make_unique<replay::scope>(object_.file_mutex_);
            config_cache<Record>::instance().refresh(object_);
        } catch (...) {
            file_lock_.reset();
            replay::scope guard(object_.count_lock_);
            --object_.count_;
            throw;
        }
    }

    ~update_scope()
    {
        if (!left_) leave();
    }

    update_scope(const update_scope&) = delete;
    update_scope& operator=(const update_scope&) = delete;

    // Saves (outermost scope only) and leaves. A failed save throws and leaves the
    // cache as it was; the scope is then left by its destructor.
    void commit()
    {
        bool outermost;
        {
            replay::scope guard(object_.count_lock_);
            outermost = object_.count_ < 2;
        }
        if (outermost) {
            object_.save();
            config_cache<Record>::instance().store(object_);
        }
        leave();
    }

    Record& data() { return object_.data(); }

private:
    void leave()
    {
        left_ = true;
        {
            replay::scope guard(object_.count_lock_);
            --object_.count_;
        }
        file_lock_.reset();
    }

    config_base<Record>& object_;
    std::unique_ptr<replay::scope> file_lock_; // held by the outermost scope only
    bool left_ = false;
};

} // namespace config
