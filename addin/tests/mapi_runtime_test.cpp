// MAPI in the installed add-in's process under the Outlook host: which library is loaded
// (Office's component path through the MAPI stub, Outlook's DLLPathEx, the system's
// mapi32.dll), its initialisation at connection and its release at disconnection, as the
// MAPI stand-ins trace them.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/installed_addin.h"

namespace {

using addin_test::line_index;
using addin_test::line_index_starting;
using addin_test::log_dump;
using addin_test::wait_for_line;
using addin_test::wait_for_line_starting;

const wchar_t client_key[] = L"SOFTWARE\\Clients\\Mail\\Microsoft Outlook";
// The tail of a trace line. Put after a file name, as in "StandinMAPI.dll" + initialised, it tells
// which copy was initialised.
const char initialised[] = ": MAPIInitialize(version 0, flags 1) -> S_OK";

// No trailing backslash here, unlike outlook_folder().
std::wstring known_folder(int csidl)
{
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

std::wstring outlook_folder()
{
    return known_folder(CSIDL_PROGRAM_FILES) + L"\\Outlook Host\\";
}

// Opens and never creates, so the check can't bring about the key it looks for. Any failure to
// open counts as absent.
bool key_exists(const wchar_t* path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path, 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

// Creates the key if it is missing, so it also works right after SetUp deleted it. The size counts
// the terminating null. For a REG_MULTI_SZ the data already ends in a null and this one closes the
// list: "Outlook\Setup", null, "LCID", null are 19 characters, stored as 20, or 40 bytes.
void set_client_value(const wchar_t* name, DWORD type, const std::wstring& data)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, client_key, 0, nullptr, 0, KEY_SET_VALUE,
                                             nullptr, &key, nullptr));
    RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.c_str()),
                   static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

class mapi_runtime_installed : public addin_test::installed_addin {
protected:
    void SetUp() override
    {
        installed_addin::SetUp();
        // The whole key goes, so component values written by one test can't steer the next.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, client_key);
        set_client_value(L"DLLPathEx", REG_SZ, outlook_folder() + L"StandinMAPI.dll");
    }
    void TearDown() override
    {
        // The host goes first, since a DLL still mapped by a running process can't be deleted or
        // replaced.
        host_.reset();
        // Wine's own MAPI stub again.
        HKEY overrides = nullptr;
        // Opened without creating: tests that set no override may have no such key.
        if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, KEY_SET_VALUE, &overrides) ==
            ERROR_SUCCESS) {
            RegDeleteValueW(overrides, L"mapistub");
            RegCloseKey(overrides);
        }
        // The ".wine" file exists only if a test moved the stub aside, so this does nothing after
        // the others and still repairs the folder when that test stopped halfway.
        if (GetFileAttributesW((system_stub() + L".wine").c_str()) != INVALID_FILE_ATTRIBUTES) {
            DeleteFileW(system_stub().c_str());
            MoveFileW((system_stub() + L".wine").c_str(), system_stub().c_str());
        }
    }

    static std::wstring system_stub() { return known_folder(CSIDL_SYSTEM) + L"\\mapistub.dll"; }

    // Lines of the MAPI stand-ins' trace that contain the text.
    std::vector<std::string> mapi_lines(const std::string& part) const
    {
        // Matches anywhere in the line and keeps the order of the trace, which the tests index
        // into.
        std::vector<std::string> found;
        for (const auto& line : host_->mapi_trace())
            if (line.find(part) != std::string::npos) found.push_back(line);
        return found;
    }
    std::string mapi_dump() const
    {
        std::string text = "MAPI trace:\n";
        for (const auto& line : host_->mapi_trace()) text += "  " + line + "\n";
        return text;
    }
};

} // namespace

TEST_F(mapi_runtime_installed, initialises_mapi_for_each_connection_and_releases_it_with_each_filter)
{
    start();
    connect_with_pop3_store();
    // Whole vectors are compared, so an extra load or initialisation fails as surely as a missing
    // one.
    EXPECT_EQ(
        (std::vector<std::string>{"StandinMAPI.dll: loaded", std::string("StandinMAPI.dll") + initialised}),
        host_->mapi_trace());

    // A second connection builds a new filter before the old one goes: the old one releases
    // its own binding, the new one keeps MAPI until the disconnection.
    run({L"connect"});
    // Waiting for the line "connected" would succeed at once on the first connection's entry, so
    // the entries are counted instead, for up to 400 x 25 ms, about 10 seconds.
    for (int i = 0; i < 400 && addin_test::count_lines_starting("connected") < 2; ++i) Sleep(25);
    ASSERT_EQ(2, addin_test::count_lines_starting("connected")) << log_dump();
    // Two initialisations and one release leave one binding open. "loaded" stays single because
    // the library never left the process in between.
    EXPECT_EQ((std::vector<std::string>{
                  "StandinMAPI.dll: loaded", std::string("StandinMAPI.dll") + initialised,
                  std::string("StandinMAPI.dll") + initialised, "StandinMAPI.dll: MAPIUninitialize()"}),
              host_->mapi_trace());
    run({L"disconnect"});
    ASSERT_TRUE(wait_for_line("disconnected")) << log_dump();
    // Only the second release balances the count, and the library is unloaded after it, not
    // before.
    EXPECT_EQ((std::vector<std::string>{
                  "StandinMAPI.dll: loaded", std::string("StandinMAPI.dll") + initialised,
                  std::string("StandinMAPI.dll") + initialised, "StandinMAPI.dll: MAPIUninitialize()",
                  "StandinMAPI.dll: MAPIUninitialize()", "StandinMAPI.dll: unloaded"}),
              host_->mapi_trace());
}

TEST_F(mapi_runtime_installed, refuses_a_library_without_free_prows_and_then_watches_no_mail)
{
    // Replaces the value from SetUp; it has to be in place before the add-in connects.
    set_client_value(L"DLLPathEx", REG_SZ, outlook_folder() + L"StandinMAPINoFreeProws.dll");
    start();
    run({L"version 12.0.0.6000", L"store POP kind=skPstUnicode account=pop3", L"load", L"connect"});
    ASSERT_TRUE(wait_for_line_starting("connecting failed")) << log_dump();
    const std::string failed = addin_test::addin_log()[line_index_starting("connecting failed")].text;
    EXPECT_NE(std::string::npos, failed.find("mapi32.dll loading failed")) << failed;
    // Loaded and unloaded with nothing between: the library is refused before MAPIInitialize is
    // called.
    EXPECT_EQ((std::vector<std::string>{"StandinMAPINoFreeProws.dll: loaded",
                                        "StandinMAPINoFreeProws.dll: unloaded"}),
              host_->mapi_trace());

    run({L"mail POP <m@t> subject=Unwatched attach=eicar.com:eicar"});
    // There is no line to wait for when nothing should happen, so the mail gets a fixed 1.5
    // seconds to show up wrongly.
    Sleep(1500);
    // A negative index means that no such line was logged.
    EXPECT_LT(line_index_starting("New email <m@t>"), 0) << log_dump();
    EXPECT_TRUE(scanned_objects().empty());
}

TEST_F(mapi_runtime_installed,
       takes_office_component_path_by_application_language_then_office_language_then_none)
{
    // The MAPI stub of the system folder answers from a script; native, not Wine's own. The
    // test prefix's system files are links to the build's: Wine's is moved aside (the link
    // moves, the build's file stays as it is) and comes back after the test.
    ASSERT_TRUE(MoveFileW(system_stub().c_str(), (system_stub() + L".wine").c_str()));
    ASSERT_TRUE(CopyFileW((outlook_folder() + L"mapistub.dll").c_str(), system_stub().c_str(), FALSE));
    HKEY overrides = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\DllOverrides", 0, nullptr,
                                             0, KEY_SET_VALUE, nullptr, &overrides, nullptr));
    const wchar_t native[] = L"native";
    // sizeof counts the terminating null, which a REG_SZ value should include.
    RegSetValueExW(overrides, L"mapistub", 0, REG_SZ, reinterpret_cast<const BYTE*>(native), sizeof(native));
    RegCloseKey(overrides);

    // Copies of the library under names that show which path was taken; DLLPathEx names one
    // that is refused, so only a component path makes the add-in connect.
    const std::wstring office = known_folder(CSIDL_PROGRAM_FILES) + L"\\Office\\";
    CreateDirectoryW(office.c_str(), nullptr);
    for (const wchar_t* name : {L"app.dll", L"office.dll", L"plain.dll"})
        ASSERT_TRUE(
            CopyFileW((outlook_folder() + L"StandinMAPI.dll").c_str(), (office + name).c_str(), FALSE));
    set_client_value(L"DLLPathEx", REG_SZ, outlook_folder() + L"StandinMAPINoFreeProws.dll");
    // The same text opens each line of the scripts below, where the stub looks it up.
    set_client_value(L"MSIComponentID", REG_SZ, L"{STANDIN-MAPI}");
    // Adding the nulls as characters keeps them in the string; inside a plain literal the first
    // one would end it.
    set_client_value(L"MSIApplicationLCID", REG_MULTI_SZ,
                     std::wstring(L"Outlook\\Setup") + L'\0' + L"LCID" + L'\0');
    set_client_value(L"MSIOfficeLCID", REG_MULTI_SZ,
                     std::wstring(L"Common\\Setup") + L'\0' + L"LCID" + L'\0');

    // The path is handed over at the start because a process receives its environment when it is
    // created. The file behind it is written later, anew for each case.
    test_support::temp_folder folder;
    const std::wstring script = folder.file(L"paths.txt");
    const std::string path = tray_test::utf8(office);
    start(true, {{L"MAPISTUB_COMPONENT_PATHS", script}});
    run({L"version 12.0.0.6000", L"store POP kind=skPstUnicode account=pop3", L"load"});
    // Each case drops the first line of the one before, so the add-in has to fall back one step
    // further.
    const struct {
        std::string script;
        std::string taken; // the copy initialised
    } cases[] = {
        {"{STANDIN-MAPI}|Outlook\\Setup|" + path + "app.dll\n{STANDIN-MAPI}|Common\\Setup|" + path +
             "office.dll\n{STANDIN-MAPI}||" + path + "plain.dll\n",
         "app.dll"},
        {"{STANDIN-MAPI}|Common\\Setup|" + path + "office.dll\n{STANDIN-MAPI}||" + path + "plain.dll\n",
         "office.dll"},
        {"{STANDIN-MAPI}||" + path + "plain.dll\n", "plain.dll"},
    };
    for (const auto& c : cases) {
        test_support::write_all(script, c.script);
        // Without this the waits below would be met by the previous case's "connected" and
        // "disconnected".
        addin_test::remove_addin_log();
        run({L"connect"});
        ASSERT_TRUE(wait_for_line("connected")) << c.taken << "\n" << log_dump() << mapi_dump();
        // The trace covers all cases so far, but each expects a different copy, so its name must
        // occur exactly once.
        EXPECT_EQ(1u, mapi_lines(c.taken + initialised).size()) << c.taken << "\n" << mapi_dump();
        run({L"disconnect"});
        ASSERT_TRUE(wait_for_line("disconnected")) << log_dump();
    }
    // The stub was asked in that order: application language, Office's, none.
    const auto asked = mapi_lines("mapistub.dll: FGetComponentPath(\"{STANDIN-MAPI}\"");
    // The three cases ask one, two and three times, six in all: entry 0 is the first case, 1 and 2
    // the second, 3 to 5 the third. An opening quote after the arrow is a path found, FALSE a
    // miss.
    ASSERT_EQ(6u, asked.size()) << mapi_dump();
    EXPECT_NE(std::string::npos, asked[0].find("\"Outlook\\Setup\", 260, install 1) -> \"")) << asked[0];
    EXPECT_NE(std::string::npos, asked[1].find("\"Outlook\\Setup\", 260, install 1) -> FALSE")) << asked[1];
    EXPECT_NE(std::string::npos, asked[2].find("\"Common\\Setup\", 260, install 1) -> \"")) << asked[2];
    EXPECT_NE(std::string::npos, asked[5].find(", none, 260, install 1) -> \"")) << asked[5];
}

TEST_F(mapi_runtime_installed, without_outlook_keys_binds_the_system_mapi_library_and_creates_no_key)
{
    // Undoes what SetUp wrote, so neither DLLPathEx nor a component is named.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, client_key);
    start();
    connect_with_pop3_store();
    EXPECT_TRUE(host_->mapi_trace().empty()) << mapi_dump();
    EXPECT_FALSE(key_exists(client_key));
    // A connection alone would not show that the system's library serves; a mail has to pass
    // through as well.
    run({L"mail POP <sys@t> subject=Watched attach=a.txt:text:a"});
    EXPECT_TRUE(wait_for_line("[OK] <sys@t> email has 1 attachments.")) << log_dump();
}
