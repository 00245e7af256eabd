/*
 * Stores the engine's state as one binary file: a magic number and a version, then the values in a
 * fixed order. load and save must agree on that order, because the fields carry no names; a change
 * to one needs the same change in the other and a new version number.
 */
#include "saved_state.h"

#include "engine/common/message_pipe.h"
#include "engine/common/wire.h"

#include <windows.h>

namespace standins::engine::host {
namespace {

constexpr uint32_t magic = 0x4D4C5544; // "DULM"
constexpr uint32_t version = 1;

} // namespace

bool saved_state::load(const std::wstring& path, saved_state& out)
{
    unique_handle file(
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    if (!file.valid()) return false;
    LARGE_INTEGER size;
    // Refuses more than 64 MiB (67108864 bytes) before the buffer is allocated.
    if (!GetFileSizeEx(file.get(), &size) || size.QuadPart > 64 * 1024 * 1024) return false;
    wire::bytes data(static_cast<size_t>(size.QuadPart));
    DWORD got = 0;
    if (!data.empty() &&
        (!ReadFile(file.get(), data.data(), static_cast<DWORD>(data.size()), &got, nullptr) ||
         got != data.size()))
        return false;
    try {
        wire::reader r(data);
        if (r.u32() != magic || r.u32() != version) return false;
        // Filled apart from `out`, so a file that turns out malformed halfway leaves the caller's
        // state as it was.
        saved_state s;
        s.settings = r.settings();
        s.schedule = r.schedule();
        s.exclusions = r.exclusions();
        s.protection = r.u8() != 0;
        s.quarantine = r.quarantine_items();
        out = std::move(s);
        return true;
    } catch (const wire::malformed&) {
        return false;
    }
}

void saved_state::save(const std::wstring& path) const
{
    wire::writer w;
    w.u32(magic).u32(version).value(settings).value(schedule).value(exclusions).u8(protection ? 1 : 0);
    w.value(quarantine);
    std::wstring staged = path + L".new";
    {
        // CREATE_ALWAYS replaces a staged file left by an earlier run. The inner block ends the
        // handle's life before the rename, since a file opened without sharing cannot be moved
        // while it is open.
        unique_handle file(CreateFileW(staged.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
        if (!file.valid()) return;
        DWORD written = 0;
        if (!WriteFile(file.get(), w.data().data(), static_cast<DWORD>(w.data().size()), &written, nullptr))
            return;
    }
    MoveFileExW(staged.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

} // namespace standins::engine::host
