// The installed add-in registered and unregistered by regsvr32, as the installer does.
#include <gtest/gtest.h>

#include <shlobj.h>

#include <string>

#include "tests/support/child_process.h"
#include "tests/support/installed_tray.h"

namespace {

// These paths are relative to HKEY_CLASSES_ROOT. The identifiers are written out here and not
// taken from the add-in, so a changed identifier makes the test fail.
const wchar_t* const clsid_key = L"CLSID\\{BE4FABEE-C190-4B33-ABBE-D375C9BB4642}";
const wchar_t* const app_id_key = L"AppID\\{7E9A3930-A7E2-407C-83CE-C6D58A64D0D9}";
const wchar_t* const type_library_key = L"TypeLib\\{1B5C3E2D-05EB-4B8B-8B33-CE01F1D98860}\\1.0";

// The result is compared as text with the registered InprocServer32 value, so it must match that
// value in spelling and letter case, not merely lead to the same file.
std::wstring addin_path()
{
    wchar_t folder[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES, nullptr, SHGFP_TYPE_CURRENT, folder);
    return std::wstring(folder) + L"\\Vantors\\Corvane\\Clients\\KSOutlook.dll";
}

// The path usually contains a space, as in "Program Files", so it has to be quoted to stay one
// argument. The callers pass /s because a message box would otherwise hold the process until the
// wait of one minute runs out. An exit code of 0 means success.
int regsvr32(const std::wstring& arguments)
{
    wchar_t system[MAX_PATH] = {};
    GetSystemDirectoryW(system, MAX_PATH);
    tray_test::tray_process run(std::wstring(system) + L"\\regsvr32.exe",
                                arguments + L" " + test_support::quote_argument(addin_path()));
    return run.wait(60000);
}

bool key_exists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::wstring text_value(const std::wstring& path, const wchar_t* name = nullptr)
{
    wchar_t value[MAX_PATH] = {};
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return L"<none>";
    return value;
}

// The first checks follow the way COM finds the server: CurVer leads to the versioned name, its
// CLSID key to the class, and the class's InprocServer32 to the DLL. They are EXPECTs, so one run
// reports each wrong entry.
void expect_registered()
{
    EXPECT_EQ(L"KSOutlook.OutlookAddIn.1", text_value(L"KSOutlook.OutlookAddIn\\CurVer"));
    EXPECT_EQ(L"{BE4FABEE-C190-4B33-ABBE-D375C9BB4642}", text_value(L"KSOutlook.OutlookAddIn.1\\CLSID"));
    EXPECT_EQ(addin_path(), text_value(std::wstring(clsid_key) + L"\\InprocServer32"));
    EXPECT_EQ(L"Apartment", text_value(std::wstring(clsid_key) + L"\\InprocServer32", L"ThreadingModel"));
    EXPECT_EQ(L"{7E9A3930-A7E2-407C-83CE-C6D58A64D0D9}", text_value(clsid_key, L"AppID"));
    EXPECT_TRUE(key_exists(std::wstring(clsid_key) + L"\\Programmable"));
    EXPECT_EQ(L"KSOutlook", text_value(app_id_key));
    EXPECT_EQ(L"{7E9A3930-A7E2-407C-83CE-C6D58A64D0D9}", text_value(L"AppID\\KSOutlook.DLL", L"AppID"));
    EXPECT_TRUE(key_exists(type_library_key));
}

} // namespace

TEST(addin_registration, regsvr32_registers_and_removes_the_class_application_id_and_type_library)
{
    // tools/install registered it.
    expect_registered();

    // Unregistering comes first, so that the later registration has to write the entries anew and
    // cannot pass on those of the installation.
    ASSERT_EQ(0, regsvr32(L"/s /u"));
    for (const std::wstring& key :
         {std::wstring(L"KSOutlook.OutlookAddIn"), std::wstring(L"KSOutlook.OutlookAddIn.1"),
          std::wstring(clsid_key), std::wstring(app_id_key), std::wstring(L"AppID\\KSOutlook.DLL"),
          std::wstring(type_library_key)})
        EXPECT_FALSE(key_exists(key)) << tray_test::utf8(key);
    // The parent keys are shared with other software, so removal must stop at the add-in's own
    // entries.
    EXPECT_TRUE(key_exists(L"AppID"));
    EXPECT_TRUE(key_exists(L"CLSID"));

    // This checks registration from nothing and also puts back the state the test started from,
    // which tests of the installed add-in rely on.
    ASSERT_EQ(0, regsvr32(L"/s"));
    expect_registered();
}
