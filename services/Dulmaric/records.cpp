/*
 * Translates between the product's av types and the C records of the engine boundary, in both
 * directions. Outgoing, the record classes fill a zeroed record with pointers into existing
 * strings and arrays, so those must stay alive and unchanged while the engine reads it. Incoming,
 * to_* and copy_into turn the engine's texts into strings of their own, so the results outlive the
 * call-back that delivered the record. Numbers outside the known ranges are replaced by a default
 * instead of being refused. The log_text functions print the raw records, before any such
 * replacement.
 */
#include "Dulmaric/records.h"

#include <cstring>
#include <stdexcept>

#include "replay/exception.h"
#include "util/strings.h"

namespace Dulmaric {

// Has the same length for every password, so the log does not reveal how long the real one is.
const wchar_t* const password_mask = L"********";

namespace {

// The archive limit the engine expects from every sender.
constexpr UINT32 sent_max_scan_arc_size = 300;

std::wstring flag(bool value)
{
    return value ? L"1" : L"0";
}

// long long holds every integer type of the records, so a UINT32 such as 4294967295 prints as
// itself and not as -1.
std::wstring number(long long value)
{
    return std::to_wstring(value);
}

} // namespace

// Serves every three-valued field: scan type, heuristic level and schedule mode. An outside value
// falls back to 0, not to the nearest bound: 2 stays 2, but 3 and -1 both become 0.
int clamp_level(int value)
{
    return value >= 0 && value <= 2 ? value : 0;
}

// Raw 1 to 6 keep their numbers. Raw 0, the state without definitions, becomes -1, while 7 or
// 0xFFFFFFFF becomes av::bad, so the two cases stay distinct.
av::engine_state to_engine_state(UINT32 raw)
{
    if (raw == 0) return static_cast<av::engine_state>(-1);
    if (raw <= 6) return static_cast<av::engine_state>(raw);
    return av::bad; // 0xFFFFFFFF and anything unknown
}

// Raw 0 to 7 keep their numbers; an unknown state such as 8 is reported as a failed update.
av::update_state to_update_state(UINT32 raw)
{
    return raw <= 7 ? static_cast<av::update_state>(raw) : av::update_failed;
}

// Raw 0 to 3 keep their numbers; an unknown operation such as 4 is handled as a listing or
// addition.
av::quarantine_operation to_quarantine_operation(UINT32 raw)
{
    return raw <= 3 ? static_cast<av::quarantine_operation>(raw) : av::quarantine_list_or_add;
}

// Stores only the addresses of the characters. The strings passed in must outlive the list and
// must not be modified or moved, or the pointers dangle.
text_list::text_list(const std::vector<std::wstring>& texts)
{
    pointers_.reserve(texts.size());
    for (const std::wstring& t : texts) pointers_.push_back(t.c_str());
}

// Members are initialized in the order the class declares them, so source_ must be declared before
// the lists that are built from it. Every text and list pointer of the record leads into source_
// or into these lists.
engine_settings_record::engine_settings_record(const av::engine_settings& settings)
    : source_(settings), aux_list_(source_.aux_list), extensions_(source_.extensions)
{
    const av::engine_settings& s = source_;
    // Zeroing first gives the reserved fields and the padding, which nothing below assigns, the
    // zero the engine is to receive.
    std::memset(&record_, 0, sizeof(record_));
    record_.engine_version = s.engine_version.c_str();
    record_.engine_def_version = s.engine_def_version.c_str();
    record_.engine_def_date = s.engine_def_date;
    record_.detect_spyware = s.detect_spyware;
    record_.detect_viruses = s.detect_viruses;
    record_.use_exclusions = s.use_exclusions;
    record_.aux_list = aux_list_.data();
    record_.aux_list_count = aux_list_.count();
    record_.use_extensions = s.use_extensions;
    record_.extensions = extensions_.data();
    record_.extensions_count = extensions_.count();
    record_.ap_scan_archives = s.ap_scan_archives;
    record_.ap_max_scan_file_size = s.ap_max_scan_file_size;
    // Sent as a constant, whatever the settings say; copy_into accordingly does not read this
    // field back.
    record_.ap_max_scan_arc_size = sent_max_scan_arc_size;
    record_.ap_scan_type = clamp_level(s.ap_scan_type);
    record_.ap_heu_level = clamp_level(s.ap_heu_level);
    record_.ap_try_disinfect = s.ap_try_disinfect;
    record_.ap_detect_only = s.ap_detect_only;
    record_.update_url = s.upd_s.update_url.c_str();
    record_.use_proxy = s.upd_s.use_proxy;
    record_.proxy_host = s.upd_s.proxy_host.c_str();
    record_.proxy_port = s.upd_s.proxy_port;
    record_.proxy_user = s.upd_s.proxy_user.c_str();
    record_.proxy_password = s.upd_s.proxy_password.c_str();
    record_.is_automatic = s.upd_s.is_automatic;
}

// Built like engine_settings_record: the path pointers lead into source_ through paths_, so the
// record is usable only as long as both are.
scan_options_record::scan_options_record(const av::scan_settings& settings)
    : source_(settings), paths_(source_.paths)
{
    const av::scan_settings& s = source_;
    std::memset(&record_, 0, sizeof(record_));
    record_.scan_memory = s.scan_memory;
    record_.scan_local_machine = s.scan_local_machine;
    record_.paths = paths_.data();
    record_.paths_count = paths_.count();
    record_.scan_type = clamp_level(s.scan_type);
    record_.heu_level = clamp_level(s.heu_level);
    record_.use_extensions = s.use_extensions;
    record_.detect_spyware = s.detect_spyware;
    record_.detect_viruses = s.detect_viruses;
    record_.try_disinfect = s.try_disinfect;
    record_.detect_only = s.detect_only;
}

schedule_record::schedule_record(const av::schedule_settings& schedule)
    : source_(schedule), paths_(source_.scan_settings.paths)
{
    const av::schedule_settings& s = source_;
    // use_extensions, try_disinfect, detect_only and the last scan time go as zero.
    std::memset(&record_, 0, sizeof(record_));
    // An unknown mode is sent as 0, a daily schedule.
    record_.mode = clamp_level(s.mode);
    record_.time = s.time;
    // Bit n of the set becomes bit n of the number: days 0 and 2 give 1 + 4 = 5. With seven days
    // the value cannot exceed 127.
    record_.weekdays = static_cast<UINT32>(s.weekdays.to_ulong());
    record_.day_of_month = s.day_of_month;
    DULM_scan_options& o = record_.scan_options;
    o.scan_memory = s.scan_settings.scan_memory;
    o.scan_local_machine = s.scan_settings.scan_local_machine;
    o.paths = paths_.data();
    o.paths_count = paths_.count();
    o.scan_type = clamp_level(s.scan_settings.scan_type);
    o.heu_level = clamp_level(s.scan_settings.heu_level);
    o.detect_spyware = s.scan_settings.detect_spyware;
    o.detect_viruses = s.scan_settings.detect_viruses;
    record_.enabled = s.enabled;
}

// The product's pair holds the shown name first and the removal key second, while the engine's
// record has the key first. The pair (A, B) is therefore sent as key B, name A, and to_exclusions
// turns it round again. Changing only one side would make removal use the shown name.
exclusions_record::exclusions_record(const av::exclusions& list) : source_(list), folders_(source_.folders)
{
    files_.reserve(source_.files.size());
    for (const auto& entry : source_.files) {
        DULM_excluded_file f;
        f.key = entry.second.c_str();
        f.name = entry.first.c_str();
        files_.push_back(f);
    }
    std::memset(&record_, 0, sizeof(record_));
    record_.folders = folders_.data();
    record_.folders_count = folders_.count();
    // The array's address is taken after the last push_back, when it can no longer move. An empty
    // list goes as a null pointer with count 0.
    record_.files = files_.empty() ? nullptr : files_.data();
    record_.files_count = static_cast<UINT32>(files_.size());
}

quarantine_records::quarantine_records(const std::vector<av::quarantine_item>& list) : source_(list)
{
    const std::vector<av::quarantine_item>& items = source_;
    // The array gets its full size before the loop, so no later step moves the records, and an
    // item's position is the same in both lists.
    records_.resize(items.size());
    for (size_t i = 0; i < items.size(); ++i) {
        DULM_quarantine_item& r = records_[i];
        std::memset(&r, 0, sizeof(r));
        r.folder = items[i].folder.c_str();
        r.file_name = items[i].file_name.c_str();
        r.infection_name = items[i].infection_name.c_str();
        r.number = items[i].number;
        r.time = items[i].time;
        r.unique_name = items[i].unique_name.c_str();
    }
}

// Building a std::wstring from a null pointer is undefined, so texts from the engine have to pass
// through here.
std::wstring to_text(const WCHAR* text)
{
    return text ? std::wstring(text) : std::wstring();
}

// A null array gives an empty list whatever the count says. A null text inside the array still
// adds an empty string, so positions and the number of entries are kept.
std::vector<std::wstring> to_texts(const WCHAR* const* texts, UINT32 count)
{
    std::vector<std::wstring> out;
    if (!texts) return out;
    out.reserve(count);
    for (UINT32 i = 0; i < count; ++i) out.push_back(to_text(texts[i]));
    return out;
}

// Updates the settings in place: a member without a line here keeps its earlier value. A flag byte
// counts as true for any value but 0, so 2 or 255 reads the same as 1.
void copy_into(const DULM_engine_settings& r, av::engine_settings& s)
{
    s.engine_version = to_text(r.engine_version);
    s.engine_def_version = to_text(r.engine_def_version);
    s.engine_def_date = r.engine_def_date;
    s.detect_spyware = r.detect_spyware != 0;
    s.detect_viruses = r.detect_viruses != 0;
    s.use_exclusions = r.use_exclusions != 0;
    s.aux_list = to_texts(r.aux_list, r.aux_list_count);
    s.use_extensions = r.use_extensions != 0;
    s.extensions = to_texts(r.extensions, r.extensions_count);
    s.ap_scan_archives = r.ap_scan_archives != 0;
    s.ap_max_scan_file_size = r.ap_max_scan_file_size;
    s.ap_scan_type = clamp_level(r.ap_scan_type);
    s.ap_heu_level = clamp_level(r.ap_heu_level);
    s.ap_try_disinfect = r.ap_try_disinfect != 0;
    s.ap_detect_only = r.ap_detect_only != 0;
    s.upd_s.update_url = to_text(r.update_url);
    s.upd_s.use_proxy = r.use_proxy != 0;
    s.upd_s.proxy_host = to_text(r.proxy_host);
    s.upd_s.proxy_port = r.proxy_port;
    s.upd_s.proxy_user = to_text(r.proxy_user);
    s.upd_s.proxy_password = to_text(r.proxy_password);
    s.upd_s.is_automatic = r.is_automatic != 0;
}

// Also works in place. try_disinfect and detect_only are not taken from the record, so the
// schedule keeps its own values for them; schedule_record does not send them either.
void copy_into(const DULM_schedule& r, av::schedule_settings& s)
{
    s.mode = clamp_level(r.mode);
    s.time = r.time;
    // Only bits 0 to 6 name a day; the mask drops the rest, so 0x85 becomes 0x05, days 0 and 2.
    s.weekdays = std::bitset<7>(r.weekdays & 0x7F);
    s.day_of_month = r.day_of_month;
    s.enabled = r.enabled != 0;
    s.last_scan_time = r.last_scan_time;
    const DULM_scan_options& o = r.scan_options;
    s.scan_settings.scan_memory = o.scan_memory != 0;
    s.scan_settings.scan_local_machine = o.scan_local_machine != 0;
    s.scan_settings.paths = to_texts(o.paths, o.paths_count);
    s.scan_settings.scan_type = clamp_level(o.scan_type);
    s.scan_settings.heu_level = clamp_level(o.heu_level);
    s.scan_settings.use_extensions = o.use_extensions != 0;
    s.scan_settings.detect_spyware = o.detect_spyware != 0;
    s.scan_settings.detect_viruses = o.detect_viruses != 0;
}

// Starts from a fresh object and, unlike the schedule's copy_into, takes over try_disinfect and
// detect_only as well.
av::scan_settings to_scan_settings(const DULM_scan_options& o)
{
    av::scan_settings s;
    s.scan_memory = o.scan_memory != 0;
    s.scan_local_machine = o.scan_local_machine != 0;
    s.paths = to_texts(o.paths, o.paths_count);
    s.scan_type = clamp_level(o.scan_type);
    s.heu_level = clamp_level(o.heu_level);
    s.use_extensions = o.use_extensions != 0;
    s.detect_spyware = o.detect_spyware != 0;
    s.detect_viruses = o.detect_viruses != 0;
    s.try_disinfect = o.try_disinfect != 0;
    s.detect_only = o.detect_only != 0;
    return s;
}

av::exclusions to_exclusions(const DULM_exclusions& r)
{
    av::exclusions e;
    e.folders = to_texts(r.folders, r.folders_count);
    // Without an array the file list stays empty even if the count is not 0. Name and key change
    // places here, the reverse of exclusions_record.
    if (r.files) {
        e.files.reserve(r.files_count);
        for (UINT32 i = 0; i < r.files_count; ++i)
            e.files.emplace_back(to_text(r.files[i].name), to_text(r.files[i].key));
    }
    return e;
}

av::infection to_infection(const DULM_infection& r)
{
    av::infection i;
    i.object = to_text(r.object);
    i.name = to_text(r.name);
    i.details = to_texts(r.details, r.details_count);
    // The codes 0, 1, 2, 4 and 5 pass unchanged. Everything else, 3 included, becomes 3, the code
    // for a skipped object, so an unknown code is not shown as a completed action.
    switch (r.action) {
    case 0:
    case 1:
    case 2:
    case 4:
    case 5:
        i.action = r.action;
        break;
    default:
        i.action = 3;
        break;
    }
    // Status has two outcomes: 1 stays 1 and any other value becomes 2. An unknown kind, such as 0
    // or 4, is taken as 1, a virus.
    i.status = r.status == 1 ? 1 : 2;
    i.kind = r.kind == 2 || r.kind == 3 ? r.kind : 1;
    return i;
}

av::quarantine_item to_quarantine_item(const DULM_quarantine_item& r)
{
    av::quarantine_item q;
    q.folder = to_text(r.folder);
    q.file_name = to_text(r.file_name);
    q.infection_name = to_text(r.infection_name);
    q.number = r.number;
    q.time = r.time;
    q.unique_name = to_text(r.unique_name);
    return q;
}

std::vector<av::quarantine_item> to_quarantine_items(const DULM_quarantine_item* records, INT32 count)
{
    std::vector<av::quarantine_item> items;
    // Comes before the null check, so an empty result may arrive without an array. It also keeps a
    // negative count from turning into a huge size_t in the reserve below.
    if (count <= 0) return items;
    if (!records)
        throw replay::exception_w(L"quarantine call-back: %d items without an array",
                                  static_cast<int>(count));
    items.reserve(static_cast<size_t>(count));
    for (INT32 i = 0; i < count; ++i) items.push_back(to_quarantine_item(records[i]));
    return items;
}

namespace {

// A text field of an engine record in a log line: the engine's text is outside text.
std::wstring logged(const WCHAR* text)
{
    return util::loggable_w(to_text(text));
}

} // namespace

// Shows what the engine sent, not what copy_into stores: an ap_scan_type of 7 is logged as 7 but
// stored as 0. The auxiliary list and the extensions are left out.
std::wstring log_text(const DULM_engine_settings& r)
{
    std::wstring t;
    t += L"engine_def_date: " + number(r.engine_def_date);
    t += L" engine_def_version: " + logged(r.engine_def_version);
    t += L" engine_version: " + logged(r.engine_version);
    t += L" detect_spyware: " + flag(r.detect_spyware);
    t += L" detect_viruses: " + flag(r.detect_viruses);
    t += L" use_exclusions: " + flag(r.use_exclusions);
    t += L" use_extensions: " + flag(r.use_extensions);
    t += L" ap_heu_level: " + number(r.ap_heu_level);
    t += L" ap_max_scan_arc_size: " + number(r.ap_max_scan_arc_size);
    t += L" ap_max_scan_file_size: " + number(r.ap_max_scan_file_size);
    t += L" ap_scan_archives: " + flag(r.ap_scan_archives);
    t += L" ap_scan_type: " + number(r.ap_scan_type);
    t += L" ap_try_disinfect: " + flag(r.ap_try_disinfect);
    t += L" ap_detect_only: " + flag(r.ap_detect_only);
    t += L" upd_s.is_automatic: " + flag(r.is_automatic);
    t += L" upd_s.proxy_host: " + logged(r.proxy_host);
    t += L" upd_s.proxy_port: " + number(r.proxy_port);
    t += L" upd_s.proxy_password: ";
    // The pointer is tested before its first character is read. A null or empty password prints
    // nothing, so the log still tells whether one is set.
    if (r.proxy_password && r.proxy_password[0]) t += password_mask;
    t += L" upd_s.proxy_user: " + logged(r.proxy_user);
    t += L" upd_s.update_url: " + logged(r.update_url);
    t += L" upd_s.use_proxy: " + flag(r.use_proxy);
    return t;
}

// Paths come first, one per line. Flags are printed as raw numbers, so a byte of 255 appears as
// 255 and not as 1. The last line has no line break, which leaves the ending to the caller.
std::wstring log_text(const DULM_scan_options& o)
{
    std::wstring t;
    if (o.paths)
        for (UINT32 i = 0; i < o.paths_count; ++i) t += logged(o.paths[i]) + L"\r\n";
    t += L"  scan_type         : " + number(o.scan_type) + L"\r\n";
    t += L"  scan_local_machine: " + number(o.scan_local_machine) + L"\r\n";
    t += L"  scan_memory       : " + number(o.scan_memory) + L"\r\n";
    t += L"  heu_level         : " + number(o.heu_level) + L"\r\n";
    t += L"  try_disinfect     : " + number(o.try_disinfect) + L"\r\n";
    t += L"  use_extensions    : " + number(o.use_extensions) + L"\r\n";
    t += L"  detect_only       : " + number(o.detect_only) + L"\r\n";
    t += L"  detect_spyware    : " + number(o.detect_spyware) + L"\r\n";
    t += L"  detect_viruses    : " + number(o.detect_viruses);
    return t;
}

std::wstring log_text(const DULM_schedule& r)
{
    std::wstring t;
    t += L"  enabled       : " + number(r.enabled) + L"\r\n";
    t += L"  day of month  : " + number(r.day_of_month) + L"\r\n";
    t += L"  mode          : " + number(r.mode) + L"\r\n";
    t += L"  time          : " + number(r.time) + L"\r\n";
    t += L"  weekdays      : " + number(r.weekdays) + L"\r\n";
    t += L"  last scan time: " + number(r.last_scan_time) + L"\r\n";
    // The options go last because their text has no closing line break; a field added after them
    // would need its own separator.
    t += L"Scaner options:\r\n" + log_text(r.scan_options);
    return t;
}

} // namespace Dulmaric
