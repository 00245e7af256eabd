#pragma once
// One object scanned through the engine as a blocking call: the worker names the object,
// asks the engine to scan its bytes and waits for the engine's call-backs about that
// name, which arrive on the engine's threads.
#include <windows.h>

#include <string>

#include "av/engine.h"
#include "av/infection.h"
#include "av/message_handler.h"
#include "replay/checked_handle.h"
#include "replay/mutex.h"

namespace av {

class sync_scan_object : public message_handler {
public:
    enum class outcome { clean, infected, not_scanned };

    explicit sync_scan_object(DWORD scan_wait_ms = 300000);

    // Scans the bytes under `name` and waits up to the scan wait for the object-scanned
    // call-back. Infected only when the infection came before that call-back; no
    // call-back in time (or a failed wait) leaves the object not scanned. Entry-point
    // errors throw.
    outcome run(const engine_ptr& client, const std::wstring& name, const void* address, size_t count);
    // The infection of the last infected run.
    infection last_infection() const;

    // Engine threads.
    void on_object_scanned(const std::wstring& object, int32_t code) override;
    void on_infection_found(const infection& found) override;

private:
    const DWORD scan_wait_ms_;
    replay::checked_handle infection_event_;
    replay::checked_handle scanned_event_;
    // The name and the infection are shared with the call-back threads.
    mutable replay::mutex lock_;
    std::wstring current_;
    infection last_;
};

} // namespace av
