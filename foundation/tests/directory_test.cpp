#include "util/directory.h"

#include <windows.h>

#include <algorithm>

#include <boost/filesystem/exception.hpp>
#include <gtest/gtest.h>

#include "child_process.h"

namespace {

std::string narrow(const std::wstring& s)
{
    return std::string(s.begin(), s.end());
}

bool is_folder(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void write_file(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << path;
    DWORD written;
    WriteFile(file, "x", 1, &written, nullptr);
    CloseHandle(file);
}

std::vector<std::string> sorted(std::vector<std::string> names)
{
    std::sort(names.begin(), names.end());
    return names;
}

} // namespace

TEST(create_directory, single_and_recursive)
{
    test_support::temp_folder folder;
    EXPECT_TRUE(util::create_directory(folder.file(L"one"), false));
    EXPECT_FALSE(util::create_directory(folder.file(L"one"), false));  // exists
    EXPECT_FALSE(util::create_directory(folder.file(L"a\\b"), false)); // parent missing

    EXPECT_TRUE(util::create_directory(folder.file(L"a\\b\\c"), true));
    EXPECT_TRUE(is_folder(folder.file(L"a\\b\\c")));
    EXPECT_TRUE(util::create_directory(folder.file(L"a\\b\\c"), true)); // exists: no failure
    EXPECT_TRUE(util::create_directory(folder.file(L"x\\y\\"), true));  // trailing backslash
    EXPECT_TRUE(is_folder(folder.file(L"x\\y")));

    write_file(narrow(folder.file(L"file")));
    EXPECT_THROW(util::create_directory(folder.file(L"file"), true), boost::filesystem::filesystem_error);
    EXPECT_THROW(util::create_directory(folder.file(L"file\\sub"), true),
                 boost::filesystem::filesystem_error);
}

TEST(create_parent_directory, creates_the_folders_of_a_file_path)
{
    test_support::temp_folder folder;
    util::create_parent_directory(folder.file(L"p\\q\\r\\settings.cfg"));
    EXPECT_TRUE(is_folder(folder.file(L"p\\q\\r")));
    EXPECT_FALSE(is_folder(folder.file(L"p\\q\\r\\settings.cfg")));
    util::create_parent_directory(L"no_folder_part.cfg"); // nothing to do
}

TEST(with_trailing_backslash, adds_one_only_when_missing)
{
    EXPECT_EQ("C:\\a\\", util::with_trailing_backslash("C:\\a"));
    EXPECT_EQ("C:\\a\\", util::with_trailing_backslash("C:\\a\\"));
    EXPECT_EQ("\\", util::with_trailing_backslash(""));
}

TEST(list_directory, lists_names_by_kind_and_pattern)
{
    test_support::temp_folder temp;
    const std::string folder = narrow(temp.path());
    write_file(folder + "Language_en.xml");
    write_file(folder + "Language_de.xml");
    write_file(folder + "readme.txt");
    CreateDirectoryA((folder + "sub").c_str(), nullptr);
    CreateDirectoryA((folder + ".hidden").c_str(), nullptr);
    write_file(folder + ".hidden\\secret.txt");
    write_file(folder + "sub\\inner.txt");
    CreateDirectoryA((folder + "sub\\deeper").c_str(), nullptr);
    write_file(folder + "sub\\deeper\\deepest.txt");

    using names = std::vector<std::string>;
    EXPECT_EQ((names{"Language_de.xml", "Language_en.xml"}),
              sorted(util::list_directory(folder, "Language_*.xml", false, true, false)));
    EXPECT_EQ((names{"Language_de.xml", "Language_en.xml", "readme.txt"}),
              sorted(util::list_directory(folder, "*", false, true, false)));
    EXPECT_EQ((names{"sub"}), sorted(util::list_directory(folder, "*", true, false, false)));
    EXPECT_EQ((names{"Language_de.xml", "Language_en.xml", "deeper", "deepest.txt", "inner.txt", "readme.txt",
                     "sub"}),
              sorted(util::list_directory(folder, "*", true, true, true)));
    EXPECT_EQ((names{"Language_de.xml", "Language_en.xml", "deepest.txt", "inner.txt", "readme.txt"}),
              sorted(util::list_directory(folder, "*", false, true, true)));
    EXPECT_TRUE(util::list_directory(folder + "missing\\", "*", true, true, true).empty());
}

TEST(delete_directory_tree, removes_everything_below_the_folder)
{
    test_support::temp_folder temp;
    const std::string root = narrow(temp.path()) + "tree";
    for (const char* sub : {"", "\\a", "\\a\\b", "\\c"}) CreateDirectoryA((root + sub).c_str(), nullptr);
    for (const char* file : {"\\1.txt", "\\a\\2.txt", "\\a\\b\\3.txt", "\\a\\b\\.4", "\\c\\5.txt"})
        write_file(root + file);

    EXPECT_TRUE(util::delete_directory_tree(root));
    EXPECT_FALSE(exists(root));

    CreateDirectoryA((root + "2").c_str(), nullptr);
    write_file(root + "2\\x.txt");
    EXPECT_TRUE(util::delete_directory_tree(root + "2/")); // a trailing separator of either kind
    EXPECT_FALSE(exists(root + "2"));

    EXPECT_FALSE(util::delete_directory_tree(root + "-missing"));
}

TEST(temp_folder, is_the_system_temporary_folder)
{
    const std::string folder = util::temp_folder();
    char expected[MAX_PATH];
    GetTempPathA(MAX_PATH, expected);
    EXPECT_EQ(expected, folder);
    ASSERT_FALSE(folder.empty());
    EXPECT_EQ('\\', folder.back());
}
