#pragma once
// Conversions between the boundary's C records and the owning values. A holder builds
// a record whose texts and arrays point into the holder, so the record lives exactly as
// long as the holder; the to_value functions copy a record the caller handed over.
#include "Dulmaric/dulmaric_api.h"
#include "engine/common/values.h"

#include <stdexcept>
#include <vector>

namespace standins::engine {

// A record that breaks the boundary's rules (a null list with elements, a null record).
class bad_record : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

settings_value to_value(const DULM_engine_settings* record);
scan_options_value to_value(const DULM_scan_options* record);
schedule_value to_value(const DULM_schedule* record);
exclusions_value to_value(const DULM_exclusions* record);
infection_value to_value(const DULM_infection* record);
std::vector<quarantine_item_value> to_values(UINT32 count, const DULM_quarantine_item* items);

// Pointer array of a list of texts; empty lists give a null pointer.
class text_list_holder {
public:
    explicit text_list_holder(const text_list& items);
    text_list_holder(const text_list_holder&) = delete;
    text_list_holder& operator=(const text_list_holder&) = delete;
    const WCHAR* const* data() const { return pointers_.empty() ? nullptr : pointers_.data(); }
    UINT32 count() const { return static_cast<UINT32>(pointers_.size()); }

private:
    std::vector<const WCHAR*> pointers_;
};

class settings_holder {
public:
    explicit settings_holder(settings_value value);
    settings_holder(const settings_holder&) = delete;
    settings_holder& operator=(const settings_holder&) = delete;
    const DULM_engine_settings* get() const { return &record_; }

private:
    settings_value value_;
    text_list_holder aux_list_;
    text_list_holder extensions_;
    DULM_engine_settings record_;
};

class scan_options_holder {
public:
    explicit scan_options_holder(scan_options_value value);
    scan_options_holder(const scan_options_holder&) = delete;
    scan_options_holder& operator=(const scan_options_holder&) = delete;
    const DULM_scan_options* get() const { return &record_; }

private:
    scan_options_value value_;
    text_list_holder paths_;
    DULM_scan_options record_;
};

class schedule_holder {
public:
    explicit schedule_holder(const schedule_value& value);
    schedule_holder(const schedule_holder&) = delete;
    schedule_holder& operator=(const schedule_holder&) = delete;
    const DULM_schedule* get() const { return &record_; }

private:
    scan_options_holder options_;
    DULM_schedule record_;
};

class exclusions_holder {
public:
    explicit exclusions_holder(exclusions_value value);
    exclusions_holder(const exclusions_holder&) = delete;
    exclusions_holder& operator=(const exclusions_holder&) = delete;
    const DULM_exclusions* get() const { return &record_; }

private:
    exclusions_value value_;
    text_list_holder folders_;
    std::vector<DULM_excluded_file> files_;
    DULM_exclusions record_;
};

class infection_holder {
public:
    explicit infection_holder(infection_value value);
    infection_holder(const infection_holder&) = delete;
    infection_holder& operator=(const infection_holder&) = delete;
    const DULM_infection* get() const { return &record_; }

private:
    infection_value value_;
    text_list_holder details_;
    DULM_infection record_;
};

class quarantine_items_holder {
public:
    explicit quarantine_items_holder(std::vector<quarantine_item_value> items);
    quarantine_items_holder(const quarantine_items_holder&) = delete;
    quarantine_items_holder& operator=(const quarantine_items_holder&) = delete;
    const DULM_quarantine_item* data() const { return records_.empty() ? nullptr : records_.data(); }
    UINT32 count() const { return static_cast<UINT32>(records_.size()); }

private:
    std::vector<quarantine_item_value> items_;
    std::vector<DULM_quarantine_item> records_;
};

} // namespace standins::engine
