/*
 * Gives one-call access to the per-user settings. Each getter and setter opens an update_scope on
 * the object and works on the record through it, and the setters commit before the scope ends.
 * When the file cannot be read, load catches the error, moves a damaged file out of the way and
 * completes the record it has. Separate setter calls are separate commits, so changes that belong
 * together share one scope, as in add_finished_scan.
 */
#include "config/product.h"

#include <windows.h>

#include "config/folders.h"
#include "config/suite.h"
#include "config/update_scope.h"
#include "replay/checked_handle.h"
#include "replay/log.h"

namespace config {
namespace {

// The member pointer selects the field. The value is returned as a copy, so the caller keeps no
// reference into the record after the scope has closed.
template <class Field> Field get(product& object, Field spyware_impl::*field)
{
    update_scope<spyware_impl> scope(object);
    return scope.data().*field;
}

// Value is a type of its own, so that callers can pass "enabled ? 1 : 0" without matching the
// field's exact type; the assignment converts it.
template <class Field, class Value> void set(product& object, Field spyware_impl::*field, Value value)
{
    update_scope<spyware_impl> scope(object);
    scope.data().*field = value;
    scope.commit();
}

// What stands at a settings path.
enum class found {
    nothing, // no file, or a device such as "nul": the first start, or no other edition
    file,
    other, // a folder, or something that cannot even be looked at
};

found what_is_at(const std::wstring& path)
{
    // Backup semantics open a folder too, so that it is told apart from a missing file.
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // Only these two codes mean that nothing is there. Any other, such as access denied, gives
        // "other": load then logs the failure but does not move anything.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? found::nothing : found::other;
    }
    replay::checked_handle file(h);
    if (GetFileType(file) != FILE_TYPE_DISK) return found::nothing;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info) || (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return found::other;
    return found::file;
}

} // namespace

void product::load()
{
    try {
        // The qualified name calls the base version directly; a plain load() would call this
        // override again without end.
        config_base<spyware_impl>::load();
        return;
    } catch (const std::exception& e) {
        // A missing file is the first start. Anything else is told once (the cache keeps
        // the defaults until the file changes); an unreadable file holds the user's
        // settings, so it is kept aside before the defaults are saved over it.
        const found at_path = what_is_at(path());
        if (at_path != found::nothing)
            replay::log_error("product settings are unreadable, the defaults are used: %s", e.what());
        if (at_path == found::file) {
            const std::wstring aside = path() + L".bad";
            // An earlier ".bad" file is overwritten, so only the latest unreadable one is kept.
            // Once the move succeeds the path is vacant, and config_cache::store, which takes its
            // digest after the load, remembers the record under the digest of a missing file.
            if (MoveFileExW(path().c_str(), aside.c_str(),
                            MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                replay::log_error_w(L"unreadable [%s] kept as [%s]", path().c_str(), aside.c_str());
            else
                replay::log_error_w(L"failed to keep unreadable [%s] aside (0x%08X)", path().c_str(),
                                    static_cast<unsigned>(GetLastError()));
        }
    }
    // Reached only after a failed load, since success returns above. The record still holds what
    // it had before, because read_file changes it only on success.
    spyware_impl& record = data();
    // A user without settings starts with the language last used according to the machine-wide
    // suite.cfg; a language already in the record stays.
    if (record.m_language.empty()) record.m_language = suite(suite_cfg_path()).last_used_language();
    record.m_virus_folder_name = L"Corvane";
    record.m_check_exchange_mails = 0;
    record.m_move_as_read = 0;
}

std::wstring product::language()
{
    return get(*this, &spyware_impl::m_language);
}
int64_t product::system_drive_scanned()
{
    return get(*this, &spyware_impl::m_is_system_drive_scanned);
}
unsigned product::total_quarantined()
{
    return get(*this, &spyware_impl::m_total_quarantined);
}
unsigned product::total_scanned()
{
    return get(*this, &spyware_impl::m_total_scanned);
}
// Switches are stored as numbers: the setters write 1 or 0, and the getters take any nonzero value
// as on.
bool product::toolkit_messaging_enabled()
{
    return get(*this, &spyware_impl::m_is_enabled_toolkit_messaging) != 0;
}
bool product::game_mode()
{
    return get(*this, &spyware_impl::m_game_mode) != 0;
}
bool product::auto_quarantine()
{
    return get(*this, &spyware_impl::m_auto_quarantine) != 0;
}
bool product::scan_network_drives()
{
    return get(*this, &spyware_impl::m_scan_network_drives) != 0;
}

void product::set_language(const std::wstring& language)
{
    set(*this, &spyware_impl::m_language, language);
}
void product::set_drives_to_scan(const std::wstring& drives)
{
    set(*this, &spyware_impl::m_drives_to_scan, drives);
}
void product::set_automatic_update_enabled(bool enabled)
{
    set(*this, &spyware_impl::m_automatic_update_enabled, enabled ? 1 : 0);
}
void product::set_toolkit_messaging_enabled(bool enabled)
{
    set(*this, &spyware_impl::m_is_enabled_toolkit_messaging, enabled ? 1 : 0);
}
void product::set_system_drive_scanned(int64_t time)
{
    set(*this, &spyware_impl::m_is_system_drive_scanned, time);
}
void product::set_scan_memory(bool enabled)
{
    set(*this, &spyware_impl::m_scan_memory, enabled ? 1 : 0);
}
void product::set_scan_network_drives(bool enabled)
{
    set(*this, &spyware_impl::m_scan_network_drives, enabled ? 1 : 0);
}
void product::set_auto_quarantine(bool enabled)
{
    set(*this, &spyware_impl::m_auto_quarantine, enabled ? 1 : 0);
}
void product::set_start_counter(int counter)
{
    set(*this, &spyware_impl::m_start_counter, counter);
}
void product::add_detect_flags(int flags)
{
    // The mask is read and written inside one scope; a getter followed by a setter could drop a
    // bit that another process set in between. Adding 2 to a mask of 5 gives 7, and bits already
    // set stay set.
    update_scope<spyware_impl> scope(*this);
    scope.data().m_detect_spyware_mask |= flags;
    scope.commit();
}
void product::remove_detect_flags(int flags)
{
    update_scope<spyware_impl> scope(*this);
    // Clears just the given bits: removing 2 from 7 leaves 5, and removing a bit that is not set
    // changes nothing.
    scope.data().m_detect_spyware_mask &= ~flags;
    scope.commit();
}
void product::set_max_file_size_measure(unsigned measure)
{
    set(*this, &spyware_impl::m_max_file_size_measure, measure);
}
void product::set_game_mode(bool enabled)
{
    set(*this, &spyware_impl::m_game_mode, enabled ? 1 : 0);
}
void product::set_scheduled_scanning_enabled(bool enabled)
{
    set(*this, &spyware_impl::m_scheduled_scanning_enabled, enabled ? 1 : 0);
}
void product::set_active_real_time_scanner_enabled(bool enabled)
{
    set(*this, &spyware_impl::m_active_real_time_scanner_enabled, enabled ? 1 : 0);
}
void product::add_finished_scan(unsigned objects_scanned, unsigned threats,
                                std::optional<int64_t> system_drive_scanned)
{
    update_scope<spyware_impl> scope(*this);
    scope.data().m_total_scanned += objects_scanned;
    scope.data().m_total_quarantined += threats;
    // An empty optional keeps the time of the earlier system drive scan, while a contained 0 would
    // be stored like any other time.
    if (system_drive_scanned) scope.data().m_is_system_drive_scanned = *system_drive_scanned;
    scope.commit();
}

} // namespace config
