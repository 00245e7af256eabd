#pragma once
// The engine itself, as the host keeps it: state, settings, schedule, exclusions,
// protection and quarantine; the entry points' work; what goes to which client; the
// script that tests set through the control program.
#include "client_session.h"
#include "on_demand_scan.h"
#include "quarantine_store.h"
#include "realtime_watcher.h"
#include "signature_scanner.h"
#include "task_thread.h"
#include "trace_log.h"
#include "engine/common/values.h"
#include "engine/common/wire.h"

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace standins::engine::host {

struct engine_script {
    enum class update_outcome { finished, no_update, failed };

    std::map<uint32_t, uint32_t> results; // entry -> result code
    std::map<uint32_t, unsigned> delays;  // entry -> ms before the answer
    std::vector<uint32_t> first_data{wire::state_slot, wire::settings_slot, wire::schedule_slot,
                                     wire::ap_state_slot, wire::exclusions_slot};
    long long stop_watch_delay_ms = 500; // negative: the watch service never goes down
    unsigned scan_delay_ms = 0;          // before each object of a scan, on demand or single
    update_outcome update = update_outcome::finished;
    uint64_t update_total = 6 * 1024 * 1024;
    unsigned update_steps = 5;
    unsigned update_step_ms = 100;
    // Fields ("field=value") the engine keeps in its stored values and echoes whatever
    // it is sent, as an engine with limits of its own does.
    std::vector<std::wstring> pinned_settings;
    std::vector<std::wstring> pinned_schedule;
};

class engine_core : public scan_sink {
public:
    engine_core(trace_log& trace, std::wstring data_folder, std::wstring log_folder);
    ~engine_core() override;
    engine_core(const engine_core&) = delete;
    engine_core& operator=(const engine_core&) = delete;

    // Loads the saved state and starts watching the given folders.
    void start(const std::vector<std::wstring>& watch_folders);
    // Ends scans, updates and watching.
    void shutdown();
    // Set when a control client asks the host to stop.
    HANDLE stop_event() const { return stop_event_.get(); }
    // Waits (bounded) until the client that asked for the stop has read its answer.
    void wait_for_stop_requester(unsigned timeout_ms);

    void handle_call(const std::shared_ptr<client_session>& session, uint32_t sequence, uint32_t entry,
                     wire::reader& arguments);
    void remove_client(const client_session& session);

    // For the control commands.
    void broadcast(const wire::bytes& event);
    void set_state(uint32_t raw_state);
    settings_value settings() const;
    schedule_value schedule() const;
    exclusions_value exclusions() const;
    bool protection() const;
    std::vector<quarantine_item_value> quarantine() const;
    scan_options_value running_scan_options() const;
    void edit_script(const std::function<void(engine_script&)>& edit);
    // From now on the stored settings (or schedule) and their echoes carry these fields;
    // the stored values take them at once. Empty: nothing is pinned any more. The
    // fields must be valid ("field=value" that assign_field takes).
    void pin_settings(const std::vector<std::wstring>& fields);
    void pin_schedule(const std::vector<std::wstring>& fields);
    realtime_watcher& watcher() { return *watcher_; }
    trace_log& trace() { return trace_; }
    std::wstring info() const;
    void request_stop(const std::shared_ptr<client_session>& requester);

    // scan_sink
    void scan_state(uint32_t raw_state) override;
    void running_scan(const scan_options_value& options, int32_t elapsed, int32_t objects,
                      const std::wstring& last_object) override;
    void object_scanned(const std::wstring& object, int32_t count) override;
    void infection_found(const std::wstring& object, const detection& found, bool detect_only,
                         bool in_memory) override;
    void scan_ended(bool canceled) override;

private:
    using after_reply = std::vector<std::function<void()>>;

    // One entry-point call as its handler sees it. A scripted failure (`fail`) answers
    // without doing the work; any other scripted code does the work and answers with it.
    struct call {
        const std::shared_ptr<client_session>& session;
        uint32_t entry;
        wire::reader& args;
        uint32_t scripted;
        bool fail;
        std::wstring& described;
        wire::bytes& payload;
        after_reply& after;
    };
    using handler = uint32_t (engine_core::*)(call&);

    uint32_t perform(const std::shared_ptr<client_session>& session, uint32_t entry, wire::reader& args,
                     uint32_t scripted, std::wstring& described, wire::bytes& payload, after_reply& after);
    // The handler of each entry point; entry points missing here answer "bad parameters".
    static const std::map<uint32_t, handler>& handlers();
    uint32_t on_connect(call& c);
    uint32_t on_close(call& c);
    uint32_t on_get_engine_state(call& c);
    uint32_t on_protection(call& c);
    uint32_t on_set_engine_settings(call& c);
    uint32_t on_set_exclusions(call& c);
    uint32_t on_set_default_exts(call& c);
    uint32_t on_stop_scanning(call& c);
    uint32_t on_start_updating(call& c);
    uint32_t on_cancel_updating(call& c);
    uint32_t on_get_quarantine_items(call& c);
    uint32_t on_quarantine_operation(call& c);
    uint32_t on_start_scanning(call& c);
    uint32_t on_scan_object(call& c);
    uint32_t on_set_schedule_settings(call& c);
    uint32_t on_delete_log_file(call& c);
    uint32_t on_stop_watch_service(call& c);
    void send_first_data(client_session& session);
    uint32_t quarantine_operation(uint32_t entry, const std::vector<quarantine_item_value>& items);
    uint32_t start_scanning(const scan_options_value& options);
    void stop_scanning();
    void scan_object(const std::wstring& name, const wire::bytes& data);
    void start_updating();
    void cancel_updating();
    void update_step(unsigned generation, unsigned step);
    uint32_t delete_log_file(const std::wstring& name);
    bool realtime_file(const std::wstring& path);
    std::shared_ptr<const signature_scanner> signatures() const;
    // Moves an infected file into the quarantine; the action to report. Lock held.
    int32_t quarantine_file(const std::wstring& path, const std::wstring& infection_name);
    void save() const; // lock held
    void broadcast_locked(const wire::bytes& event);

    trace_log& trace_;
    const std::wstring data_folder_;
    const std::wstring log_folder_;
    unique_handle stop_event_;

    mutable std::mutex lock_; // guards everything below
    std::vector<std::shared_ptr<client_session>> clients_;
    std::weak_ptr<client_session> stop_requester_;
    engine_script script_;
    uint32_t state_;
    settings_value settings_;
    schedule_value schedule_;
    exclusions_value exclusions_;
    bool protection_ = true;
    quarantine_store quarantine_;
    std::unique_ptr<on_demand_scan> scan_;
    bool scan_active_ = false;
    bool scan_cancel_requested_ = false;
    bool updating_ = false;
    unsigned update_generation_ = 0;

    std::unique_ptr<realtime_watcher> watcher_;
    task_thread tasks_;
};

} // namespace standins::engine::host
