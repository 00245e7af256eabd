/*
 * Locates the engine's log folder and works on the files in it. get_log_dir_path reports failure
 * as an empty string, which read_log_file_list turns into a thrown text. The map that function
 * fills is sorted by name, so two readings can be compared entry by entry, and
 * wait_for_log_file_removal hands such a map to log_file_removal on each check. Nothing is cached:
 * each reading asks for the folder again.
 */
#include "log_files/log_folder.h"

#include <shlobj.h>

#include <cstring>
#include <ctime>

#include "log_files/log_file_removal.h"
#include "replay/log.h"
#include "replay/registry2_key.h"
#include "util/find_handle.h"
#include "util/launcher.h"
#include "util/strings.h"
#include "util/system_error.h"

namespace log_files {
namespace {

bool same_time(const SYSTEMTIME& a, const SYSTEMTIME& b)
{
    // SYSTEMTIME is eight WORDs without padding, so the byte comparison covers exactly its fields,
    // milliseconds included.
    return std::memcmp(&a, &b, sizeof(SYSTEMTIME)) == 0;
}

} // namespace

std::wstring get_log_dir_path(std::wstring* error)
{
    // A caller that reports the reason itself gets it instead of a log line of ours.
    auto fail = [error](const std::string& text) {
        if (error)
            *error = util::to_wide(text);
        else
            replay::log_error("%s", text.c_str());
        // The empty string is the failure signal in both cases, whether the reason was handed over
        // or logged.
        return std::wstring();
    };
    wchar_t common[MAX_PATH] = L"";
    if (FAILED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)))
        return fail("get_log_dir_path: SHGetFolderPath failed");
    try {
        const replay::registry2_key brand = replay::registry2_key::open_subkey(
            replay::registry2_key::open_handle(HKEY_LOCAL_MACHINE), L"SOFTWARE\\Tessaline\\Brand", false);
        return std::wstring(common) + L"\\" + brand.get_string(L"Company") + L"\\Logs";
    } catch (const replay::registry2::generic& e) {
        return fail(std::string("Exception while reading registry key: ") + e.what());
    }
}

void read_log_file_list(log_file_list& list)
{
    std::wstring reason;
    const std::wstring folder = get_log_dir_path(&reason);
    if (folder.empty()) throw std::wstring(L"Unable to access directory with log files: ") + reason;
    if (GetFileAttributesW(folder.c_str()) == INVALID_FILE_ATTRIBUTES)
        throw std::wstring(L"Unable to access directory with log files: ") + folder;

    // Filled apart, so that a search that breaks off leaves the caller's list as it was.
    log_file_list found;
    WIN32_FIND_DATAW entry;
    util::find_handle search(FindFirstFileW((folder + L"\\*.log").c_str(), &entry));
    if (!search.valid()) {
        // Only "no such file" means no log files; a folder that cannot be searched is
        // an error, not an empty folder.
        const DWORD error = GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_NO_MORE_FILES)
            throw std::wstring(L"FindFirstFile returned invalid handle: ") + util::system_error_text_w(error);
        // No matching file is a valid result, so entries from an earlier reading must go.
        list.clear();
        return;
    }
    do {
        // In a do-while loop, continue jumps to the condition, so the search still advances past a
        // folder named like "old.log".
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
        SYSTEMTIME utc{}, local{};
        FileTimeToSystemTime(&entry.ftLastWriteTime, &utc);
        SystemTimeToTzSpecificLocalTime(nullptr, &utc, &local);
        found[entry.cFileName] = local;
    } while (FindNextFileW(search.get(), &entry));
    // FindNextFileW returns false both at the end and on a failure; only the error code, read
    // before another call can change it, tells them apart.
    const DWORD error = GetLastError();
    if (error != ERROR_NO_MORE_FILES)
        throw std::wstring(L"FindNextFile returned invalid handle: ") + util::system_error_text_w(error);
    list.swap(found);
}

bool log_file_lists_equal(const log_file_list& a, const log_file_list& b)
{
    if (a.size() != b.size()) return false;
    // Both maps are sorted by name and equally long here, so walking them in step pairs equal
    // names and j cannot pass its end.
    for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
        if (i->first != j->first || !same_time(i->second, j->second)) return false;
    return true;
}

void wait_for_log_file_removal(const std::wstring& name, log_file_list& list)
{
    const log_file_removal removal(name);
    // Sleeps before the first check, so even a file already gone costs one period; an exception
    // from check also ends the loop.
    do Sleep(log_file_removal::check_period_ms);
    while (!removal.check(list));
}

void open_log_file(const std::wstring& name)
{
    if (!util::current_launcher().shell_open(get_log_dir_path() + L"\\" + name, std::wstring()))
        throw util::system_error_text_w(GetLastError());
}

int64_t timeTFromSystemTime(const SYSTEMTIME& local)
{
    std::tm calendar{};
    // std::tm counts years from 1900 and months from 0: March 2024 becomes 124 and 2.
    calendar.tm_year = local.wYear - 1900;
    calendar.tm_mon = local.wMonth - 1;
    calendar.tm_mday = local.wDay;
    calendar.tm_hour = local.wHour;
    calendar.tm_min = local.wMinute;
    calendar.tm_sec = local.wSecond;
    // The C run time finds out whether daylight saving time applied then; a fixed 0
    // put summer times an hour off.
    calendar.tm_isdst = -1;
    const int64_t seconds = _mktime64(&calendar);
    // The -1 is only logged and still returned, so callers can receive it.
    if (seconds == -1)
        replay::log_info("timeTFromSystemTime is going to return value that might be unexpected");
    return seconds;
}

} // namespace log_files
