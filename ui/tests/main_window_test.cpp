// Black-box tests of the main window through the installed host program, against a
// private engine host and the stand-in service: the document (the HTML engine's test
// channel), the library's log, the engine's and the service's traces, the tray's log.
#include <windows.h>

#include <algorithm>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/qlhtml_test_client.h"
#include "config/folders.h"
#include "engine/tests/support/engine_host.h"
#include "service/tests/support/service_host.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/installed_tray.h"
#include "tests/support/navigation.h"
#include "tests/support/recorded_lines.h"
#include "window_driver.h"
#include "xml/xml.h"

namespace {

using tray_test::anti_spyware;
using tray_test::anti_virus;
using ui_test::current_pages;
using elements = std::vector<qlhtml_test::dumped_element>;

constexpr DWORD long_wait = 60000;
const wchar_t frame_class[] = L"UIHostFrame";

std::string narrow(const std::wstring& text)
{
    return tray_test::utf8(text);
}

std::wstring library_log(const tray_test::edition& e)
{
    return e.user_folder + L"Logs\\Configurator.log.txt";
}

std::string in_process(DWORD pid, const std::string& text)
{
    return "[" + std::to_string(pid) + "] " + text;
}

// The texts of a tip file of the installation.
std::set<std::wstring> tip_texts(const tray_test::edition& e, const std::wstring& language)
{
    std::set<std::wstring> texts;
    pugi::xml_document document;
    if (!xml::load_file(e.machine_folder + L"Tips\\TipofDay_" + language + L".xml", document)) return texts;
    for (const pugi::xml_node& tip : xml::children(document.document_element(), L""))
        if (tip.type() == pugi::node_element) texts.insert(xml::node_text(xml::select_single(tip, L"Text")));
    return texts;
}

const qlhtml_test::dumped_element& by_id(const elements& document, const wchar_t* id)
{
    static const qlhtml_test::dumped_element none;
    const auto* found = qlhtml_test::find_by_id(document, id);
    EXPECT_NE(nullptr, found) << narrow(id);
    return found ? *found : none;
}

// Elements that show a text of the language files but show nothing.
std::vector<std::string> empty_texts(const elements& document)
{
    std::vector<std::string> keys;
    for (const auto& e : document)
        if (e.has_attribute("key") && e.text.empty()) keys.push_back(narrow(e.attribute("key")));
    return keys;
}

class main_window_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        tray_test::reset_user_state();
        config::init_module(GetModuleHandleW(nullptr)); // the anti-virus edition's names
    }
    void TearDown() override { tray_test::reset_user_state(); }

    std::unique_ptr<tray_test::tray_process> start(const std::wstring& arguments,
                                                   const tray_test::edition& e = anti_virus(),
                                                   std::map<std::wstring, std::wstring> environment = {})
    {
        environment[L"UIHOST_TRACE"] = trace_;
        return std::make_unique<tray_test::tray_process>(e.program_folder + L"uihost.exe", arguments,
                                                         environment);
    }

    // The view's window inside the host's frame.
    HWND view_of(const tray_test::tray_process& host, const tray_test::edition& e = anti_virus())
    {
        HWND frame = window_driver::wait_for_window(frame_class, host.id(), long_wait);
        if (!frame) return nullptr;
        // The frame exists before the host has made the view inside it.
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            HWND view = FindWindowExW(frame, nullptr, (e.display_name + L" Window Class").c_str(), nullptr);
            if (view || GetTickCount64() - start >= long_wait || !host.running()) return view;
            Sleep(20);
        }
    }

    // Polls the document until the condition holds; the last document read.
    elements wait_for(HWND view, const std::function<bool(const elements&)>& condition)
    {
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            elements document = qlhtml_test::snapshot(view);
            if (condition(document) || GetTickCount64() - start >= long_wait) return document;
            Sleep(100);
        }
    }
    elements wait_for_page(HWND view, const std::wstring& name)
    {
        return wait_for(
            view, [&](const elements& d) { return current_pages(d) == std::vector<std::wstring>{name}; });
    }

    // Closes the host as its user would; its exit code.
    int close(tray_test::tray_process& host, DWORD* took_ms = nullptr)
    {
        const ULONGLONG start = GetTickCount64();
        window_driver::post_message(window_driver::find_window(frame_class, host.id()), WM_CLOSE);
        const int code = host.wait(long_wait);
        if (took_ms) *took_ms = static_cast<DWORD>(GetTickCount64() - start);
        return code;
    }

    int quarantine_requests(DWORD pid) const
    {
        const std::string call = " pid " + std::to_string(pid) + "] DULM_get_quarantine_items(";
        const std::string text = engine_.trace_file_text();
        int count = 0;
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) ++count;
        return count;
    }

    void set_language(const std::wstring& code)
    {
        const std::wstring file = folder_.file(L"language.txt");
        test_support::write_all(file, "m_language = " + narrow(code) + "\n");
        ASSERT_EQ(0, tray_test::run_settings_tool({L"product", L"cnpro", L"--description", file}));
    }

    standins::engine::tests::engine_host engine_;
    standins::service::tests::service_host service_;
    test_support::temp_folder folder_;
    const std::wstring trace_ = folder_.file(L"host.txt");
};

} // namespace

TEST_F(main_window_test, after_the_engines_first_data_the_overview_shows_and_the_tabs_switch_pages)
{
    auto host = start(L"CNPRO");
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view) << ui_test::dump(trace_);
    elements document = wait_for(view, [](const elements& d) {
        const auto* tip = qlhtml_test::find_by_id(d, L"quick_tip_text");
        return current_pages(d) == std::vector<std::wstring>{L"overview"} && tip && !tip->text.empty();
    });
    EXPECT_EQ(std::vector<std::wstring>{L"overview"}, current_pages(document));
    EXPECT_FALSE(by_id(document, L"navigation_panel").has_state("disabled"));
    EXPECT_FALSE(by_id(document, L"btn_bottom_update").has_state("disabled"));
    EXPECT_TRUE(by_id(document, L"update_buttons").visible);
    EXPECT_FALSE(by_id(document, L"update-form").visible);
    EXPECT_FALSE(by_id(document, L"msg_dyn_lightbox_form").visible);
    EXPECT_EQ(L"7.5.149.2", by_id(document, L"version_number").text);
    int debug_elements = 0;
    for (const auto& e : document) {
        if (!e.has_attribute("gui_debug")) continue;
        ++debug_elements;
        EXPECT_FALSE(e.visible) << narrow(e.attribute("id"));
    }
    EXPECT_GT(debug_elements, 0);
    EXPECT_EQ(1u, tip_texts(anti_virus(), L"EN").count(by_id(document, L"quick_tip_text").text))
        << narrow(by_id(document, L"quick_tip_text").text);
    EXPECT_EQ(std::vector<std::string>{}, empty_texts(document));

    const std::wstring log = library_log(anti_virus());
    EXPECT_TRUE(
        tray_test::has_log_line(log, in_process(host->id(), "Product switch: cn=1, kst=0, cns=0, cnp=0")))
        << tray_test::log_dump(log);
    EXPECT_TRUE(tray_test::has_log_line(log, in_process(host->id(), "Commit delayed callbacks")));
    Sleep(1000); // time for a second request that should not come
    EXPECT_EQ(1, quarantine_requests(host->id())) << engine_.trace_file_text();

    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=settings] > .tab"));
    EXPECT_EQ(std::vector<std::wstring>{L"settings"}, current_pages(qlhtml_test::snapshot(view)));
    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=quarantine] > .tab"));
    EXPECT_EQ(std::vector<std::wstring>{L"quarantine"}, current_pages(qlhtml_test::snapshot(view)));

    // Another program posts the view's messages with an address of its choosing: they
    // only wake the view, which finds nothing queued.
    const LPARAM forged = static_cast<LPARAM>(0x7FF712345678LL);
    EXPECT_TRUE(window_driver::post_registered_message(view, L"BW_MSG", 0, forged));
    EXPECT_TRUE(window_driver::post_registered_message(view, L"SWITCH_TO_PAGE", 2, forged));
    EXPECT_EQ(std::vector<std::wstring>{L"quarantine"}, current_pages(qlhtml_test::snapshot(view)));
    EXPECT_TRUE(host->running());

    DWORD took_ms = 0;
    EXPECT_EQ(0, close(*host, &took_ms));
    EXPECT_LE(took_ms, 5000u);
    EXPECT_TRUE(tray_test::has_log_line(log, in_process(host->id(), "library detached")));
}

TEST_F(main_window_test, the_anti_spyware_edition_names_its_window_and_product)
{
    auto host = start(L"KSPRO", anti_spyware());
    HWND view = view_of(*host, anti_spyware());
    ASSERT_NE(nullptr, view) << ui_test::dump(trace_);
    wait_for_page(view, L"overview");
    EXPECT_TRUE(tray_test::has_log_line(library_log(anti_spyware()),
                                        in_process(host->id(), "Product switch: cn=0, kst=1, cns=0, cnp=0")))
        << tray_test::log_dump(library_log(anti_spyware()));
    EXPECT_EQ(0, close(*host));
}

TEST_F(main_window_test, while_the_engine_host_is_down_the_waiting_page_shows_and_the_tabs_do_nothing)
{
    engine_.stop();
    auto host = start(L"CNPRO");
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    elements document = wait_for_page(view, L"waiting");
    EXPECT_EQ(std::vector<std::wstring>{L"waiting"}, current_pages(document));
    EXPECT_TRUE(by_id(document, L"navigation_panel").has_state("disabled"));
    EXPECT_TRUE(by_id(document, L"btn_bottom_update").has_state("disabled"));
    EXPECT_FALSE(by_id(document, L"update_buttons").visible);
    qlhtml_test::click(view, L"li[name=settings] > .tab");
    EXPECT_EQ(std::vector<std::wstring>{L"waiting"}, current_pages(qlhtml_test::snapshot(view)));

    engine_.start();
    document = wait_for_page(view, L"overview");
    EXPECT_EQ(std::vector<std::wstring>{L"overview"}, current_pages(document));
    EXPECT_FALSE(by_id(document, L"navigation_panel").has_state("disabled"));
    EXPECT_TRUE(by_id(document, L"update_buttons").visible);
    EXPECT_EQ(0, close(*host));
}

TEST_F(main_window_test, the_users_language_reaches_the_texts_the_tip_the_service_and_the_tray)
{
    set_language(L"DE");
    const std::set<std::wstring> german_tips = tip_texts(anti_virus(), L"DE");
    ASSERT_FALSE(german_tips.empty());
    for (bool service_up : {true, false}) {
        if (!service_up) service_.stop();
        DeleteFileW(anti_virus().log_file.c_str());
        auto host = start(L"CNPRO");
        HWND view = view_of(*host);
        ASSERT_NE(nullptr, view);
        const elements document = wait_for(view, [&](const elements& d) {
            const auto* tip = qlhtml_test::find_by_id(d, L"quick_tip_text");
            return current_pages(d) == std::vector<std::wstring>{L"overview"} && tip &&
                   german_tips.count(tip->text);
        });
        EXPECT_EQ(1u, german_tips.count(by_id(document, L"quick_tip_text").text))
            << narrow(by_id(document, L"quick_tip_text").text);
        for (const auto& e : document) {
            if (e.attribute("key") != L"NAV_SETTINGS") continue;
            EXPECT_EQ(L"Einstellungen", e.text);
        }
        EXPECT_EQ(std::vector<std::string>{}, empty_texts(document));
        EXPECT_TRUE(
            tray_test::wait_for_log_line(anti_virus().log_file, "processing command line: /translate"))
            << tray_test::log_dump(anti_virus().log_file);
        const std::wstring log = library_log(anti_virus());
        if (service_up) {
            EXPECT_TRUE(service_.wait_for_trace_line("setLanguageImpl CNPRO DE"));
        } else {
            EXPECT_TRUE(tray_test::wait_for_log_line_starting(log, in_process(host->id(), "service")))
                << tray_test::log_dump(log);
        }
        EXPECT_EQ(0, close(*host));
        tray_test::reset_user_state();
        set_language(L"DE");
    }
    service_.start();
}

TEST_F(main_window_test, the_hosts_command_line_asks_for_an_update_and_names_what_it_does_not_know)
{
    const std::wstring log = library_log(anti_virus());
    for (const auto& line : {std::make_pair(L"CNPRO /UPDATE", "main_view::handle_command_line: /update"),
                             std::make_pair(L"CNPRO /scan", "unknown command: /scan")}) {
        auto host = start(line.first);
        ASSERT_NE(nullptr, view_of(*host));
        EXPECT_TRUE(tray_test::wait_for_log_line(log, in_process(host->id(), line.second)))
            << tray_test::log_dump(log);
        EXPECT_EQ(0, close(*host));
    }
}

TEST_F(main_window_test, a_product_file_written_by_another_program_is_noticed)
{
    auto host = start(L"CNPRO");
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    wait_for_page(view, L"overview");
    const std::wstring log = library_log(anti_virus());
    const std::string noticed = in_process(host->id(), "on_product_config_changed");
    auto times_noticed = [&] {
        const auto lines = tray_test::log_lines(log);
        return std::count(lines.begin(), lines.end(), noticed);
    };
    // The view saves the language itself at the start, and notices that too.
    Sleep(4000);
    const auto before = times_noticed();
    set_language(L"EN");
    const ULONGLONG written = GetTickCount64();
    while (times_noticed() == before && GetTickCount64() - written < 10000) Sleep(100);
    EXPECT_GT(times_noticed(), before) << tray_test::log_dump(log);
    EXPECT_LE(GetTickCount64() - written, 5000u);
    EXPECT_EQ(0, close(*host));
}

TEST_F(main_window_test, the_environment_can_name_a_second_log)
{
    const std::wstring path = L"C:\\gui.log";
    auto host = start(L"CNPRO", anti_virus(), {{L"KST_GUI_LOG_FILE", path}});
    ASSERT_NE(nullptr, view_of(*host));
    const std::wstring file = path + L".log.txt";
    EXPECT_TRUE(
        tray_test::wait_for_log_line(file, "-Started logging for gui w pid " + std::to_string(host->id())))
        << tray_test::log_dump(file);
    EXPECT_EQ(0, close(*host));
    DeleteFileW(file.c_str());
}

TEST_F(main_window_test, without_its_page_there_is_no_window)
{
    const std::wstring page = anti_virus().program_folder + L"html\\framework.html";
    ASSERT_TRUE(MoveFileExW(page.c_str(), (page + L".aside").c_str(), MOVEFILE_REPLACE_EXISTING));
    auto host = start(L"CNPRO");
    const int code = host->wait(long_wait);
    MoveFileExW((page + L".aside").c_str(), page.c_str(), MOVEFILE_REPLACE_EXISTING);
    EXPECT_EQ(3, code) << ui_test::dump(trace_);
    const std::wstring log = library_log(anti_virus());
    EXPECT_TRUE(tray_test::has_log_line(
        log, in_process(host->id(), "create_view: exception: [failed to load index page: framework.html]")))
        << tray_test::log_dump(log);
}
