/*
 * Builds a small installer database, locates the signed packages next to the running test program,
 * and damages a file by one byte. Each step that can fail is chained into one flag, so a failure
 * skips the steps after it while handles are still closed.
 */
#include "tests/support/test_packages.h"

#include <windows.h>
#include <msi.h>
#include <msiquery.h>

#include "replay/checked_handle.h"

namespace tray_test {

bool make_msi(const std::wstring& path, const std::wstring& version)
{
    MSIHANDLE database = 0;
    if (MsiOpenDatabaseW(path.c_str(), MSIDBOPEN_CREATE, &database) != ERROR_SUCCESS) return false;
    bool done = true;
    auto run = [&](const std::wstring& sql) {
        MSIHANDLE view = 0;
        // Once a statement has failed, later calls stop at `done` and open no view, so `view`
        // stays 0 and nothing is closed.
        done = done && MsiDatabaseOpenViewW(database, sql.c_str(), &view) == ERROR_SUCCESS &&
               MsiViewExecute(view, 0) == ERROR_SUCCESS;
        if (view) MsiCloseHandle(view);
    };
    run(L"CREATE TABLE `Property` (`Property` CHAR(72) NOT NULL, `Value` CHAR(0) NOT NULL LOCALIZABLE "
        L"PRIMARY KEY `Property`)");
    run(L"INSERT INTO `Property` (`Property`, `Value`) VALUES ('ProductVersion', '" + version + L"')");
    run(L"INSERT INTO `Property` (`Property`, `Value`) VALUES ('ProductName', 'Norvik Anti-Virus')");
    // A database opened with MSIDBOPEN_CREATE is transacted: without the commit, closing it would
    // drop the table and its rows.
    done = done && MsiDatabaseCommit(database) == ERROR_SUCCESS;
    MsiCloseHandle(database);
    return done;
}

std::wstring signed_packages_folder()
{
    // Test programs lie in <build>\tray\tests.
    wchar_t name[MAX_PATH] = {};
    std::wstring folder(name, GetModuleFileNameW(nullptr, name, MAX_PATH));
    folder.erase(folder.rfind(L'\\'));
    return folder + L"\\signed_packages\\";
}

bool flip_byte(const std::wstring& path, long offset)
{
    // Share mode 0 makes the open fail while another handle to the file is still open.
    const HANDLE opened =
        CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    if (opened == INVALID_HANDLE_VALUE) return false;
    const replay::checked_handle file(opened);
    unsigned char byte = 0;
    DWORD done = 0;
    bool changed = SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
                   ReadFile(file, &byte, 1, &done, nullptr) && done == 1;
    byte = static_cast<unsigned char>(~byte);
    // Reading moved the file pointer one byte on, so it must go back before the write. Inverting
    // turns 0x41 into 0xBE, and a second call restores it.
    changed = changed && SetFilePointer(file, offset, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
              WriteFile(file, &byte, 1, &done, nullptr) && done == 1;
    return changed;
}

} // namespace tray_test
