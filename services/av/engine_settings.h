#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace av {

// The engine's settings as the pages edit them; times are seconds since 1970 UTC.
struct engine_settings {
    struct update_settings {
        std::wstring update_url;
        bool use_proxy = false;
        int proxy_type = 0; // 0 HTTP, 1 SOCKS; kept by the application only
        std::wstring proxy_host;
        uint16_t proxy_port = 0;
        std::wstring proxy_user;
        std::wstring proxy_password;
        bool is_automatic = false;
    };

    std::wstring engine_version;
    std::wstring engine_def_version;
    int64_t engine_def_date = 0;
    bool detect_spyware = false;
    bool detect_viruses = false;
    bool use_exclusions = false;
    std::vector<std::wstring> reserved_list; // never exchanged with the engine
    std::vector<std::wstring> aux_list;
    bool use_extensions = false;
    std::vector<std::wstring> extensions; // scanned file extensions, without dots
    bool ap_scan_archives = false;
    uint32_t ap_max_scan_file_size = 0;
    int ap_scan_type = 0; // 0..2
    int ap_heu_level = 0; // 0..2
    bool ap_try_disinfect = false;
    bool ap_detect_only = false;
    update_settings upd_s;
};

// Compares what a user can change: versions, the definitions date, reserved_list and
// the proxy type are left out.
bool engine_settings_equal(const engine_settings& a, const engine_settings& b);

} // namespace av
