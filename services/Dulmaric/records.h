#pragma once
// Conversions between the engine library's records and the application's records, and
// the log texts of the records.
//
// Outgoing records are built into holders that own a copy of the application's record and
// the pointer arrays the engine's record points to; a holder lives for one entry-point call.
#include <cstdint>
#include <string>
#include <vector>

#include "Dulmaric/dulmaric_api.h"
#include "av/engine_settings.h"
#include "av/engine_state.h"
#include "av/exclusions.h"
#include "av/infection.h"
#include "av/quarantine_item.h"
#include "av/scan_settings.h"
#include "av/schedule_settings.h"

namespace Dulmaric {

// What the engine's fields of 0..2 accept; any other value goes as (or reads as) 0.
int clamp_level(int value);

av::engine_state to_engine_state(UINT32 raw);
av::update_state to_update_state(UINT32 raw);
av::quarantine_operation to_quarantine_operation(UINT32 raw);

// Application to engine.
class text_list {
public:
    explicit text_list(const std::vector<std::wstring>& texts);
    const WCHAR* const* data() const { return pointers_.empty() ? nullptr : pointers_.data(); }
    UINT32 count() const { return static_cast<UINT32>(pointers_.size()); }

private:
    std::vector<const WCHAR*> pointers_;
};

class engine_settings_record {
public:
    explicit engine_settings_record(const av::engine_settings& settings);
    engine_settings_record(const engine_settings_record&) = delete;
    engine_settings_record& operator=(const engine_settings_record&) = delete;
    const DULM_engine_settings* get() const { return &record_; }

private:
    const av::engine_settings source_;
    text_list aux_list_;
    text_list extensions_;
    DULM_engine_settings record_;
};

class scan_options_record {
public:
    explicit scan_options_record(const av::scan_settings& settings);
    scan_options_record(const scan_options_record&) = delete;
    scan_options_record& operator=(const scan_options_record&) = delete;
    const DULM_scan_options* get() const { return &record_; }

private:
    const av::scan_settings source_;
    text_list paths_;
    DULM_scan_options record_;
};

class schedule_record {
public:
    explicit schedule_record(const av::schedule_settings& schedule);
    schedule_record(const schedule_record&) = delete;
    schedule_record& operator=(const schedule_record&) = delete;
    const DULM_schedule* get() const { return &record_; }

private:
    const av::schedule_settings source_;
    text_list paths_;
    DULM_schedule record_;
};

class exclusions_record {
public:
    explicit exclusions_record(const av::exclusions& list);
    exclusions_record(const exclusions_record&) = delete;
    exclusions_record& operator=(const exclusions_record&) = delete;
    const DULM_exclusions* get() const { return &record_; }

private:
    const av::exclusions source_;
    text_list folders_;
    std::vector<DULM_excluded_file> files_;
    DULM_exclusions record_;
};

class quarantine_records {
public:
    explicit quarantine_records(const std::vector<av::quarantine_item>& items);
    quarantine_records(const quarantine_records&) = delete;
    quarantine_records& operator=(const quarantine_records&) = delete;
    const DULM_quarantine_item* data() const { return records_.empty() ? nullptr : records_.data(); }
    UINT32 count() const { return static_cast<UINT32>(records_.size()); }

private:
    const std::vector<av::quarantine_item> source_;
    std::vector<DULM_quarantine_item> records_;
};

// Engine to application. Texts are copied (null reads as empty); fields the engine's
// record does not carry keep the target's values.
std::wstring to_text(const WCHAR* text);
std::vector<std::wstring> to_texts(const WCHAR* const* texts, UINT32 count);
void copy_into(const DULM_engine_settings& record, av::engine_settings& target);
void copy_into(const DULM_schedule& record, av::schedule_settings& target);
av::scan_settings to_scan_settings(const DULM_scan_options& record);
av::exclusions to_exclusions(const DULM_exclusions& record);
av::infection to_infection(const DULM_infection& record);
av::quarantine_item to_quarantine_item(const DULM_quarantine_item& record);
std::vector<av::quarantine_item> to_quarantine_items(const DULM_quarantine_item* records, INT32 count);

// Log texts. The proxy password never appears: a mask stands in its place when one is set.
std::wstring log_text(const DULM_engine_settings& record);
std::wstring log_text(const DULM_scan_options& record);
std::wstring log_text(const DULM_schedule& record);

extern const wchar_t* const password_mask;

} // namespace Dulmaric
