#pragma once
// One on-demand scan on a thread of its own: memory first when asked (the image files
// of the running processes), then the given files and folders (and the system drive for
// a scan of the whole machine). Everything it finds goes to the sink.
#include "scan_filter.h"
#include "signature_scanner.h"
#include "engine/common/values.h"
#include "engine/common/message_pipe.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace standins::engine::host {

class scan_sink {
public:
    virtual ~scan_sink() = default;
    virtual void scan_state(uint32_t raw_state) = 0;
    virtual void running_scan(const scan_options_value& options, int32_t elapsed, int32_t objects,
                              const std::wstring& last_object) = 0;
    virtual void object_scanned(const std::wstring& object, int32_t count) = 0;
    // Reports an infected object and deals with it (quarantine unless detect-only;
    // objects in memory are left alone).
    virtual void infection_found(const std::wstring& object, const detection& found, bool detect_only,
                                 bool in_memory) = 0;
    virtual void scan_ended(bool canceled) = 0;
};

class on_demand_scan {
public:
    on_demand_scan(scan_sink& sink, scan_options_value options,
                   std::shared_ptr<const signature_scanner> scanner, scan_filter filter,
                   unsigned object_delay_ms);
    ~on_demand_scan();
    on_demand_scan(const on_demand_scan&) = delete;
    on_demand_scan& operator=(const on_demand_scan&) = delete;

    void start();
    void cancel();
    bool finished() const { return finished_; }
    const scan_options_value& options() const { return options_; }
    // Seconds since the start, objects scanned and the last one.
    void progress(int32_t& elapsed, int32_t& objects, std::wstring& last_object) const;

private:
    void run();
    void scan_memory();
    void scan_path(const std::wstring& path);
    void scan_file(const std::wstring& path, bool in_memory);
    bool canceled() const;
    int32_t elapsed_seconds() const;

    scan_sink& sink_;
    const scan_options_value options_;
    const std::shared_ptr<const signature_scanner> scanner_;
    const scan_filter filter_;
    const unsigned object_delay_ms_;
    unique_handle cancel_event_;
    ULONGLONG started_ = 0;
    ULONGLONG last_report_ = 0;
    mutable std::mutex progress_lock_;
    int32_t objects_ = 0;
    std::wstring last_object_;
    std::atomic<bool> finished_{false};
    std::thread thread_;
};

} // namespace standins::engine::host
