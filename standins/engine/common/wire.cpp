/*
 * Turns the engine's value records into little-endian bytes and back, and puts the message heads
 * in front of them. The fields carry no tags or padding, so each reader function must take them in
 * exactly the order in which the matching `value` overload wrote them; a field added to one has to
 * go to the same place in the other. A writer grows one buffer through chained calls, while a
 * reader moves a position through a buffer it only borrows. Every read ends up in `take`, which
 * holds the bounds check.
 */
#include "engine/common/wire.h"

#include <cstring>
#include <cwctype>

namespace standins::engine::wire {
namespace {

// The position is the entry id less one, so the order must follow the `entry` enum. A name too
// many would not compile, but a missing one would leave a null pointer at the end.
const wchar_t* const names[entry_count] = {
    L"DULM_connect",
    L"DULM_close",
    L"DULM_get_engine_state",
    L"DULM_activate_protection",
    L"DULM_deactivate_protection",
    L"DULM_set_engine_settings",
    L"DULM_set_exclusions",
    L"DULM_set_default_exts",
    L"DULM_get_quarantine_items",
    L"DULM_restore_quarantine_items",
    L"DULM_delete_quarantine_items",
    L"DULM_restore_and_exclude_quarantine_items",
    L"DULM_start_scanning",
    L"DULM_stop_scanning",
    L"DULM_scan_object",
    L"DULM_start_updating",
    L"DULM_cancel_updating",
    L"DULM_set_schedule_settings",
    L"DULM_delete_log_file",
    L"DULM_stop_watch_service",
};

// Texts and lists longer than this are taken as a damaged message.
constexpr uint32_t max_count = 64 * 1024 * 1024;

} // namespace

const wchar_t* entry_name(uint32_t id)
{
    // Zero has to be excluded first, since `id - 1` would wrap. `control_command` (100) lies past
    // the table and gives the empty text.
    return id >= 1 && id <= entry_count ? names[id - 1] : L"";
}

uint32_t entry_by_name(const std::wstring& name)
{
    for (uint32_t i = 0; i < entry_count; ++i) {
        // Adding 5 steps over the prefix "DULM_", so both "DULM_close" and "close" give 2. The
        // comparison is case-sensitive.
        if (name == names[i] || name == names[i] + 5) return i + 1;
    }
    return 0;
}

writer& writer::u8(uint8_t v)
{
    data_.push_back(v);
    return *this;
}

writer& writer::u16(uint16_t v)
{
    // Low byte first: 0x1234 goes out as 34 12.
    data_.push_back(static_cast<uint8_t>(v));
    data_.push_back(static_cast<uint8_t>(v >> 8));
    return *this;
}

writer& writer::u32(uint32_t v)
{
    for (int i = 0; i < 4; ++i) data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

writer& writer::u64(uint64_t v)
{
    for (int i = 0; i < 8; ++i) data_.push_back(static_cast<uint8_t>(v >> (8 * i)));
    return *this;
}

writer& writer::text(const std::wstring& v)
{
    // The length counts UTF-16 units, not bytes: "abc" takes 4 + 6 = 10 bytes. There is no
    // terminator, so a null inside the text survives.
    u32(static_cast<uint32_t>(v.size()));
    for (wchar_t c : v) u16(static_cast<uint16_t>(c));
    return *this;
}

writer& writer::texts(const text_list& v)
{
    u32(static_cast<uint32_t>(v.size()));
    for (const auto& t : v) text(t);
    return *this;
}

writer& writer::blob(const void* data, size_t size)
{
    // This length counts bytes, unlike that of a text.
    u32(static_cast<uint32_t>(size));
    const uint8_t* p = static_cast<const uint8_t*>(data);
    data_.insert(data_.end(), p, p + size);
    return *this;
}

writer& writer::value(const settings_value& v)
{
    text(v.engine_version).text(v.engine_def_version).i64(v.engine_def_date);
    u8(v.detect_spyware).u8(v.detect_viruses).u8(v.use_exclusions).texts(v.aux_list);
    u8(v.use_extensions).texts(v.extensions).u8(v.ap_scan_archives);
    u32(v.ap_max_scan_file_size).u32(v.ap_max_scan_arc_size).i32(v.ap_scan_type).i32(v.ap_heu_level);
    u8(v.ap_try_disinfect).u8(v.ap_detect_only).text(v.update_url).u8(v.use_proxy).text(v.proxy_host);
    u16(v.proxy_port).text(v.proxy_user).text(v.proxy_password).u8(v.is_automatic);
    return *this;
}

writer& writer::value(const scan_options_value& v)
{
    u8(v.scan_memory).u8(v.scan_local_machine).texts(v.paths).i32(v.scan_type).i32(v.heu_level);
    u8(v.use_extensions).u8(v.detect_spyware).u8(v.detect_viruses).u8(v.try_disinfect).u8(v.detect_only);
    return *this;
}

writer& writer::value(const schedule_value& v)
{
    // The scan options are written in place without a length of their own, so a change to their
    // layout also moves `enabled` and `last_scan_time`.
    i32(v.mode).i64(v.time).u32(v.weekdays).i32(v.day_of_month).value(v.scan_options);
    u8(v.enabled).i64(v.last_scan_time);
    return *this;
}

writer& writer::value(const exclusions_value& v)
{
    texts(v.folders);
    // The files travel as one count followed by key and name in turn, the pairing
    // `reader::exclusions` relies on.
    u32(static_cast<uint32_t>(v.files.size()));
    for (const auto& f : v.files) text(f.key).text(f.name);
    return *this;
}

writer& writer::value(const infection_value& v)
{
    text(v.object).text(v.name).texts(v.details).i32(v.action).i32(v.status).i32(v.kind);
    return *this;
}

writer& writer::value(const quarantine_item_value& v)
{
    text(v.folder).text(v.file_name).text(v.infection_name).u64(v.number).i64(v.time).text(v.unique_name);
    return *this;
}

writer& writer::value(const std::vector<quarantine_item_value>& v)
{
    u32(static_cast<uint32_t>(v.size()));
    for (const auto& item : v) value(item);
    return *this;
}

const uint8_t* reader::take(size_t n)
{
    // Comparing with what is left avoids the overflow `position_ + n` could have; the subtraction
    // cannot wrap because the position never passes the end. The returned pointer is good only
    // while the borrowed buffer lives unchanged.
    if (n > data_.size() - position_) throw malformed("message too short");
    const uint8_t* p = data_.data() + position_;
    position_ += n;
    return p;
}

uint8_t reader::u8()
{
    return *take(1);
}

uint16_t reader::u16()
{
    const uint8_t* p = take(2);
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t reader::u32()
{
    const uint8_t* p = take(4);
    uint32_t v = 0;
    // Starts at the highest byte, so 34 12 00 00 becomes 0x1234 whatever the byte order of the
    // machine.
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

uint64_t reader::u64()
{
    const uint8_t* p = take(8);
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

uint32_t reader::count(const char* too_long)
{
    uint32_t n = u32();
    // A count of exactly `max_count` still passes. This only bounds the number; whether the data
    // is really there is left to `take`.
    if (n > max_count) throw malformed(too_long);
    return n;
}

std::wstring reader::text()
{
    uint32_t n = count("text too long");
    // Taking the bytes before the string is allocated makes a false length fail without reserving
    // memory for it.
    const uint8_t* p = take(size_t(n) * 2);
    std::wstring out(n, L'\0');
    for (uint32_t i = 0; i < n; ++i) out[i] = static_cast<wchar_t>(p[2 * i] | (p[2 * i + 1] << 8));
    return out;
}

text_list reader::texts()
{
    uint32_t n = count("list too long");
    text_list out;
    // The list grows only as texts are read, and each needs at least its four length bytes, so a
    // count larger than the message can hold ends in `malformed`.
    for (uint32_t i = 0; i < n; ++i) out.push_back(text());
    return out;
}

bytes reader::blob()
{
    uint32_t n = u32();
    const uint8_t* p = take(n);
    return bytes(p, p + n);
}

settings_value reader::settings()
{
    // One statement per field fixes the order of the reads, which C++ would not promise for the
    // arguments of a single call.
    settings_value v;
    v.engine_version = text();
    v.engine_def_version = text();
    v.engine_def_date = i64();
    v.detect_spyware = u8();
    v.detect_viruses = u8();
    v.use_exclusions = u8();
    v.aux_list = texts();
    v.use_extensions = u8();
    v.extensions = texts();
    v.ap_scan_archives = u8();
    v.ap_max_scan_file_size = u32();
    v.ap_max_scan_arc_size = u32();
    v.ap_scan_type = i32();
    v.ap_heu_level = i32();
    v.ap_try_disinfect = u8();
    v.ap_detect_only = u8();
    v.update_url = text();
    v.use_proxy = u8();
    v.proxy_host = text();
    v.proxy_port = u16();
    v.proxy_user = text();
    v.proxy_password = text();
    v.is_automatic = u8();
    return v;
}

scan_options_value reader::scan_options()
{
    scan_options_value v;
    v.scan_memory = u8();
    v.scan_local_machine = u8();
    v.paths = texts();
    v.scan_type = i32();
    v.heu_level = i32();
    v.use_extensions = u8();
    v.detect_spyware = u8();
    v.detect_viruses = u8();
    v.try_disinfect = u8();
    v.detect_only = u8();
    return v;
}

schedule_value reader::schedule()
{
    schedule_value v;
    v.mode = i32();
    v.time = i64();
    v.weekdays = u32();
    v.day_of_month = i32();
    v.scan_options = scan_options();
    v.enabled = u8();
    v.last_scan_time = i64();
    return v;
}

exclusions_value reader::exclusions()
{
    exclusions_value v;
    v.folders = texts();
    uint32_t n = count("list too long");
    for (uint32_t i = 0; i < n; ++i) {
        excluded_file_value f;
        f.key = text();
        f.name = text();
        v.files.push_back(std::move(f));
    }
    return v;
}

infection_value reader::infection()
{
    infection_value v;
    v.object = text();
    v.name = text();
    v.details = texts();
    v.action = i32();
    v.status = i32();
    v.kind = i32();
    return v;
}

quarantine_item_value reader::quarantine_item()
{
    quarantine_item_value v;
    v.folder = text();
    v.file_name = text();
    v.infection_name = text();
    v.number = u64();
    v.time = i64();
    v.unique_name = text();
    return v;
}

std::vector<quarantine_item_value> reader::quarantine_items()
{
    uint32_t n = count("list too long");
    std::vector<quarantine_item_value> out;
    for (uint32_t i = 0; i < n; ++i) out.push_back(quarantine_item());
    return out;
}

namespace {

// A head of three words followed by the body.
bytes message(uint32_t kind, uint32_t sequence, uint32_t word, const bytes& body)
{
    // The head is 12 bytes, so the body starts at offset 12.
    writer w;
    w.u32(kind).u32(sequence).u32(word);
    bytes out = w.take();
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

} // namespace

bytes call(uint32_t sequence, uint32_t entry, const bytes& arguments)
{
    return message(call_message, sequence, entry, arguments);
}

bytes reply(uint32_t sequence, uint32_t result, const bytes& payload)
{
    return message(reply_message, sequence, result, payload);
}

writer event(uint32_t slot)
{
    // The writer is returned still open so that the caller can append the arguments and then
    // `take` the message. An event has no sequence number, which makes its head 8 bytes.
    writer w;
    w.u32(event_message).u32(slot);
    return w;
}

bool is_event(const bytes& message)
{
    // The size test comes first because reading the kind of a shorter message would throw.
    return message.size() >= 4 && reader(message).u32() == event_message;
}

bytes take_events(std::deque<bytes>& queue, size_t limit)
{
    size_t count = 0;
    size_t size = 0;
    for (const bytes& next : queue) {
        // The first event is accepted whatever its size, so a large one cannot block the queue.
        // With a limit of 32768, events of 20000 and 15000 bytes leave separately, as together
        // they make 35000. The length words are not counted in `size`.
        if (!is_event(next) || (count > 0 && size + next.size() > limit)) break;
        size += next.size();
        ++count;
    }
    writer w;
    w.u32(events_message).u32(static_cast<uint32_t>(count));
    // A second pass is needed because the count stands ahead of the events in the message. A queue
    // that is empty or starts with another kind gives a count of 0 and stays as it is.
    for (size_t i = 0; i < count; ++i) {
        w.blob(queue.front().data(), queue.front().size());
        queue.pop_front();
    }
    return w.take();
}

} // namespace standins::engine::wire
