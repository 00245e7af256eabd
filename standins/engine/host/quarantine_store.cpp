/*
 * Moves files into a private folder in scrambled form and brings them back, keeping a list in
 * memory that ties each stored file to its old path. add() and restore() both copy first and
 * delete the source only once the copy is in place, so a failure on the way leaves the file where
 * it was. The unique name is the key for finding, restoring and removing an item. Nothing here
 * takes a lock, so callers must not run these methods at the same time.
 */
#include "quarantine_store.h"

#include "engine/common/message_pipe.h"

#include <windows.h>

#include <ctime>

namespace standins::engine::host {
namespace {

// XOR with the same key undoes itself, so one routine serves both directions: 0x4D is stored as
// 0xE8, and 0xE8 ^ 0xA5 gives 0x4D again.
constexpr uint8_t scramble_key = 0xA5;

// Copies `from` to `to` (created new) with every byte scrambled; false with *error set.
bool copy_scrambled(const std::wstring& from, const std::wstring& to, DWORD creation, uint64_t* size,
                    unsigned long* error)
{
    // Sharing only reads makes the open fail while another handle has write access, so the copy
    // cannot mix old and new content.
    unique_handle in(CreateFileW(from.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                 FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
    if (!in.valid()) {
        *error = GetLastError();
        return false;
    }
    unique_handle out(
        CreateFileW(to.c_str(), GENERIC_WRITE, 0, nullptr, creation, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!out.valid()) {
        *error = GetLastError();
        return false;
    }
    std::vector<uint8_t> buffer(256 * 1024);
    uint64_t total = 0;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(in.get(), buffer.data(), static_cast<DWORD>(buffer.size()), &got, nullptr)) {
            *error = GetLastError();
            // The handle was opened without sharing, so it must be closed before the partial copy
            // can be deleted.
            out.reset();
            DeleteFileW(to.c_str());
            return false;
        }
        if (got == 0) break;
        for (DWORD i = 0; i < got; ++i) buffer[i] ^= scramble_key;
        DWORD written = 0;
        if (!WriteFile(out.get(), buffer.data(), got, &written, nullptr) || written != got) {
            *error = GetLastError();
            out.reset();
            DeleteFileW(to.c_str());
            return false;
        }
        total += got;
    }
    if (size) *size = total;
    return true;
}

// Splits at the last separator of either kind. "C:\b.txt" gives "C:" and "b.txt", which
// original_path() joins back to the same path; a bare name gives an empty folder.
std::wstring folder_of(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

std::wstring name_of(const std::wstring& path)
{
    size_t slash = path.find_last_of(L"\\/");
    return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

} // namespace

quarantine_store::quarantine_store(std::wstring folder) : folder_(std::move(folder))
{
    CreateDirectoryW(folder_.c_str(), nullptr);
}

std::wstring quarantine_store::stored_path(const std::wstring& unique_name) const
{
    return folder_ + L"\\" + unique_name;
}

std::wstring quarantine_store::original_path(const quarantine_item_value& item)
{
    return item.folder + L"\\" + item.file_name;
}

// The pointer leads into the list, so adding, restoring or removing an item can invalidate it.
const quarantine_item_value* quarantine_store::find(const std::wstring& unique_name) const
{
    for (const auto& item : items_) {
        if (item.unique_name == unique_name) return &item;
    }
    return nullptr;
}

std::optional<quarantine_item_value>
quarantine_store::add(const std::wstring& path, const std::wstring& infection_name, unsigned long* error)
{
    // Repeated on each add in case the folder was deleted since construction; if it exists, the
    // call changes nothing.
    CreateDirectoryW(folder_.c_str(), nullptr);
    std::wstring unique;
    for (;;) {
        wchar_t name[40];
        // The counter separates names made within one clock tick: at tick 1000, counter values 1
        // and 2 end in 000003E9 and 000003EA.
        swprintf(name, 40, L"Q%08X%08X.qtn", static_cast<unsigned>(std::time(nullptr)),
                 static_cast<unsigned>(GetTickCount() + ++counter_));
        unique = name;
        // The disk is checked as well as the list, since the folder may hold files that no item
        // describes.
        if (!find(unique) && GetFileAttributesW(stored_path(unique).c_str()) == INVALID_FILE_ATTRIBUTES)
            break;
    }
    uint64_t size = 0;
    if (!copy_scrambled(path, stored_path(unique), CREATE_NEW, &size, error)) return std::nullopt;
    // If the original cannot be deleted, the stored copy is dropped again, so a failed add leaves
    // no second copy and no item.
    if (!DeleteFileW(path.c_str())) {
        *error = GetLastError();
        DeleteFileW(stored_path(unique).c_str());
        return std::nullopt;
    }
    quarantine_item_value item;
    item.folder = folder_of(path);
    item.file_name = name_of(path);
    item.infection_name = infection_name;
    item.number = size;
    item.time = static_cast<int64_t>(std::time(nullptr));
    item.unique_name = unique;
    items_.push_back(item);
    return item;
}

bool quarantine_store::restore(const std::wstring& unique_name, quarantine_item_value* item,
                               unsigned long* error)
{
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->unique_name != unique_name) continue;
        std::wstring target = original_path(*it);
        // A file now at the old path is never overwritten; the item stays in quarantine.
        if (GetFileAttributesW(target.c_str()) != INVALID_FILE_ATTRIBUTES) {
            *error = ERROR_FILE_EXISTS;
            return false;
        }
        CreateDirectoryW(it->folder.c_str(), nullptr);
        // Unscrambled beside the store first, then renamed into place, so that the file
        // appears at its old path whole.
        std::wstring staged = stored_path(unique_name) + L".restore";
        // CREATE_ALWAYS lets a retry replace a staged file left by an interrupted restore.
        if (!copy_scrambled(stored_path(unique_name), staged, CREATE_ALWAYS, nullptr, error)) return false;
        // Without a replace flag the move fails if a file has appeared at the target since the
        // check. The copy flag allows a target on another volume.
        if (!MoveFileExW(staged.c_str(), target.c_str(), MOVEFILE_COPY_ALLOWED)) {
            *error = GetLastError();
            DeleteFileW(staged.c_str());
            return false;
        }
        // The stored copy goes only after the move has succeeded; until then each failure leaves
        // the item restorable.
        DeleteFileW(stored_path(unique_name).c_str());
        *item = *it;
        items_.erase(it);
        return true;
    }
    *error = ERROR_NOT_FOUND;
    return false;
}

// False means that no item has this name. The item is copied out before the erase, which
// invalidates the iterator.
bool quarantine_store::remove(const std::wstring& unique_name, quarantine_item_value* item)
{
    for (auto it = items_.begin(); it != items_.end(); ++it) {
        if (it->unique_name != unique_name) continue;
        DeleteFileW(stored_path(unique_name).c_str());
        *item = *it;
        items_.erase(it);
        return true;
    }
    return false;
}

} // namespace standins::engine::host
