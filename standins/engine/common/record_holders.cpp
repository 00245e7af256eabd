/*
 * Copies C records into values that own their strings, and builds C records back from such values.
 * On the way in, null records and null arrays with a nonzero count throw bad_record, while a null
 * text becomes an empty string. On the way out, a holder first stores what the pointers will refer
 * to, then fills a zeroed record with pointers into its own members. The order matters: a pointer
 * taken before a string reached its final place could dangle.
 */
#include "engine/common/record_holders.h"

#include <cstring>
#include <utility>

namespace standins::engine {
namespace {

// After this step a null text and an empty one can no longer be told apart; a holder gives both
// back as a pointer to an empty string.
std::wstring text(const WCHAR* p)
{
    return p ? std::wstring(p) : std::wstring();
}

text_list texts(const WCHAR* const* items, UINT32 count)
{
    if (count && !items) throw bad_record("null list with elements");
    text_list out;
    out.reserve(count);
    for (UINT32 i = 0; i < count; ++i) out.push_back(text(items[i]));
    return out;
}

// Clears padding as well as fields before filling starts. Fit only for plain C structs, as memset
// would wreck a member that has a constructor.
template <class Record> void zero(Record& r)
{
    std::memset(&r, 0, sizeof(r));
}

} // namespace

// Deep copy: once it returns, the caller may free the record and everything it points to. Flags
// and levels are taken over as they are, without a range check.
settings_value to_value(const DULM_engine_settings* r)
{
    if (!r) throw bad_record("null settings");
    settings_value v;
    v.engine_version = text(r->engine_version);
    v.engine_def_version = text(r->engine_def_version);
    v.engine_def_date = r->engine_def_date;
    v.detect_spyware = r->detect_spyware;
    v.detect_viruses = r->detect_viruses;
    v.use_exclusions = r->use_exclusions;
    v.aux_list = texts(r->aux_list, r->aux_list_count);
    v.use_extensions = r->use_extensions;
    v.extensions = texts(r->extensions, r->extensions_count);
    v.ap_scan_archives = r->ap_scan_archives;
    v.ap_max_scan_file_size = r->ap_max_scan_file_size;
    v.ap_max_scan_arc_size = r->ap_max_scan_arc_size;
    v.ap_scan_type = r->ap_scan_type;
    v.ap_heu_level = r->ap_heu_level;
    v.ap_try_disinfect = r->ap_try_disinfect;
    v.ap_detect_only = r->ap_detect_only;
    v.update_url = text(r->update_url);
    v.use_proxy = r->use_proxy;
    v.proxy_host = text(r->proxy_host);
    v.proxy_port = r->proxy_port;
    v.proxy_user = text(r->proxy_user);
    v.proxy_password = text(r->proxy_password);
    v.is_automatic = r->is_automatic;
    return v;
}

scan_options_value to_value(const DULM_scan_options* r)
{
    if (!r) throw bad_record("null scan options");
    scan_options_value v;
    v.scan_memory = r->scan_memory;
    v.scan_local_machine = r->scan_local_machine;
    v.paths = texts(r->paths, r->paths_count);
    v.scan_type = r->scan_type;
    v.heu_level = r->heu_level;
    v.use_extensions = r->use_extensions;
    v.detect_spyware = r->detect_spyware;
    v.detect_viruses = r->detect_viruses;
    v.try_disinfect = r->try_disinfect;
    v.detect_only = r->detect_only;
    return v;
}

schedule_value to_value(const DULM_schedule* r)
{
    if (!r) throw bad_record("null schedule");
    schedule_value v;
    v.mode = r->mode;
    v.time = r->time;
    v.weekdays = r->weekdays;
    v.day_of_month = r->day_of_month;
    // The options are embedded in the schedule, so this address is not null, but a bad path list
    // inside still throws.
    v.scan_options = to_value(&r->scan_options);
    v.enabled = r->enabled;
    v.last_scan_time = r->last_scan_time;
    return v;
}

exclusions_value to_value(const DULM_exclusions* r)
{
    if (!r) throw bad_record("null exclusions");
    exclusions_value v;
    v.folders = texts(r->folders, r->folders_count);
    // Elements here are key and name pairs, not plain text pointers, so texts cannot be used and
    // its null check is repeated.
    if (r->files_count && !r->files) throw bad_record("null file list with elements");
    for (UINT32 i = 0; i < r->files_count; ++i)
        v.files.push_back({text(r->files[i].key), text(r->files[i].name)});
    return v;
}

infection_value to_value(const DULM_infection* r)
{
    if (!r) throw bad_record("null infection");
    infection_value v;
    v.object = text(r->object);
    v.name = text(r->name);
    v.details = texts(r->details, r->details_count);
    v.action = r->action;
    v.status = r->status;
    v.kind = r->kind;
    return v;
}

// The array holds the records themselves, not pointers to them. The braces below fill each value
// by position, so their order must match the one quarantine_item_value expects.
std::vector<quarantine_item_value> to_values(UINT32 count, const DULM_quarantine_item* items)
{
    if (count && !items) throw bad_record("null quarantine array with elements");
    std::vector<quarantine_item_value> out;
    out.reserve(count);
    for (UINT32 i = 0; i < count; ++i) {
        const DULM_quarantine_item& r = items[i];
        out.push_back({text(r.folder), text(r.file_name), text(r.infection_name), r.number, r.time,
                       text(r.unique_name)});
    }
    return out;
}

// Borrows the characters: the list must outlive this object and its strings must not change. An
// empty string still gets a pointer that is not null.
text_list_holder::text_list_holder(const text_list& items)
{
    pointers_.reserve(items.size());
    for (const auto& item : items) pointers_.push_back(item.c_str());
}

// Members are built in declaration order, so value_ is complete before the list holders point into
// it. They must read value_ and not the parameter, which has been moved from. The record in turn
// points into these members, which is why a holder cannot be copied.
settings_holder::settings_holder(settings_value value)
    : value_(std::move(value)), aux_list_(value_.aux_list), extensions_(value_.extensions)
{
    zero(record_);
    record_.engine_version = value_.engine_version.c_str();
    record_.engine_def_version = value_.engine_def_version.c_str();
    record_.engine_def_date = value_.engine_def_date;
    record_.detect_spyware = value_.detect_spyware;
    record_.detect_viruses = value_.detect_viruses;
    record_.use_exclusions = value_.use_exclusions;
    // With two entries this is an array of two pointers and the count is 2; with none it is null
    // and 0, which to_value accepts.
    record_.aux_list = aux_list_.data();
    record_.aux_list_count = aux_list_.count();
    record_.use_extensions = value_.use_extensions;
    record_.extensions = extensions_.data();
    record_.extensions_count = extensions_.count();
    record_.ap_scan_archives = value_.ap_scan_archives;
    record_.ap_max_scan_file_size = value_.ap_max_scan_file_size;
    record_.ap_max_scan_arc_size = value_.ap_max_scan_arc_size;
    record_.ap_scan_type = value_.ap_scan_type;
    record_.ap_heu_level = value_.ap_heu_level;
    record_.ap_try_disinfect = value_.ap_try_disinfect;
    record_.ap_detect_only = value_.ap_detect_only;
    record_.update_url = value_.update_url.c_str();
    record_.use_proxy = value_.use_proxy;
    record_.proxy_host = value_.proxy_host.c_str();
    record_.proxy_port = value_.proxy_port;
    record_.proxy_user = value_.proxy_user.c_str();
    record_.proxy_password = value_.proxy_password.c_str();
    record_.is_automatic = value_.is_automatic;
}

scan_options_holder::scan_options_holder(scan_options_value value)
    : value_(std::move(value)), paths_(value_.paths)
{
    zero(record_);
    record_.scan_memory = value_.scan_memory;
    record_.scan_local_machine = value_.scan_local_machine;
    record_.paths = paths_.data();
    record_.paths_count = paths_.count();
    record_.scan_type = value_.scan_type;
    record_.heu_level = value_.heu_level;
    record_.use_extensions = value_.use_extensions;
    record_.detect_spyware = value_.detect_spyware;
    record_.detect_viruses = value_.detect_viruses;
    record_.try_disinfect = value_.try_disinfect;
    record_.detect_only = value_.detect_only;
}

// Only the scan options hold pointers, so they alone are copied into a holder; the remaining
// fields are plain numbers taken straight from the caller's value.
schedule_holder::schedule_holder(const schedule_value& value) : options_(value.scan_options)
{
    zero(record_);
    record_.mode = value.mode;
    record_.time = value.time;
    record_.weekdays = value.weekdays;
    record_.day_of_month = value.day_of_month;
    // Copies the struct but not what it points to: the paths still belong to options_, which
    // therefore has to live as long as this record.
    record_.scan_options = *options_.get();
    record_.enabled = value.enabled;
    record_.last_scan_time = value.last_scan_time;
}

exclusions_holder::exclusions_holder(exclusions_value value)
    : value_(std::move(value)), folders_(value_.folders)
{
    // Each entry borrows two strings from value_. Growth of files_ moves only those pointers, and
    // its own address is taken after the last push_back.
    for (const auto& f : value_.files) files_.push_back({f.key.c_str(), f.name.c_str()});
    zero(record_);
    record_.folders = folders_.data();
    record_.folders_count = folders_.count();
    record_.files = files_.empty() ? nullptr : files_.data();
    record_.files_count = static_cast<UINT32>(files_.size());
}

infection_holder::infection_holder(infection_value value) : value_(std::move(value)), details_(value_.details)
{
    zero(record_);
    record_.object = value_.object.c_str();
    record_.name = value_.name.c_str();
    record_.details = details_.data();
    record_.details_count = details_.count();
    record_.action = value_.action;
    record_.status = value_.status;
    record_.kind = value_.kind;
}

quarantine_items_holder::quarantine_items_holder(std::vector<quarantine_item_value> items)
    : items_(std::move(items))
{
    // Sized once up front, so the records do not move while they are filled. Their texts belong to
    // items_, which must stay unchanged from here on.
    records_.resize(items_.size());
    for (size_t i = 0; i < items_.size(); ++i) {
        DULM_quarantine_item& r = records_[i];
        zero(r);
        r.folder = items_[i].folder.c_str();
        r.file_name = items_[i].file_name.c_str();
        r.infection_name = items_[i].infection_name.c_str();
        r.number = items_[i].number;
        r.time = items_[i].time;
        r.unique_name = items_[i].unique_name.c_str();
    }
}

} // namespace standins::engine
