#pragma once
// Reacts to the update service's notices, one operation per kind; each does nothing
// unless overridden.
#include <string>

namespace CommonUpdate {

// The product and the path of the update task a notice is about.
struct update_task {
    std::wstring product;
    std::wstring path;
};

class Observer {
public:
    virtual ~Observer() = default;
    virtual void on_download_complete(const update_task& /*task*/, const std::wstring& /*local_path*/) {}
};

} // namespace CommonUpdate
