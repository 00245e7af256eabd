#pragma once
// One notice of the update service, reference counted so that it can cross threads.
#include "CommonUpdate/Observer.h"
#include "replay/reference_counting.h"

namespace CommonUpdate {

class Notice : public replay::reference_counting::base<Notice> {
public:
    virtual ~Notice() = default;
    // Calls the observer operation of the notice's kind.
    virtual void dispatch(Observer& observer) const = 0;

    const update_task& task() const { return task_; }

protected:
    update_task task_;
};

using notice_ptr = replay::reference_counting::strong_ptr<Notice>;

} // namespace CommonUpdate
