/*
 * Checks creating, listing and deleting folders on real files below temporary folders. Two cases
 * turn on folder links, which listing and deleting must treat as entries of their own without
 * going into the target. Such a link is made in one way on Windows and in another under Wine, so
 * the helpers detect Wine by one of its exports and run ln and rm there. Those programs run on
 * their own, and the helpers therefore poll for the result.
 */
#include "util/directory.h"

#include <windows.h>

#include <algorithm>
#include <system_error>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"

namespace {

// Cuts each wide character down to one char without a code page, which is right only for plain
// ASCII paths.
std::string narrow(const std::wstring& s)
{
    return std::string(s.begin(), s.end());
}

bool is_folder(const std::wstring& path)
{
    DWORD attributes = GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, the directory bit included, so it must be ruled
    // out or a missing path would count as a folder.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool exists(const std::string& path)
{
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

void write_file(const std::string& path)
{
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    // The ASSERT requires a function returning void. It leaves only this helper, and the calling
    // test goes on.
    ASSERT_NE(INVALID_HANDLE_VALUE, file) << path;
    DWORD written;
    WriteFile(file, "x", 1, &written, nullptr);
    // The file was opened without sharing, so it could not be deleted while this handle stayed
    // open.
    CloseHandle(file);
}

using unix_name_call = char*(CDECL*)(const wchar_t*);

// Wine's own export: the Unix path of a Windows path; null on Windows.
unix_name_call wine_unix_name()
{
    // The helpers also use the result as their test for Wine. The step through void* avoids a
    // compiler warning about casting between unlike function types.
    return reinterpret_cast<unix_name_call>(reinterpret_cast<void*>(
        GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
}

// May be called only where wine_unix_name() gives a function, which both callers check first. A
// path without a Unix name gives an empty string.
std::string unix_path(const std::string& path)
{
    const std::wstring wide(path.begin(), path.end());
    char* name = wine_unix_name()(wide.c_str());
    std::string text = name ? name : "";
    // Wine allocates the name on the process heap and leaves it to the caller to free, so the text
    // is copied first.
    HeapFree(GetProcessHeap(), 0, name);
    return text;
}

// Starts a Unix program (Wine starts ELF programs given by a Z: path). Its handle is
// signalled at once, so callers wait for the program's effect instead.
void run_unix(std::string command)
{
    STARTUPINFOA startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    // The command line parameter is a writable buffer, hence the function's own copy of the
    // string. A failed start is not reported here; callers notice that the effect never comes.
    if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

// A folder link at `link` to `target`. Windows code cannot make one under Wine 8, so
// there a Unix symbolic link is made, which Wine reports as a reparse point.
bool make_folder_link(const std::string& link, const std::string& target)
{
    if (!wine_unix_name())
        return CreateSymbolicLinkA(link.c_str(), target.c_str(),
                                   SYMBOLIC_LINK_FLAG_DIRECTORY | 2 /* unprivileged */) != 0;
    run_unix("Z:\\bin\\ln -s \"" + unix_path(target) + "\" \"" + unix_path(link) + "\"");
    // Waits up to about five seconds, 500 rounds of 10 ms, for ln to do its work.
    for (int i = 0; i < 500; ++i, Sleep(10)) {
        const DWORD attributes = GetFileAttributesA(link.c_str());
        // Something at that path which is not a reparse point gives false, so a plain folder
        // cannot pass for a link and make the tests meaningless.
        if (attributes != INVALID_FILE_ATTRIBUTES) return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    }
    return false;
}

// Wine 8 cannot remove a Unix link from Windows code: the test's own clean-up does it.
void remove_folder_link(const std::string& link)
{
    // RemoveDirectory on a link removes the link and leaves its target alone. On Windows the
    // function ends here whether or not that worked.
    if (RemoveDirectoryA(link.c_str()) || !wine_unix_name()) return;
    run_unix("Z:\\bin\\rm -f \"" + unix_path(link) + "\"");
    for (int i = 0; i < 500 && GetFileAttributesA(link.c_str()) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(10);
}

// The file system decides the order of a listing, so results are sorted before they are compared.
// Upper-case names come first: "Language_de.xml" before "deeper".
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
    // Without the recursive flag, false stands both for a folder that exists and for a missing
    // parent. With the flag, a folder that already exists counts as success.
    EXPECT_FALSE(util::create_directory(folder.file(L"one"), false));  // exists
    EXPECT_FALSE(util::create_directory(folder.file(L"a\\b"), false)); // parent missing

    EXPECT_TRUE(util::create_directory(folder.file(L"a\\b\\c"), true));
    EXPECT_TRUE(is_folder(folder.file(L"a\\b\\c")));
    EXPECT_TRUE(util::create_directory(folder.file(L"a\\b\\c"), true)); // exists: no failure
    EXPECT_TRUE(util::create_directory(folder.file(L"x\\y\\"), true));  // trailing backslash
    EXPECT_TRUE(is_folder(folder.file(L"x\\y")));
    EXPECT_TRUE(util::create_directory(folder.file(L"m/n\\o"), true)); // either separator
    EXPECT_TRUE(is_folder(folder.file(L"m\\n\\o")));

    write_file(narrow(folder.file(L"file")));
    // A file in the way is an exception in recursive mode, whether it stands at the end of the
    // path or in the middle.
    EXPECT_THROW(util::create_directory(folder.file(L"file"), true), std::system_error);
    EXPECT_THROW(util::create_directory(folder.file(L"file\\sub"), true), std::system_error);
}

TEST(create_parent_directory, creates_the_folders_of_a_file_path)
{
    test_support::temp_folder folder;
    // The last part is taken as a file name, so p, q and r are created and settings.cfg is not.
    util::create_parent_directory(folder.file(L"p\\q\\r\\settings.cfg"));
    EXPECT_TRUE(is_folder(folder.file(L"p\\q\\r")));
    EXPECT_FALSE(is_folder(folder.file(L"p\\q\\r\\settings.cfg")));
    util::create_parent_directory(L"no_folder_part.cfg"); // nothing to do
}

TEST(with_trailing_backslash, adds_one_only_when_missing)
{
    EXPECT_EQ("C:\\a\\", util::with_trailing_backslash("C:\\a"));
    EXPECT_EQ("C:\\a\\", util::with_trailing_backslash("C:\\a\\"));
    // Empty input is not special: it becomes a lone backslash, which Windows reads as the root of
    // the current drive.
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
    // Neither this folder nor its secret.txt appears in the lists below: names starting with a dot
    // are left out and such folders are not entered.
    CreateDirectoryA((folder + ".hidden").c_str(), nullptr);
    write_file(folder + ".hidden\\secret.txt");
    write_file(folder + "sub\\inner.txt");
    CreateDirectoryA((folder + "sub\\deeper").c_str(), nullptr);
    write_file(folder + "sub\\deeper\\deepest.txt");

    using names = std::vector<std::string>;
    // The three flags ask for folders, for files and for descending into subfolders, in that
    // order.
    EXPECT_EQ((names{"Language_de.xml", "Language_en.xml"}),
              sorted(util::list_directory(folder, "Language_*.xml", false, true, false)));
    EXPECT_EQ((names{"Language_de.xml", "Language_en.xml", "readme.txt"}),
              sorted(util::list_directory(folder, "*", false, true, false)));
    EXPECT_EQ((names{"sub"}), sorted(util::list_directory(folder, "*", true, false, false)));
    // Entries found at any depth are given as bare names without their folder, so "deepest.txt"
    // does not tell where it lies.
    EXPECT_EQ((names{"Language_de.xml", "Language_en.xml", "deeper", "deepest.txt", "inner.txt", "readme.txt",
                     "sub"}),
              sorted(util::list_directory(folder, "*", true, true, true)));
    // Descending does not depend on listing folders: files below sub are found although sub itself
    // is not reported.
    EXPECT_EQ((names{"Language_de.xml", "Language_en.xml", "deepest.txt", "inner.txt", "readme.txt"}),
              sorted(util::list_directory(folder, "*", false, true, true)));
    // A missing folder gives an empty list and no exception.
    EXPECT_TRUE(util::list_directory(folder + "missing\\", "*", true, true, true).empty());
}

TEST(delete_directory_tree, removes_everything_below_the_folder)
{
    test_support::temp_folder temp;
    const std::string root = narrow(temp.path()) + "tree";
    // The empty entry creates the root itself. Parents must come before their children because
    // CreateDirectory makes one level at a time.
    for (const char* sub : {"", "\\a", "\\a\\b", "\\c"}) CreateDirectoryA((root + sub).c_str(), nullptr);
    // ".4" matters because listing skips names with a leading dot. If deletion did so too, b would
    // not be empty and could not be removed.
    for (const char* file : {"\\1.txt", "\\a\\2.txt", "\\a\\b\\3.txt", "\\a\\b\\.4", "\\c\\5.txt"})
        write_file(root + file);

    EXPECT_TRUE(util::delete_directory_tree(root));
    EXPECT_FALSE(exists(root));

    CreateDirectoryA((root + "2").c_str(), nullptr);
    write_file(root + "2\\x.txt");
    EXPECT_TRUE(util::delete_directory_tree(root + "2/")); // a trailing separator of either kind
    EXPECT_FALSE(exists(root + "2"));

    // Unlike listing, deleting reports a missing folder, by returning false.
    EXPECT_FALSE(util::delete_directory_tree(root + "-missing"));
}

TEST(delete_directory_tree, removes_links_without_entering_them)
{
    test_support::temp_folder temp;
    const std::string base = narrow(temp.path());
    const std::string outside = base + "outside";
    CreateDirectoryA(outside.c_str(), nullptr);
    write_file(outside + "\\keep.txt");
    const std::string root = base + "tree";
    CreateDirectoryA(root.c_str(), nullptr);
    write_file(root + "\\mine.txt");
    // One link lies inside the tree and the other is itself given as the root to delete, since
    // either could lead into the target.
    ASSERT_TRUE(make_folder_link(root + "\\link", outside));
    ASSERT_TRUE(make_folder_link(base + "top_link", outside));

    // The results are not checked because they depend on the platform: where the link cannot be
    // removed, the tree cannot go completely either.
    util::delete_directory_tree(root);
    util::delete_directory_tree(base + "top_link");
    EXPECT_TRUE(exists(outside + "\\keep.txt"));
    // The link must not keep the ordinary files beside it from being deleted.
    EXPECT_FALSE(exists(root + "\\mine.txt"));
    // Removing the link itself works on Windows; Wine 8 refuses to remove a Unix link
    // from Windows code, so there the link stays, pointing at the intact folder.
    if (exists(root + "\\link")) {
        EXPECT_TRUE(exists(root + "\\link\\keep.txt"));
    }
    // Where the link is already gone, as on Windows, this call changes nothing.
    remove_folder_link(root + "\\link");
    remove_folder_link(base + "top_link");
}

TEST(list_directory, lists_a_link_but_does_not_enter_it)
{
    test_support::temp_folder temp;
    const std::string folder = narrow(temp.path());
    CreateDirectoryA((folder + "sub").c_str(), nullptr);
    write_file(folder + "sub\\inner.txt");
    // A link to its own parent: entering it would never end.
    ASSERT_TRUE(make_folder_link(folder + "sub\\up", folder.substr(0, folder.size() - 1)));
    using names = std::vector<std::string>;
    // The link shows up once, as a folder name. Had it been entered, sub and inner.txt would
    // appear again.
    EXPECT_EQ((names{"inner.txt", "sub", "up"}), sorted(util::list_directory(folder, "*", true, true, true)));
    remove_folder_link(folder + "sub\\up");
}

TEST(temp_folder, follows_the_environment_and_ends_with_a_backslash)
{
    test_support::temp_folder temp;
    char saved[MAX_PATH * 2] = "";
    const DWORD saved_length = GetEnvironmentVariableA("TMP", saved, sizeof(saved));
    const std::string chosen = narrow(temp.path()) + "tmp";
    CreateDirectoryA(chosen.c_str(), nullptr);
    // TMP is the first variable the Win32 temp path lookup reads, so changing it is enough. The
    // change holds for the whole process.
    SetEnvironmentVariableA("TMP", chosen.c_str());
    EXPECT_EQ(chosen + "\\", util::temp_folder());
    // A folder longer than MAX_PATH does not fit the buffer: empty, never cut.
    SetEnvironmentVariableA("TMP", ("C:\\" + std::string(300, 'x')).c_str());
    EXPECT_EQ("", util::temp_folder());
    // A length of zero means TMP was not set before, and passing null removes it again. The checks
    // above are EXPECTs, so a failure still reaches this line.
    SetEnvironmentVariableA("TMP", saved_length ? saved : nullptr);
}
