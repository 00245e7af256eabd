/*
 * Gives callers the engine's operations through one object and leaves the stateful work to the
 * impl. Calls that read or edit the shared stores, or commit edits, go to the impl, which does the
 * locking. Commands that leave those stores alone go straight to the library through
 * Dulmaric::invoke, with the entry point, its name and the connection handle. That handle is null
 * until a connection has been made, so connecting comes before every command.
 */
#include "av/engine.h"

#include "Dulmaric/entry_points.h"
#include "Dulmaric/records.h"
#include "av/engine_impl.h"
#include "replay/log.h"

namespace av {

// When connect() throws, impl_ is already built and is destroyed again; its destructor finds a
// null handle and returns at once, so there is nothing to close.
engine::engine(message_consumer* consumer, commit_mode mode) : impl_(std::make_unique<impl>(consumer, mode))
{
    impl_->connect();
}

engine::engine(message_consumer* consumer, commit_mode mode, unconnected_t)
    : impl_(std::make_unique<impl>(consumer, mode))
{}

void engine::connect()
{
    impl_->connect();
}

// Defaulted here, where impl is a complete type, because unique_ptr needs that to delete it.
// Destroying impl_ runs the last commit, the wait for echoes and the close.
engine::~engine() = default;

DULM_handle engine::handle() const
{
    return impl_->handle();
}

void engine::activate_protection()
{
    Dulmaric::invoke(&Dulmaric::entry_points::DULM_activate_protection, "DULM_activate_protection", handle());
}

void engine::deactivate_protection()
{
    Dulmaric::invoke(&Dulmaric::entry_points::DULM_deactivate_protection, "DULM_deactivate_protection",
                     handle());
}

void engine::start_updating()
{
    Dulmaric::invoke(&Dulmaric::entry_points::DULM_start_updating, "DULM_start_updating", handle());
}

void engine::start_scanning(const scan_settings& settings)
{
    // A named local, so that the record behind the pointer from get() lives until invoke has
    // returned.
    Dulmaric::scan_options_record record(settings);
    Dulmaric::invoke(&Dulmaric::entry_points::DULM_start_scanning, "DULM_start_scanning", handle(),
                     record.get());
}

void engine::add_excluded_directory(const std::wstring& folder)
{
    impl_->add_excluded_directory(folder);
}

void engine::remove_excluded_directories(const std::set<std::wstring>& folders)
{
    impl_->remove_excluded_directories(folders);
}

void engine::remove_excluded_files(const std::set<std::wstring>& keys)
{
    impl_->remove_excluded_files(keys);
}

void engine::restore_quarantine_items(const std::vector<quarantine_item>& items)
{
    // Count and array come from the same object, which lives until the call is over.
    Dulmaric::quarantine_records records(items);
    Dulmaric::invoke(&Dulmaric::entry_points::DULM_restore_quarantine_items, "DULM_restore_quarantine_items",
                     handle(), records.count(), records.data());
}

void engine::restore_and_exclude_quarantine_items(const std::vector<quarantine_item>& items)
{
    Dulmaric::quarantine_records records(items);
    Dulmaric::invoke(&Dulmaric::entry_points::DULM_restore_and_exclude_quarantine_items,
                     "DULM_restore_and_exclude_quarantine_items", handle(), records.count(), records.data());
}

void engine::delete_quarantine_items(const std::vector<quarantine_item>& items)
{
    Dulmaric::quarantine_records records(items);
    Dulmaric::invoke(&Dulmaric::entry_points::DULM_delete_quarantine_items, "DULM_delete_quarantine_items",
                     handle(), records.count(), records.data());
}

void engine::set_engine_settings(const engine_settings& settings, bool commit_now)
{
    impl_->set_engine_settings(settings, commit_now);
}

void engine::set_schedule_settings(const schedule_settings& schedule, bool commit_now)
{
    // The cast matches %d: in a 64-bit build size() is wider than int, and variable arguments are
    // not converted.
    replay::log_info(" engine::set_schedule_settings. Paths array size %d",
                     static_cast<int>(schedule.scan_settings.paths.size()));
    impl_->set_schedule_settings(schedule, commit_now);
}

void engine::commit_changes(bool forced)
{
    impl_->commit_changes(forced);
}

void engine::commit_changes()
{
    impl_->commit_changes(true);
}

engine_settings engine::get_engine_settings() const
{
    return impl_->get_engine_settings();
}

schedule_settings engine::get_schedule_settings() const
{
    return impl_->get_schedule_settings();
}

scan_settings engine::get_running_scan_settings() const
{
    return impl_->get_running_scan_settings();
}

bool engine::get_protection_state() const
{
    return impl_->get_protection_state();
}

} // namespace av
