#pragma once
// product.cfg: the per-user settings, read and written by the tray program and the
// user interface, read by the add-in.
#include <cstdint>
#include <optional>
#include <string>

#include "config/config_base.h"
#include "config/spyware_impl.h"

namespace config {

class product : public config_base<spyware_impl> {
public:
    explicit product(const std::wstring& path)
        : config_base<spyware_impl>(path, replay::real_mutex::sharing::own_user)
    {}

    // Never fails for an unreadable product file: the record keeps what it held (the
    // defaults for a new object) and the unreadable file is kept aside as "<path>.bad".
    void load() override;

    // Each opens its own scope; the setters commit.
    std::wstring language();
    int64_t system_drive_scanned();
    unsigned total_quarantined();
    unsigned total_scanned();
    bool toolkit_messaging_enabled();
    bool game_mode();
    bool auto_quarantine();
    bool scan_network_drives();

    void set_language(const std::wstring& language);
    void set_drives_to_scan(const std::wstring& drives);
    void set_automatic_update_enabled(bool enabled);
    void set_toolkit_messaging_enabled(bool enabled);
    void set_system_drive_scanned(int64_t time);
    void set_scan_memory(bool enabled);
    void set_scan_network_drives(bool enabled);
    void set_auto_quarantine(bool enabled);
    void set_start_counter(int counter);
    void add_detect_flags(int flags);
    void remove_detect_flags(int flags);
    void set_max_file_size_measure(unsigned measure);
    void set_game_mode(bool enabled);
    void set_scheduled_scanning_enabled(bool enabled);
    void set_active_real_time_scanner_enabled(bool enabled);
    // A finished scan: its scanned objects and its threats added to the totals and, when
    // it covered the system drive, the time of that scan (seconds since 1970); read,
    // changed and saved once under one lock of the file, so that no other process's
    // count is lost in between and the three are never saved apart.
    void add_finished_scan(unsigned objects_scanned, unsigned threats,
                           std::optional<int64_t> system_drive_scanned);
};

} // namespace config
