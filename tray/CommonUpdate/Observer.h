#pragma once
// Reacts to the update service's notices, one operation per kind; each does nothing
// unless overridden.
#include <cstdint>
#include <string>

namespace CommonUpdate {

// The product and the path of the update task a notice is about.
struct update_task {
    std::wstring product;
    std::wstring path;
};

// An OLE automation date (days since 30 December 1899; the fraction is the time of day)
// and whether it holds a date.
struct ole_date {
    double value = 0;
    bool valid = false;
};

class Observer {
public:
    virtual ~Observer() = default;
    virtual void on_idle(const update_task& /*task*/) {}
    virtual void on_working(const update_task& /*task*/) {}
    virtual void on_progress(const update_task& /*task*/, uint64_t /*downloaded*/, uint64_t /*total*/) {}
    virtual void on_check_complete(const update_task& /*task*/, const ole_date& /*date*/,
                                   const std::wstring& /*version*/)
    {}
    virtual void on_download_complete(const update_task& /*task*/, const std::wstring& /*local_path*/) {}
    virtual void on_error(const update_task& /*task*/, int /*code*/) {}
};

} // namespace CommonUpdate
