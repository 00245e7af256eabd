// Scans the tray starts without the main window: arrived drives, queued and offered with
// a balloon (a click on it scans them, main_controller_icon.cpp), and the paths of
// "/scan" commands, gathered for a second and scanned together.
#include "main_controller.h"

#include "config/folders.h"
#include "config/product.h"
#include "replay/log.h"
#include "replay/scope.h"
#include "tray_log.h"
#include "util/strings.h"

namespace {

// "/scan" commands that come within this time of each other are scanned together.
constexpr uint64_t scan_gathering_ms = 1000;

bool scanning(int engine_state)
{
    return engine_state == av::scanning_memory || engine_state == av::scanning_files;
}

// Any process can announce an arrival: only a drive that is there, of a kind the
// product offers to scan (the custom scan's drives: network drives only when they are
// to be scanned), is queued and scanned.
bool drive_to_offer(const std::wstring& letter)
{
    if (letter.size() != 1 || letter[0] < L'A' || letter[0] > L'Z') return false;
    if (!(GetLogicalDrives() & (1u << (letter[0] - L'A')))) return false;
    switch (GetDriveTypeW((letter + L":\\").c_str())) {
    case DRIVE_REMOVABLE:
    case DRIVE_FIXED:
    case DRIVE_CDROM:
    case DRIVE_RAMDISK:
        return true;
    case DRIVE_REMOTE:
        return config::product(config::product_cfg_path()).scan_network_drives();
    default:
        return false;
    }
}

} // namespace

// Both editions' trays see every arrival; the one that holds the inserted-devices mutex
// handles it, until its balloon is clicked or times out or its drives are removed.
void main_controller::on_drive_inserted(const std::wstring& letter)
{
    if (scanning(engine_state_)) {
        replay::log_info("Device inserted: already scanning");
        return;
    }
    if (config::product(config::product_cfg_path()).game_mode()) {
        replay::log_info("Device inserted: game mode");
        return;
    }
    if (!drive_to_offer(letter)) {
        replay::log_info_w(L"Device inserted: drive %s: is not there or not a drive to scan, ignored",
                           letter.c_str());
        return;
    }
    if (!holds_inserted_devices_mutex_) {
        if (!inserted_devices_mutex_.try_lock()) {
            replay::log_info(
                "Device inserted: didn't get mutex, device insertion is handled by opposite tray");
            return;
        }
        holds_inserted_devices_mutex_ = true;
    }
    replay::log_info_w(L"Device inserted: queueing drive %s:", letter.c_str());
    {
        replay::scope guard(drives_lock_);
        inserted_drives_.push_back(letter);
    }
    if (balloon_shown_) {
        replay::log_info("Device inserted: the balloon already on display");
        return;
    }
    // A balloon that could not be shown is tried again at the next arrival.
    balloon_shown_ = show_balloon(translator_.translate(L"NEW_MEDIA_INSERTED_TITLE"),
                                  translator_.translate(L"NEW_MEDIA_INSERTED_TEXT"), balloon_information);
}

std::vector<std::wstring> main_controller::take_inserted_drives()
{
    std::list<std::wstring> letters;
    {
        replay::scope guard(drives_lock_);
        letters.swap(inserted_drives_);
    }
    // Checked again: a drive may have gone, or changed, since it was offered.
    std::vector<std::wstring> paths;
    for (const auto& letter : letters) {
        if (drive_to_offer(letter))
            paths.push_back(letter + L":\\");
        else
            replay::log_info_w(L"Tray clicked: drive %s: is gone or not a drive to scan, not scanned",
                               letter.c_str());
    }
    return paths;
}

void main_controller::on_drive_removed(const std::wstring& letter)
{
    bool none_left = false;
    {
        replay::scope guard(drives_lock_);
        inserted_drives_.remove(letter);
        none_left = inserted_drives_.empty();
    }
    if (none_left) release_inserted_devices_mutex();
}

void main_controller::release_inserted_devices_mutex()
{
    if (!holds_inserted_devices_mutex_) return;
    holds_inserted_devices_mutex_ = false;
    try {
        inserted_devices_mutex_.unlock();
    } catch (...) {
        replay::log_exception("release of the inserted-devices mutex");
    }
}

// The queue's timer runs only while paths wait, so an idle tray is never woken for it.
void main_controller::arm_scan_queue_timer()
{
    if (handle() && !scan_path_queue_.empty())
        SetTimer(handle(), scan_queue_timer, scan_queue_interval_ms, nullptr);
}

// Timer 2. The paths stay queued until the engine has accepted their scan; one that
// refuses (a scan is still being cancelled) is asked again at the next tick.
void main_controller::process_scan_files_queue()
{
    if (scan_path_queue_.empty()) {
        KillTimer(handle(), scan_queue_timer);
        return;
    }
    if (engine_state_ == 0) return;
    if (last_scan_command_.elapsed_ms() < scan_gathering_ms) return;
    const std::vector<std::wstring> paths(scan_path_queue_.begin(), scan_path_queue_.end());
    std::wstring listed;
    for (const auto& path : paths) listed += (listed.empty() ? L"" : L"\n") + util::loggable_w(path);
    if (!scan_refusal_logged_) replay::log_info_w(L"Processing scan files queue:\n\n%s", listed.c_str());

    if (scanning(engine_state_)) {
        scan_path_queue_.clear();
        KillTimer(handle(), scan_queue_timer);
        scan_refusal_logged_ = false;
        replay::log_error("Scanning in progress! Can't scan at the moment");
        show_balloon(config::product_name(), translator_.translate(L"SCAN_PROGRESS_ERROR"), balloon_warning);
        return;
    }
    const bool detect_spyware = other_edition_installed();
    if (!scan_refusal_logged_) {
        log_detail("Launching scan...");
        replay::log_info("process_scan_files_queue(): Detect viruses %d, detect spyware %d", 1,
                         detect_spyware ? 1 : 0);
    }
    try {
        start_tray_scan(paths, detect_spyware);
    } catch (...) {
        // Told once while the same paths wait, however often the engine is asked again.
        if (!scan_refusal_logged_)
            replay::log_exception_w(
                (L"The engine refused the scan of " + listed + L"; asked again in a second:").c_str());
        scan_refusal_logged_ = true;
        return;
    }
    scan_refusal_logged_ = false;
    for (const auto& path : paths) scan_path_queue_.erase(path);
    if (scan_path_queue_.empty()) KillTimer(handle(), scan_queue_timer);
}

// The record's launched flag makes the end of the scan show the summary balloon.
void main_controller::start_tray_scan(const std::vector<std::wstring>& paths, bool detect_spyware)
{
    av::scan_settings settings;
    settings.paths = paths;
    settings.detect_viruses = true;
    settings.detect_spyware = detect_spyware;
    engine_->start_scanning(settings);
    scan_record_ = tray_scan_record();
    scan_record_.launched = 1;
}
