#pragma once
// Test equipment: the engine library loaded from its installed path, and a client that
// connects through it and records every call-back (slot, thread, whether one of the
// client's entry-point calls was running, the values it carried).
#include "Dulmaric/dulmaric_api.h"
#include "engine/common/values.h"

#include <windows.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace standins::engine::tests {

// C:\Program Files\Common Files\Ebrenwold\Dulmaric\ as this process sees it.
std::wstring installed_folder();

class engine_library {
public:
    explicit engine_library(const std::wstring& path = installed_folder() + L"Dulmaric.dll");
    ~engine_library();
    engine_library(const engine_library&) = delete;
    engine_library& operator=(const engine_library&) = delete;

    DULM_connect_fn connect = nullptr;
    DULM_close_fn close = nullptr;
    DULM_get_engine_state_fn get_engine_state = nullptr;
    DULM_activate_protection_fn activate_protection = nullptr;
    DULM_deactivate_protection_fn deactivate_protection = nullptr;
    DULM_set_engine_settings_fn set_engine_settings = nullptr;
    DULM_set_exclusions_fn set_exclusions = nullptr;
    DULM_set_default_exts_fn set_default_exts = nullptr;
    DULM_get_quarantine_items_fn get_quarantine_items = nullptr;
    DULM_restore_quarantine_items_fn restore_quarantine_items = nullptr;
    DULM_delete_quarantine_items_fn delete_quarantine_items = nullptr;
    DULM_restore_and_exclude_quarantine_items_fn restore_and_exclude_quarantine_items = nullptr;
    DULM_start_scanning_fn start_scanning = nullptr;
    DULM_stop_scanning_fn stop_scanning = nullptr;
    DULM_scan_object_fn scan_object = nullptr;
    DULM_start_updating_fn start_updating = nullptr;
    DULM_cancel_updating_fn cancel_updating = nullptr;
    DULM_set_schedule_settings_fn set_schedule_settings = nullptr;
    DULM_delete_log_file_fn delete_log_file = nullptr;
    DULM_stop_watch_service_fn stop_watch_service = nullptr;

private:
    HMODULE module_ = nullptr;
};

struct recorded_event {
    uint32_t slot = 0;
    DWORD thread = 0;
    ULONGLONG tick = 0;
    int64_t counter = 0; // performance counter when the call-back started
    uint32_t value = 0;  // state, protection, operation, update state, count
    std::wstring text;   // scanned object, last object
    int32_t elapsed = 0;
    settings_value settings;
    schedule_value schedule;
    exclusions_value exclusions;
    infection_value infection;
    scan_options_value options;
    std::vector<quarantine_item_value> items;
    uint64_t done = 0;
    uint64_t total = 0;
};

class test_client {
public:
    explicit test_client(engine_library& library);
    ~test_client();
    test_client(const test_client&) = delete;
    test_client& operator=(const test_client&) = delete;

    // DULM_connect; false when it returned no handle.
    bool connect();
    INT32 close();
    DULM_handle handle() const { return handle_; }

    // Runs an entry point with this client's handle, noting when the call ran.
    template <class Fn, class... Args> INT32 call(Fn fn, Args... args)
    {
        size_t call = begin_call();
        INT32 result = fn(handle_, args...);
        end_call(call);
        return result;
    }

    // Whether the call-back started while one of this client's entry-point calls ran on
    // another thread. The last few milliseconds of a call do not count: the library may
    // start a call-back the moment it has returned, before this client notes the return.
    bool inside_call(const recorded_event& e) const;

    // Waits until an event matching `match` has been recorded (counting from index
    // `from`); its index, or -1 after the time-out.
    int wait_for(const std::function<bool(const recorded_event&)>& match, DWORD timeout_ms = 30000,
                 size_t from = 0);
    int wait_for_slot(uint32_t slot, DWORD timeout_ms = 30000, size_t from = 0);
    int wait_for_state(uint32_t state, DWORD timeout_ms = 30000, size_t from = 0);
    std::vector<recorded_event> events(size_t from = 0) const;
    size_t count(uint32_t slot, size_t from = 0) const;
    size_t size() const;
    // Call-backs that started after close() returned.
    int late_callbacks() const { return late_; }
    // Every call-back sleeps this long before returning.
    void set_callback_delay(DWORD ms) { callback_delay_ms_ = ms; }
    bool callback_running() const { return running_ > 0; }
    // Runs inside the next call-back of the given slot, on the library's thread.
    void on_next(uint32_t slot, std::function<void()> action);

private:
    static DULM_callbacks table();
    void record(recorded_event e);
    size_t begin_call();
    void end_call(size_t call);

    engine_library& library_;
    DULM_handle handle_ = nullptr;
    struct call_span {
        DWORD thread;
        int64_t begin;
        int64_t end; // 0 while running
    };
    std::vector<call_span> calls_; // guarded by lock_
    std::atomic<int> running_{0};
    std::atomic<int> late_{0};
    std::atomic<bool> closed_{false};
    std::atomic<DWORD> callback_delay_ms_{0};
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<recorded_event> events_;
    uint32_t action_slot_ = 0xFFFFFFFF;
    std::function<void()> action_;
};

// Names of the call-back slots, for failure messages.
std::string slot_names(const std::vector<recorded_event>& events);

} // namespace standins::engine::tests
