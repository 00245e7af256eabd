// Black-box tests of the installed trays' product updates: the common tray started for a
// product update, installer packages named by suite.cfg's update sources (signed by
// sign_packages, or not) offered by the balloon, the icon, the menu and a click, the
// update service's download notice, and the update commands at the engine and the
// service. What the trays start is recorded by the outside programs' recorder.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/tests/support/engine_host.h"
#include "service/tests/support/service_host.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/installed_tray.h"
#include "tests/support/test_packages.h"
#include "window_driver.h"

namespace {

using standins::engine::tests::engine_host;
using tray_test::anti_spyware;
using tray_test::anti_virus;
using tray_test::tray_process;

constexpr DWORD long_wait = 60000;
// The menu's first entry (the first press of the down key selects it): install when a
// package is offered, else open.
constexpr int first_entry = 1;

const wchar_t* const brand_key = L"SOFTWARE\\NorvikAntiVirus";
const std::wstring common_tray = L"C:\\Program Files (x86)\\NorvikAntiVirus\\Tray\\VantorsTray.exe";
const std::wstring launcher = L"\"C:\\Program Files (x86)\\NorvikAntiVirus\\Suite\\SuiteLauncher.exe\"";
const std::wstring package_folder = L"C:\\Pkg\\";

const std::string announced = "Upgrade installation exists: 7.5.150.0 > 7.5.149.2";
const std::string install_text = "A new version of Norvik Anti-Virus is ready. Click here to install it.";
const std::string install_balloon = "Balloon: [Norvik Anti-Virus] [" + install_text + "]";
const std::string install_icon = "Icon state: animated 130,107, tip [" + install_text + "]";

// The brand key's TrayPath; an empty path deletes it.
void set_tray_path(const std::wstring& path)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, brand_key, 0, nullptr, 0, KEY_SET_VALUE,
                                             nullptr, &key, nullptr));
    if (path.empty()) {
        RegDeleteValueW(key, L"TrayPath");
    } else {
        RegSetValueExW(key, L"TrayPath", 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * sizeof(wchar_t)));
    }
    RegCloseKey(key);
}

class tray_updates : public ::testing::Test {
protected:
    void SetUp() override
    {
        tray_test::reset_user_state();
        SetEnvironmentVariableW(L"STANDIN_RECORD_FILE", record_file().c_str());
        tray_test::create_folders(package_folder);
    }

    void TearDown() override
    {
        tray_.reset();
        tray_test::reset_user_state();
        SetEnvironmentVariableW(L"STANDIN_RECORD_FILE", nullptr);
        set_tray_path(common_tray);
        write_suite("");
        for (const wchar_t* name : {L"setup.exe", L"setup.msi"}) DeleteFileW((package_folder + name).c_str());
        DeleteFileW((anti_virus().machine_folder + L"setup.msi").c_str());
        if (!service_.answering()) service_.start();
    }

    static const std::wstring& log() { return anti_virus().log_file; }
    std::wstring record_file() const { return records_.file(L"recorded.txt"); }
    std::vector<std::string> recorded() const { return tray_test::recorded_lines(record_file()); }

    // The anti-virus edition's suite.cfg as the installer writes it, with the description's values.
    void write_suite(const std::string& description)
    {
        const std::wstring text = records_.file(L"suite.txt");
        test_support::write_all(text, description);
        ASSERT_EQ(0, tray_test::run_settings_tool({L"write", L"suite", L"cnpro",
                                                   anti_virus().machine_folder + L"suite.cfg",
                                                   L"--description", text}));
    }

    // A package of the build's signed packages ("setup.exe", "unsigned.exe" ...) as C:\Pkg\<name>.
    static void place_package(const std::wstring& built, const std::wstring& name)
    {
        ASSERT_TRUE(CopyFileW((tray_test::signed_packages_folder() + built).c_str(),
                              (package_folder + name).c_str(), FALSE))
            << "no signed package " << tray_test::utf8(built);
    }

    void start()
    {
        tray_ = std::make_unique<tray_process>(anti_virus().program, L"");
        window_ = tray_test::wait_until_started(*tray_, anti_virus(), true);
        ASSERT_NE(nullptr, window_) << tray_test::log_dump(log());
        icon_ = window_driver::find_window(L"SystemTrayIconWindowClass", tray_->id());
        ASSERT_NE(nullptr, icon_);
    }

    // As a second instance forwards it.
    static void forward(const tray_test::edition& e, const std::wstring& command_line)
    {
        tray_process second(e.program, command_line);
        ASSERT_EQ(0, second.wait(long_wait)) << tray_test::log_dump(e.log_file);
    }

    void choose(int downs)
    {
        ASSERT_TRUE(tray_test::choose_menu_entry(icon_, tray_->id(), downs)) << tray_test::log_dump(log());
    }

    // Waits for the command line recorded after the last one returned (it may have come
    // already) and returns it.
    std::string next_recorded()
    {
        if (!tray_test::wait_for_recorded_lines(record_file(), seen_ + 1)) return "<nothing recorded>";
        return recorded()[seen_++];
    }

    test_support::temp_folder records_;
    engine_host engine_;
    standins::service::tests::service_host service_; // the installation's, started by run_installed
    std::unique_ptr<tray_process> tray_;
    HWND window_ = nullptr;
    HWND icon_ = nullptr;
    size_t seen_ = 0; // recorded lines next_recorded returned
};

TEST_F(tray_updates, a_product_update_starts_the_common_tray_of_the_registry_or_the_default_one)
{
    start();
    // No TrayPath: the brand's folder under the 32-bit program files.
    set_tray_path(L"");
    forward(anti_virus(), L"/product_update");
    const std::string executing = "Executing [" + tray_test::utf8(common_tray) + "] [/update CNPRO /lang EN]";
    ASSERT_TRUE(tray_test::wait_for_log_line(log(), executing)) << tray_test::log_dump(log());
    EXPECT_TRUE(tray_test::has_log_line(log(), "Product update via Common Tray"));
    EXPECT_TRUE(
        tray_test::has_log_line(log(), "Asking the Common Tray to check for updates for product CNPRO"));
    EXPECT_TRUE(tray_test::has_log_line_starting(
        log(), "Warning: failed to retrieve TrayPath parameter from registry: ["));
    EXPECT_EQ("\"" + tray_test::utf8(common_tray) + "\" /update CNPRO /lang EN", next_recorded());

    // TrayPath names the common tray wherever it is.
    const std::wstring elsewhere = L"C:\\Common Tray\\CommonTray.exe";
    tray_test::create_folders(L"C:\\Common Tray");
    ASSERT_TRUE(CopyFileW(common_tray.c_str(), elsewhere.c_str(), FALSE));
    set_tray_path(elsewhere);
    forward(anti_virus(), L"/product_update");
    EXPECT_EQ("\"" + tray_test::utf8(elsewhere) + "\" /update CNPRO /lang EN", next_recorded());
    EXPECT_EQ(1, tray_test::count_log_lines_starting(log(), "Warning: failed to retrieve TrayPath"));

    // A common tray that cannot be started is an error with the system's reason.
    set_tray_path(L"C:\\Common Tray\\missing.exe");
    forward(anti_virus(), L"/product_update");
    const std::string failed = "Failed to start the Common Tray [C:\\Common Tray\\missing.exe]: ";
    ASSERT_TRUE(tray_test::wait_for_log_line_starting(log(), failed)) << tray_test::log_dump(log());
    for (const auto& line : tray_test::log_lines(log())) {
        if (line.rfind(failed, 0) != 0) continue;
        EXPECT_GT(line.size(), failed.size()) << line; // the system's text follows
        EXPECT_EQ('!', tray_test::log_line_level(log(), line));
    }

    // The anti-spyware edition asks for its own product.
    set_tray_path(common_tray);
    tray_process anti_spyware_tray(anti_spyware().program, L"/product_update");
    EXPECT_EQ("\"" + tray_test::utf8(common_tray) + "\" /update KSPRO /lang EN", next_recorded())
        << tray_test::log_dump(anti_spyware().log_file);
}

TEST_F(tray_updates, a_signed_newer_package_is_announced_once_and_opened_by_the_menu_and_a_click)
{
    place_package(L"setup.exe", L"setup.exe");
    write_suite("m_update_paths = Installer|CNPRO|C:\\Pkg\\setup.exe|0|1\n");
    start();
    ASSERT_TRUE(tray_test::wait_for_log_line(log(), install_icon)) << tray_test::log_dump(log());
    EXPECT_TRUE(tray_test::has_log_line(log(), announced));
    EXPECT_EQ(' ', tray_test::log_line_level(log(), announced));
    EXPECT_TRUE(tray_test::has_log_line(log(), install_balloon));

    choose(tray_test::no_entry);
    choose(first_entry); // "Install the new version"
    EXPECT_EQ("\"C:\\Pkg\\setup.exe\"", next_recorded()) << tray_test::log_dump(log());
    ASSERT_TRUE(tray_test::post_icon_notification(icon_, WM_LBUTTONDOWN));
    EXPECT_EQ("\"C:\\Pkg\\setup.exe\"", next_recorded());
    EXPECT_TRUE(tray_test::has_log_line(log(), "Tray clicked: launching setup"));
    EXPECT_EQ(1, tray_test::count_log_lines(log(), announced)) << tray_test::log_dump(log());
    EXPECT_EQ(1, tray_test::count_log_lines(log(), install_balloon));

    // Gone, the package is no longer offered; back again, it is announced again.
    ASSERT_TRUE(DeleteFileW(L"C:\\Pkg\\setup.exe"));
    choose(first_entry);
    EXPECT_EQ(tray_test::utf8(launcher + L" CNPRO"), next_recorded());
    place_package(L"setup.exe", L"setup.exe");
    choose(tray_test::no_entry);
    EXPECT_EQ(2, tray_test::count_log_lines(log(), announced)) << tray_test::log_dump(log());
    EXPECT_EQ(2, tray_test::count_log_lines(log(), install_balloon));
}

TEST_F(tray_updates, unsigned_changed_old_or_unwanted_packages_are_not_offered)
{
    start();
    struct package_case {
        const wchar_t* built;
        bool changed; // one byte of its code inverted
        std::string suite;
        std::string rejection; // logged once, at error level
    };
    const std::string source = "m_update_paths = Installer|CNPRO|C:\\Pkg\\setup.exe|0|";
    const package_case cases[] = {
        {L"unsigned.exe", false, source + "1\n",
         "Installer package rejected: C:\\Pkg\\setup.exe, signature check returned 0x800b0100"},
        {L"setup.exe", true, source + "1\n",
         "Installer package rejected: C:\\Pkg\\setup.exe, signature check returned 0x80096010"},
        {L"setup.exe", false, source + "1\nm_version = 7.5.150.0\n", ""}, // installed already
        {L"setup.exe", false, source + "0\n", ""},                        // not to be installed
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(tray_test::utf8(c.built) + (c.changed ? " changed, " : ", ") + c.suite);
        place_package(c.built, L"setup.exe");
        ASSERT_TRUE(!c.changed || tray_test::flip_byte(L"C:\\Pkg\\setup.exe", tray_test::setup_code_offset));
        write_suite(c.suite);
        choose(tray_test::no_entry);
        choose(first_entry); // "Open"
        EXPECT_EQ(tray_test::utf8(launcher + L" CNPRO"), next_recorded()) << tray_test::log_dump(log());
        if (!c.rejection.empty()) {
            EXPECT_EQ(1, tray_test::count_log_lines(log(), c.rejection)) << tray_test::log_dump(log());
            EXPECT_EQ('!', tray_test::log_line_level(log(), c.rejection));
        }
    }
    EXPECT_EQ(0, tray_test::count_log_lines_starting(log(), "Upgrade installation exists"))
        << tray_test::log_dump(log());
    EXPECT_EQ(0, tray_test::count_log_lines(log(), install_balloon));
    EXPECT_EQ(0, tray_test::count_log_lines(log(), install_icon));
}

// The installer package, a bare file name in the machine settings folder, comes while
// the tray runs: the service's notice about its task makes the tray look.
TEST_F(tray_updates, a_download_notice_of_the_installer_announces_a_package_placed_meanwhile)
{
    write_suite("m_update_paths = Definitions|CNPRO|defs.zip|0|1\n"
                "m_update_paths = Installer|CNPRO|setup.msi|0|1\n");
    start();
    ASSERT_TRUE(service_.wait_for_clients(L"CNPRO", 1));
    ASSERT_TRUE(CopyFileW((tray_test::signed_packages_folder() + L"setup.msi").c_str(),
                          (anti_virus().machine_folder + L"setup.msi").c_str(), FALSE));
    auto notice = [](const wchar_t* path) {
        return std::wstring(L"<DownloadComplete><Task><Product>CNPRO</Product><Path>") + path +
               L"</Path></Task><LocalPath>C:\\Pkg\\x</LocalPath></DownloadComplete>";
    };
    ASSERT_EQ(0u, service_.control({L"notice", L"CNPRO", notice(L"Definitions")}));
    ASSERT_EQ(0u, service_.control({L"notice", L"CNPRO", notice(L"Installer")}));
    // The icon's own refresh may find the package first; the notice must look all the same,
    // and only the installer's notice does.
    ASSERT_TRUE(tray_test::wait_for_log_line(log(), "Checking if new package available"))
        << tray_test::log_dump(log());
    ASSERT_TRUE(tray_test::wait_for_log_line(log(), install_icon)) << tray_test::log_dump(log());
    EXPECT_EQ(1, tray_test::count_log_lines(log(), "Checking if new package available"));
    ASSERT_TRUE(tray_test::wait_for_log_line(log(), install_balloon)) << tray_test::log_dump(log());
    EXPECT_EQ(1, tray_test::count_log_lines(log(), install_balloon));
}

TEST_F(tray_updates, update_commands_start_the_user_interface_and_cancel_at_the_engine_and_the_service)
{
    start();
    ASSERT_TRUE(window_driver::send_copydata(window_, L"/update"));
    EXPECT_EQ(tray_test::utf8(launcher + L" CNPRO /update"), next_recorded());

    engine_.control({L"fire", L"update-progress", L"37", L"100"});
    EXPECT_TRUE(tray_test::wait_for_log_line(log(), "Icon state: still 107, tip [Downloading updates: 37%]"))
        << tray_test::log_dump(log());
    engine_.control({L"fire", L"update-state", L"6"});
    EXPECT_TRUE(
        tray_test::wait_for_log_line(log(), "Icon state: still 107, tip [Norvik Anti-Virus 7.5.149.2]"));

    ASSERT_TRUE(window_driver::send_copydata(window_, L"/cancelupdate"));
    ASSERT_TRUE(service_.wait_for_trace_line("stop CNPRO")) << tray_test::log_dump(log());
    EXPECT_TRUE(tray_test::has_log_line(log(), "Cancelling update"));
    EXPECT_EQ(' ', tray_test::log_line_level(log(), "Cancelling update"));
    EXPECT_EQ(1u, tray_test::engine_calls(engine_, "DULM_cancel_updating").size());

    // The service is not running: only logged.
    service_.stop();
    ASSERT_TRUE(window_driver::send_copydata(window_, L"/cancelupdate"));
    ASSERT_TRUE(tray_test::wait_for_log_line_starting(log(), "update_popup::cancel"))
        << tray_test::log_dump(log());
    EXPECT_TRUE(tray_test::wait_for_engine_calls(engine_, "DULM_cancel_updating", 2));
    bool unreachable = false;
    for (const auto& line : tray_test::log_lines(log()))
        unreachable =
            unreachable ||
            (line.find("update_popup::cancel") != std::string::npos &&
             line.find("service::update::stop: RPC failed, service is unreachable") != std::string::npos);
    EXPECT_TRUE(unreachable) << tray_test::log_dump(log());
    EXPECT_EQ(0, tray_test::count_log_lines_starting(log(), "scheduled actions:"));

    // The engine refuses: the command fails there and the service is not asked.
    service_.start();
    engine_.control({L"result", L"cancel_updating", L"2"});
    const size_t stops = service_.trace_lines().size();
    ASSERT_TRUE(window_driver::send_copydata(window_, L"/cancelupdate"));
    ASSERT_TRUE(tray_test::wait_for_log_line_starting(log(), "scheduled actions:"))
        << tray_test::log_dump(log());
    EXPECT_NE(std::string::npos, tray_test::log_dump(log()).find("The engine is not up and running"));
    size_t stopped = 0;
    const auto trace = service_.trace_lines();
    for (size_t i = stops; i < trace.size(); ++i) stopped += trace[i] == "stop CNPRO" ? 1 : 0;
    EXPECT_EQ(0u, stopped);
}

} // namespace
