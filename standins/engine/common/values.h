#pragma once
// The engine's records as owning values: what the host stores and what travels on the
// pipe. record_holders.h turns them into the boundary's C records and back.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace standins::engine {

using text_list = std::vector<std::wstring>;

struct settings_value {
    std::wstring engine_version;
    std::wstring engine_def_version;
    int64_t engine_def_date = 0;
    uint8_t detect_spyware = 1;
    uint8_t detect_viruses = 1;
    uint8_t use_exclusions = 1;
    text_list aux_list;
    uint8_t use_extensions = 0;
    text_list extensions;
    uint8_t ap_scan_archives = 0;
    uint32_t ap_max_scan_file_size = 61440;
    uint32_t ap_max_scan_arc_size = 300;
    int32_t ap_scan_type = 0;
    int32_t ap_heu_level = 0;
    uint8_t ap_try_disinfect = 1;
    uint8_t ap_detect_only = 0;
    std::wstring update_url;
    uint8_t use_proxy = 0;
    std::wstring proxy_host;
    uint16_t proxy_port = 0;
    std::wstring proxy_user;
    std::wstring proxy_password;
    uint8_t is_automatic = 1;
};

struct scan_options_value {
    uint8_t scan_memory = 0;
    uint8_t scan_local_machine = 0;
    text_list paths;
    int32_t scan_type = 0;
    int32_t heu_level = 0;
    uint8_t use_extensions = 0;
    uint8_t detect_spyware = 1;
    uint8_t detect_viruses = 1;
    uint8_t try_disinfect = 0;
    uint8_t detect_only = 0;
};

struct schedule_value {
    int32_t mode = 1;
    int64_t time = 0;
    uint32_t weekdays = 0;
    int32_t day_of_month = 0;
    scan_options_value scan_options;
    uint8_t enabled = 0;
    int64_t last_scan_time = 0;
};

// One excluded file: key (text A) and shown name (text B).
struct excluded_file_value {
    std::wstring key;
    std::wstring name;
};

struct exclusions_value {
    text_list folders;
    std::vector<excluded_file_value> files;
};

struct infection_value {
    std::wstring object;
    std::wstring name;
    text_list details;
    int32_t action = 0;
    int32_t status = 1;
    int32_t kind = 1;
};

struct quarantine_item_value {
    std::wstring folder;
    std::wstring file_name;
    std::wstring infection_name;
    uint64_t number = 0;
    int64_t time = 0;
    std::wstring unique_name;
};

// One-line texts for the trace: "field=value, ..." with texts quoted.
std::wstring describe(const settings_value& v);
std::wstring describe(const scan_options_value& v);
std::wstring describe(const schedule_value& v);
std::wstring describe(const exclusions_value& v);
std::wstring describe(const infection_value& v);
std::wstring describe(const quarantine_item_value& v);
std::wstring describe(const std::vector<quarantine_item_value>& items);
std::wstring quote(const std::wstring& text);

// Sets one field named as in the record from its text form (lists: comma-separated);
// false when the field is unknown or the text is not a value of its type.
bool assign_field(settings_value& v, const std::wstring& field, const std::wstring& text);
bool assign_field(schedule_value& v, const std::wstring& field, const std::wstring& text);
bool assign_field(infection_value& v, const std::wstring& field, const std::wstring& text);

// Decimal or 0x-hexadecimal, the whole text; false otherwise.
bool parse_integer(const std::wstring& text, int64_t& value);
bool parse_unsigned(const std::wstring& text, uint64_t& value);

} // namespace standins::engine
