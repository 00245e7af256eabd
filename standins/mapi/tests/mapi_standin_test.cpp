// The MAPI stand-ins loaded from beside this program: the entry points under their names,
// the traced initialisation and unload, the build without "FreeProws@4", and the stub's
// scripted component paths.
#include <gtest/gtest.h>

#include <string>

#include "mapi_api.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"

namespace {

// Keeps everything up to and including the last backslash, so "C:\t\test.exe" gives "C:\t\" plus
// the name. With no backslash, rfind's npos plus 1 wraps to 0 and the bare name is returned.
std::wstring beside_me(const wchar_t* name)
{
    std::wstring path = test_support::module_path();
    return path.substr(0, path.rfind(L'\\') + 1) + name;
}

class mapi_standin : public ::testing::Test {
protected:
    // Must come before a test loads its library, because loading is itself traced.
    void SetUp() override { SetEnvironmentVariableW(L"MAPI_STANDIN_TRACE", trace_path().c_str()); }
    void TearDown() override
    {
        // The environment belongs to the whole process, so a value left here would carry over into
        // the next test.
        SetEnvironmentVariableW(L"MAPI_STANDIN_TRACE", nullptr);
        SetEnvironmentVariableW(L"MAPISTUB_COMPONENT_PATHS", nullptr);
    }
    std::wstring trace_path() const { return folder_.file(L"trace.txt"); }
    std::string trace() const { return test_support::read_all(trace_path()); }

    test_support::temp_folder folder_;
};

} // namespace

TEST_F(mapi_standin, exports_the_ten_names_and_traces_initialisation_and_unload)
{
    HMODULE mapi = LoadLibraryW(beside_me(L"StandinMAPI.dll").c_str());
    ASSERT_NE(nullptr, mapi);
    // A missing export is reported by name and the loop goes on, so one run shows every gap.
    for (const char* name : mapi_api::entry_names) EXPECT_NE(nullptr, GetProcAddress(mapi, name)) << name;
    const auto initialize = reinterpret_cast<mapi_api::initialize>(
        reinterpret_cast<void*>(GetProcAddress(mapi, mapi_api::entry_names[mapi_api::initialize_index])));
    const auto uninitialize = reinterpret_cast<mapi_api::uninitialize>(
        reinterpret_cast<void*>(GetProcAddress(mapi, mapi_api::entry_names[mapi_api::uninitialize_index])));
    mapi_api::init_record record{0, mapi_api::multithread_notifications};
    EXPECT_EQ(S_OK, initialize(&record));
    uninitialize();
    FreeLibrary(mapi);
    // The whole file is compared, so an extra or reordered line fails too. It is read after
    // FreeLibrary because the last line is written during the unload.
    EXPECT_EQ("StandinMAPI.dll: loaded\n"
              "StandinMAPI.dll: MAPIInitialize(version 0, flags 1) -> S_OK\n"
              "StandinMAPI.dll: MAPIUninitialize()\n"
              "StandinMAPI.dll: unloaded\n",
              trace());
}

TEST_F(mapi_standin, built_without_free_prows_lacks_only_that_name)
{
    HMODULE mapi = LoadLibraryW(beside_me(L"StandinMAPINoFreeProws.dll").c_str());
    ASSERT_NE(nullptr, mapi);
    // Compares two truth values: for "FreeProws@4" the left side is false, so the lookup must give
    // null; for every other name it must give an address.
    for (const char* name : mapi_api::entry_names)
        EXPECT_EQ(std::string(name) != "FreeProws@4", GetProcAddress(mapi, name) != nullptr) << name;
    FreeLibrary(mapi);
}

TEST_F(mapi_standin, stub_answers_the_path_scripted_for_a_component_and_qualifier)
{
    // One line ends in CRLF and the others in LF, so both endings are covered. The line with
    // nothing between its bars is the one a null qualifier matches.
    test_support::write_all(folder_.file(L"paths.txt"), "{C1}|1033|C:\\Office\\one.dll\r\n"
                                                        "{C1}||C:\\Office\\plain.dll\n"
                                                        "{C2}|1031|C:\\Office\\two.dll\n");
    SetEnvironmentVariableW(L"MAPISTUB_COMPONENT_PATHS", folder_.file(L"paths.txt").c_str());
    HMODULE stub = LoadLibraryW(beside_me(L"mapistub.dll").c_str());
    ASSERT_NE(nullptr, stub);
    const auto get_path = reinterpret_cast<mapi_api::get_component_path>(
        reinterpret_cast<void*>(GetProcAddress(stub, mapi_api::get_component_path_name)));
    ASSERT_NE(nullptr, get_path);
    // The path for {C2} has 17 characters and needs 18 with its terminator, so it fits in 260 but
    // not in 10. The last row asks for an empty component, which no scripted line has.
    const struct {
        const char* component;
        const char* qualifier;
        DWORD size;
        const char* path; // null: FALSE
    } cases[] = {
        {"{C1}", "1033\0ignored\0", 260, "C:\\Office\\one.dll"}, // a multi-string by its first string
        {"{C1}", nullptr, 260, "C:\\Office\\plain.dll"},
        {"{C1}", "1031", 260, nullptr},
        {"{C2}", "1031", 260, "C:\\Office\\two.dll"},
        {"{C2}", "1031", 10, nullptr}, // does not fit
        {"", nullptr, 260, nullptr},
    };
    for (const auto& c : cases) {
        // The preset text proves that a failed call empties the buffer: those rows expect "" and
        // would otherwise read "untouched".
        char path[MAX_PATH] = "untouched";
        const BOOL found = get_path(c.component, c.qualifier, path, c.size, TRUE);
        EXPECT_EQ(c.path != nullptr, found != FALSE) << c.component;
        EXPECT_EQ(c.path ? c.path : "", std::string(path)) << c.component;
    }
    FreeLibrary(stub);
    // Searched for rather than compared whole, since each of the six calls adds a line.
    EXPECT_NE(std::string::npos,
              trace().find("mapistub.dll: FGetComponentPath(\"{C1}\", \"1033\", 260, install 1) -> "
                           "\"C:\\Office\\one.dll\"\n"))
        << trace();
    // A null qualifier is traced as a bare none, without the quotes a string gets.
    EXPECT_NE(std::string::npos,
              trace().find("mapistub.dll: FGetComponentPath(\"{C1}\", none, 260, install 1)"))
        << trace();
}
