#pragma once
// The connection behind av::engine: the call-backs handed to the engine library, the
// first-data gating, the local edits and their commits.
#include <atomic>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Dulmaric/Loader.h"
#include "Dulmaric/dulmaric_api.h"
#include "av/engine.h"

namespace av {

struct engine_shared_state;

class engine::impl {
public:
    impl(message_consumer* consumer, engine::commit_mode mode);
    // Closes the connection, when there is one.
    ~impl();
    impl(const impl&) = delete;
    impl& operator=(const impl&) = delete;

    // Loads the library and connects; throws when it cannot.
    void connect();
    DULM_handle handle() const { return handle_; }

    void add_excluded_directory(const std::wstring& folder);
    void remove_excluded_directories(const std::set<std::wstring>& folders);
    void remove_excluded_files(const std::set<std::wstring>& keys);

    void set_engine_settings(const engine_settings& settings, bool commit_now);
    void set_schedule_settings(const schedule_settings& schedule, bool commit_now);
    void commit_changes(bool forced);

    engine_settings get_engine_settings() const;
    schedule_settings get_schedule_settings() const;
    scan_settings get_running_scan_settings() const;
    bool get_protection_state() const;

    // Call-backs of the engine library, on its threads; `context` is the impl.
    static void state_callback(void* context, UINT32 raw_state);
    static void settings_callback(void* context, const DULM_engine_settings* settings);
    static void exclusions_callback(void* context, const DULM_exclusions* exclusions);
    static void ap_state_callback(void* context, INT32 on);
    static void scan_callback(void* context, const WCHAR* object, INT32 count);
    static void scan_infection_callback(void* context, const DULM_infection* infection);
    static void running_scan_callback(void* context, const DULM_scan_options* options, INT32 elapsed,
                                      INT32 objects, const WCHAR* last_object);
    static void ap_scan_infection_callback(void* context, const DULM_infection* infection);
    static void q_callback(void* context, UINT32 operation, INT32 count, const DULM_quarantine_item* items);
    static void update_state_callback(void* context, UINT32 raw_update_state);
    static void update_progress_callback(void* context, UINT32 done_low, UINT32 done_high, UINT32 total_low,
                                         UINT32 total_high);
    static void schedule_settings_callback(void* context, const DULM_schedule* schedule);
    static void stop_watch_service_callback(void* context);

private:
    void on_state(UINT32 raw_state);
    void on_settings(const DULM_engine_settings& record);
    void on_exclusions(const DULM_exclusions& record);
    void on_ap_state(bool on);
    void on_running_scan(const DULM_scan_options& record, INT32 elapsed, INT32 objects,
                         const WCHAR* last_object);
    void on_update_progress(uint64_t done, uint64_t total);
    void on_schedule(const DULM_schedule& record);

    // Sends the delayed first data once all four kinds have arrived.
    void commit_delayed_callbacks();
    bool all_signals_set() const;
    void send(message* built);
    void write_to_log(const std::wstring& text);
    // The exclusions lock is held by the caller.
    void send_exclusions();

    engine_shared_state& shared_;
    message_consumer* const consumer_;
    const engine::commit_mode mode_;
    std::unique_ptr<Dulmaric::Loader> loader_;
    DULM_close_fn close_ = nullptr;
    DULM_handle handle_ = nullptr;
    std::atomic<long long> last_edit_ms_{-1}; // the change timer; -1 until the first edit
    std::atomic<long long> last_percent_{-1}; // -1: no progress reported yet
};

} // namespace av
