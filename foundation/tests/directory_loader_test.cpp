// The folder loader: file URLs relative to its folder, "res:" left to the engine, and
// URLs that would leave the folder refused without reading anything.
#include "qlhtml/directory_loader.h"

#include <windows.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/html_view_fixture.h"
#include "replay/exception.h"

using test_support::page_folder;

namespace {

// Builds the string from the byte range, so zero bytes inside the data are kept.
std::string as_text(const std::vector<unsigned char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

// Returns the message of a failed load, or a marker text if the load succeeds, so one comparison
// covers both outcomes. It also checks that a failed load left the buffer empty.
std::wstring failure_of(qlhtml::loader& loader, const std::wstring& url)
{
    std::vector<unsigned char> bytes;
    try {
        loader.load(url, bytes);
    } catch (const replay::exception_w& e) {
        EXPECT_TRUE(bytes.empty());
        return e.message_w();
    }
    return L"<no error>";
}

} // namespace

TEST(directory_loader, the_folder_always_ends_with_a_backslash)
{
    // The separator is added once: a path that already ends with one is not given a second, and
    // the html subfolder follows the same rule.
    EXPECT_EQ(L"C:\\pages\\", qlhtml::directory_loader(L"C:\\pages").folder());
    EXPECT_EQ(L"C:\\pages\\", qlhtml::directory_loader(L"C:\\pages\\").folder());
    EXPECT_EQ(L"C:\\module\\html\\", qlhtml::make_html_directory_loader(L"C:\\module").folder());
    EXPECT_EQ(L"C:\\module\\html\\", qlhtml::make_html_directory_loader(L"C:\\module\\").folder());
}

TEST(directory_loader, reads_files_below_its_folder_byte_for_byte)
{
    page_folder pages;
    // The length is given because the data holds a zero byte, at which a plain literal would end.
    // The other bytes would reveal any line-end or text conversion.
    const std::string binary("\x89PNG\r\n\x1A\n\0\xFF", 10);
    pages.write(L"img/a.png", binary);
    // Has the same file name one level up, so a loader that ignored the img part would return this
    // content.
    pages.write(L"a.png", "the wrong one");
    pages.write(L"index.html", "<html></html>");
    pages.write(L"empty.css", "");
    qlhtml::directory_loader loader(pages.folder());

    const struct {
        const wchar_t* url;
        std::string content;
    } cases[] = {
        {L"img/a.png", binary},           {L"img\\a.png", binary}, {L"./img/a.png", binary},
        {L"index.html", "<html></html>"}, {L"empty.css", ""},
    };
    for (const auto& c : cases) {
        // Starts with a stray byte, so load must replace the contents and not append. For
        // empty.css the buffer has to end up empty.
        std::vector<unsigned char> bytes{'x'};
        EXPECT_EQ(0, loader.load(c.url, bytes));
        EXPECT_EQ(c.content, as_text(bytes)) << test_support::narrow_ascii(c.url);
    }
}

TEST(directory_loader, leaves_res_urls_to_the_engine)
{
    page_folder pages;
    // On NTFS "res:logo.png" can also be read as a stream of a file called res. This file and
    // logo.png exist so that a loader treating the URL as a path would have something to find.
    pages.write(L"res", "a file the loader must not read");
    pages.write(L"logo.png", "a file the loader must not read");
    qlhtml::directory_loader loader(pages.folder());
    // The scheme is recognised in either case and even with nothing behind it. Each load reports
    // success and delivers no bytes.
    for (const wchar_t* url : {L"res:logo.png", L"RES:logo.png", L"res:"}) {
        std::vector<unsigned char> bytes;
        EXPECT_EQ(0, loader.load(url, bytes));
        EXPECT_TRUE(bytes.empty()) << test_support::narrow_ascii(url);
    }
}

TEST(directory_loader, a_missing_file_is_an_error_naming_the_url)
{
    page_folder pages;
    qlhtml::directory_loader loader(pages.folder());
    // The message repeats the URL as the page wrote it, not the full path on disk.
    EXPECT_EQ(L"failed to open html resource: 'missing.css'", failure_of(loader, L"missing.css"));
    EXPECT_EQ(L"failed to open html resource: 'img'", failure_of(loader, L"img"));
}

TEST(directory_loader, refuses_urls_that_leave_its_folder)
{
    page_folder outer;
    outer.write(L"secret.txt", "outside");
    outer.write(L"html/page.html", "inside");
    // The loader is rooted in the html subfolder, so secret.txt really exists one level above. A
    // climb that worked would make failure_of return its marker.
    qlhtml::directory_loader loader(outer.folder() + L"\\html");
    const std::wstring secret = outer.folder() + L"\\secret.txt";

    // "img/../../secret.txt" goes down one level and up two, so looking only at the start of a URL
    // is not enough. Windows drops trailing dots and blanks from path parts, so the three-dot
    // forms must not be taken for ordinary names.
    const std::wstring refused[] = {
        L"../secret.txt",
        L"..\\secret.txt",
        L"img/../../secret.txt",
        L"... /secret.txt",
        L"...\\secret.txt",
        L"..",
        secret,           // absolute with a drive
        secret.substr(2), // rooted on the current drive
        L"/secret.txt",
        L"\\\\localhost\\share\\secret.txt", // UNC
        L"//localhost/share/secret.txt",
        L"\\\\?\\" + secret, // device path
        L"C:secret.txt",     // drive-relative
        L"page.html:stream", // alternate stream
        L"",
    };
    // A refusal carries the same text as a missing file, so the message does not tell a page
    // whether something exists outside the folder.
    for (const auto& url : refused)
        EXPECT_EQ(L"failed to open html resource: '" + url + L"'", failure_of(loader, url))
            << test_support::narrow_ascii(url);

    // Dots that do not climb are names like any other.
    outer.write(L"html/..data/x.css", "dots");
    // The same loader is used again, so earlier refusals must not affect a later valid request.
    std::vector<unsigned char> bytes;
    EXPECT_EQ(0, loader.load(L"..data/x.css", bytes));
    EXPECT_EQ("dots", as_text(bytes));
}
