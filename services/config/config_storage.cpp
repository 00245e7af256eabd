/*
 * Turns a settings record into an encrypted file and back. A save writes the encrypted archive to
 * a ".new" file beside the target and renames it over the target; a load first looks for such a
 * leftover, takes it over if it can be read, and otherwise reads the file itself. Nothing here
 * takes a lock: callers hold the mutex named by mutex_name_for, because two savers of one path
 * would use the same ".new" name. Failed reads and saves end in one kind of exception, built by
 * file_error.
 */
#include "config/config_storage.h"

#include <windows.h>

#include "config/archive.h"
#include "config/protect_data.h"
#include "replay/checked_handle.h"
#include "replay/coding/md5.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "replay/stopwatch.h"
#include "replay/unicode.h"
#include "util/directory.h"
#include "util/system_error.h"

namespace config {
namespace {

// A handle opened this way does not, by its sharing mode, refuse others who want to write, rename
// or delete the file meanwhile.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

std::string ansi(const std::wstring& text)
{
    return replay::unicode::to_multibyte(text, CP_ACP, false);
}

// An existing file on disk; devices such as "nul" do not count.
bool is_disk_file(const std::wstring& path)
{
    // Asking for the attributes alone is enough to query the type. Without backup semantics a
    // folder does not open at all, which also ends in false.
    HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    replay::checked_handle file(h);
    BY_HANDLE_FILE_INFORMATION info;
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           !(info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Why the file cannot be read, told plainly: an empty result would only fail later as
// a decryption error that says nothing about the file.
replay::exception unreadable(const std::wstring& path, DWORD error)
{
    // Opening a folder for reading fails with a code that does not mention folders, so that case
    // is looked up here. The original error comes in as a parameter because this call can
    // overwrite the thread's last error.
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return replay::exception("the file is unreadable: a folder is in its place");
    const char* what =
        error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? "missing" : "unreadable";
    return replay::exception("the file is %s (0x%08X: %s)", what, static_cast<unsigned>(error),
                             util::system_error_text(error).c_str());
}

// The whole content.
std::string read_bytes(const std::wstring& path)
{
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) throw unreadable(path, GetLastError());
    replay::checked_handle file(h);
    std::string bytes;
    char buffer[8192];
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, buffer, sizeof(buffer), &got, nullptr)) throw unreadable(path, GetLastError());
        // A successful read of zero bytes marks the end: a file of 10000 bytes arrives as 8192,
        // 1808 and then 0. An empty file gives an empty string, not an error.
        if (got == 0) return bytes;
        bytes.append(buffer, got);
    }
}

replay::exception file_error(const char* name, const char* stage, const std::wstring& path,
                             const std::exception& cause)
{
    return replay::exception("Class \"%s\". Error %s file: %s (%s)", name, stage, ansi(path).c_str(),
                             cause.what());
}

} // namespace

std::string mutex_name_for(const std::wstring& path)
{
    std::string name = ansi(path);
    // A backslash in a mutex name separates the namespace from the name, so "C:\Data\suite.cfg"
    // becomes "C:*Data*suite.cfg". Nothing else is normalised: processes share the mutex only if
    // they spell the path alike, letter case included.
    for (char& c : name)
        if (c == '\\') c = '*';
    return name;
}

// The path stays wide here: a path the ANSI code page cannot show would otherwise
// always give the digest of no bytes, and a change would go unnoticed.
std::string file_digest(const std::wstring& path)
{
    // The bytes are hashed as stored, still encrypted. A missing file has a steady digest too, so
    // config_cache can go on serving the defaults that product::load settled on until a file
    // appears.
    replay::coding::md5 digest;
    HANDLE h = CreateFileW(path.c_str(), GENERIC_READ, share_all, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        replay::checked_handle file(h);
        char buffer[8192];
        DWORD got = 0;
        while (ReadFile(file, buffer, sizeof(buffer), &got, nullptr) && got > 0) digest.update(buffer, got);
    }
    return digest.digest();
}

template <class Record> void read_file(const std::wstring& path, Record& record)
{
    // Names the step for the error text: "open" covers reading, decrypting and constructing the
    // reader, "parsing" only the filling of the record.
    const char* stage = "open";
    try {
        const std::string text = protect_data(read_bytes(path), false);
        archive_reader reader(text);
        stage = "parsing";
        // Parsing goes into a separate record, so an exception halfway leaves the caller's
        // untouched; load_with_recovery and product::load both rely on that.
        Record fresh;
        reader.read(fresh);
        record = std::move(fresh);
    } catch (const std::exception& e) {
        throw file_error(record_traits<Record>::name, stage, path, e);
    }
}

template <class Record> void load_with_recovery(const std::wstring& path, Record& record)
{
    const std::wstring fresh = path + L".new";
    if (is_disk_file(fresh)) {
        bool readable = false;
        try {
            read_file(fresh, record);
            readable = true;
        } catch (const std::exception& e) {
            replay::log_error("removing unreadable %s: %s", ansi(fresh).c_str(), e.what());
        }
        if (readable) {
            // The ".new" file is a complete save: it replaces the file, and it is kept
            // for the next load when that fails.
            if (!MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
                replay::log_error_w(L"failed to replace [%s] by its .new file (0x%08X)", path.c_str(),
                                    static_cast<unsigned>(GetLastError()));
            // The record already holds the newer content, so the older file is not read even when
            // the move failed.
            return;
        }
        // Reached only when the ".new" file could not be read. The record is still unchanged, and
        // the file from the save before is read instead.
        DeleteFileW(fresh.c_str());
    }
    read_file(path, record);
}

template <class Record> void save_file(const std::wstring& path, const Record& record)
{
    const std::wstring fresh = path + L".new";
    try {
        replay::stopwatch watch;
        // The archive is built before anything on disk is touched: if this throws, no ".new" file
        // has been created.
        const std::string text = write_archive(record);
        util::create_parent_directory(path);
        replay::log_info_w(L"Writting [%s] ...", path.c_str());

        // Share mode 0 keeps others from opening the half-written file, and CREATE_ALWAYS empties
        // a leftover of an earlier save.
        HANDLE h = CreateFileW(fresh.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                               nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            // Taken before logging, which may change the last error.
            const DWORD error = GetLastError();
            replay::log_error_w(L"config_storage::save(). Failed to open file: %s", path.c_str());
            throw replay::exception("CreateFile returned 0x%08x", static_cast<unsigned>(error));
        }
        replay::checked_handle file(h);
        // A device such as "nul" keeps nothing: there is no file to replace.
        const bool on_disk = GetFileType(file) == FILE_TYPE_DISK;
        const std::string block = protect_data(text, true);
        DWORD written = 0;
        // A short write counts as a failure as well. The flush comes before the rename so that the
        // new name cannot reach the disk ahead of the content.
        if (!WriteFile(file, block.data(), static_cast<DWORD>(block.size()), &written, nullptr) ||
            written != block.size() || (on_disk && !FlushFileBuffers(file))) {
            const DWORD error = GetLastError();
            // The handle shares nothing, so the file can be deleted only once it is closed; the
            // rename further down needs the close for the same reason.
            file.close();
            if (on_disk) DeleteFileW(fresh.c_str());
            throw replay::exception("WriteFile returned 0x%08x", static_cast<unsigned>(error));
        }
        file.close();
        replay::log_info_w(L"[%s] written in %I64d ms", path.c_str(), static_cast<long long>(watch.stop()));
        if (!on_disk) return;

        watch.start();
        // One step instead of remove-then-rename: the file is never missing, and a
        // failure leaves the complete ".new" for the next load to take over.
        if (!MoveFileExW(fresh.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            throw replay::exception("MoveFileEx returned 0x%08x", static_cast<unsigned>(GetLastError()));
        replay::log_info_w(L"[%s] moved in %I64d ms", path.c_str(), static_cast<long long>(watch.stop()));
    } catch (const std::exception& e) {
        throw file_error(record_traits<Record>::name, "writting", path, e);
    }
}

// The template bodies are visible only in this file, so each record type needs its three
// instantiations here; without them a new type fails at link time.
template void read_file(const std::wstring&, suite_impl&);
template void read_file(const std::wstring&, spyware_impl&);
template void read_file(const std::wstring&, spyware_sys_impl&);
template void load_with_recovery(const std::wstring&, suite_impl&);
template void load_with_recovery(const std::wstring&, spyware_impl&);
template void load_with_recovery(const std::wstring&, spyware_sys_impl&);
template void save_file(const std::wstring&, const suite_impl&);
template void save_file(const std::wstring&, const spyware_impl&);
template void save_file(const std::wstring&, const spyware_sys_impl&);

} // namespace config
