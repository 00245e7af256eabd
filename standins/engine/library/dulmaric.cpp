// The twenty entry points of Dulmaric.dll. Each finds its connection by handle, turns
// the caller's records into a message for the engine host and returns the host's result.
#include "Dulmaric/dulmaric_api.h"
#include "connection.h"
#include "engine/common/record_holders.h"
#include "engine/common/wire.h"

#include <map>
#include <memory>
#include <mutex>
#include <new>

using standins::engine::bad_record;
using standins::engine::library::connection;
namespace wire = standins::engine::wire;

namespace {

// Limit in bytes, inclusive: DULM_scan_object takes exactly 268435456 and refuses 268435457.
constexpr INT_PTR max_object_size = 256 * 1024 * 1024;

// Maps each open handle to the connection it stands for. The lock covers the map only and is held
// just for a lookup, an insert or an erase, never while a connection works; otherwise one slow
// call would hold up the calls of every other connection.
struct connection_table {
    std::mutex lock;
    std::map<DULM_handle, std::shared_ptr<connection>> connections;
};

// Never destroyed: at process exit the threads that hold connections are already gone,
// and tearing the connections down then could only block.
connection_table& table()
{
    // Built on first use; the language makes this initialisation happen once even when several
    // threads arrive together.
    static connection_table* t = new connection_table;
    return *t;
}

// The handle is only compared as a key and never dereferenced, so an unknown or closed value
// simply gives null. The shared_ptr is copied under the lock, which keeps the connection alive for
// the caller even if DULM_close erases the entry a moment later.
std::shared_ptr<connection> find(DULM_handle handle)
{
    std::lock_guard<std::mutex> lock(table().lock);
    auto it = table().connections.find(handle);
    return it == table().connections.end() ? nullptr : it->second;
}

// Runs one entry point: unknown handles and broken records are bad parameters; nothing
// escapes into the caller.
template <class Body> INT32 guarded(DULM_handle handle, Body body)
{
    try {
        // This reference lasts until the body has returned, so a DULM_close on another thread
        // cannot destroy the connection in the middle of a call.
        auto c = find(handle);
        if (!c) return DULM_RESULT_BAD_PARAMETERS;
        return static_cast<INT32>(body(*c));
    } catch (const bad_record&) {
        // Must stand before the catch-all, which would otherwise turn a bad record into
        // DULM_RESULT_FAILED.
        return DULM_RESULT_BAD_PARAMETERS;
    } catch (...) {
        return DULM_RESULT_FAILED;
    }
}

// For entry points without arguments: the host gets the entry code and an empty message. No
// payload is asked for, so the result code is all that comes back.
INT32 simple_call(DULM_handle handle, uint32_t entry)
{
    return guarded(handle, [&](connection& c) { return c.call(entry, {}); });
}

// One record, checked and converted during the call.
template <class Record> INT32 record_call(DULM_handle handle, uint32_t entry, const Record* record)
{
    // The conversion sits inside the guarded body for two reasons: the record is not touched when
    // the handle is unknown, and a bad_record thrown by to_value becomes
    // DULM_RESULT_BAD_PARAMETERS instead of leaving the DLL.
    return guarded(handle, [&](connection& c) {
        wire::writer args;
        args.value(standins::engine::to_value(record));
        return c.call(entry, args.data());
    });
}

// The quarantine entry points that take a list differ only in their entry code. Count and pointer
// go to to_values together and unchecked, so judging the pair is left to that conversion.
INT32 quarantine_call(DULM_handle handle, uint32_t entry, UINT32 count, const DULM_quarantine_item* items)
{
    return guarded(handle, [&](connection& c) {
        wire::writer args;
        args.value(standins::engine::to_values(count, items));
        return c.call(entry, args.data());
    });
}

} // namespace

extern "C" {

DULM_handle WINAPI DULM_connect(void* context, const DULM_callbacks* callbacks)
{
    // The table is copied by dereferencing it in the next step, so null has to be turned away
    // first. A null context is not checked, just handed to the connection.
    if (!callbacks) return nullptr;
    try {
        // The connection derives from enable_shared_from_this, so it has to be owned by a
        // shared_ptr before anything in it asks for one.
        auto c = std::make_shared<connection>(context, *callbacks);
        // On refusal nothing is in the table yet; dropping c, the reference held here, is all the
        // cleanup this function does.
        if (!c->start()) return nullptr;
        // The object's address serves as the handle. It is unique among open connections because
        // the table keeps each of them alive.
        auto handle = reinterpret_cast<DULM_handle>(c.get());
        {
            std::lock_guard<std::mutex> lock(table().lock);
            table().connections[handle] = c;
        }
        // Comes after the insert on purpose: call-backs are held back until this point, so one
        // that uses the handle already finds it in the table.
        c->end_connect_call();
        return handle;
    } catch (...) {
        return nullptr;
    }
}

INT32 WINAPI DULM_close(DULM_handle handle)
{
    std::shared_ptr<connection> c;
    {
        // Finding and erasing under one lock lets just one of two simultaneous closes win; the
        // other gets DULM_RESULT_BAD_PARAMETERS. From the erase on, new calls with this handle
        // fail the same way.
        std::lock_guard<std::mutex> lock(table().lock);
        auto it = table().connections.find(handle);
        if (it == table().connections.end()) return DULM_RESULT_BAD_PARAMETERS;
        c = it->second;
        table().connections.erase(it);
    }
    try {
        // Called with the table lock released. close() waits for a running call-back, and that
        // call-back may itself call an entry point that needs the lock; holding it here would
        // deadlock the two.
        return static_cast<INT32>(c->close());
    } catch (...) {
        return DULM_RESULT_FAILED;
    }
}

INT32 WINAPI DULM_get_engine_state(DULM_handle handle, UINT32* raw_state)
{
    if (!raw_state) return DULM_RESULT_BAD_PARAMETERS;
    return guarded(handle, [&](connection& c) { return c.get_engine_state(raw_state); });
}

INT32 WINAPI DULM_activate_protection(DULM_handle handle)
{
    // The wire:: prefix is needed: without it the name means this exported function, not the entry
    // code sent to the host.
    return simple_call(handle, wire::DULM_activate_protection);
}

INT32 WINAPI DULM_deactivate_protection(DULM_handle handle)
{
    return simple_call(handle, wire::DULM_deactivate_protection);
}

INT32 WINAPI DULM_set_engine_settings(DULM_handle handle, const DULM_engine_settings* settings)
{
    return record_call(handle, wire::DULM_set_engine_settings, settings);
}

INT32 WINAPI DULM_set_exclusions(DULM_handle handle, const DULM_exclusions* exclusions)
{
    return record_call(handle, wire::DULM_set_exclusions, exclusions);
}

INT32 WINAPI DULM_set_default_exts(DULM_handle handle)
{
    return simple_call(handle, wire::DULM_set_default_exts);
}

INT32 WINAPI DULM_get_quarantine_items(DULM_handle handle)
{
    return simple_call(handle, wire::DULM_get_quarantine_items);
}

INT32 WINAPI DULM_restore_quarantine_items(DULM_handle handle, UINT32 count,
                                           const DULM_quarantine_item* items)
{
    return quarantine_call(handle, wire::DULM_restore_quarantine_items, count, items);
}

INT32 WINAPI DULM_delete_quarantine_items(DULM_handle handle, UINT32 count, const DULM_quarantine_item* items)
{
    return quarantine_call(handle, wire::DULM_delete_quarantine_items, count, items);
}

INT32 WINAPI DULM_restore_and_exclude_quarantine_items(DULM_handle handle, UINT32 count,
                                                       const DULM_quarantine_item* items)
{
    return quarantine_call(handle, wire::DULM_restore_and_exclude_quarantine_items, count, items);
}

INT32 WINAPI DULM_start_scanning(DULM_handle handle, const DULM_scan_options* options)
{
    return record_call(handle, wire::DULM_start_scanning, options);
}

INT32 WINAPI DULM_stop_scanning(DULM_handle handle)
{
    return simple_call(handle, wire::DULM_stop_scanning);
}

// The product passes the address of the bytes and their count; they are read here,
// during the call, and travel to the host with the name.
INT32 WINAPI DULM_scan_object(DULM_handle handle, const WCHAR* object, INT_PTR value1, INT_PTR value2)
{
    // Rejects sizes the cast to size_t below could not carry sensibly. An address of 0 with size 0
    // passes as an empty object, while address 0 with size 1 is refused because there would be
    // nothing to read.
    if (!object || value2 < 0 || value2 > max_object_size || (value2 > 0 && value1 == 0))
        return DULM_RESULT_BAD_PARAMETERS;
    return guarded(handle, [&](connection& c) {
        wire::writer args;
        // Address and size travel as 64 bits whatever the pointer size. In a 32-bit build the
        // signed value is extended, so address 0x80000000 is sent as 0xFFFFFFFF80000000.
        args.text(object).u64(static_cast<uint64_t>(value1)).u64(static_cast<uint64_t>(value2));
        args.blob(reinterpret_cast<const void*>(value1), static_cast<size_t>(value2));
        return c.call(wire::DULM_scan_object, args.data());
    });
}

INT32 WINAPI DULM_start_updating(DULM_handle handle)
{
    return simple_call(handle, wire::DULM_start_updating);
}

INT32 WINAPI DULM_cancel_updating(DULM_handle handle)
{
    return simple_call(handle, wire::DULM_cancel_updating);
}

INT32 WINAPI DULM_set_schedule_settings(DULM_handle handle, const DULM_schedule* schedule)
{
    return record_call(handle, wire::DULM_set_schedule_settings, schedule);
}

INT32 WINAPI DULM_delete_log_file(DULM_handle handle, const WCHAR* name)
{
    if (!name) return DULM_RESULT_BAD_PARAMETERS;
    return guarded(handle, [&](connection& c) {
        wire::writer args;
        args.text(name);
        return c.call(wire::DULM_delete_log_file, args.data());
    });
}

INT32 WINAPI DULM_stop_watch_service(DULM_handle handle)
{
    return simple_call(handle, wire::DULM_stop_watch_service);
}

} // extern "C"

// The exports must match the boundary's pointer types exactly.
static_assert(sizeof(INT_PTR) == sizeof(void*), "pointer-sized pass-through values");
// These pointers are never read. Each initialisation compiles only if the function's return type,
// parameters and calling convention match the pointer type from the API header, so a drift between
// the two stops the build.
[[maybe_unused]] static const DULM_connect_fn check_connect = &DULM_connect;
[[maybe_unused]] static const DULM_close_fn check_close = &DULM_close;
[[maybe_unused]] static const DULM_get_engine_state_fn check_get_engine_state = &DULM_get_engine_state;
[[maybe_unused]] static const DULM_activate_protection_fn check_activate = &DULM_activate_protection;
[[maybe_unused]] static const DULM_deactivate_protection_fn check_deactivate = &DULM_deactivate_protection;
[[maybe_unused]] static const DULM_set_engine_settings_fn check_settings = &DULM_set_engine_settings;
[[maybe_unused]] static const DULM_set_exclusions_fn check_exclusions = &DULM_set_exclusions;
[[maybe_unused]] static const DULM_set_default_exts_fn check_default_exts = &DULM_set_default_exts;
[[maybe_unused]] static const DULM_get_quarantine_items_fn check_get_quarantine = &DULM_get_quarantine_items;
[[maybe_unused]] static const DULM_restore_quarantine_items_fn check_restore = &DULM_restore_quarantine_items;
[[maybe_unused]] static const DULM_delete_quarantine_items_fn check_delete = &DULM_delete_quarantine_items;
[[maybe_unused]] static const DULM_restore_and_exclude_quarantine_items_fn check_restore_and_exclude =
    &DULM_restore_and_exclude_quarantine_items;
[[maybe_unused]] static const DULM_start_scanning_fn check_start_scanning = &DULM_start_scanning;
[[maybe_unused]] static const DULM_stop_scanning_fn check_stop_scanning = &DULM_stop_scanning;
[[maybe_unused]] static const DULM_scan_object_fn check_scan_object = &DULM_scan_object;
[[maybe_unused]] static const DULM_start_updating_fn check_start_updating = &DULM_start_updating;
[[maybe_unused]] static const DULM_cancel_updating_fn check_cancel_updating = &DULM_cancel_updating;
[[maybe_unused]] static const DULM_set_schedule_settings_fn check_schedule = &DULM_set_schedule_settings;
[[maybe_unused]] static const DULM_delete_log_file_fn check_delete_log = &DULM_delete_log_file;
[[maybe_unused]] static const DULM_stop_watch_service_fn check_stop_watch = &DULM_stop_watch_service;
