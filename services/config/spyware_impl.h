#pragma once
// The record of product.cfg: the per-user settings of one edition.
#include <cstdint>
#include <map>
#include <string>

namespace config {

struct spyware_impl {
    static constexpr unsigned current_version = 1;

    std::wstring m_language; // empty: the suite's m_last_used_language
    int m_active_real_time_scanner_enabled = 1;
    int m_automatic_update_enabled = 1;
    int m_scheduled_scanning_enabled = 1;
    int m_is_enabled_toolkit_messaging = 1;
    int64_t m_is_system_drive_scanned = 0; // seconds since 1970-01-01 UTC; 0 = never
    std::wstring m_drives_to_scan;
    int m_scan_memory = 1;
    int m_scan_network_drives = 0;
    int m_game_mode = 0;
    int m_start_counter = 0;
    int m_detect_spyware_mask = -1;
    int m_auto_quarantine = 0;
    unsigned m_total_quarantined = 0;
    unsigned m_total_scanned = 0;
    unsigned m_max_file_size_measure = 0;
    // From class version 1 on.
    std::wstring m_virus_folder_name = L"Corvane";
    std::map<std::wstring, std::wstring> m_outlook_virus_folder_id;
    int m_check_exchange_mails = 0;
    int m_move_as_read = 0;
};

} // namespace config
