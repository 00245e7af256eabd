// Black-box tests of the overview, quarantine and white list pages through the installed
// host program, against a private engine host: the document (the HTML engine's test
// channel), the library's log, the engine's trace, product.cfg, the recorded outside
// programs, the clipboard and the system's folder picker.
#include <windows.h>

#include <cstdlib>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "client/qlhtml_test_client.h"
#include "config/folders.h"
#include "engine/common/record_holders.h"
#include "engine/tests/support/connected_engine.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/installed_host.h"
#include "tests/support/installed_tray.h"
#include "tests/support/navigation.h"
#include "tests/support/recorded_lines.h"
#include "window_driver.h"

namespace {

using tray_test::anti_virus;
using ui_test::by_id;
using ui_test::current_pages;
using elements = std::vector<qlhtml_test::dumped_element>;
namespace engine = standins::engine;

// Milliseconds, applied to each wait separately: a helper that waits for several things in turn
// can take a multiple of it before a test fails.
constexpr DWORD long_wait = 60000;

std::string narrow(const std::wstring& text)
{
    return tray_test::utf8(text);
}

// The log is shared by every host process a test starts, so expected lines carry the process id in
// brackets, as in "[1234] total quarantined: 5". A line left by an earlier process then can't
// satisfy a check on the current one.
std::string in_process(DWORD pid, const std::string& text)
{
    return "[" + std::to_string(pid) + "] " + text;
}

// A path as the engine's trace quotes it.
std::string traced(const std::wstring& path)
{
    // Only backslashes are doubled, so C:\a becomes C:\\a with two characters in the trace. A
    // quote in the path would pass through unchanged, which is enough for Windows paths because
    // they can't contain one.
    std::string text;
    for (char c : narrow(path)) text += c == '\\' ? std::string("\\\\") : std::string(1, c);
    return text;
}

// The rows of a virtual list, in order.
std::vector<qlhtml_test::dumped_element> rows(const elements& document, const std::wstring& row_class)
{
    // The class attribute must equal the wanted class as a whole; an option that has further
    // classes beside it is not counted. The result holds copies, so it stays usable after the
    // document it came from is replaced.
    std::vector<qlhtml_test::dumped_element> found;
    for (const auto& e : document)
        if (e.tag == "option" && e.attribute("class") == row_class) found.push_back(e);
    return found;
}
std::vector<qlhtml_test::dumped_element> quarantine_rows(const elements& d)
{
    return rows(d, L"contextmenu_stdlist");
}
// The shown texts of the white list.
std::vector<std::wstring> white_list(const elements& document)
{
    std::vector<std::wstring> texts;
    for (const auto& e : document)
        if (e.tag == "div" && e.attribute("name") == L"path") texts.push_back(e.text);
    return texts;
}

// The clipboard belongs to the whole desktop and another program may hold it open for a moment, so
// opening is tried 50 times with 100 ms between, about five seconds. The `continue` still runs the
// loop's Sleep. An opened clipboard without Unicode text gives an empty string, while one that
// could not be opened gives a marker text, so a failed comparison shows which of the two happened.
std::wstring clipboard_text()
{
    for (int attempt = 0; attempt < 50; ++attempt, Sleep(100)) {
        if (!OpenClipboard(nullptr)) continue;
        std::wstring text;
        if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
            if (const auto* chars = static_cast<const wchar_t*>(GlobalLock(data))) {
                // The handle stays the clipboard's property: the characters are copied while it is
                // locked and before CloseClipboard, and the handle is not freed.
                text = chars;
                GlobalUnlock(data);
            }
        }
        CloseClipboard();
        return text;
    }
    return L"<clipboard not opened>";
}

// The shared steps of the page tests. A test first prepares product.cfg and the engine's answers,
// then calls start(), view_of() and its clicks, and ends with close(). What a click did is read
// from outside the host: from the document through wait_for(), from the engine's trace through
// calls(), or from the logs. The engine host and the temporary folder are members, so each test
// gets its own.
class pages_test : public ui_test::installed_host_test {
protected:
    // The environment entries are handed to the new process; the tests use them to name the file
    // in which outside programs are recorded. Nothing is waited for, so view_of() has to follow
    // before the page is used.
    std::unique_ptr<tray_test::tray_process> start(std::map<std::wstring, std::wstring> environment = {})
    {
        return std::make_unique<tray_test::tray_process>(ui_test::host_program(anti_virus()), L"CNPRO",
                                                         environment);
    }

    // The view inside the host's frame once the overview shows.
    HWND view_of(const tray_test::tray_process& host)
    {
        // The frame window appears before the view inside it, hence two waits in a row. A missing
        // frame skips the loop, and a host that exits early ends it without using up the time, so
        // both give a null view for the caller to assert on.
        HWND frame = window_driver::wait_for_window(L"UIHostFrame", host.id(), long_wait);
        const ULONGLONG start = GetTickCount64();
        HWND view = nullptr;
        while (frame && !view && GetTickCount64() - start < long_wait && host.running()) {
            view = FindWindowExW(frame, nullptr, (anti_virus().display_name + L" Window Class").c_str(),
                                 nullptr);
            if (!view) Sleep(20);
        }
        // Finding the window does not mean that the page is loaded. The wait ends when the
        // overview is the one current page; its result is dropped, so on a timeout the view is
        // still returned and the test's own checks fail instead.
        if (view)
            wait_for(view, [](const elements& d) {
                return current_pages(d) == std::vector<std::wstring>{L"overview"};
            });
        return view;
    }

    // Polls the document until the condition holds; the last document read.
    elements wait_for(HWND view, const std::function<bool(const elements&)>& condition)
    {
        // The condition is tested before the clock, so at least one snapshot is taken and a
        // document that arrives at the last moment still counts. A timeout is not reported: the
        // last document comes back and the caller must check it again, which makes the failure
        // show what the page really held.
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            elements document = qlhtml_test::snapshot(view);
            if (condition(document) || GetTickCount64() - start >= long_wait) return document;
            Sleep(100);
        }
    }

    int close(tray_test::tray_process& host)
    {
        // The message is posted, not sent, so the test does not block inside the host's window
        // procedure. The process's exit code is the result, and the tests expect 0.
        window_driver::post_message(window_driver::find_window(L"UIHostFrame", host.id()), WM_CLOSE);
        return host.wait(long_wait);
    }

    // The lines go through a text file because the settings tool reads its description from one.
    // The tests call this before start(), so the host finds the values when it starts. A failed
    // ASSERT leaves only this function, not the calling test.
    void set_product(const std::string& lines)
    {
        const std::wstring file = folder_.file(L"product.txt");
        test_support::write_all(file, lines);
        ASSERT_EQ(0, tray_test::run_settings_tool({L"product", L"cnpro", L"--description", file}));
    }

    std::vector<std::string> calls(const std::string& entry) const
    {
        return tray_test::engine_calls(engine_.host, entry);
    }

    // Scans a new folder holding one infected file through the test's own engine client:
    // the engine quarantines it and tells every client. The file's path.
    std::wstring quarantine_an_infected_file()
    {
        const std::wstring path = folder_.file(L"infected.com");
        engine::tests::write_file(path, engine::tests::infected_bytes());
        engine::scan_options_value options;
        options.paths = {path};
        engine::scan_options_holder record(options);
        // The position is taken before the scan starts. Taken later, a fast scan's finish could
        // already lie behind it and be missed; without it, the finish of an earlier scan could be
        // mistaken for this one.
        const size_t from = engine_.client.size();
        // EXPECT and not ASSERT, because a GoogleTest ASSERT returns without a value and so can't
        // be used in a function that returns the path.
        EXPECT_EQ(0, engine_.client.call(engine_.lib.start_scanning, record.get()));
        EXPECT_GE(engine_.client.wait_for_state(DULM_STATE_SCAN_FINISHED, long_wait, from), 0);
        return path;
    }

    engine::tests::connected_engine engine_;
    test_support::temp_folder folder_;
    const std::wstring log_ = anti_virus().user_folder + L"Logs\\Configurator.log.txt";
};

// HKLM\SOFTWARE\<brand>\CNPRO "NoOppositeProduct" for the test's length.
class no_opposite_product {
public:
    // RegSetKeyValueW creates the key if it is absent. The object has to exist before the host
    // starts and outlive it, so the tests declare it first; the destructor then also removes the
    // value when an ASSERT leaves the test early. The key itself stays.
    no_opposite_product()
    {
        const DWORD one = 1;
        RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, L"NoOppositeProduct", REG_DWORD, &one, sizeof(one));
    }
    ~no_opposite_product() { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key, L"NoOppositeProduct"); }

private:
    static constexpr const wchar_t* key = L"SOFTWARE\\NorvikAntiVirus\\CNPRO";
};

} // namespace

TEST_F(pages_test, the_first_window_shows_the_first_start_layout_and_every_later_one_the_regular)
{
    no_opposite_product hint_hidden;
    // A start counter of 0 selects the first start layout. The total of 5 is a value that the page
    // can only have got from the product file, so the test can wait for it as the sign that the
    // settings have been applied.
    set_product("m_start_counter = 0\nm_total_quarantined = 5\n");
    auto host = start();
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    elements document = wait_for(view, [](const elements& d) {
        const auto* total = qlhtml_test::find_by_id(d, L"quantity_quarantined_infections");
        return total && total->text == L"5";
    });
    EXPECT_TRUE(by_id(document, L"overview_first_start").visible);
    EXPECT_FALSE(by_id(document, L"overview_regular").visible);
    EXPECT_TRUE(by_id(document, L"overview_start_full_scan").has_state("focus"));
    EXPECT_FALSE(by_id(document, L"hint_if_installed_kst").visible);
    EXPECT_EQ(L"5", by_id(document, L"quantity_quarantined_infections").text);
    EXPECT_TRUE(by_id(document, L"overview-page-seek-all-threats-checkbox_1").has_state("checked"));
    for (const char* line : {"Key SOFTWARE\\Vantors\\CNPRO does not exist", "total quarantined: 5"})
        EXPECT_TRUE(tray_test::has_log_line(log_, in_process(host->id(), line)))
            << line << tray_test::log_dump(log_);
    // The counter written by the first process is what makes the second one choose the regular
    // layout. The file is polled because the write may come after the page is drawn.
    EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(), "<m_start_counter>1</m_start_counter>"))
        << tray_test::product_settings(anti_virus());
    EXPECT_EQ(0, close(*host));

    // The new process is started before the assignment releases the old object. That is harmless
    // to the window lookup because close() has already waited for the old process to exit, and
    // windows are searched by process id.
    host = start();
    view = view_of(*host);
    ASSERT_NE(nullptr, view);
    // Neither the product file nor the engine's schedule knows of a scan.
    document = wait_for(view, [](const elements& d) {
        const auto* never = qlhtml_test::find_by_id(d, L"never_scanned");
        return never && never->visible;
    });
    EXPECT_TRUE(by_id(document, L"overview_regular").visible);
    EXPECT_FALSE(by_id(document, L"overview_first_start").visible);
    EXPECT_TRUE(by_id(document, L"update-and-scan-now").has_state("focus"));
    EXPECT_TRUE(by_id(document, L"never_scanned").visible);
    EXPECT_FALSE(by_id(document, L"was_scanned").visible);
    EXPECT_TRUE(by_id(document, L"scan_is_off_label").visible);
    EXPECT_EQ(0, close(*host));
}

TEST_F(pages_test, the_overviews_buttons_reach_the_tray_the_engine_the_browser_and_the_product_file)
{
    // With a counter of 1 the regular layout is shown, the one whose buttons this test presses.
    set_product("m_start_counter = 1\n");
    // A scan after the update is only asked for: the engine does not scan the drive.
    engine_.host.control({L"result", L"DULM_start_scanning", L"1"});
    // The variable names the file in which the recorded outside programs leave their lines; the
    // browser check further down reads it.
    const std::wstring records = folder_.file(L"started.txt");
    auto host = start({{L"STANDIN_RECORD_FILE", records}});
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);

    ASSERT_TRUE(qlhtml_test::click(view, L"[name=overview_updating]"));
    EXPECT_TRUE(tray_test::wait_for_log_line(anti_virus().log_file, "processing command line: /update"))
        << tray_test::log_dump(anti_virus().log_file);

    // The time is taken before the click, so the limit covers the click itself as well. 5000 ms
    // leaves room for the 2 s wait and stays far below the 60 s delay, so a request that went the
    // delayed way can't pass.
    const ULONGLONG clicked = GetTickCount64();
    ASSERT_TRUE(qlhtml_test::click(view, L"[name=overview_update_scan_now]"));
    ASSERT_TRUE(tray_test::wait_for_engine_calls(engine_.host, "DULM_start_updating", 1));
    // Without the 60 s delay of a delayed request; the worker may still be in the 2 s wait
    // of the tip's update request, which the window's start queued just before.
    EXPECT_LE(GetTickCount64() - clicked, 5000u);
    // The form shows the update; the scan that follows it takes the form away.
    const auto form_visible = [](const elements& d) {
        const auto* form = qlhtml_test::find_by_id(d, L"update-form");
        return form && form->visible;
    };
    // The order of the two waits matters. The form must first be seen, otherwise the second wait
    // would be content with a form that had not appeared yet. A missing element counts as not
    // visible in both.
    EXPECT_TRUE(form_visible(wait_for(view, form_visible)));
    EXPECT_FALSE(form_visible(wait_for(view, [&](const elements& d) { return !form_visible(d); })));
    // The scan after the update covers the system drive.
    ASSERT_TRUE(tray_test::wait_for_engine_calls(engine_.host, "DULM_start_scanning", 1));
    const std::vector<std::string> scans = tray_test::engine_calls(engine_.host, "DULM_start_scanning");
    ASSERT_FALSE(scans.empty());
    EXPECT_NE(std::string::npos, scans.front().find("paths=[\"C:\\\\\"]")) << scans.front();

    const std::string url =
        "http://www.example.com/community/Login_Product=CNPRO&Login_Lang=EN&Login_PartnerID=0"
        "&Goto_Page=OppositeProduct";
    ASSERT_TRUE(qlhtml_test::click(view, L"[name=overview_open_opposite_product]"));
    EXPECT_TRUE(tray_test::wait_for_log_line(log_, in_process(host->id(), "Opening " + url)))
        << tray_test::log_dump(log_);
    // The surrounding quotes are part of what is looked for: the address contains "&" and has to
    // reach the browser as one argument.
    EXPECT_NE("", ui_test::wait_for_line_containing(records, "\"" + url + "\"")) << ui_test::dump(records);

    // Either box sets and clears the bit for both.
    for (const char* mask : {"-2", "-1"}) {
        ASSERT_TRUE(qlhtml_test::click(view, L"#overview-page-seek-all-threats-checkbox_2"));
        EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(), std::string("<m_detect_spyware_mask>") +
                                                                          mask + "</m_detect_spyware_mask>"))
            << tray_test::product_settings(anti_virus());
        // The file is waited for first, so the click has been handled by the time the boxes are
        // compared. They are compared with each other and not with a fixed state, which holds for
        // both rounds.
        const elements document = qlhtml_test::snapshot(view);
        EXPECT_EQ(by_id(document, L"overview-page-seek-all-threats-checkbox_2").has_state("checked"),
                  by_id(document, L"overview-page-seek-all-threats-checkbox_1").has_state("checked"));
    }
    EXPECT_EQ(0, close(*host));
}

TEST_F(pages_test, an_address_of_the_other_edition_that_is_no_web_page_is_not_opened)
{
    const std::wstring suite = anti_virus().machine_folder + L"suite.cfg";
    const std::wstring sys = anti_virus().machine_folder + L"product_sys.cfg";
    std::string suite_text, sys_text;
    // Both configuration files are read out as text before the install step changes them; the end
    // of the test seals these texts back into place. The files belong to the installed product, so
    // later tests depend on them.
    ASSERT_EQ(0, tray_test::run_settings_tool({L"show", suite}, &suite_text));
    ASSERT_EQ(0, tray_test::run_settings_tool({L"show", sys}, &sys_text));
    const std::wstring description = folder_.file(L"suite.txt");
    test_support::write_all(description, "m_community_url = C:\\windows\\system32\\calc.exe?\n");
    ASSERT_EQ(0, tray_test::run_settings_tool({L"install", L"cnpro", L"--description", description}));

    set_product("m_start_counter = 1\n");
    const std::wstring records = folder_.file(L"started.txt");
    auto host = start({{L"STANDIN_RECORD_FILE", records}});
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(qlhtml_test::click(view, L"[name=overview_open_opposite_product]"));
    // Only the beginning of the line is compared, because the host adds its own parameters to the
    // configured address. The line shows that the click did reach the opening code, so the empty
    // record below is a refusal and not a click that went nowhere.
    EXPECT_TRUE(tray_test::wait_for_log_line_starting(log_, in_process(host->id(), "Opening C:\\windows")))
        << tray_test::log_dump(log_);
    EXPECT_TRUE(tray_test::wait_for_log_line_starting(log_, in_process(host->id(), "Not a web address")))
        << tray_test::log_dump(log_);
    EXPECT_EQ(0, close(*host));
    // The record is read after the host has exited, when it can no longer start a program.
    EXPECT_EQ(std::vector<std::string>{}, ui_test::recorded_lines(records));

    for (const auto& file : {std::make_pair(suite, suite_text), std::make_pair(sys, sys_text)}) {
        // The description file is reused as the carrier: each saved text is written into it and
        // sealed into the configuration file it came from.
        test_support::write_all(description, file.second);
        EXPECT_EQ(0, tray_test::run_settings_tool({L"seal", description, file.first}));
    }
}

TEST_F(pages_test, a_quarantined_file_is_listed_newest_first_restored_and_its_path_copied)
{
    auto host = start();
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=quarantine] > .tab"));
    elements document = qlhtml_test::snapshot(view);
    EXPECT_TRUE(by_id(document, L"restore-quarantine-items").has_state("disabled"));
    EXPECT_FALSE(by_id(document, L"quarantine_list_info").visible);

    const std::wstring path = quarantine_an_infected_file();
    document = wait_for(view, [](const elements& d) { return quarantine_rows(d).size() == 1; });
    ASSERT_EQ(1u, quarantine_rows(document).size());
    // The engine picks this name, so the test reads it from the row and later looks for the same
    // value in the restore call.
    const std::wstring unique_name = quarantine_rows(document)[0].attribute("unique_name");
    // Nothing has been clicked in the list yet. The buttons and the details must follow from the
    // row's arrival alone, so the page has to select the new row by itself.
    for (const wchar_t* button :
         {L"restore-quarantine-items", L"remove-quarantine-items", L"move-to-white-list-quarantine_items"})
        EXPECT_FALSE(by_id(document, button).has_state("disabled")) << narrow(button);
    EXPECT_TRUE(by_id(document, L"quarantine_list_info").visible);
    EXPECT_EQ(path, by_id(document, L"quarantine_item_path").text);

    ASSERT_TRUE(qlhtml_test::click(view, L"#quarantine-table option"));
    ASSERT_TRUE(qlhtml_test::click(view, L"#restore-quarantine-items"));
    EXPECT_TRUE(tray_test::wait_for_log_line(log_, in_process(host->id(), "restore 1 quarantine items")))
        << tray_test::log_dump(log_);
    ASSERT_TRUE(tray_test::wait_for_engine_calls(engine_.host, "DULM_restore_quarantine_items", 1));
    EXPECT_NE(std::string::npos,
              calls("DULM_restore_quarantine_items")[0].find("unique_name=\"" + narrow(unique_name) + "\""));
    // The row is expected to go once the engine has restored the file. With the list empty, the
    // buttons and the details must return to the state they had before the scan.
    document = wait_for(view, [](const elements& d) { return quarantine_rows(d).empty(); });
    EXPECT_TRUE(quarantine_rows(document).empty());
    for (const wchar_t* button :
         {L"restore-quarantine-items", L"remove-quarantine-items", L"move-to-white-list-quarantine_items"})
        EXPECT_TRUE(by_id(document, button).has_state("disabled")) << narrow(button);
    EXPECT_FALSE(by_id(document, L"quarantine_list_info").visible);

    // Sent twice: still one row each, the newer first.
    const std::vector<std::wstring> fired{L"fire", L"quarantine", L"0",
                                          L"item=C:\\older|a.exe|Threat.A|1|1700000000|unique-a",
                                          L"item=C:\\newer|b.exe|Threat.B|2|1700000100|unique-b"};
    engine_.host.control(fired);
    engine_.host.control(fired);
    document = wait_for(view, [](const elements& d) { return quarantine_rows(d).size() == 2; });
    // The first message already satisfies the wait above. Without this pause the snapshot could be
    // taken before the second one is handled, and four rows instead of two would go unnoticed.
    Sleep(500); // the second message
    document = qlhtml_test::snapshot(view);
    ASSERT_EQ(2u, quarantine_rows(document).size());
    EXPECT_EQ(L"unique-b", quarantine_rows(document)[0].attribute("unique_name"));
    EXPECT_EQ(L"unique-a", quarantine_rows(document)[1].attribute("unique_name"));

    ASSERT_TRUE(qlhtml_test::right_click(view, L"#quarantine-table option"));
    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=copy_path_to_clipboard]"));
    // The menu was opened on the first row, the newer one. Its folder C:\newer and its name b.exe
    // must be joined by exactly one backslash.
    EXPECT_EQ(L"C:\\newer\\b.exe", clipboard_text());
    EXPECT_EQ(0, close(*host));
}

// The remove button and the row menu's restore, remove and add-to-the-white-list reach the
// engine with the selected row.
TEST_F(pages_test, the_quarantine_button_and_row_menu_act_on_the_selected_row)
{
    auto host = start();
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=quarantine] > .tab"));
    const struct {
        const wchar_t* menu_item; // null: the remove button
        const char* entry;
    } actions[] = {
        {nullptr, "DULM_delete_quarantine_items"},
        {L"li[name=quarantine_table_restore]", "DULM_restore_quarantine_items"},
        {L"li[name=quarantine_table_remove]", "DULM_delete_quarantine_items"},
        {L"li[name=quarantine_table_add_to_white_list]", "DULM_restore_and_exclude_quarantine_items"},
    };
    for (const auto& a : actions) {
        SCOPED_TRACE(a.entry);
        // Each round sends both items again, because the action before it may have changed the
        // list. Every action so starts with two rows and the newer one on top.
        engine_.host.control({L"fire", L"quarantine", L"0",
                              L"item=C:\\older|a.exe|Threat.A|1|1700000000|unique-a",
                              L"item=C:\\newer|b.exe|Threat.B|2|1700000100|unique-b"});
        ASSERT_EQ(2u, quarantine_rows(wait_for(view, [](const elements& d) {
                          return quarantine_rows(d).size() == 2;
                      })).size());
        // The delete entry is used by two of the actions, so calls are counted from this point.
        // The third round starts with one delete call already in the trace and waits for the
        // second; a fixed count of 1 would be met by the old call.
        const size_t before = calls(a.entry).size();
        ASSERT_TRUE(qlhtml_test::click(view, L"#quarantine-table option")); // the newer
        if (a.menu_item) {
            ASSERT_TRUE(qlhtml_test::right_click(view, L"#quarantine-table option"));
            ASSERT_TRUE(qlhtml_test::click(view, a.menu_item));
        } else {
            ASSERT_TRUE(qlhtml_test::click(view, L"#remove-quarantine-items"));
        }
        ASSERT_TRUE(tray_test::wait_for_engine_calls(engine_.host, a.entry, before + 1));
        const std::string call = calls(a.entry).back();
        EXPECT_NE(std::string::npos, call.find("unique_name=\"unique-b\"")) << call;
        // The older row must be absent from the call: an action applied to the whole list would
        // pass the check above but not this one.
        EXPECT_EQ(std::string::npos, call.find("unique-a")) << call;
    }
    EXPECT_EQ(0, close(*host));
}

TEST_F(pages_test, the_white_list_removes_adds_a_chosen_folder_and_takes_a_file_from_the_quarantine)
{
    // No exclusions message yet: the list is empty with its remove button still enabled.
    engine_.host.control({L"first-data", L"state,settings,schedule,protection"});
    auto host = start();
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=white_list] > .tab"));

    // Both removals go to the engine with nothing selected; its empty answer disables the button.
    ASSERT_TRUE(qlhtml_test::click(view, L"#remove-from-white-list-button"));
    EXPECT_TRUE(tray_test::wait_for_engine_calls(engine_.host, "DULM_set_exclusions", 2));
    elements document = wait_for(view, [](const elements& d) {
        const auto* remove = qlhtml_test::find_by_id(d, L"remove-from-white-list-button");
        return remove && remove->has_state("disabled");
    });
    EXPECT_TRUE(by_id(document, L"remove-from-white-list-button").has_state("disabled"));
    // Waiting for two calls says nothing about a third. The exact count is checked once the answer
    // has reached the page, and the later checks rely on it: the picker's call must be the third,
    // at index 2.
    EXPECT_EQ(2u, calls("DULM_set_exclusions").size());

    // The picker is modal: the click returns when it closes.
    std::thread clicker([&] { qlhtml_test::click(view, L"#add-to-white-list-button"); });
    window_driver::message_box picker;
    const bool shown = window_driver::wait_for_message_box(host->id(), long_wait, picker);
    if (shown) window_driver::press_ok(picker.window);
    clicker.join();
    ASSERT_TRUE(shown);
    // Nothing is chosen in the picker, so OK takes the folder it opens with. The test expects that
    // to be the current user's desktop.
    EXPECT_EQ(L"Browse for Folder", picker.caption);
    wchar_t user[256] = {};
    DWORD size = 256;
    GetUserNameW(user, &size);
    const std::wstring desktop = L"C:\\users\\" + std::wstring(user) + L"\\Desktop";
    ASSERT_TRUE(tray_test::wait_for_engine_calls(engine_.host, "DULM_set_exclusions", 3));
    EXPECT_NE(std::string::npos,
              calls("DULM_set_exclusions")[2].find("folders=[\"" + traced(desktop) + "\"]"))
        << calls("DULM_set_exclusions")[2];
    document = wait_for(view, [](const elements& d) { return !white_list(d).empty(); });
    EXPECT_EQ(std::vector<std::wstring>{desktop}, white_list(document));
    EXPECT_FALSE(by_id(document, L"remove-from-white-list-button").has_state("disabled"));

    // A quarantined file goes back and onto the list, after the folders.
    const std::wstring path = quarantine_an_infected_file();
    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=quarantine] > .tab"));
    wait_for(view, [](const elements& d) { return quarantine_rows(d).size() == 1; });
    ASSERT_TRUE(qlhtml_test::click(view, L"#quarantine-table option"));
    ASSERT_TRUE(qlhtml_test::click(view, L"#move-to-white-list-quarantine_items"));
    wait_for(view, [](const elements& d) { return quarantine_rows(d).empty(); });
    // A hidden list keeps one row: it learns its height when it is shown.
    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=white_list] > .tab"));
    document = wait_for(view, [](const elements& d) { return white_list(d).size() == 2; });
    // The file was added after the folder and is also listed after it, since the list shows
    // folders before files whatever the order of adding.
    EXPECT_EQ((std::vector<std::wstring>{desktop, path}), white_list(document));
    EXPECT_TRUE(quarantine_rows(document).empty());
    // Moving an item to the white list includes restoring it, so the file must be back at its old
    // path.
    EXPECT_TRUE(engine::tests::file_exists(path));
    EXPECT_EQ(0, close(*host));
}

// A selected entry leaves the list through the remove button and through its row menu;
// the others stay, a file by its key.
TEST_F(pages_test, the_white_list_button_and_row_menu_remove_the_selected_entry)
{
    // Two folders and one file, shown as three rows in this order. The file has a key besides its
    // name, and the second case checks that removing a folder sends that key back unchanged.
    const engine::exclusions_value listed{{L"C:\\alpha", L"C:\\beta"}, {{L"key-g", L"C:\\gamma.exe"}}};
    const struct {
        const wchar_t* row;
        const wchar_t* menu_item; // null: the remove button
        const char* left;         // the exclusions the engine is sent last
    } cases[] = {
        {L"#white-list-table option:last-child", nullptr,
         "folders=[\"C:\\\\alpha\", \"C:\\\\beta\"], files=[]"},
        {L"#white-list-table option:first-child", L"li[name=remove-from-white-list]",
         "folders=[\"C:\\\\beta\"], files=[{key=\"key-g\", name=\"C:\\\\gamma.exe\"}]"},
    };
    auto host = start();
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=white_list] > .tab"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        engine::exclusions_holder record(listed);
        // The full list is set again in each round through the test's own client, which undoes the
        // previous removal. This is itself a DULM_set_exclusions call, so the count of earlier
        // calls is taken only after the page shows three rows.
        ASSERT_EQ(0, engine_.client.call(engine_.lib.set_exclusions, record.get()));
        const elements document = wait_for(view, [](const elements& d) { return white_list(d).size() == 3; });
        ASSERT_EQ((std::vector<std::wstring>{L"C:\\alpha", L"C:\\beta", L"C:\\gamma.exe"}),
                  white_list(document));
        const size_t before = calls("DULM_set_exclusions").size();
        ASSERT_TRUE(qlhtml_test::click(view, c.row));
        if (c.menu_item) {
            ASSERT_TRUE(qlhtml_test::right_click(view, c.row));
            ASSERT_TRUE(qlhtml_test::click(view, c.menu_item));
        } else {
            ASSERT_TRUE(qlhtml_test::click(view, L"#remove-from-white-list-button"));
        }
        // The folders, then the files: one call each.
        ASSERT_TRUE(tray_test::wait_for_engine_calls(engine_.host, "DULM_set_exclusions", before + 2));
        // The first of the two calls may still hold the old files, so only the last one shows the
        // final exclusions.
        const std::string sent = calls("DULM_set_exclusions").back();
        EXPECT_NE(std::string::npos, sent.find(c.left)) << sent;
        EXPECT_EQ(2u, white_list(wait_for(view, [](const elements& d) {
                          return white_list(d).size() == 2;
                      })).size());
    }
    EXPECT_EQ(0, close(*host));
}

// A finished scan that covered the system drive or the whole machine dates the overview's
// last scan and shows the regular layout; one elsewhere shows the layout only.
TEST_F(pages_test, a_finished_scan_of_the_system_drive_dates_the_last_scan_and_shows_the_regular_layout)
{
    no_opposite_product hint_hidden;
    set_product("m_start_counter = 0\n");
    // Every day at 03:00: the next scan is shown. Scans are only asked for.
    engine_.host.control(
        {L"pin", L"schedule", L"enabled=1", L"weekdays=127", L"time=1700017200", L"last_scan_time=0"});
    engine_.host.control({L"result", L"DULM_start_scanning", L"1"});
    auto host = start();
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    elements document = wait_for(view, [](const elements& d) {
        const auto* next = qlhtml_test::find_by_id(d, L"next_scan_date");
        return next && !next->text.empty();
    });
    EXPECT_TRUE(by_id(document, L"overview_first_start").visible);

    ASSERT_TRUE(qlhtml_test::click(view, L"[name=overview_start_full_scan]"));
    ASSERT_TRUE(tray_test::wait_for_engine_calls(engine_.host, "DULM_start_scanning", 1));
    const std::string asked = calls("DULM_start_scanning").front();
    // A full scan is asked for by flags alone: memory and the local machine are on and the path
    // list is empty. That is why the last case of this test has to count without a path.
    EXPECT_NE(std::string::npos, asked.find("scan_memory=1, scan_local_machine=1, paths=[]")) << asked;

    int finishes = 0;
    // Plays one complete scan to the host: the running scan with the given options, then the two
    // states. The options must come first, because the page judges the finished scan by them.
    const auto finish = [&](const std::vector<std::wstring>& options) {
        std::vector<std::wstring> running{L"fire", L"running-scan", L"1", L"20", L"C:\\x"};
        running.insert(running.end(), options.begin(), options.end());
        engine_.host.control(running);
        engine_.host.control({L"fire", L"state", L"3"});
        engine_.host.control({L"fire", L"state", L"6"});
        // A running scan shows the scan page: back to the overview once the scan is over.
        const std::string finished =
            in_process(host->id(), "main_view::on_engine_state_changed():av::scan_finsihed");
        // The log keeps the lines of earlier scans, so the wait is for the first, second or third
        // occurrence in turn. Waiting for the mere presence of the line would let the second call
        // go on at once, and the click could come before the scan page is shown.
        const int seen = ++finishes;
        const ULONGLONG start = GetTickCount64();
        while (tray_test::count_log_lines(log_, finished) < seen && GetTickCount64() - start < long_wait)
            Sleep(100);
        ASSERT_TRUE(qlhtml_test::click(view, L"li[name=overview] > .tab"));
    };
    // Another drive: the regular layout, still never scanned.
    finish({L"scan_local_machine=0", L"paths=D:\\data"});
    document = wait_for(view, [](const elements& d) { return by_id(d, L"overview_regular").visible; });
    EXPECT_TRUE(by_id(document, L"overview_regular").visible);
    EXPECT_FALSE(by_id(document, L"overview_first_start").visible);
    EXPECT_TRUE(by_id(document, L"never_scanned").visible);
    EXPECT_FALSE(by_id(document, L"was_scanned").visible);

    // The system drive, in lower case: scanned today.
    finish({L"scan_local_machine=0", L"paths=c:\\windows"});
    document = wait_for(view, [](const elements& d) { return by_id(d, L"was_scanned").visible; });
    EXPECT_TRUE(by_id(document, L"was_scanned").visible);
    EXPECT_FALSE(by_id(document, L"never_scanned").visible);
    EXPECT_EQ(L"today", by_id(document, L"scanned_days_ago").text);
    EXPECT_FALSE(by_id(document, L"last_scan_date").text.empty());
    EXPECT_FALSE(by_id(document, L"next_scan_date").text.empty());
    EXPECT_TRUE(by_id(document, L"next_scan_label").visible);
    EXPECT_FALSE(by_id(document, L"scan_is_off_label").visible);
    EXPECT_TRUE(
        tray_test::wait_for_log_line(log_, in_process(host->id(), "System drive C: have been scanned")))
        << tray_test::log_dump(log_);
    EXPECT_TRUE(tray_test::wait_for_log_line(log_, in_process(host->id(), "scan_local_machine 0")))
        << tray_test::log_dump(log_);
    const std::string product = tray_test::product_settings(anti_virus());
    const size_t at = product.find("<m_is_system_drive_scanned>");
    ASSERT_NE(std::string::npos, at) << product;
    // 27 is the length of the opening tag, so the number starts right behind it, and stoll stops
    // at the "<" of the closing tag. The stored value is in seconds since 1970 and may differ from
    // now by two minutes either way, to allow for a slow run.
    const long long stored = std::stoll(product.substr(at + 27));
    EXPECT_LE(std::llabs(stored - static_cast<long long>(_time64(nullptr))), 120) << product;

    // The whole machine counts without a path.
    finish({L"scan_local_machine=1", L"paths="});
    EXPECT_TRUE(tray_test::wait_for_log_line(log_, in_process(host->id(), "scan_local_machine 1")))
        << tray_test::log_dump(log_);
    EXPECT_EQ(0, close(*host));
}
