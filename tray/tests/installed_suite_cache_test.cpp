// The installed suite's version and update sources, read once per state of suite.cfg:
// a rewrite of the file, even one that keeps its size, is read again; a file that cannot
// be read throws and is read once it can.
#include "installed_suite_cache.h"

#include <windows.h>

#include <string>

#include <gtest/gtest.h>

#include "config/suite.h"
#include "tests/support/child_process.h"

namespace {

void write_suite(const std::wstring& path, const std::wstring& version, const std::wstring& source)
{
    config::suite suite(path);
    suite.data().m_version = version;
    config::update_impl update;
    update.m_name = source;
    suite.data().m_update_paths.push_back(update);
    suite.save();
}

} // namespace

TEST(installed_suite_cache, reads_the_file_again_only_when_it_changed)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"suite.cfg");
    installed_suite_cache cache;
    EXPECT_ANY_THROW(cache.current(path));

    write_suite(path, L"7.5.149.2", L"first");
    EXPECT_EQ(L"7.5.149.2", cache.current(path).version);
    ASSERT_EQ(1u, cache.current(path).update_paths.size());
    EXPECT_EQ(L"first", cache.current(path).update_paths.front().m_name);

    // The same size, another write time: read again.
    Sleep(20);
    write_suite(path, L"7.5.149.3", L"other");
    EXPECT_EQ(L"7.5.149.3", cache.current(path).version);
    EXPECT_EQ(L"other", cache.current(path).update_paths.front().m_name);

    // Another file is another suite.
    const std::wstring second = folder.file(L"second.cfg");
    write_suite(second, L"4.5.149.2", L"second");
    EXPECT_EQ(L"4.5.149.2", cache.current(second).version);

    DeleteFileW(second.c_str());
    EXPECT_ANY_THROW(cache.current(second));
    EXPECT_EQ(L"7.5.149.3", cache.current(path).version);
}
