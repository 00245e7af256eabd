#pragma once
// The engine's states as the application sees them, converted from the raw values the
// engine library reports.

namespace av {

// -1 stands for the raw state 0 (the engine runs but is not usable yet).
enum engine_state : int {
    bad = 0,
    idle = 1,
    scanning_memory = 2,
    scanning_files = 3,
    scan_is_canceling = 4,
    scan_canceled = 5,
    scan_finsihed = 6
};

enum update_state : int {
    update_failed = 0,
    update_idle = 1,
    update_checking = 2,
    update_not_available = 3,
    update_downloading = 4,
    update_applying = 5,
    update_finished = 6,
    update_cancelled = 7
};

enum quarantine_operation : int {
    quarantine_list_or_add = 0,
    quarantine_restore = 1,
    quarantine_delete = 2,
    quarantine_error = 3
};

} // namespace av
