/*
 * Gathers a brand's settings and log files into one zip archive on the desktop. collect() resolves
 * the source folders, rebuilds the staging folder under the temporary folder, and calls stage()
 * for each source, which pairs list_files with copy_specific_files. decrypt_staged_settings then
 * replaces the staged .cfg files by readable .xml copies, and write_archive packs the files it
 * finds in the staging folder, so it has to come last. Failures to copy or decrypt a single file
 * add lines to warnings_ and the work goes on, while a failure to clear the staging folder or to
 * write the archive throws.
 */
#include "log_files/log_files_collector.h"

#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <exception>
#include <string>

#include "config/protect_data.h"
#include "log_files/zip_writer.h"
#include "replay/checked_handle.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "replay/unicode.h"
#include "util/directory.h"
#include "util/find_handle.h"
#include "util/system_error.h"

namespace log_files {
namespace {

// Silent, no questions, no error boxes; a taken name gets a new one.
constexpr FILEOP_FLAGS copy_flags =
    FOF_SILENT | FOF_RENAMEONCOLLISION | FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR | FOF_NOERRORUI;
// 0x4 + 0x8 + 0x10 + 0x200 + 0x400 = 0x61C, in the order of the flags above; a changed set stops
// the build here.
static_assert(copy_flags == 0x61C, "the copy's flags");

// The folder's name does not depend on the brand, so collections for different brands use the same
// staging folder and must not run at the same time.
const wchar_t* const staging_name = L"VantorLogs";

std::wstring special_folder(int csidl)
{
    wchar_t path[MAX_PATH] = L"";
    const HRESULT result = SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    // Throws instead of returning an empty path, because callers append "\\" and a name, which
    // would then point at the root of the current drive.
    if (FAILED(result))
        throw replay::exception_w(L"SHGetFolderPath(" + std::to_wstring(csidl) + L") failed with code " +
                                  std::to_wstring(static_cast<long>(result)));
    return path;
}

bool is_folder(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so without the first
    // test a missing path would count as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void create_folder(const std::wstring& path)
{
    try {
        util::create_directory(path, true);
    } catch (const std::exception&) {
        // What cannot be made shows later as files that cannot be copied.
    }
}

std::wstring relative_to(const std::wstring& folder, const std::wstring& path)
{
    // The path must start with the folder, given without a trailing backslash; the + 1 skips the
    // separator. With "C:\a" and "C:\a\b\c.cfg" it cuts 5 characters and leaves "b\c.cfg".
    return path.substr(folder.size() + 1);
}

// Where a copy of the file may go without replacing one already there: the name
// itself, else "<name> - Copy<ext>", "<name> - Copy (2)<ext>" and so on.
std::wstring free_target(const std::wstring& folder, const std::wstring& file_name)
{
    std::wstring target = folder + L"\\" + file_name;
    if (!exists(target)) return target;
    const size_t dot = file_name.rfind(L'.');
    // A name whose only dot comes first has no extension here: ".cfg" becomes ".cfg - Copy".
    // "product.cfg" splits at the last dot and becomes "product - Copy.cfg", then "product - Copy
    // (2).cfg".
    const std::wstring stem = dot == std::wstring::npos || dot == 0 ? file_name : file_name.substr(0, dot);
    const std::wstring extension = stem.size() == file_name.size() ? std::wstring() : file_name.substr(dot);
    for (unsigned n = 1;; ++n) {
        target = folder + L"\\" + stem + L" - Copy" +
                 (n == 1 ? std::wstring() : L" (" + std::to_wstring(n) + L")") + extension;
        if (!exists(target)) return target;
    }
}

// "<path>\0\0", as the shell's file operation reads its lists.
std::wstring file_operation_list(const std::wstring& path)
{
    // The count constructor is needed because a literal "\0\0" would be read as an empty string;
    // the embedded zeros end the one path and then the list.
    return path + std::wstring(2, L'\0');
}

// Settings files are a few kilobytes; a bigger one is no settings file and is not read.
constexpr LONGLONG max_settings_file_size = 16 * 1024 * 1024;

enum class read_result { read, not_opened, too_big };

read_result read_file(const std::wstring& path, std::string& bytes)
{
    // Shares reading only, so a file that another process holds open for writing gives not_opened.
    const HANDLE opened =
        CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return read_result::not_opened;
    const replay::checked_handle file(opened);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size)) return read_result::not_opened;
    // The limit also keeps the casts to size_t and DWORD below free of loss.
    if (size.QuadPart > max_settings_file_size) return read_result::too_big;
    bytes.resize(static_cast<size_t>(size.QuadPart));
    DWORD read = 0;
    // An empty file is a whole read without calling ReadFile. A read that fails or comes up short
    // is reported as not_opened, so partial bytes are not handed on as a success.
    const bool whole =
        bytes.empty() ||
        (ReadFile(file, &bytes[0], static_cast<DWORD>(bytes.size()), &read, nullptr) && read == bytes.size());
    return whole ? read_result::read : read_result::not_opened;
}

// The path the system resolves for a file or folder, without the "\\?\" prefix;
// empty when it cannot be opened.
std::wstring final_path(const std::wstring& path)
{
    // Access 0 asks for no data, so files in use by others can still be resolved. The backup flag
    // is required to open a folder, and the reparse flag opens a link in the last component itself
    // instead of its target.
    const HANDLE opened =
        CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return std::wstring();
    const replay::checked_handle handle(opened);
    std::wstring resolved(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetFinalPathNameByHandleW(
            handle, &resolved[0], static_cast<DWORD>(resolved.size()), FILE_NAME_NORMALIZED);
        if (length == 0) return std::wstring();
        // On success the length excludes the terminating zero, so it is below the buffer size; a
        // buffer that is too small returns the needed size with the zero. A path of 300 characters
        // gives 301 for the first 260, the buffer grows to 302, and the next round returns 300.
        if (length < resolved.size()) {
            resolved.resize(length);
            break;
        }
        resolved.resize(length + 1);
    }
    const std::wstring prefix = L"\\\\?\\";
    // A network path keeps "UNC\" at its front after the cut. That does no harm in is_file_link,
    // since file and folder are cut the same way before they are compared.
    return resolved.compare(0, prefix.size(), prefix) == 0 ? resolved.substr(prefix.size()) : resolved;
}

bool same_path(const std::wstring& a, const std::wstring& b)
{
    // Ordinal and case-insensitive, so the result does not vary with the user's locale.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()),
                                TRUE) == CSTR_EQUAL;
}

// A file that leads elsewhere: a reparse point, or one the system resolves to another
// place than its folder (Wine shows file links only that way).
bool is_file_link(const WIN32_FIND_DATAW& entry, const std::wstring& resolved_folder,
                  const std::wstring& path)
{
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return true;
    // One that cannot be resolved is tried: its copy fails and is told as a warning.
    const std::wstring resolved = final_path(path);
    // Compares where the file really lies with where its folder says it should. The folder is
    // resolved too, so a link higher up in the path changes both sides alike and does not make
    // each file look like a link.
    return !resolved.empty() && !resolved_folder.empty() &&
           !same_path(resolved, resolved_folder + L"\\" + entry.cFileName);
}

void log_link(const std::wstring& path)
{
    replay::log_info_w(L"Not collected: %s is a link", path.c_str());
}

bool write_all(HANDLE file, const std::string& bytes)
{
    DWORD written = 0;
    return bytes.empty() ||
           (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
            written == bytes.size());
}

void log_count(const wchar_t* format, size_t count)
{
    // The formats use %d, which reads an int from the variable arguments; a 64-bit size_t must be
    // narrowed first.
    replay::log_info_w(format, static_cast<int>(count));
}

} // namespace

// Returns the folder's own matches first, then those of each subfolder, depth first, each path
// beginning with the given folder. stage() relies on that prefix to cut relative names. A missing
// folder gives an empty list, not an error.
std::vector<std::wstring> list_files(const std::wstring& folder, const std::wstring& pattern, bool subfolders)
{
    std::vector<std::wstring> files;
    // A starting folder that is itself a link is refused as well; subfolders pass through this
    // test again on recursion.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        log_link(folder);
        return files;
    }
    // Resolved once for the folder and reused for each of its files; if this fails, only the
    // reparse attribute can still mark a file as a link.
    const std::wstring resolved_folder = final_path(folder);
    WIN32_FIND_DATAW entry;
    {
        // The inner block closes this search before the second one starts and before the
        // recursion, so only one search handle per level stays open.
        util::find_handle search(FindFirstFileW((folder + L"\\" + pattern).c_str(), &entry));
        if (search.valid()) {
            do {
                if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
                const std::wstring path = folder + L"\\" + entry.cFileName;
                // Its content may lie anywhere: never copied, never read.
                if (is_file_link(entry, resolved_folder, path))
                    log_link(path);
                else
                    files.push_back(path);
            } while (FindNextFileW(search.get(), &entry));
        }
    }
    if (!subfolders) return files;
    // A second search with "*" is needed because the file pattern also filters folder names:
    // "*.cfg" would not return a subfolder called "Logs".
    util::find_handle search(FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!search.valid()) {
        const std::wstring text = L"FindFirstFile(" + folder + L") returned INVALID_HANDLE_VALUE";
        replay::log_info_w(L"%s", text.c_str());
        return files;
    }
    do {
        const std::wstring name = entry.cFileName;
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L"..") continue;
        // A link may lead out of the folder or back up the tree.
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) {
            log_link(folder + L"\\" + name);
            continue;
        }
        // The inner call has its own entry, so this level's search goes on undisturbed. The
        // pattern is passed on unchanged.
        const std::vector<std::wstring> inner = list_files(folder + L"\\" + name, pattern, true);
        files.insert(files.end(), inner.begin(), inner.end());
    } while (FindNextFileW(search.get(), &entry));
    return files;
}

void copy_specific_files(const std::vector<std::wstring>& names, const std::wstring& source,
                         const std::wstring& target, std::wstring& warnings)
{
    // One line for the folder, one for each problem: thousands of files must not rotate
    // the log's earlier lines out.
    replay::log_info_w(L"copy_specific_files:  from: %s to: %s files: %d", source.c_str(), target.c_str(),
                       static_cast<int>(names.size()));
    for (const std::wstring& name : names) {
        const std::wstring from = source + L"\\" + name;
        const size_t slash = name.rfind(L'\\');
        const std::wstring folder =
            slash == std::wstring::npos ? target : target + L"\\" + name.substr(0, slash);
        create_folder(folder);
        // The rename-on-collision flag is not honoured everywhere (Wine overwrites): the
        // free name is chosen here and given as the copy's own name.
        const std::wstring from_list = file_operation_list(from);
        // For a name without a backslash, slash is npos and npos + 1 wraps to 0, so substr gives
        // the whole name.
        const std::wstring to_list = file_operation_list(free_target(folder, name.substr(slash + 1)));
        SHFILEOPSTRUCTW operation{};
        operation.wFunc = FO_COPY;
        operation.pFrom = from_list.c_str();
        operation.pTo = to_list.c_str();
        // With FOF_MULTIDESTFILES the shell takes pTo as the name of the copy. Without it the
        // chosen name could be taken for a folder.
        operation.fFlags = copy_flags | FOF_MULTIDESTFILES;
        const int result = SHFileOperationW(&operation);
        // A non-zero result costs only this file: it is logged, added to the warnings, and the
        // loop goes on.
        if (result == 0) continue;
        const std::wstring code = std::to_wstring(result);
        const std::wstring error = L"There was an error copying files. Files operation ended with code " +
                                   code + L". Files were copied from " + from + L" to " + folder;
        replay::log_error_w(L"%s", error.c_str());
        warnings +=
            L"\nFailed to copy file from " + from + L" to " + folder + L". File operation returned " + code;
    }
}

log_files_collector::log_files_collector()
{
    // Until a caller sets another brand, the archive is called "VantorsLogs.zip".
    set_brand(L"Vantors");
}

// The brand selects the settings folders that collect() reads as well as the archive's name, so it
// has to be set before collect().
void log_files_collector::set_brand(const std::wstring& brand)
{
    brand_ = brand;
    zip_file_name_ = brand + L"Logs.zip";
}

std::wstring log_files_collector::zip_path() const
{
    const std::wstring path = special_folder(CSIDL_DESKTOP) + L"\\" + zip_file_name_;
    replay::log_info_w(L"Out file path=[%s]", path.c_str());
    return path;
}

std::wstring log_files_collector::zip_file_name() const
{
    // Called for its effects: it logs the full path and throws if the desktop folder cannot be
    // found. Only the bare name is returned.
    zip_path();
    return zip_file_name_;
}

std::vector<std::wstring> log_files_collector::stage(const std::wstring& source, const std::wstring& pattern,
                                                     bool subfolders, const std::wstring& target)
{
    const std::vector<std::wstring> files = list_files(source, pattern, subfolders);
    std::vector<std::wstring> names;
    // Relative names keep the source's subfolders in the staging folder and thus in the archive.
    for (const std::wstring& file : files) names.push_back(relative_to(source, file));
    copy_specific_files(names, source, target, warnings_);
    // These are the source paths, not the staged copies, and they include files whose copy failed;
    // the counts logged by collect() are therefore files found.
    return files;
}

void log_files_collector::decrypt_staged_settings(const std::vector<std::wstring>& folders)
{
    // The list is complete before anything is written or deleted, so the new files do not disturb
    // the searches, and the deletion at the end covers the same files as the decryption.
    std::vector<std::wstring> staged;
    for (const std::wstring& folder : folders) {
        const std::vector<std::wstring> found = list_files(folder, L"*.cfg", true);
        staged.insert(staged.end(), found.begin(), found.end());
    }
    for (const std::wstring& path : staged) {
        // The old extension stays in the name: "product.cfg" becomes "product.cfg.xml".
        const std::wstring xml = path + L".xml";
        std::string encrypted;
        const read_result read = read_file(path, encrypted);
        if (read != read_result::read) {
            warnings_ += L"\nFailed to open " + path + L" for reading" +
                         (read == read_result::too_big ? L": it is larger than 16 MiB" : L"");
            continue;
        }
        const HANDLE created = CreateFileW(xml.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        if (created == INVALID_HANDLE_VALUE) {
            warnings_ += L"\nFailed to open " + xml + L" for writing";
            continue;
        }
        replay::checked_handle output(created);
        std::wstring failure;
        try {
            // The encryption is bound to this computer, so the text has to be decrypted here to be
            // readable by whoever receives the archive.
            if (!write_all(output.get(), config::protect_data(encrypted, false)))
                failure = L"\nFailed to open " + xml + L" for writing";
        } catch (const std::exception& e) {
            failure = L"\nFailed to decrypt " + path + L". " + replay::unicode::to_wide(e.what(), CP_ACP);
        } catch (...) {
            failure = L"\nFailed to decrypt " + path + L". Unexpected exception.";
        }
        if (failure.empty()) continue;
        warnings_ += failure;
        // No half-written copy in the archive: the file then has neither copy.
        output.close();
        // The handle was opened without sharing, so the file can be deleted only once it is
        // closed.
        DeleteFileW(xml.c_str());
    }
    // Only the decrypted copies go into the archive.
    for (const std::wstring& path : staged) {
        // A copy keeps the read-only attribute of its source, and DeleteFile refuses such a file;
        // the attributes are reset and the deletion is tried again.
        if (!DeleteFileW(path.c_str())) {
            SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
            DeleteFileW(path.c_str());
        }
    }
}

void log_files_collector::write_archive(const std::wstring& staging)
{
    // Written beside the archive and put in its place once complete: a collection that
    // fails leaves the previous archive as it was.
    const std::wstring path = zip_path();
    const std::wstring partial = path + L".partial";
    // Removes what an interrupted earlier run may have left under this name.
    DeleteFileW(partial.c_str());
    zip_writer archive(partial);
    if (!archive.is_open())
        throw replay::exception_w(L"Internal error: failed to create output file " + path);
    // Its destructor removes the partial file when a throw leaves the function. keep is set only
    // after the move, when the partial name no longer exists.
    struct partial_file {
        const std::wstring& path;
        bool keep = false;
        ~partial_file()
        {
            if (!keep) DeleteFileW(path.c_str());
        }
    } written{partial};
    // "*.*" matches names without a dot too. Only files are listed, so empty staging folders leave
    // no trace in the archive.
    const std::vector<std::wstring> files = list_files(staging, L"*.*", true);
    replay::log_info("There will be %d items in zip", static_cast<int>(files.size()));
    if (files.empty())
        warnings_ +=
            L"\nWe found no log files on this computer. More information might be available in utility's "
            L"trace file in your TEMP folder.";
    for (const std::wstring& file : files) {
        // add_file returns 0 on success. The name stored is relative to the staging folder, such
        // as "User\product.cfg.xml". Unlike a failed copy, a file that cannot be added ends the
        // collection, and a close that fails as well is the error reported.
        if (archive.add_file(file, relative_to(staging, file)) == 0) continue;
        if (archive.close() != 0) throw replay::exception_w(L"Internal error: CloseZip failed");
        throw replay::exception_w(L"Internal error: ZipAdd failed");
    }
    // The archive has to be closed before the move, and a failed close keeps an incomplete file
    // from replacing the previous archive.
    if (archive.close() != 0) throw replay::exception_w(L"Internal error: CloseZip failed");
    if (!MoveFileExW(partial.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // Read before the logging calls, which may overwrite the thread's last error.
        const DWORD error = GetLastError();
        replay::log_error_w(L"Failed to put %s in place: %s", path.c_str(),
                            util::system_error_text_w(error, path).c_str());
        throw replay::exception_w(L"Internal error: failed to create output file " + path);
    }
    written.keep = true;
}

void log_files_collector::collect()
{
    replay::log_info_w(L"log_files_collector::collect()");
    // The same collector can run again without repeating the warnings of its last run.
    warnings_.clear();

    const std::wstring common = special_folder(CSIDL_COMMON_APPDATA);
    const std::wstring common_cfg_dir = common + L"\\" + brand_;
    const std::wstring user_cfg_dir = special_folder(CSIDL_APPDATA) + L"\\" + brand_;
    const std::wstring virtual_store_dir = special_folder(CSIDL_LOCAL_APPDATA) + L"\\VirtualStore";
    const std::wstring engine_logs_dir = common + L"\\Ebrenwold";
    std::wstring tidemark_logs_dir = common_cfg_dir + L"\\Tidemark\\Logs";
    // The "Tidemark64" folder is tried only when the first is missing. With neither, the path is
    // emptied, which the staging step below tests so that it does not search an empty path.
    if (!is_folder(tidemark_logs_dir)) tidemark_logs_dir = common_cfg_dir + L"\\Tidemark64\\Logs";
    if (!is_folder(tidemark_logs_dir)) tidemark_logs_dir.clear();
    replay::log_info_w(L"commog CSIDL_APPDATAgn_cfg_dir=%s", common_cfg_dir.c_str());
    replay::log_info_w(L"user_cfg_dir=%s", user_cfg_dir.c_str());
    replay::log_info_w(L"virtual_store_dir=%s", virtual_store_dir.c_str());
    replay::log_info_w(L"tidemark_logs_dir=%s", tidemark_logs_dir.c_str());

    // Without it the staging folder would be a relative path: a folder of the current
    // directory deleted, refilled with decrypted settings and left there.
    const std::wstring temp = util::temp_folder_w();
    if (temp.empty())
        throw replay::exception_w(L"The temporary folder cannot be determined (check the TMP and TEMP "
                                  L"variables). Nothing was collected.");
    const std::wstring staging = temp + staging_name;
    const std::wstring all_users = staging + L"\\AllUsers";
    const std::wstring user = staging + L"\\User";
    const std::wstring virtual_store = staging + L"\\VirtualStore";
    const std::wstring tidemark = staging + L"\\Tidemark";
    const std::wstring installer_logs = staging + L"\\MSI_Logs";
    // Files left by an earlier run would end up in the new archive, so a staging folder that
    // cannot be removed stops the collection.
    if (exists(staging) && !util::delete_directory_tree(staging)) {
        const DWORD error = GetLastError();
        throw replay::exception_w(L"Failed to delete " + staging + L". " +
                                  util::system_error_text_w(error, staging) +
                                  L" Please make sure no application is blocking this folder.");
    }
    // The staging folder comes first because the others lie inside it.
    for (const std::wstring& folder : {staging, all_users, user, virtual_store, tidemark, installer_logs})
        create_folder(folder);

    // The temporary folder's path ends with its backslash.
    log_count(L"Found %d MSI log files",
              stage(temp.substr(0, temp.size() - 1), L"*.log.txt", false, installer_logs).size());
    if (tidemark_logs_dir.empty())
        replay::log_info_w(L"We found no Tidemark log files on this computer");
    else
        log_count(L"Found %d Tidemark log files", stage(tidemark_logs_dir, L"*.log", true, tidemark).size());

    const std::vector<std::wstring> common_cfg = stage(common_cfg_dir, L"*.cfg", true, all_users);
    log_count(L"common_cfg_files_abs_pathes's size %d", common_cfg.size());
    log_count(L"user_cfg_files_abs_pathes's size %d", stage(user_cfg_dir, L"*.cfg", true, user).size());
    log_count(L"common_log_files_abs_pathes's size %d",
              stage(common_cfg_dir, L"*.txt", true, all_users).size());
    log_count(L"user_log_files_abs_pathes's size %d", stage(user_cfg_dir, L"*.txt", true, user).size());
    log_count(L"Found %d engine log files", stage(engine_logs_dir, L"*.log", true, all_users).size());
    log_count(L"Found %d log files in Virtual Store",
              stage(virtual_store_dir, L"*.log", true, virtual_store).size());
    log_count(L"Found %d txt files in Virtual Store",
              stage(virtual_store_dir, L"*.txt", true, virtual_store).size());
    log_count(L"Found %d cfg files in Virtual Store",
              stage(virtual_store_dir, L"*.cfg", true, virtual_store).size());

    // These are the staging folders that receive "*.cfg" files. A new source of settings staged
    // elsewhere must be added here, or its files go into the archive still encrypted.
    decrypt_staged_settings({all_users, user, virtual_store});
    write_archive(staging);
    replay::log_info_w(L"Out of log_files_collector::collect()");
}

} // namespace log_files
