#pragma once
// The client of the engine library: one connection per object, the engine's call-backs
// turned into av::message objects for the consumer the object was built with, and the
// engine's last known settings, schedule, protection state, running scan and exclusions
// kept in stores shared by every engine object of the process.
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Dulmaric/dulmaric_api.h"
#include "Toolkit/MessageConsumer.h"
#include "av/engine_settings.h"
#include "av/message.h"
#include "av/quarantine_item.h"
#include "av/scan_settings.h"
#include "av/schedule_settings.h"
#include "replay/reference_counting.h"

namespace av {

using message_consumer = Toolkit::MessageConsumer<replay::reference_counting::strong_ptr<message>>;

class engine : public replay::reference_counting::base<engine> {
public:
    // How local edits of settings and schedule reach the engine: after a quiet second,
    // at the owner's timer (main view), or at once with every edit (tray, mail add-in).
    enum class commit_mode { after_quiet_time, immediate };

    // Loads the library and connects; call-backs may reach `consumer` before this returns.
    // The consumer must outlive the engine object.
    explicit engine(message_consumer* consumer, commit_mode mode = commit_mode::after_quiet_time);
    // Without the connection, so that it can be made on another thread while its owner
    // goes on: connect() makes it, and nothing else may be asked of the object before
    // connect() has returned.
    struct unconnected_t {};
    static constexpr unconnected_t unconnected{};
    engine(message_consumer* consumer, commit_mode mode, unconnected_t);
    // Commits what is pending, waits up to 3 s for the engine's echoes and closes the
    // connection; no call-back reaches the consumer once it has returned.
    virtual ~engine();
    engine(const engine&) = delete;
    engine& operator=(const engine&) = delete;

    // Loads the library and connects, as the first constructor does; once.
    void connect();

    // For the entry points callers reach directly (Dulmaric::invoke).
    DULM_handle handle() const;

    void activate_protection();
    void deactivate_protection();
    void start_updating();
    void start_scanning(const scan_settings& settings);

    void add_excluded_directory(const std::wstring& folder);
    void remove_excluded_directories(const std::set<std::wstring>& folders);
    // Entries whose key (the pair's second member) is named.
    void remove_excluded_files(const std::set<std::wstring>& keys);

    void restore_quarantine_items(const std::vector<quarantine_item>& items);
    void restore_and_exclude_quarantine_items(const std::vector<quarantine_item>& items);
    void delete_quarantine_items(const std::vector<quarantine_item>& items);

    // Local edits: the store takes the values at once; the engine gets them with the
    // next commit (at once when commit_now is set or in immediate mode).
    void set_engine_settings(const engine_settings& settings, bool commit_now);
    void set_schedule_settings(const schedule_settings& schedule, bool commit_now);
    // Not forced: nothing happens before a second has passed since the last edit.
    void commit_changes(bool forced);
    // Sends what is pending at once.
    void commit_changes();

    engine_settings get_engine_settings() const;
    schedule_settings get_schedule_settings() const;
    scan_settings get_running_scan_settings() const;
    // The last real-time protection state the engine reported; false before the first.
    bool get_protection_state() const;

    class impl;

private:
    std::unique_ptr<impl> impl_;
};

using engine_ptr = replay::reference_counting::strong_ptr<engine>;

} // namespace av
