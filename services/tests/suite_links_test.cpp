// The suite's web addresses, the launcher's command and the "suite:" resource loader,
// on settings and folders of this program's own names.
#include "suite_resources/loader.h"
#include "suite_resources/site_links.h"

#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include "config/config_storage.h"
#include "config/folders.h"
#include "tests/support/file_contents.h"
#include "tests/support/recording_launcher.h"
#include "util/directory.h"

namespace {

config::suite_impl sample_suite()
{
    config::suite_impl s;
    // Already ends in '?', so the query parameters are appended directly, without another
    // separator.
    s.m_community_url = L"http://www.example.test/community/?";
    s.m_product_id = L"CNPRO";
    s.m_last_used_language = L"DE";
    s.m_partner_id = L"17";
    s.m_suite_launcher_path = L"C:\\Program Files (x86)\\Suite\\SuiteLauncher.exe";
    return s;
}

class suite_links : public ::testing::Test {
protected:
    void SetUp() override
    {
        config::init_module(GetModuleHandleW(nullptr));
        config::save_file(config::suite_cfg_path(), sample_suite());
    }
    // One test deletes the file itself; the failed second delete is ignored.
    void TearDown() override { DeleteFileW(config::suite_cfg_path().c_str()); }
};

// Answers every URL with its own text, so a test sees which loader served it.
class echo_loader : public qlhtml::loader {
public:
    int load(const std::wstring& url, std::vector<unsigned char>& bytes) override
    {
        asked.push_back(url);
        // Each character is cut to one byte, which keeps the text intact for the ASCII URLs used
        // here. The asked list keeps the order of the calls.
        bytes.assign(url.begin(), url.end());
        return 0;
    }
    std::vector<std::wstring> asked;
};

std::string ascii(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

std::string text_of(const std::vector<unsigned char>& bytes)
{
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(site_query, joins_the_community_address_and_the_query_in_order_without_escaping)
{
    struct row {
        std::wstring language, partner, product, page, expected;
    };
    // In the second row the spaces and '&' come through unchanged, so the page "Home&x=1" adds a
    // parameter x of its own. Whoever needs such characters escaped must do it before the call.
    const row rows[] = {
        {L"EN", L"0", L"CNPRO", L"Support",
         L"http://www.example.test/community/"
         L"?Login_Product=CNPRO&Login_Lang=EN&Login_PartnerID=0&Goto_Page=Support"},
        {L"D E", L"a&b", L"KS PRO", L"Home&x=1",
         L"http://www.example.test/community/?Login_Product=KS PRO&Login_Lang=D E&Login_PartnerID=a&b"
         L"&Goto_Page=Home&x=1"},
        {L"", L"", L"", L"",
         L"http://www.example.test/community/?Login_Product=&Login_Lang=&Login_PartnerID=&Goto_Page="},
    };
    for (const row& r : rows) {
        config::suite_impl s = sample_suite();
        s.m_last_used_language = r.language;
        s.m_partner_id = r.partner;
        // The product id comes from the argument and not from the record: the second row yields KS
        // PRO although the sample suite holds CNPRO.
        EXPECT_EQ(r.expected, suite_resources::append_site_query(r.page, s, r.product));
    }
}

TEST_F(suite_links, build_site_url_takes_the_product_id_from_the_suite_file)
{
    EXPECT_EQ(L"http://www.example.test/community/?Login_Product=CNPRO&Login_Lang=DE&Login_PartnerID=17"
              L"&Goto_Page=Help",
              suite_resources::build_site_url(L"Help"));
    // The same call worked a moment ago, so the throw shows that the suite file is consulted on
    // each call and that no address is made up without it.
    DeleteFileW(config::suite_cfg_path().c_str());
    EXPECT_THROW(suite_resources::build_site_url(L"Help"), std::exception);
}

TEST_F(suite_links, open_suite_link_starts_the_quoted_launcher_only_with_a_code_and_a_page)
{
    test_support::recording_launcher launcher;
    suite_resources::open_suite_link(L"", L"Home");
    suite_resources::open_suite_link(L"KSPRO", L"");
    EXPECT_TRUE(launcher.created.empty());

    suite_resources::open_suite_link(L"KSPRO", L"Home");
    // Has to stop the test on failure, because created[0] is read below. The two ids differ on
    // purpose: /pcode= carries the KSPRO passed in, while the address after /url= names CNPRO from
    // the suite file.
    ASSERT_EQ(1u, launcher.created.size());
    EXPECT_EQ(L"\"C:\\Program Files (x86)\\Suite\\SuiteLauncher.exe\" /suite /pcode=KSPRO /url=" +
                  suite_resources::build_site_url(L"Home"),
              launcher.created[0]);
}

TEST_F(suite_links, suite_urls_come_from_the_launchers_folder_and_others_go_to_the_next_loader)
{
    wchar_t common[MAX_PATH] = {};
    ASSERT_TRUE(
        SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common)));
    // Built independently of the loader and compared with loader.folder() below; if the two
    // differed, the logo would be written where the loader does not look.
    const std::wstring folder = std::wstring(common) + L"\\NorvikLinksTest\\Lunedra\\";
    util::create_directory(folder + L"icons", true);
    test_support::write_all(folder + L"icons\\logo.png", "logo bytes");

    echo_loader next;
    // Declared after the loader it points to, so it is destroyed first and the pointer stays valid
    // throughout.
    suite_resources::loader loader(&next);
    EXPECT_EQ(folder, loader.folder());
    std::vector<unsigned char> bytes;
    // The URL uses a forward slash while the file was written with a backslash; both have to lead
    // to the same file. The next loader must not be asked at all.
    EXPECT_EQ(0, loader.load(L"suite:icons/logo.png", bytes));
    EXPECT_EQ("logo bytes", text_of(bytes));
    EXPECT_TRUE(next.asked.empty());

    // Case matters, and a URL shorter than the prefix is no suite URL.
    for (const wchar_t* other : {L"Suite:x.png", L"suite", L"page.html"}) {
        EXPECT_EQ(0, loader.load(other, bytes));
        EXPECT_EQ(ascii(other), text_of(bytes));
    }
    // Compares order as well as content, and the URLs must arrive unchanged, including the prefix
    // in the wrong case.
    EXPECT_EQ((std::vector<std::wstring>{L"Suite:x.png", L"suite", L"page.html"}), next.asked);

    // The folder loader's errors pass through, and nothing leaves the folder.
    for (const wchar_t* refused : {L"suite:missing.png", L"suite:../Links Test/suite.cfg"})
        EXPECT_THROW(loader.load(refused, bytes), std::exception) << ascii(refused);
    // Still the three from before: a suite URL that fails is reported to the caller and not handed
    // on to the next loader as a second try.
    EXPECT_EQ(3u, next.asked.size());
}
