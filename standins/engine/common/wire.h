#pragma once
// The messages between the engine library and the engine host: one pipe message each,
// little-endian, texts as a 32-bit length and UTF-16 units.
//   hello   library -> host is the call DULM_connect (entry 1) carrying the caller's
//           process id; the host answers it before any event.
//   call    [kind][sequence][entry][arguments]       library or control tool -> host
//   reply   [kind][sequence][result][payload]        host -> caller
//   event   [kind][call-back slot][arguments]        host -> library
//   events  [kind][count]{[length][event]}...         host -> library: events queued behind
//           each other, in order, in one pipe message
#include "engine/common/values.h"

#include <cstdint>
#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

namespace standins::engine::wire {

using bytes = std::vector<uint8_t>;

enum message_kind : uint32_t { call_message = 1, reply_message = 2, event_message = 3, events_message = 4 };

// Entry points in binding order, numbered from 1; control commands use their own id.
enum entry : uint32_t {
    DULM_connect = 1,
    DULM_close,
    DULM_get_engine_state,
    DULM_activate_protection,
    DULM_deactivate_protection,
    DULM_set_engine_settings,
    DULM_set_exclusions,
    DULM_set_default_exts,
    DULM_get_quarantine_items,
    DULM_restore_quarantine_items,
    DULM_delete_quarantine_items,
    DULM_restore_and_exclude_quarantine_items,
    DULM_start_scanning,
    DULM_stop_scanning,
    DULM_scan_object,
    DULM_start_updating,
    DULM_cancel_updating,
    DULM_set_schedule_settings,
    DULM_delete_log_file,
    DULM_stop_watch_service,
    control_command = 100
};
constexpr uint32_t entry_count = 20;

// "DULM_connect" for 1 ... "DULM_stop_watch_service" for 20; empty otherwise.
const wchar_t* entry_name(uint32_t id);
// The id of a name, with or without the "DULM_" prefix; 0 when unknown.
uint32_t entry_by_name(const std::wstring& name);

// Call-back slots of the table.
enum slot : uint32_t {
    state_slot = 0,
    settings_slot = 1,
    exclusions_slot = 2,
    ap_state_slot = 3,
    scan_slot = 4,
    scan_infection_slot = 6,
    running_scan_slot = 7,
    ap_scan_infection_slot = 8,
    quarantine_slot = 9,
    update_state_slot = 10,
    update_progress_slot = 11,
    schedule_slot = 13,
    stop_watch_service_slot = 14
};

class malformed : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class writer {
public:
    writer& u8(uint8_t v);
    writer& u16(uint16_t v);
    writer& u32(uint32_t v);
    writer& u64(uint64_t v);
    writer& i32(int32_t v) { return u32(static_cast<uint32_t>(v)); }
    writer& i64(int64_t v) { return u64(static_cast<uint64_t>(v)); }
    writer& text(const std::wstring& v);
    writer& texts(const text_list& v);
    writer& blob(const void* data, size_t size);
    writer& value(const settings_value& v);
    writer& value(const scan_options_value& v);
    writer& value(const schedule_value& v);
    writer& value(const exclusions_value& v);
    writer& value(const infection_value& v);
    writer& value(const quarantine_item_value& v);
    writer& value(const std::vector<quarantine_item_value>& v);
    const bytes& data() const { return data_; }
    bytes take() { return std::move(data_); }

private:
    bytes data_;
};

// Reads what a writer wrote; any read past the end throws `malformed`.
class reader {
public:
    explicit reader(const bytes& data) : data_(data) {}
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    uint64_t u64();
    int32_t i32() { return static_cast<int32_t>(u32()); }
    int64_t i64() { return static_cast<int64_t>(u64()); }
    std::wstring text();
    text_list texts();
    bytes blob();
    settings_value settings();
    scan_options_value scan_options();
    schedule_value schedule();
    exclusions_value exclusions();
    infection_value infection();
    quarantine_item_value quarantine_item();
    std::vector<quarantine_item_value> quarantine_items();
    bool at_end() const { return position_ == data_.size(); }

private:
    const uint8_t* take(size_t n);
    // A length or element count; throws `malformed` with `too_long` past the limit.
    uint32_t count(const char* too_long);
    const bytes& data_;
    size_t position_ = 0;
};

// Message heads.
bytes call(uint32_t sequence, uint32_t entry, const bytes& arguments);
bytes reply(uint32_t sequence, uint32_t result, const bytes& payload = {});
writer event(uint32_t slot);
bool is_event(const bytes& message);
// Takes from the front of `queue` the events that stand there, up to about `limit` bytes
// (at least one), as one events message.
bytes take_events(std::deque<bytes>& queue, size_t limit);

} // namespace standins::engine::wire
