#pragma once
// The record of suite.cfg: the suite-wide settings the installer writes.
#include <cstdint>
#include <list>
#include <string>

namespace config {

// One update source.
struct update_impl {
    std::wstring m_name;
    std::wstring m_code;
    std::wstring m_local;
    int m_update_mode = 0;
    int m_update_type = 0;
};

struct proxy_impl {
    bool m_proxy_enabled = false;
    std::wstring m_proxy_server;
    uint16_t m_proxy_port = 0;
};

struct suite_impl {
    // Class version written by the current code.
    static constexpr unsigned current_version = 4;

    std::wstring m_msg_system_data;
    std::wstring m_last_used_language;
    std::wstring m_product_id;
    std::wstring m_partner_id;
    std::wstring m_version;
    std::wstring m_suite_name; // from class version 1
    std::wstring m_suite_launcher_path;
    std::wstring m_suite_msgsys_path;
    std::wstring m_community_url;
    std::wstring m_service_name;
    std::wstring m_service_end_point;
    std::wstring m_update_end_point;
    std::wstring m_update_url;
    std::list<update_impl> m_update_paths;
    proxy_impl m_proxy;
    std::string m_parameters; // from class version 2
    bool m_used_flag = false; // from class version 4

    // The class version the record was last loaded with; it is written back with the
    // members of that version only.
    unsigned m_class_version = current_version;
};

} // namespace config
