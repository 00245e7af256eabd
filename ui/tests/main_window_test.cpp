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
#include "tests/support/installed_host.h"
#include "tests/support/installed_tray.h"
#include "tests/support/main_window.h"
#include "tests/support/navigation.h"
#include "tests/support/recorded_lines.h"
#include "window_driver.h"
#include "xml/xml.h"

namespace {

using tray_test::anti_spyware;
using tray_test::anti_virus;
using ui_test::by_id;
using ui_test::current_pages;
using ui_test::in_process;
using ui_test::library_log;
using ui_test::narrow;
using elements = std::vector<qlhtml_test::dumped_element>;

// Milliseconds. An upper bound, not a pause: the polling loops below stop as soon as their
// condition holds, so a larger value lengthens failing runs and leaves passing ones as they are.
constexpr DWORD long_wait = 60000;

// The texts of a tip file of the installation.
std::set<std::wstring> tip_texts(const tray_test::edition& e, const std::wstring& language)
{
    std::set<std::wstring> texts;
    pugi::xml_document document;
    // A file that does not load gives an empty set, not a failure. A membership test on it then
    // finds nothing, so a caller that waits for a tip from the set should first assert that it is
    // not empty, as the language test does.
    if (!xml::load_file(e.machine_folder + L"Tips\\TipofDay_" + language + L".xml", document)) return texts;
    // The root's child list can also hold comments or white space, hence the node type check. Tips
    // with the same text collapse into one entry, so the set's size is not the number of tips.
    for (const pugi::xml_node& tip : xml::children(document.document_element(), L""))
        if (tip.type() == pugi::node_element) texts.insert(xml::node_text(xml::select_single(tip, L"Text")));
    return texts;
}

// A document without the form counts as one with the form hidden. A wait for the form to close
// therefore also ends on a document that lacks it.
bool form_visible(const elements& document)
{
    const auto* form = qlhtml_test::find_by_id(document, L"update-form");
    return form && form->visible;
}

// Compares whole lines, so a longer line that contains the text does not count. Used where the
// number of occurrences matters, which a plain "is it in the log" check cannot tell.
size_t lines_equal_to(const std::wstring& log, const std::string& text)
{
    const std::vector<std::string> lines = tray_test::log_lines(log);
    return static_cast<size_t>(std::count(lines.begin(), lines.end(), text));
}

// Elements that show a text of the language files but show nothing.
std::vector<std::string> empty_texts(const elements& document)
{
    // The keys are returned instead of a count so that comparing with an empty list names the
    // offending texts in the failure message.
    std::vector<std::string> keys;
    for (const auto& e : document)
        if (e.has_attribute("key") && e.text.empty()) keys.push_back(narrow(e.attribute("key")));
    return keys;
}

class main_window_test : public ui_test::installed_host_test {
protected:
    std::unique_ptr<tray_test::tray_process> start(const std::wstring& arguments,
                                                   const tray_test::edition& e = anti_virus(),
                                                   std::map<std::wstring, std::wstring> environment = {})
    {
        // The map is a copy, so the caller's stays as it was. Assigning through the index replaces
        // a UIHOST_TRACE the caller may have put in, which keeps the trace in the file that the
        // failure messages dump.
        environment[L"UIHOST_TRACE"] = trace_;
        return std::make_unique<tray_test::tray_process>(ui_test::host_program(e), arguments, environment);
    }

    // The view's window inside the host's frame.
    HWND view_of(const tray_test::tray_process& host, const tray_test::edition& e = anti_virus())
    {
        return ui_test::view_in_frame(host, e);
    }

    // Polls the document until the condition holds; the last document read.
    elements wait_for(HWND view, const std::function<bool(const elements&)>& condition)
    {
        // Returning does not mean that the condition was met. Tests check the result again with
        // their own expectations, which also gives a readable message when the wait ran out.
        return ui_test::wait_for_document(view, condition);
    }
    elements wait_for_page(HWND view, const std::wstring& name)
    {
        // Compares with a list of exactly one name, so a document with no current page, or with
        // two at once, keeps the wait going.
        return wait_for(
            view, [&](const elements& d) { return current_pages(d) == std::vector<std::wstring>{name}; });
    }

    // Closes the host as its user would; its exit code.
    int close(tray_test::tray_process& host, DWORD* took_ms = nullptr)
    {
        return ui_test::close_host(host, took_ms);
    }

    // How often the process called the engine's entry point.
    int engine_calls(DWORD pid, const std::string& entry) const
    {
        // The text around the id and the name keeps the match exact. With pid 123, a line of pid
        // 1234 fails on the bracket, and a search for DULM_start would not count
        // DULM_start_updating because of the opening parenthesis.
        const std::string call = " pid " + std::to_string(pid) + "] " + entry + "(";
        // The whole trace is read anew at each call, so the number is the total since the trace
        // began. To wait for a further call, take the number first and wait for one more.
        const std::string text = engine_.trace_file_text();
        int count = 0;
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) ++count;
        return count;
    }
    int quarantine_requests(DWORD pid) const { return engine_calls(pid, "DULM_get_quarantine_items"); }
    bool wait_for_engine_call(DWORD pid, const std::string& entry, int count = 1) const
    {
        // The count is compared with the total of the process, not with calls made since this wait
        // started: a call already in the trace satisfies it at once.
        const ULONGLONG start = GetTickCount64();
        while (engine_calls(pid, entry) < count && GetTickCount64() - start < long_wait) Sleep(100);
        // Counts once more after the loop, so a call that arrives during the last sleep before the
        // time limit is still accepted.
        return engine_calls(pid, entry) >= count;
    }

    // Changes the anti-virus edition's language. Tests of the other edition call set_product with
    // its own name.
    void set_language(const std::wstring& code) { set_product(L"cnpro", "m_language = " + narrow(code)); }
    // One setting of an edition's product.cfg, through the installer's settings tool.
    void set_product(const wchar_t* edition, const std::string& line)
    {
        // The same file is overwritten at each call. Several settings can go in together,
        // separated by line breaks, as the help page's test does with game mode and network
        // drives.
        const std::wstring file = folder_.file(L"product.txt");
        test_support::write_all(file, line + "\n");
        // A failed assertion here leaves this helper, not the test that called it. The test is
        // marked as failed but runs on with the old setting.
        ASSERT_EQ(0, tray_test::run_settings_tool({L"product", edition, L"--description", file}));
    }

    void fire(const std::vector<std::wstring>& words)
    {
        // Puts the command word in front: fire({L"state", L"0"}) sends "fire state 0" to the
        // engine host. The outcome of the command is not looked at, so tests wait for its effect
        // in the document, a log or a trace.
        std::vector<std::wstring> command{L"fire"};
        command.insert(command.end(), words.begin(), words.end());
        engine_.control(command);
    }

    standins::engine::tests::engine_host engine_;
    standins::service::tests::service_host service_;
    test_support::temp_folder folder_;
    // Must stay below folder_: members are initialised in the order of their declaration, and this
    // one asks the folder for a path.
    const std::wstring trace_ = folder_.file(L"host.txt");
};

} // namespace

TEST_F(main_window_test, after_the_engines_first_data_the_overview_shows_and_the_tabs_switch_pages)
{
    auto host = start(L"CNPRO");
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view) << ui_test::dump(trace_);
    // The tip's text is part of the condition because the checks below read the tip from this same
    // document. Waiting for the page alone could hand them one whose tip is still empty.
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
    // Counted so that the loop cannot pass by finding nothing: if the page had no gui_debug
    // elements, the visibility checks would not run at all.
    int debug_elements = 0;
    for (const auto& e : document) {
        if (!e.has_attribute("gui_debug")) continue;
        ++debug_elements;
        EXPECT_FALSE(e.visible) << narrow(e.attribute("id"));
    }
    EXPECT_GT(debug_elements, 0);
    // Any tip of the English file will do, so the test does not depend on which one the window
    // picks.
    EXPECT_EQ(1u, tip_texts(anti_virus(), L"EN").count(by_id(document, L"quick_tip_text").text))
        << narrow(by_id(document, L"quick_tip_text").text);
    EXPECT_EQ(std::vector<std::string>{}, empty_texts(document));

    const std::wstring log = library_log(anti_virus());
    // in_process ties the expected line to this host's process id, so a line left in the log by
    // another run does not satisfy the check.
    EXPECT_TRUE(
        tray_test::has_log_line(log, in_process(host->id(), "Product switch: cn=1, kst=0, cns=0, cnp=0")))
        << tray_test::log_dump(log);
    EXPECT_TRUE(tray_test::has_log_line(log, in_process(host->id(), "Commit delayed callbacks")));
    Sleep(1000); // time for a second request that should not come
    EXPECT_EQ(1, quarantine_requests(host->id())) << engine_.trace_file_text();

    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=settings] > .tab"));
    // Read once, without polling: the page has to be switched by the time the click returns.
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
    // Looked for after the exit, since the line belongs to the library's unloading and cannot be
    // there while the window is open.
    EXPECT_TRUE(tray_test::has_log_line(log, in_process(host->id(), "library detached")));
}

TEST_F(main_window_test, the_anti_spyware_edition_names_its_window_and_product)
{
    auto host = start(L"KSPRO", anti_spyware());
    // The edition has to be given here as well as to start. Both default to the anti-virus
    // edition, whose window would not be found in this host.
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
    // Stopped before the host starts, so the window has had no engine data at all when it is first
    // read.
    engine_.stop();
    auto host = start(L"CNPRO");
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    elements document = wait_for_page(view, L"waiting");
    EXPECT_EQ(std::vector<std::wstring>{L"waiting"}, current_pages(document));
    EXPECT_TRUE(by_id(document, L"navigation_panel").has_state("disabled"));
    EXPECT_TRUE(by_id(document, L"btn_bottom_update").has_state("disabled"));
    EXPECT_FALSE(by_id(document, L"update_buttons").visible);
    // The click's result is deliberately not asserted, because the tab lies in a disabled panel.
    // What counts is that the page stays the same.
    qlhtml_test::click(view, L"li[name=settings] > .tab");
    EXPECT_EQ(std::vector<std::wstring>{L"waiting"}, current_pages(qlhtml_test::snapshot(view)));

    // The same host process goes on: it has to find the engine by itself and leave the waiting
    // page without a restart.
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
    // The expected texts come from the installed German tip file. They are asserted to exist,
    // since the wait below could not end early with an empty set.
    const std::set<std::wstring> german_tips = tip_texts(anti_virus(), L"DE");
    ASSERT_FALSE(german_tips.empty());
    // The first round has the service running, the second has it stopped. The texts, the tip and
    // the tray's command must be the same in both; what differs is whether the service receives
    // the language or the library logs that it could not be reached.
    for (bool service_up : {true, false}) {
        if (!service_up) service_.stop();
        // The tray's lines are searched without a process id, so the /translate line of the first
        // round would satisfy the second one if the log were kept.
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
        // Set again after the reset of the user's state, so that the next round starts in German
        // like the first.
        set_language(L"DE");
    }
    service_.start();
}

TEST_F(main_window_test, a_hung_service_holds_the_window_no_longer_than_its_call_time_out)
{
    // The language goes to the service from the GUI thread; without a tip file the tip's
    // update request goes from the worker, which the window's closing waits for.
    const std::wstring tips = anti_virus().machine_folder + L"Tips\\TipofDay_EN.xml";
    ASSERT_TRUE(MoveFileW(tips.c_str(), (tips + L".away").c_str()));
    // Two minutes, far above the 20 seconds allowed for closing below. A host that waited for the
    // answer instead of giving up would miss that limit clearly.
    ASSERT_EQ(0u, service_.control({L"delay", L"setLanguageImpl", L"120000"}));
    ASSERT_EQ(0u, service_.control({L"delay", L"start", L"120000"}));
    auto host = start(L"CNPRO");
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    const std::wstring log = library_log(anti_virus());
    EXPECT_TRUE(tray_test::wait_for_log_line_starting(log, in_process(host->id(), "service: ")))
        << tray_test::log_dump(log);
    // The line's beginning alone would match other service messages too, so the log is also
    // searched for the call that failed and its reason.
    EXPECT_NE(std::string::npos, tray_test::log_dump(log).find(
                                     "service::config::setLanguageImpl: RPC failed, service is unreachable"))
        << tray_test::log_dump(log);
    wait_for_page(view, L"overview");
    DWORD_PTR answer = 0;
    // WM_NULL does nothing, but it is answered only when the window's thread handles messages. A
    // result other than 0 within 2 seconds shows that the GUI thread is no longer held by the
    // service call.
    EXPECT_NE(0, SendMessageTimeoutW(view, WM_NULL, 0, 0, SMTO_NORMAL, 2000, &answer));
    // Confirms that the worker's request has reached the service before the window is closed, so
    // that the close below really meets a call that is being held up.
    EXPECT_TRUE(service_.wait_for_trace_line("start CNPRO"));
    DWORD took = 0;
    EXPECT_EQ(0, close(*host, &took));
    EXPECT_GT(20000u, took);
    // The tip file and the delays are set back by hand, because they belong to the installation
    // and the service host rather than to the temporary folder.
    MoveFileW((tips + L".away").c_str(), tips.c_str());
    service_.control({L"delay", L"setLanguageImpl", L"0"});
    service_.control({L"delay", L"start", L"0"});
}

TEST_F(main_window_test, the_hosts_command_line_asks_for_an_update_and_names_what_it_does_not_know)
{
    const std::wstring log = library_log(anti_virus());
    // The HTML engine's trace tells that the update form was shown: the engine's first
    // state, which leaves the waiting page, may close it again at once.
    const std::wstring html_trace = folder_.file(L"html.txt");
    // The two rounds pair a known command with an unknown one. The known one is passed in capitals
    // and expected in the log as /update, so the case of the letters must not matter.
    for (const auto& line : {std::make_pair(L"CNPRO /UPDATE", "main_view::handle_command_line: /update"),
                             std::make_pair(L"CNPRO /scan", "unknown command: /scan")}) {
        auto host = start(line.first, anti_virus(), {{L"QLHTML_TRACE_FILE", html_trace}});
        ASSERT_NE(nullptr, view_of(*host));
        EXPECT_TRUE(tray_test::wait_for_log_line(log, in_process(host->id(), line.second)))
            << tray_test::log_dump(log);
        // Made into a string first: line.first is a plain pointer, and comparing two pointers
        // would compare addresses, not letters.
        if (std::wstring(line.first) == L"CNPRO /UPDATE") {
            EXPECT_TRUE(wait_for_engine_call(host->id(), "DULM_start_updating")) << engine_.trace_file_text();
            // The helper's empty result stands for a line that did not come, so anything else is a
            // success.
            EXPECT_NE("",
                      ui_test::wait_for_line_containing(html_trace, "<div#update-form.dialog> name=show"));
        } else {
            // Checked after the log line about the unknown command has come, so the command line
            // has been dealt with by then and a count of 0 means something.
            EXPECT_EQ(0, engine_calls(host->id(), "DULM_start_updating"));
        }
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
        // Counts instead of searching, because the start of the host may already have logged the
        // same line. A rise in the count is what shows a new notice.
        return std::count(lines.begin(), lines.end(), noticed);
    };
    // The view saves the language itself at the start, and notices that too.
    Sleep(4000);
    // Taken after the pause, so that notices caused by the view's own save are part of the
    // starting number and are not mistaken for the change below.
    const auto before = times_noticed();
    set_language(L"EN");
    // The clock starts when the settings tool has ended, so the time that the tool itself needs is
    // not charged to the notice.
    const ULONGLONG written = GetTickCount64();
    while (times_noticed() == before && GetTickCount64() - written < 10000) Sleep(100);
    // The loop gives up after 10 seconds but the limit is 5, which keeps two failures apart: a
    // notice after 7 seconds passes this check and fails the next, while a missing one fails both.
    EXPECT_GT(times_noticed(), before) << tray_test::log_dump(log);
    EXPECT_LE(GetTickCount64() - written, 5000u);
    EXPECT_EQ(0, close(*host));
}

TEST_F(main_window_test, the_environment_can_name_a_second_log)
{
    const std::wstring path = L"C:\\gui.log";
    auto host = start(L"CNPRO", anti_virus(), {{L"KST_GUI_LOG_FILE", path}});
    ASSERT_NE(nullptr, view_of(*host));
    // The library adds its own ending to the given name, even when that has one already:
    // C:\gui.log becomes C:\gui.log.log.txt.
    const std::wstring file = path + L".log.txt";
    EXPECT_TRUE(
        tray_test::wait_for_log_line(file, "-Started logging for gui w pid " + std::to_string(host->id())))
        << tray_test::log_dump(file);
    EXPECT_EQ(0, close(*host));
    // The file lies outside the fixture's temporary folder, so the test removes it itself, once
    // the host has ended and no longer holds it open.
    DeleteFileW(file.c_str());
}

TEST_F(main_window_test, without_its_page_there_is_no_window)
{
    const std::wstring page = anti_virus().program_folder + L"html\\framework.html";
    // Replacing is allowed so that a copy left behind under the second name by an interrupted run
    // does not stop the move.
    ASSERT_TRUE(MoveFileExW(page.c_str(), (page + L".aside").c_str(), MOVEFILE_REPLACE_EXISTING));
    auto host = start(L"CNPRO");
    const int code = host->wait(long_wait);
    // Put back before the first expectation, right after the host has ended, so that the outcome
    // of the checks has no influence on the page the later tests need.
    MoveFileExW((page + L".aside").c_str(), page.c_str(), MOVEFILE_REPLACE_EXISTING);
    EXPECT_EQ(3, code) << ui_test::dump(trace_);
    const std::wstring log = library_log(anti_virus());
    EXPECT_TRUE(tray_test::has_log_line(
        log, in_process(host->id(), "create_view: exception: [failed to load index page: framework.html]")))
        << tray_test::log_dump(log);
}

TEST_F(main_window_test, the_update_form_follows_the_update_and_its_buttons_reach_the_engine_and_the_tray)
{
    // The engine's own update stays at its first step: only the fired states move the form.
    engine_.control({L"update", L"finished", L"step-ms=600000"});
    auto host = start(L"CNPRO");
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    wait_for_page(view, L"overview");
    const std::wstring log = library_log(anti_virus());

    // Raw state 0: the engine runs but cannot be used before its definitions are updated.
    fire({L"state", L"0"});
    elements document = wait_for(view, form_visible);
    EXPECT_TRUE(form_visible(document));
    // The form lies over the page and does not replace it: the overview stays the current page
    // while the form is open.
    EXPECT_EQ(std::vector<std::wstring>{L"overview"}, current_pages(document));
    EXPECT_TRUE(wait_for_engine_call(host->id(), "DULM_start_updating")) << engine_.trace_file_text();

    // The rows are fired one after another at the same form, so their order is part of the test.
    // The bar shows whole percent, rounded down: 10 of 1000 gives 1, and 25 of 1000 is 2.5 and
    // gives 2. Success and failure both end with a full bar.
    const struct {
        std::vector<std::wstring> fired;
        const wchar_t* text;
        const wchar_t* look;
        const wchar_t* bar;
        bool in_progress; // cancel shown, OK hidden
    } steps[] = {
        {{L"update-state", L"2"}, L"Checking for updates...", L"download", L"0", true},
        {{L"update-progress", L"10", L"1000"}, L"Downloading updates: 1%", L"download", L"1", true},
        {{L"update-progress", L"25", L"1000"}, L"Downloading updates: 2%", L"download", L"2", true},
        {{L"update-state", L"6"}, L"Your threat definitions are up to date.", L"check", L"100", false},
        {{L"update-state", L"0"},
         L"The update failed. Please check your Internet connection and try again.",
         L"download",
         L"100",
         false},
    };
    for (const auto& step : steps) {
        fire(step.fired);
        // Waits for the text alone; the look, the bar and the buttons are then read from that same
        // document. They must therefore have changed by the time the new text can be seen.
        document = wait_for(view, [&](const elements& d) {
            const auto* status = qlhtml_test::find_by_id(d, L"update-in-progress");
            return status && status->text == step.text;
        });
        const std::string fired = narrow(step.fired[0] + L" " + step.fired[1]);
        EXPECT_EQ(step.text, by_id(document, L"update-in-progress").text) << fired;
        EXPECT_EQ(step.look, by_id(document, L"update-in-progress").attribute("class")) << fired;
        EXPECT_EQ(step.bar, by_id(document, L"update_progress_bar").value) << fired;
        EXPECT_EQ(step.in_progress, by_id(document, L"update-cancel-button").visible) << fired;
        EXPECT_EQ(!step.in_progress, by_id(document, L"update-ok-button").visible) << fired;
    }

    ASSERT_TRUE(qlhtml_test::click(view, L"#update-ok-button"));
    document = qlhtml_test::snapshot(view);
    EXPECT_FALSE(form_visible(document));
    // Closing also puts the hidden form back to its first text and an empty bar, so the next
    // update does not open with the failure message of the last one.
    EXPECT_EQ(L"Checking for updates...", by_id(document, L"update-in-progress").text);
    EXPECT_EQ(L"0", by_id(document, L"update_progress_bar").value);

    ASSERT_TRUE(qlhtml_test::click(view, L"[name=btn_defs_update]"));
    EXPECT_TRUE(form_visible(qlhtml_test::snapshot(view)));
    EXPECT_TRUE(tray_test::has_log_line(log, in_process(host->id(), "Btn Defs Updt")))
        << tray_test::log_dump(log);
    // The tray keeps a log of its own, apart from the library's. The click is followed through
    // both: the button's line in the library's log, the command's arrival in the tray's.
    const std::wstring& tray_log = anti_virus().log_file;
    EXPECT_TRUE(tray_test::wait_for_log_line(tray_log, "processing command line: /defs_update"))
        << tray_test::log_dump(tray_log);

    // The engine answers the cancel with its cancelled state, which closes the form.
    ASSERT_TRUE(qlhtml_test::click(view, L"#update-cancel-button"));
    EXPECT_TRUE(wait_for_engine_call(host->id(), "DULM_cancel_updating")) << engine_.trace_file_text();
    // The wait can also end because its time ran out, so the document it returns is checked once
    // more.
    EXPECT_FALSE(form_visible(wait_for(view, [](const elements& d) { return !form_visible(d); })));

    ASSERT_TRUE(qlhtml_test::click(view, L"[name=btn_product_update]"));
    ASSERT_TRUE(qlhtml_test::click(view, L"#btn_bottom_update"));
    EXPECT_TRUE(tray_test::has_log_line(log, in_process(host->id(), "Btn Prod Updt")))
        << tray_test::log_dump(log);
    EXPECT_TRUE(tray_test::has_log_line(log, in_process(host->id(), "Link Prod Updt")));
    const std::string product_update = "processing command line: /product_update";
    const ULONGLONG start = GetTickCount64();
    while (lines_equal_to(tray_log, product_update) < 2 && GetTickCount64() - start < long_wait) Sleep(100);
    EXPECT_EQ(2u, lines_equal_to(tray_log, product_update)) << tray_test::log_dump(tray_log);
    EXPECT_EQ(0, close(*host));
}

TEST_F(main_window_test,
       engine_states_lead_the_waiting_page_and_a_finished_scan_restarts_the_other_editions_count)
{
    // A value other than 1 in the edition that is not running, so that the 1 found at the end can
    // only have been written during this test.
    set_product(L"kspro", "m_start_counter = 5");
    auto host = start(L"CNPRO");
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    wait_for_page(view, L"overview");
    const std::wstring log = library_log(anti_virus());

    fire({L"state", L"0xFFFFFFFF"});
    elements document = wait_for_page(view, L"waiting");
    EXPECT_EQ(std::vector<std::wstring>{L"waiting"}, current_pages(document));
    EXPECT_TRUE(by_id(document, L"navigation_panel").has_state("disabled"));
    EXPECT_TRUE(
        tray_test::wait_for_log_line(log, in_process(host->id(), "scan_page_controller: bad state(0")))
        << tray_test::log_dump(log);

    // The engine client holds each of them back until all four came again.
    fire({L"state", L"1"});
    // The password is a marker: the user name is expected in the log further down, the password
    // must not be there.
    fire({L"settings", L"proxy_user=u", L"proxy_password=s3cret"});
    fire({L"schedule"});
    fire({L"protection", L"1"});
    document = wait_for_page(view, L"overview");
    EXPECT_EQ(std::vector<std::wstring>{L"overview"}, current_pages(document));
    EXPECT_FALSE(by_id(document, L"navigation_panel").has_state("disabled"));
    EXPECT_TRUE(tray_test::wait_for_log_line(
        log, in_process(host->id(), "main_view::on_engine_state_changed():av::idle")));
    // Two in total: one from the start of the window and one after the engine has come back from
    // the bad state.
    EXPECT_TRUE(wait_for_engine_call(host->id(), "DULM_get_quarantine_items", 2))
        << engine_.trace_file_text();
    for (const char* line : {"engine settings changed: detect_spyware: 1 detect_viruses 1",
                             " use proxy: 0, proxy user: u", " proxy automatic: 1"})
        EXPECT_TRUE(tray_test::wait_for_log_line(log, in_process(host->id(), line))) << line;
    // Checked after the proxy lines have been found, so the part of the log where the password
    // could have appeared is already written.
    EXPECT_EQ(std::string::npos, tray_test::log_dump(log).find("s3cret"));

    fire({L"state", L"6"});
    EXPECT_TRUE(tray_test::wait_for_log_line(
        log, in_process(host->id(), "main_view::on_engine_state_changed():av::scan_finsihed")));
    // The count is written after the state's line.
    tray_test::wait_for_product_setting(anti_spyware(), "<m_start_counter>1</m_start_counter>");
    // Read again after the wait so that a failure prints the settings as they are, not just that
    // the time ran out.
    const std::string settings = tray_test::product_settings(anti_spyware());
    EXPECT_NE(std::string::npos, settings.find("<m_start_counter>1</m_start_counter>")) << settings;
    EXPECT_EQ(0, close(*host));
}

TEST_F(main_window_test, the_links_open_the_sites_pages_and_close_ends_the_host)
{
    const std::wstring records = folder_.file(L"started.txt");
    auto host = start(L"CNPRO", anti_virus(), {{L"STANDIN_RECORD_FILE", records}});
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    wait_for_page(view, L"overview");
    const std::wstring log = library_log(anti_virus());
    const std::string site =
        "http://www.example.com/community/Login_Product=CNPRO&Login_Lang=EN&Login_PartnerID=0";
    const struct {
        const wchar_t* selector;
        const char* page;
    } links[] = {
        {L"[name=about_link]", "CONTACTUS"}, {L"[name=support_link]", "Support"},
        {L"[name=help_link]", "Help"},       {L"#supp_btn", "Support"},
        {L"#btn_facebook", "FACEBOOK"},
    };
    // The number of records so far. With the third link it is 2, so exactly 3 lines are expected:
    // a link that opens nothing and one that opens its page twice both fail.
    size_t opened = 0;
    for (const auto& link : links) {
        ASSERT_TRUE(qlhtml_test::click(view, link.selector)) << narrow(link.selector);
        const std::string url = site + "&Goto_Page=" + link.page;
        EXPECT_TRUE(tray_test::has_log_line(log, in_process(host->id(), "open url: " + url)))
            << narrow(link.selector) << tray_test::log_dump(log);
        const std::vector<std::string> lines = ui_test::wait_for_lines(records, opened + 1);
        ASSERT_EQ(opened + 1, lines.size()) << ui_test::dump(records);
        // The closing quote is part of the searched text, so the address must end there and
        // nothing may follow the page's name.
        EXPECT_NE(std::string::npos, lines.back().find("browser.exe\" \"" + url + "\"")) << lines.back();
        ++opened;
    }

    // A button that names a product and a page of the suite opens it, and is still the
    // header's help link.
    ASSERT_TRUE(qlhtml_test::set_attribute(view, L"[name=help_link]", L"pcode", L"KSPRO"));
    ASSERT_TRUE(qlhtml_test::set_attribute(view, L"[name=help_link]", L"goto", L"Home"));
    ASSERT_TRUE(qlhtml_test::click(view, L"[name=help_link]"));
    const std::string suite = ui_test::wait_for_line_containing(records, "/suite");
    EXPECT_NE(std::string::npos, suite.find("/suite /pcode=KSPRO /url=" + site + "&Goto_Page=Home")) << suite;
    // One click, two records: the five links above left 5 lines, so 7 are expected now, one for
    // the suite and one for the usual help page.
    const std::vector<std::string> lines = ui_test::wait_for_lines(records, opened + 2);
    ASSERT_EQ(opened + 2, lines.size()) << ui_test::dump(records);
    EXPECT_EQ(
        1, std::count_if(lines.begin() + static_cast<std::ptrdiff_t>(opened), lines.end(),
                         [](const std::string& l) { return l.find("Goto_Page=Help") != std::string::npos; }))
        << ui_test::dump(records);

    // The host's window, not the view's own, is asked to close.
    ASSERT_TRUE(qlhtml_test::click(view, L"[name=close]"));
    EXPECT_EQ(0, host->wait(long_wait));
}

TEST_F(main_window_test, the_help_page_opens_on_its_editions_tab_and_its_links_open_pages_and_downloads)
{
    const std::wstring records = folder_.file(L"started.txt");
    auto host = start(L"KSPRO", anti_spyware(), {{L"STANDIN_RECORD_FILE", records}});
    HWND view = view_of(*host, anti_spyware());
    ASSERT_NE(nullptr, view);
    wait_for_page(view, L"overview");
    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=help] > .tab"));
    elements document = wait_for_page(view, L"help");
    EXPECT_TRUE(by_id(document, L"help-tab-hdr-kst").has_state("current"));
    EXPECT_FALSE(by_id(document, L"help-tab-hdr-cn").has_state("current"));
    EXPECT_TRUE(by_id(document, L"help-tab-kst").visible);
    EXPECT_FALSE(by_id(document, L"help-tab-cn").visible);
    EXPECT_FALSE(by_id(document, L"li_topbar_help").visible) << "the brand is not the maker's own";

    const std::string browser = "\"C:\\Program Files\\Recording Browser\\browser.exe\" \"";
    ASSERT_TRUE(qlhtml_test::click(view, L"#kst_install_now"));
    // Compares the whole recorded command line, so the program, the quoting and the address all
    // have to match.
    EXPECT_EQ(browser + "http://www.example.com/Tarnwick/Download_Download.asp?cid=kstablinks\"",
              ui_test::wait_for_line_containing(records, "Download_Download.asp"))
        << ui_test::dump(records);
    ASSERT_TRUE(qlhtml_test::click(view, L"#help-tab-kst a[name=help_tab_link]"));
    EXPECT_EQ(browser + "http://www.example.com/Tarnwick/Help\"",
              ui_test::wait_for_line_containing(records, "/Help"))
        << ui_test::dump(records);

    // The user's language is read at each click.
    DeleteFileW(records.c_str());
    set_product(L"kspro", "m_language = DE");
    ASSERT_TRUE(qlhtml_test::click(view, L"#help-tab-kst a[name=help_tab_link]"));
    // The language's part is added at the end of the help address, but stands before the page's
    // name in the download address below.
    EXPECT_EQ(browser + "http://www.example.com/Tarnwick/Help/Lang_DE\"",
              ui_test::wait_for_line_containing(records, "/Help"))
        << ui_test::dump(records);
    ASSERT_TRUE(qlhtml_test::click(view, L"#tm_install_now"));
    EXPECT_EQ(browser + "http://www.example.com/Tidemark/Lang_DE/Download_Download.asp?cid=kstablinks\"",
              ui_test::wait_for_line_containing(records, "Download_Download.asp"))
        << ui_test::dump(records);

    // The defaults go to the engine; network drives and game mode are turned off.
    set_product(L"kspro", "m_game_mode = 1\nm_scan_network_drives = 1");
    // Taken after the settings were changed and just before the click, so that the wait below asks
    // for one call more than there were, whatever the start has already sent.
    const int sent = engine_calls(host->id(), "DULM_set_engine_settings");
    std::string settings;
    tray_test::run_settings_tool({L"show", anti_spyware().user_folder + L"product.cfg"}, &settings);
    // Makes sure that the file really holds a 1 before the click. Otherwise the 0 expected
    // afterwards could have been there all along.
    ASSERT_NE(std::string::npos, settings.find("<m_game_mode>1</m_game_mode>")) << settings;
    ASSERT_TRUE(qlhtml_test::click(view, L"a[name=hp_default_setttings]"));
    EXPECT_TRUE(wait_for_engine_call(host->id(), "DULM_set_engine_settings", sent + 1))
        << engine_.trace_file_text();
    // The file is written after the engine's call.
    tray_test::wait_for_product_setting(anti_spyware(), "<m_game_mode>0</m_game_mode>");
    settings = tray_test::product_settings(anti_spyware());
    EXPECT_NE(std::string::npos, settings.find("<m_game_mode>0</m_game_mode>")) << settings;
    EXPECT_NE(std::string::npos, settings.find("<m_scan_network_drives>0</m_scan_network_drives>"))
        << settings;

    ASSERT_TRUE(qlhtml_test::click(view, L"a[name=go_to_scan]"));
    EXPECT_EQ(std::vector<std::wstring>{L"scan"}, current_pages(wait_for_page(view, L"scan")));
    EXPECT_EQ(0, close(*host));
}
