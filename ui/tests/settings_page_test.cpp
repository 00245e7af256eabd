// Black-box tests of the main window's settings page through the installed host program,
// against a private engine host and the stand-in service: the document (the HTML
// engine's test channel), the engine's and the service's traces, the settings files
// (settings tool) and the library's log.
#include <windows.h>

#include <shlobj.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/qlhtml_test_client.h"
#include "config/folders.h"
#include "engine/tests/support/engine_host.h"
#include "service/tests/support/service_host.h"
#include "tests/support/child_process.h"
#include "tests/support/installed_host.h"
#include "tests/support/installed_tray.h"
#include "tests/support/navigation.h"
#include "tests/support/recorded_lines.h"
#include "window_driver.h"

namespace {

using tray_test::anti_spyware;
using tray_test::anti_virus;
using elements = std::vector<qlhtml_test::dumped_element>;

// Upper limit in milliseconds for each polling loop and window wait here. The loops return as soon
// as their condition holds, so the full minute is spent only when something fails. Checks that
// something does not happen use a short fixed Sleep instead.
constexpr DWORD long_wait = 60000;
const wchar_t frame_class[] = L"UIHostFrame";

// Turns the wide strings of the document and the window into UTF-8, so that they can be printed in
// failure messages and compared with the traces and logs, which are read as narrow text.
std::string narrow(const std::wstring& text)
{
    return tray_test::utf8(text);
}

// Looks an element up and lets the caller read its fields without a null check: a missing id
// records a test failure and gives an empty element. The result refers into the document passed
// in, so a temporary document may be used only within the same full expression, as in
// by_id(wait_for_value(...), ...).value.
const qlhtml_test::dumped_element& by_id(const elements& document, const wchar_t* id)
{
    // Static, because the function returns a reference to it when the id is missing.
    static const qlhtml_test::dumped_element none;
    const auto* found = qlhtml_test::find_by_id(document, id);
    EXPECT_NE(nullptr, found) << narrow(id);
    return found ? *found : none;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// The value of "field=" in a traced call ("time=1234, ..." gives "1234").
std::string field(const std::string& call, const std::string& name)
{
    // The blank before the name keeps it from matching the tail of a longer one: "extensions" does
    // not match inside "use_extensions=". In " time=1234," the blank is at 0 and the name has 4
    // letters, so the value starts at 0 + 4 + 2 = 6, past the blank and the equals sign. A field
    // with no comma or brace behind it runs to the end of the text, and a missing field gives an
    // empty string.
    const size_t at = call.find(" " + name + "=");
    if (at == std::string::npos) return std::string();
    const size_t start = at + name.size() + 2;
    return call.substr(start, call.find_first_of(",}", start) - start);
}

// Fixture for the page's tests. A test calls open(), notes how many engine calls were traced so
// far, acts on the document through view_, and then waits for a later call, a log line or a stored
// setting. The helpers that use host_ (line, calls and the waits for calls) may be used only after
// open() has started the host.
class settings_page_test : public ui_test::installed_host_test {
protected:
    // The order matters: the host is closed while its exit code can still be checked, then the
    // installation is put back, and the base class cleans up last. host_ is still null when a test
    // fails before open(), and is no longer running when the test closed it itself.
    void TearDown() override
    {
        if (host_ && host_->running()) close();
        // Undoes the "--no-opposite" install of the game mode test, so that tests which need both
        // editions find them again.
        if (without_opposite_) tray_test::run_settings_tool({L"install", L"cnpro"});
        installed_host_test::TearDown();
    }

    // Starts the host and shows the settings page once the page has the engine's first
    // settings and schedule.
    HWND open()
    {
        // Some tests open the host more than once. Without this reset the loop below would be
        // skipped and view_ would keep the window handle of the host that was closed before.
        view_ = nullptr;
        // The records file is passed in the environment of this host. Replacing host_ also
        // destroys the object of the previous run, so a test closes the old host before it opens
        // the next one.
        host_ = std::make_unique<tray_test::tray_process>(
            ui_test::host_program(anti_virus()), L"CNPRO",
            std::map<std::wstring, std::wstring>{{L"STANDIN_RECORD_FILE", records_}});
        HWND frame = window_driver::wait_for_window(frame_class, host_->id(), long_wait);
        if (!frame) return nullptr;
        const ULONGLONG start = GetTickCount64();
        // The view is a child window of the frame and may come later than the frame does. The loop
        // also ends when the host stops running, so a crash at start does not cost the whole wait.
        while (!view_ && GetTickCount64() - start < long_wait && host_->running()) {
            view_ = FindWindowExW(frame, nullptr, (anti_virus().display_name + L" Window Class").c_str(),
                                  nullptr);
            Sleep(20);
        }
        if (!view_) return nullptr;
        // The overview is the page a fresh window starts on. Waiting for it keeps the click on the
        // settings tab from coming before the document has its pages.
        wait_for([](const elements& d) {
            return ui_test::current_pages(d) == std::vector<std::wstring>{L"overview"};
        });
        // This line tells that the page took in the engine's settings. Without the wait, a test
        // could count calls or type values while the first messages were still arriving, and these
        // could then overwrite what the test had set.
        EXPECT_TRUE(tray_test::wait_for_log_line(
            log(), line("settings_page_controller::update_file_extensions_table")))
            << tray_test::log_dump(log());
        EXPECT_TRUE(qlhtml_test::click(view_, L"li[name=settings] > .tab"));
        return view_;
    }

    void close()
    {
        // The message is posted, so the call does not depend on the window answering. The wait for
        // exit code 0 then makes every closing a check that the host ended normally.
        window_driver::post_message(window_driver::find_window(frame_class, host_->id()), WM_CLOSE);
        EXPECT_EQ(0, host_->wait(long_wait));
    }

    // Takes a new snapshot every 100 ms until the condition holds. A timeout is no failure here:
    // the last snapshot is returned either way, so a caller that depends on the condition has to
    // check the result itself. The condition is tested at least once, even when the time is
    // already up.
    elements wait_for(const std::function<bool(const elements&)>& condition)
    {
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            elements document = qlhtml_test::snapshot(view_);
            if (condition(document) || GetTickCount64() - start >= long_wait) return document;
            Sleep(100);
        }
    }
    // Waits for a field to show a value, for changes that reach the page through an engine message
    // and so are not there yet when the triggering call returns.
    elements wait_for_value(const wchar_t* id, const std::wstring& value)
    {
        return wait_for([&](const elements& d) {
            const auto* e = qlhtml_test::find_by_id(d, id);
            return e && e->value == value;
        });
    }

    std::wstring log() const { return anti_virus().user_folder + L"Logs\\Configurator.log.txt"; }
    // Builds a log line as this host writes it, for example "[4242] text". The process id keeps
    // lines of an earlier host, which may be in the same log, from being counted for the current
    // one.
    std::string line(const std::string& text) const
    {
        return "[" + std::to_string(host_->id()) + "] " + text;
    }

    // The host's calls of an engine entry point, in order.
    std::vector<std::string> calls(const std::string& entry) const
    {
        std::vector<std::string> found;
        // The process id limits the search to the current host, so the counts begin at 0 with each
        // open(). The opening bracket after the entry's name keeps longer names with the same
        // beginning out.
        const std::string call = " pid " + std::to_string(host_->id()) + "] " + entry + "(";
        const std::string text = engine_.trace_file_text();
        // Each result runs from the match to the end of its line, or to the end of the text for a
        // last line without a line break. The trace is read once before the loop, so all results
        // belong to the same moment.
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1))
            found.push_back(text.substr(at, text.find('\n', at) - at));
        return found;
    }
    // Waits for a call after the first `after` that holds the text; that call.
    std::string wait_for_call(const std::string& entry, size_t after, const std::string& text)
    {
        // The caller takes calls(entry).size() before it acts and passes it as `after`. With 3
        // calls made before, the search starts at index 3, the fourth call, so an older call with
        // the same text cannot satisfy the wait. An empty string means that the time ran out.
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            const std::vector<std::string> made = calls(entry);
            for (size_t i = after; i < made.size(); ++i)
                if (contains(made[i], text)) return made[i];
            if (GetTickCount64() - start >= long_wait) return std::string();
            Sleep(100);
        }
    }

    // Waits for the window to log the engine's settings echo holding the text.
    bool wait_for_echo(const std::string& text)
    {
        // Reads the whole log again on each pass and has no starting point as wait_for_call has.
        // The text must therefore be one that no earlier echo holds, such as a port number not
        // used before.
        const ULONGLONG start = GetTickCount64();
        for (;;) {
            for (const std::string& logged : tray_test::log_lines(log()))
                if (contains(logged, "received settings: ") && contains(logged, text)) return true;
            if (GetTickCount64() - start >= long_wait) return false;
            Sleep(100);
        }
    }

    void set_product(const wchar_t* edition, const std::string& lines)
    {
        // Each call writes the same file anew, so the tool has to finish reading it before the
        // next call, which waiting for its exit code ensures. A failed assertion leaves only this
        // helper; the calling test goes on with its failure recorded.
        const std::wstring file = folder_.file(L"product.txt");
        test_support::write_all(file, lines);
        ASSERT_EQ(0, tray_test::run_settings_tool({L"product", edition, L"--description", file}));
    }

    // Members are built from top to bottom and destroyed the other way round. folder_ must stand
    // before records_, whose initial value asks it for a path, and host_ stands after engine_ and
    // service_ so that the host's object goes before theirs.
    standins::engine::tests::engine_host engine_;
    standins::service::tests::service_host service_;
    test_support::temp_folder folder_;
    // What the outside programs were started with.
    const std::wstring records_ = folder_.file(L"started.txt");
    std::unique_ptr<tray_test::tray_process> host_;
    HWND view_ = nullptr;
    // Set once the other edition has been taken away; tells TearDown to install it again.
    bool without_opposite_ = false;
};

} // namespace

TEST_F(settings_page_test,
       the_language_list_and_version_show_and_a_chosen_language_reaches_product_and_service)
{
    ASSERT_NE(nullptr, open());
    const elements document = qlhtml_test::snapshot(view_);
    std::vector<std::wstring> items, values;
    // The snapshot is a flat list in document order, where only the depth tells what is inside
    // what. -1 means outside the language list. With the container at depth 7, what follows at 8
    // or deeper is inside it, and the first element at 7 or less ends it.
    int list_depth = -1;
    for (const auto& e : document) {
        if (e.attribute("id") == L"lang_select_container") {
            list_depth = e.depth;
            continue;
        }
        if (list_depth >= 0 && e.depth <= list_depth) list_depth = -1;
        if (list_depth < 0 || e.tag != "li") continue;
        items.push_back(e.text);
        values.push_back(e.attribute("value"));
    }
    EXPECT_EQ((std::vector<std::wstring>{L"English (English)", L"German (Deutsch)"}), items);
    EXPECT_EQ((std::vector<std::wstring>{L"EN", L"DE"}), values);
    EXPECT_EQ(L"EN", by_id(document, L"lang_select").value);
    EXPECT_EQ(L"7.5.149.2", by_id(document, L"settings_page_vesion").text);
    EXPECT_FALSE(by_id(document, L"settings_defs_date").text.empty());

    // One choice has two receivers: the product's settings file and the service. Each is reached
    // on its own way, so each is waited for.
    ASSERT_TRUE(qlhtml_test::set_value(view_, L"#lang_select", L"DE"));
    EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(), "<m_language>DE</m_language>"))
        << tray_test::product_settings(anti_virus());
    EXPECT_TRUE(service_.wait_for_trace_line("setLanguageImpl CNPRO DE"));
}

// Runs the same choice twice, with the service up and with it stopped. The second round shows that
// a failure to set the service's update mode is only logged, and that the engine and the product
// file still get the new settings.
TEST_F(settings_page_test, the_security_setting_reaches_service_engine_and_product_even_without_the_service)
{
    for (bool service_up : {true, false}) {
        SCOPED_TRACE(service_up ? "service up" : "service down");
        // Stopped before the host starts, so this host has no running service from its first
        // moment on.
        if (!service_up) service_.stop();
        ASSERT_NE(nullptr, open());
        const size_t before = calls("DULM_set_engine_settings").size();
        ASSERT_TRUE(qlhtml_test::click(view_, L"[name=sec_settings_radio][value=\"3\"]"));
        if (service_up) {
            // The third radio button stands for the service's mode 2. In the test of the restored
            // defaults the mode is 0.
            EXPECT_TRUE(service_.wait_for_trace_line("set_update_mode CNPRO Installer 2"));
        } else {
            EXPECT_TRUE(tray_test::wait_for_log_line_starting(
                log(), line("settings_page_controller: suite service update mode was not set successfully")))
                << tray_test::log_dump(log());
        }
        // Counts over the whole run of this host, start included. The second round has a new
        // process id and so begins at 0 again, which is why exactly 1 is right in both rounds.
        EXPECT_EQ(1u, calls("DULM_activate_protection").size()) << engine_.trace_file_text();
        EXPECT_NE("", wait_for_call("DULM_set_engine_settings", before, "is_automatic=0"))
            << engine_.trace_file_text();
        EXPECT_TRUE(tray_test::wait_for_product_setting(
            anti_virus(), "<m_automatic_update_enabled>0</m_automatic_update_enabled>"));
        EXPECT_TRUE(tray_test::wait_for_log_line(
            log(), line("security settings updated: ap enabled, updates disabled")))
            << tray_test::log_dump(log());
        // The radio buttons have plain numbers as ids. The wait is for the third to become
        // checked; the loop below then makes sure that the other three are not.
        const elements document = wait_for([](const elements& d) {
            const auto* third = qlhtml_test::find_by_id(d, L"3");
            return third && third->has_state("checked");
        });
        for (const wchar_t* id : {L"1", L"2", L"3", L"4"})
            EXPECT_EQ(std::wstring(id) == L"3", by_id(document, id).has_state("checked")) << narrow(id);
        close();
        // Comes after the close, so the running host cannot write its settings back. Without it
        // the second round could pass on the values that the first one stored.
        tray_test::reset_user_state();
    }
    service_.start();
}

TEST_F(settings_page_test, the_file_size_is_read_in_its_unit_held_in_range_and_shown_in_the_chosen_unit)
{
    ASSERT_NE(nullptr, open());
    // The engine stores kilobytes. "1,5" in MB is read as 1 and gives 1 * 1024 = 1024; text
    // without a number gives 0, and a negative size is held at 0. 5000 GB would be 5000 * 1024 *
    // 1024 = 5242880000 KB, more than 32 bits hold, so it is held at 4294967295.
    const struct {
        const wchar_t* unit;
        const wchar_t* text;
        const char* stored;
    } sizes[] = {
        {L"mb", L"1,5", "ap_max_scan_file_size=1024,"}, // read up to the comma
        {L"kb", L"abc", "ap_max_scan_file_size=0,"},           {L"mb", L"-5", "ap_max_scan_file_size=0,"},
        {L"gb", L"5000", "ap_max_scan_file_size=4294967295,"}, {L"kb", L"700", "ap_max_scan_file_size=700,"},
    };
    for (const auto& size : sizes) {
        const size_t before = calls("DULM_set_engine_settings").size();
        // The unit is set before the text, because the text is read in the unit chosen at that
        // moment. Changing the unit sends nothing by itself, as the end of this test checks, so
        // the call found below comes from the text.
        ASSERT_TRUE(qlhtml_test::set_value(view_, L"#ap_max_file_size_unit", size.unit));
        ASSERT_TRUE(qlhtml_test::set_value(view_, L"#ap_max_file_size", size.text));
        EXPECT_NE("", wait_for_call("DULM_set_engine_settings", before, size.stored))
            << narrow(size.text) << " " << engine_.trace_file_text();
    }

    ASSERT_TRUE(qlhtml_test::set_value(view_, L"#ap_max_file_size_unit", L"mb"));
    // Plays a settings message from the engine with 1536 KB. In MB that is 1536 / 1024 = 1.50,
    // shown with two decimals and filled up with blanks on the left to nine characters. In KB,
    // below, the same size shows as a plain whole number.
    engine_.control({L"fire", L"settings", L"ap_max_scan_file_size=1536"});
    EXPECT_EQ(L"     1.50",
              by_id(wait_for_value(L"ap_max_file_size", L"     1.50"), L"ap_max_file_size").value);
    ASSERT_TRUE(qlhtml_test::set_value(view_, L"#ap_max_file_size_unit", L"kb"));
    // Read without waiting: the page converts the number when the unit changes and needs no answer
    // from the engine. The stored unit, on the other hand, reaches the product file later and is
    // polled for.
    EXPECT_EQ(L"1536", by_id(qlhtml_test::snapshot(view_), L"ap_max_file_size").value);
    EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(),
                                                    "<m_max_file_size_measure>1</m_max_file_size_measure>"));

    const size_t before = calls("DULM_set_engine_settings").size();
    ASSERT_TRUE(qlhtml_test::set_value(view_, L"#ap_max_file_size_unit", L"gb"));
    EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(),
                                                    "<m_max_file_size_measure>2</m_max_file_size_measure>"));
    Sleep(2000); // time for a change the unit must not send
    EXPECT_EQ(before, calls("DULM_set_engine_settings").size()) << engine_.trace_file_text();
}

TEST_F(settings_page_test, extensions_are_added_removed_after_the_question_and_the_mode_switches_the_table)
{
    ASSERT_NE(nullptr, open());
    size_t before = calls("DULM_set_engine_settings").size();
    // The two ids read the other way round from the engine's flag. This one sends use_extensions=1
    // and leaves the table enabled; settings_use_exts, clicked at the end of the test, sends 0 and
    // disables it.
    ASSERT_TRUE(qlhtml_test::click(view_, L"#settings_dont_use_exts"));
    EXPECT_NE("", wait_for_call("DULM_set_engine_settings", before, "use_extensions=1,"));

    before = calls("DULM_set_engine_settings").size();
    // The blank and the tab around the name are cut off before it is stored. The brackets in the
    // text expected below show that "xyz" is then the only entry of the list.
    ASSERT_TRUE(qlhtml_test::set_value(view_, L"#new_file_extension_text_area", L" xyz\t"));
    ASSERT_TRUE(qlhtml_test::click(view_, L"[name=add_new_file_extension]"));
    EXPECT_NE("", wait_for_call("DULM_set_engine_settings", before, "[\"xyz\"]"))
        << engine_.trace_file_text();
    elements document =
        wait_for([](const elements& d) { return qlhtml_test::find_by_id(d, L"extension-xyz") != nullptr; });
    // Refers into `document`, so it may be read only until `document` is assigned again further
    // down.
    const auto& row = by_id(document, L"extension-xyz");
    EXPECT_EQ(L".xyz file", row.attribute("title"));
    EXPECT_EQ(L"xyz", row.attribute("unique_name"));
    // A newly added row is checked and current at once, so it would be the one taken by a removal
    // that follows.
    EXPECT_TRUE(row.has_state("checked") && row.has_state("current"));
    EXPECT_EQ(L"", by_id(document, L"new_file_extension_text_area").value);
    EXPECT_FALSE(by_id(document, L"files-extensions-table").has_state("disabled"));

    // Blanks, and an extension the list has in any letter case, add nothing.
    before = calls("DULM_set_engine_settings").size();
    ASSERT_TRUE(qlhtml_test::click(view_, L"#extension-xyz")); // marks no other row
    // Two blanks are nothing once trimmed, and "XYZ" counts as the "xyz" that is already there.
    // The field is emptied in both cases, though nothing was added.
    for (const wchar_t* typed : {L"  ", L"XYZ"}) {
        ASSERT_TRUE(qlhtml_test::set_value(view_, L"#new_file_extension_text_area", typed));
        ASSERT_TRUE(qlhtml_test::click(view_, L"[name=add_new_file_extension]"));
        EXPECT_EQ(L"", by_id(qlhtml_test::snapshot(view_), L"new_file_extension_text_area").value);
    }
    Sleep(2000); // time for a change that must not come
    EXPECT_EQ(before, calls("DULM_set_engine_settings").size()) << engine_.trace_file_text();
    EXPECT_TRUE(by_id(qlhtml_test::snapshot(view_), L"extension-xyz").has_state("checked"));

    // Cancel removes nothing; OK removes the checked row.
    for (const wchar_t* answer : {L"#msg_dyn_lightbox_cancel_btn", L"#msg_dyn_lightbox_ok_btn"}) {
        before = calls("DULM_set_engine_settings").size();
        ASSERT_TRUE(qlhtml_test::click(view_, L"#extension-xyz"));
        ASSERT_TRUE(qlhtml_test::click(view_, L"[name=remove_file_extension]"));
        // One snapshot is enough: the question is expected to be up by the time the click on the
        // remove button returns.
        document = qlhtml_test::snapshot(view_);
        EXPECT_TRUE(by_id(document, L"msg_dyn_lightbox_form").visible);
        EXPECT_EQ(L"Remove file extensions", by_id(document, L"msg_dyn_lightbox_title").text);
        ASSERT_TRUE(qlhtml_test::click(view_, answer));
        if (std::wstring(answer) == L"#msg_dyn_lightbox_ok_btn") {
            // "extensions=" is also part of "use_extensions=", so this takes the first settings
            // call after the click, whatever its list holds, and the check below then looks for
            // the removed name in it.
            const std::string call = wait_for_call("DULM_set_engine_settings", before, "extensions=");
            EXPECT_FALSE(contains(call, "\"xyz\"")) << call;
            wait_for(
                [](const elements& d) { return qlhtml_test::find_by_id(d, L"extension-xyz") == nullptr; });
        } else {
            Sleep(2000); // time for a removal that must not come
            EXPECT_EQ(before, calls("DULM_set_engine_settings").size()) << engine_.trace_file_text();
        }
    }

    // An extension named like a control leaves the control alone.
    before = calls("DULM_set_engine_settings").size();
    ASSERT_TRUE(qlhtml_test::set_value(view_, L"#new_file_extension_text_area", L"proxy_host"));
    ASSERT_TRUE(qlhtml_test::click(view_, L"[name=add_new_file_extension]"));
    // The closing bracket ties the match to the last entry of the extension list. The engine's own
    // proxy_host setting is written with an equals sign behind the name and does not match.
    EXPECT_NE("", wait_for_call("DULM_set_engine_settings", before, "\"proxy_host\"]"));
    wait_for(
        [](const elements& d) { return qlhtml_test::find_by_id(d, L"extension-proxy_host") != nullptr; });
    // The proxy is switched on before its host is typed. The call this click causes may still
    // arrive after the next count is taken; that does no harm, since the wait below looks for the
    // typed host.
    ASSERT_TRUE(qlhtml_test::click(view_, L"#use_proxy"));
    before = calls("DULM_set_engine_settings").size();
    ASSERT_TRUE(qlhtml_test::set_value(view_, L"#proxy_host", L"relay.example"));
    EXPECT_NE("", wait_for_call("DULM_set_engine_settings", before, "proxy_host=\"relay.example\""))
        << engine_.trace_file_text();
    // The row's id has the prefix "extension-", so "#proxy_host" still means the text field. The
    // checks show that both keep their own content: the field its host, the row its name.
    document = wait_for_value(L"proxy_host", L"relay.example");
    EXPECT_EQ(L"relay.example", by_id(document, L"proxy_host").value);
    EXPECT_EQ(L"proxy_host", by_id(document, L"extension-proxy_host").attribute("unique_name"));
    const elements cells = ui_test::children_of(document, L"extension-proxy_host");
    ASSERT_EQ(2u, cells.size());
    EXPECT_EQ(L"proxy_host", cells[0].text);

    before = calls("DULM_set_engine_settings").size();
    ASSERT_TRUE(qlhtml_test::click(view_, L"#settings_use_exts"));
    EXPECT_NE("", wait_for_call("DULM_set_engine_settings", before, "use_extensions=0,"));
    document =
        wait_for([](const elements& d) { return by_id(d, L"files-extensions-table").has_state("disabled"); });
    EXPECT_TRUE(by_id(document, L"files-extensions-table").has_state("disabled"));
    EXPECT_TRUE(by_id(document, L"settings_use_exts").has_state("checked"));
    EXPECT_FALSE(by_id(document, L"settings_dont_use_exts").has_state("checked"));
}

// The port field refuses what is no port (its behaviour puts the last valid text back);
// an emptied field stores 0 and shows empty.
TEST_F(settings_page_test, the_proxy_port_field_keeps_a_port_and_an_empty_one_stores_0)
{
    // Each port is sent as part of a full set of settings, so the calls can be checked for the
    // port and for the proxy being on at the same time.
    ASSERT_NE(nullptr, open());
    ASSERT_TRUE(qlhtml_test::click(view_, L"#use_proxy"));
    for (const auto& port :
         {std::make_pair(L"8080", "proxy_port=8080,"), std::make_pair(L"65535", "proxy_port=65535,")}) {
        const size_t before = calls("DULM_set_engine_settings").size();
        ASSERT_TRUE(qlhtml_test::set_value(view_, L"#proxy_port", port.first));
        const std::string call = wait_for_call("DULM_set_engine_settings", before, port.second);
        EXPECT_NE("", call) << engine_.trace_file_text();
        EXPECT_TRUE(contains(call, "use_proxy=1,")) << call;
        // The engine echoes every set; an echo of the previous port still on its way
        // would show that port for a moment.
        EXPECT_TRUE(wait_for_echo("upd_s.proxy_port: " + narrow(port.first) + " "))
            << tray_test::log_dump(log());
    }
    const size_t before = calls("DULM_set_engine_settings").size();
    // Letters, numbers above 65535 and digits with a letter behind them are refused as a whole:
    // "80a" does not become 80. The field must show 65535, the last port accepted above, right
    // after each attempt.
    for (const wchar_t* refused : {L"abc", L"99999", L"65536", L"80a"}) {
        ASSERT_TRUE(qlhtml_test::set_value(view_, L"#proxy_port", refused));
        EXPECT_EQ(L"65535", by_id(qlhtml_test::snapshot(view_), L"proxy_port").value) << narrow(refused);
    }
    Sleep(2500); // a commit of what was refused would come now
    const std::vector<std::string> made = calls("DULM_set_engine_settings");
    // The page may send its settings again in this time, so the number of calls is left open. What
    // counts is that each of them still carries the accepted port.
    for (size_t i = before; i < made.size(); ++i)
        EXPECT_TRUE(contains(made[i], "proxy_port=65535,")) << made[i];

    ASSERT_TRUE(qlhtml_test::set_value(view_, L"#proxy_port", L""));
    // Starts from the number of calls read after the pause, so that only a call made after the
    // field was emptied can match.
    EXPECT_NE("", wait_for_call("DULM_set_engine_settings", made.size(), "proxy_port=0,"))
        << engine_.trace_file_text();
    EXPECT_EQ(L"", by_id(wait_for_value(L"proxy_port", L""), L"proxy_port").value);
}

TEST_F(settings_page_test,
       the_first_messages_switch_off_a_proxy_without_host_and_a_schedule_without_days_once)
{
    // Pinned before the host starts, so that its first messages already carry these values. A host
    // of blank and tab counts as no host, and weekdays=0 has no day's bit set.
    engine_.control({L"pin", L"settings", L"use_proxy=1", L"proxy_host= \t", L"proxy_port=8080"});
    engine_.control({L"pin", L"schedule", L"enabled=1", L"weekdays=0"});
    ASSERT_NE(nullptr, open());
    // The search starts at 0, because the page may have sent its corrections before open()
    // returned. The counts of this host begin at 0 anyway.
    EXPECT_NE("", wait_for_call("DULM_set_engine_settings", 0, "use_proxy=0,")) << engine_.trace_file_text();
    EXPECT_NE("", wait_for_call("DULM_set_schedule_settings", 0, "enabled=0,")) << engine_.trace_file_text();

    // The pinned values come back; later messages change nothing.
    engine_.control({L"fire", L"settings"});
    engine_.control({L"fire", L"schedule"});
    // Time in which a second correction would arrive. The counts of exactly 1 show that the page
    // corrects only the first message of each kind, although the repeated ones hold the same
    // unusable values.
    Sleep(3000);
    EXPECT_EQ(1u, calls("DULM_set_engine_settings").size()) << engine_.trace_file_text();
    EXPECT_EQ(1u, calls("DULM_set_schedule_settings").size()) << engine_.trace_file_text();
}

TEST_F(settings_page_test, the_schedules_type_days_and_hour_reach_the_engine)
{
    ASSERT_NE(nullptr, open());
    size_t before = calls("DULM_set_schedule_settings").size();
    ASSERT_TRUE(qlhtml_test::click(view_, L"#enable_scheduled_scanning"));
    EXPECT_NE("", wait_for_call("DULM_set_schedule_settings", before, "enabled=1,"));
    // The controls for type, days and hour are inside this panel, so the clicks below wait until
    // it is enabled.
    wait_for(
        [](const elements& d) { return !by_id(d, L"scheduled_scaning_settings").has_state("disabled"); });

    before = calls("DULM_set_schedule_settings").size();
    ASSERT_TRUE(qlhtml_test::click(view_, L"#scheduled_scan_quick"));
    EXPECT_TRUE(tray_test::wait_for_log_line(
        log(), line("QUICK SCAN: Scan normal, scan memory, clearing paths_to_scan, pushing system drive to "
                    "paths_to_scan")));
    EXPECT_NE("", wait_for_call("DULM_set_schedule_settings", before,
                                "scan_memory=1, scan_local_machine=0, paths=[\"C:\\\\\"], scan_type=0"))
        << engine_.trace_file_text();

    // The engine gets the start as seconds since 1970, while the page shows local time. The traced
    // number is turned back into local time before its hour, minute or day is compared.
    const auto local_time = [](const std::string& call) {
        const __time64_t time = _atoi64(field(call, "time").c_str());
        std::tm local{};
        EXPECT_EQ(0, _localtime64_s(&local, &time)) << call;
        return local;
    };
    before = calls("DULM_set_schedule_settings").size();
    ASSERT_TRUE(qlhtml_test::set_value(view_, L"#sheduled_scan_hours", L"7"));
    const std::string call = wait_for_call("DULM_set_schedule_settings", before, "time=");
    const std::tm hour_set = local_time(call);
    EXPECT_EQ(7, hour_set.tm_hour) << call;
    // No hour 99 (it would move the scan four days ahead) and no minute 60.
    for (const auto& refused :
         {std::make_pair(L"#sheduled_scan_hours", L"99"), std::make_pair(L"#sheduled_scan_minutes", L"60")}) {
        // The first member is a selector, and adding 1 to it skips the "#" and leaves the plain id
        // for the lookup. The refused text must be gone from the field right after it was set.
        ASSERT_TRUE(qlhtml_test::set_value(view_, refused.first, refused.second));
        EXPECT_NE(std::wstring(refused.second), by_id(qlhtml_test::snapshot(view_), refused.first + 1).value);
    }

    // Monday is bit 0; a box whose number is no weekday changes nothing. Each change is
    // one log line of the engine client's.
    before = calls("DULM_set_schedule_settings").size();
    // The text begins with a blank of its own, so two blanks follow the process id. The exact line
    // is needed for the count before and after the click.
    const std::string paths_line = line(" engine::set_schedule_settings. Paths array size 1");
    const int paths_lines = tray_test::count_log_lines(log(), paths_line);
    ASSERT_TRUE(qlhtml_test::click(view_, L"#scheduled_scan_day_0"));
    const std::string days = wait_for_call("DULM_set_schedule_settings", before, "weekdays=");
    EXPECT_EQ(paths_lines + 1, tray_test::count_log_lines(log(), paths_line)) << tray_test::log_dump(log());
    // The box was clear before, so the click sets the lowest bit. With Wednesday alone the number
    // would be 4 and this check would fail.
    EXPECT_EQ(1, std::stoi(field(days, "weekdays")) & 1) << days;
    // Choosing a day must leave the date, hour and minute of the start alone. It also shows that
    // the refused 99 and 60 left nothing behind in the time that is sent.
    const std::tm still = local_time(days);
    EXPECT_EQ(hour_set.tm_yday, still.tm_yday) << days;
    EXPECT_EQ(7, still.tm_hour) << days;
    EXPECT_EQ(hour_set.tm_min, still.tm_min) << days;
    before = calls("DULM_set_schedule_settings").size();
    // Gives the box a number outside the week before it is clicked. The page's handler reports an
    // exception in the log, and no schedule is sent.
    ASSERT_TRUE(qlhtml_test::set_attribute(view_, L"#scheduled_scan_day_1", L"value", L"9"));
    ASSERT_TRUE(qlhtml_test::click(view_, L"#scheduled_scan_day_1"));
    EXPECT_TRUE(tray_test::wait_for_log_line_starting(
        log(), line("settings_page_controller::handle_event: exception:")))
        << tray_test::log_dump(log());
    Sleep(2000);
    EXPECT_EQ(before, calls("DULM_set_schedule_settings").size()) << engine_.trace_file_text();
}

// Each check box, the heuristics, the proxy's host, user and password and the scheduled
// minute reach the engine or the product file.
TEST_F(settings_page_test, check_boxes_heuristics_proxy_fields_and_minutes_are_stored)
{
    ASSERT_NE(nullptr, open());
    // Takes a new snapshot at each call, so it must be asked before the click: the expected value
    // is the opposite of what the box shows then. This keeps the test free of what the defaults
    // are.
    const auto checked = [&](const wchar_t* id) {
        return by_id(qlhtml_test::snapshot(view_), id).has_state("checked");
    };
    for (const auto& box : {std::make_pair(L"try_to_desinfect", "ap_try_disinfect="),
                            std::make_pair(L"detect_only", "ap_detect_only=")}) {
        const std::string wanted = box.second + std::string(checked(box.first) ? "0," : "1,");
        const size_t before = calls("DULM_set_engine_settings").size();
        ASSERT_TRUE(qlhtml_test::click(view_, (L"#" + std::wstring(box.first)).c_str()));
        EXPECT_NE("", wait_for_call("DULM_set_engine_settings", before, wanted)) << wanted;
    }
    // The numbers do not follow the strength of the setting: normal is 0, off is 1 and high is 2.
    for (const auto& level :
         {std::make_pair(L"high", "ap_heu_level=2,"), std::make_pair(L"off", "ap_heu_level=1,"),
          std::make_pair(L"normal", "ap_heu_level=0,")}) {
        const size_t before = calls("DULM_set_engine_settings").size();
        ASSERT_TRUE(qlhtml_test::set_value(view_, L"#heu_level", level.first));
        EXPECT_NE("", wait_for_call("DULM_set_engine_settings", before, level.second)) << level.second;
    }
    // These three go to the product's settings file and not to the engine, so the file is polled
    // for the changed tag.
    for (const auto& box : {std::make_pair(L"auto_quarantine", "m_auto_quarantine"),
                            std::make_pair(L"use_network_drives", "m_scan_network_drives"),
                            std::make_pair(L"toolkit_messaging", "m_is_enabled_toolkit_messaging")}) {
        const std::string value = checked(box.first) ? "0" : "1";
        ASSERT_TRUE(qlhtml_test::click(view_, (L"#" + std::wstring(box.first)).c_str()));
        const std::string wanted = "<" + std::string(box.second) + ">" + value + "</" + box.second + ">";
        EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(), wanted)) << wanted;
    }

    ASSERT_TRUE(qlhtml_test::click(view_, L"#use_proxy"));
    // Inside this loop the variable `field` hides the function of that name; the function is used
    // again after the loop.
    for (const auto& field : {std::make_pair(L"#proxy_host", "proxy_host=\"relay.example\""),
                              std::make_pair(L"#proxy_user", "proxy_user=\"ann\""),
                              std::make_pair(L"#proxy_pass", "proxy_password=\"s3cret\"")}) {
        const size_t before = calls("DULM_set_engine_settings").size();
        const std::string typed = field.second;
        const size_t quote = typed.find('"');
        // Takes the text to type from the expected call, so the two cannot differ:
        // proxy_user="ann" gives ann, the part between the first quote and the last character.
        // Widening letter by letter is enough for the plain ASCII used here.
        const std::wstring text(typed.begin() + quote + 1, typed.end() - 1);
        ASSERT_TRUE(qlhtml_test::set_value(view_, field.first, text));
        EXPECT_NE("", wait_for_call("DULM_set_engine_settings", before, field.second)) << field.second;
    }

    const size_t before = calls("DULM_set_schedule_settings").size();
    ASSERT_TRUE(qlhtml_test::set_value(view_, L"#sheduled_scan_minutes", L"35"));
    const std::string call = wait_for_call("DULM_set_schedule_settings", before, "time=");
    const __time64_t time = _atoi64(field(call, "time").c_str());
    std::tm local{};
    ASSERT_EQ(0, _localtime64_s(&local, &time)) << call;
    EXPECT_EQ(35, local.tm_min) << call;
}

// Covers three cases in one run of the test: game mode switched on, switched off again, and
// switched on where the other edition is not installed.
TEST_F(settings_page_test, game_mode_goes_to_both_editions_and_switches_scheduled_scanning_at_once)
{
    ASSERT_NE(nullptr, open());
    size_t before = calls("DULM_set_schedule_settings").size();
    ASSERT_TRUE(qlhtml_test::click(view_, L"#game_mode"));
    EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(), "<m_game_mode>1</m_game_mode>"));
    // The click is made in one edition's window, yet the other edition's settings file has to
    // change as well.
    EXPECT_TRUE(tray_test::wait_for_product_setting(anti_spyware(), "<m_game_mode>1</m_game_mode>"));
    EXPECT_TRUE(
        tray_test::wait_for_log_line(log(), line("Game mode is enabled, disabling scheduled scanning")));
    EXPECT_NE("", wait_for_call("DULM_set_schedule_settings", before, "enabled=0,"))
        << engine_.trace_file_text();

    before = calls("DULM_set_schedule_settings").size();
    ASSERT_TRUE(qlhtml_test::click(view_, L"#game_mode"));
    EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(), "<m_game_mode>0</m_game_mode>"));
    EXPECT_TRUE(tray_test::wait_for_product_setting(anti_spyware(), "<m_game_mode>0</m_game_mode>"));
    EXPECT_NE("", wait_for_call("DULM_set_schedule_settings", before, "enabled=1,"))
        << engine_.trace_file_text();
    // The host must be gone before the installation it runs from is changed.
    close();

    // Without another edition, scheduled scanning still goes off.
    ASSERT_EQ(0, tray_test::run_settings_tool({L"install", L"cnpro", L"--no-opposite"}));
    // Set as soon as the install has worked and before anything below can end the test, so that
    // TearDown puts the other edition back in any case.
    without_opposite_ = true;
    // Gives the new host a known start, so that one click means switching game mode on.
    tray_test::reset_user_state();
    ASSERT_NE(nullptr, open());
    before = calls("DULM_set_schedule_settings").size();
    ASSERT_TRUE(qlhtml_test::click(view_, L"#game_mode"));
    EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(), "<m_game_mode>1</m_game_mode>"));
    EXPECT_NE("", wait_for_call("DULM_set_schedule_settings", before, "enabled=0,"))
        << engine_.trace_file_text();
}

// The settings page's button and the help page's link restore the same defaults.
TEST_F(settings_page_test, restoring_defaults_from_either_page_sets_engine_service_and_both_product_files)
{
    struct caller {
        const wchar_t* tab; // null: the settings page, where open() leaves the window
        const wchar_t* link;
    };
    // Mode 0 is what the defaults give, together with is_automatic=1 at the engine and
    // m_automatic_update_enabled set to 1 in the product file.
    const std::string update_mode = "set_update_mode CNPRO Installer 0";
    // The service's trace runs on through both rounds and its lines are not tied to one host
    // process here. The second round would find the first one's line at once, so the lines are
    // counted and the number has to grow.
    const auto update_modes_set = [&] {
        const std::vector<std::string> lines = service_.trace_lines();
        return std::count_if(lines.begin(), lines.end(),
                             [&](const std::string& l) { return contains(l, update_mode); });
    };
    for (const caller& c : {caller{nullptr, L"[name=default_settings]"},
                            caller{L"li[name=help] > .tab", L"[name=hp_default_setttings]"}}) {
        SCOPED_TRACE(narrow(c.link));
        // Three settings start at the opposite of their defaults, so that each restored value is a
        // real change. They are written before open(), so the host starts with them. The other
        // edition gets game mode too, since restoring has to reset it in both.
        set_product(L"cnpro", "m_scan_network_drives = 1\nm_game_mode = 1\nm_automatic_update_enabled = 0\n");
        set_product(L"kspro", "m_game_mode = 1\n");
        ASSERT_NE(nullptr, open());
        const size_t settings_before = calls("DULM_set_engine_settings").size();
        const size_t schedule_before = calls("DULM_set_schedule_settings").size();
        const auto modes_before = update_modes_set();
        if (c.tab) {
            ASSERT_TRUE(qlhtml_test::click(view_, c.tab));
        }
        ASSERT_TRUE(qlhtml_test::click(view_, c.link));

        const std::string settings =
            wait_for_call("DULM_set_engine_settings", settings_before, "extensions=");
        // The default limit is 60 MB: 60 * 1024 = 61440 in the kilobytes the engine stores.
        EXPECT_TRUE(contains(settings, "ap_max_scan_file_size=61440,")) << settings;
        EXPECT_TRUE(contains(settings, "is_automatic=1")) << settings;
        // The blank and the bracket lead to the list itself and past "use_extensions=", which
        // holds the same word.
        const size_t list = settings.find(" extensions=[");
        ASSERT_NE(std::string::npos, list) << settings;
        const std::string extensions = settings.substr(list);
        // Each name stands between two quotes, so 160 quotes before the closing bracket make 80
        // extensions. Counting stops at that bracket, because other text settings may follow it.
        EXPECT_EQ(80, std::count(extensions.begin(), extensions.begin() + extensions.find(']'), '"') / 2)
            << settings;
        const std::string schedule = wait_for_call("DULM_set_schedule_settings", schedule_before, "mode=1,");
        // Monday is bit 0, so weekdays=4, bit 2, is Wednesday.
        EXPECT_TRUE(contains(schedule, "weekdays=4,") && contains(schedule, "enabled=1,")) << schedule;

        const ULONGLONG start = GetTickCount64();
        while (update_modes_set() == modes_before && GetTickCount64() - start < long_wait) Sleep(100);
        EXPECT_LT(modes_before, update_modes_set()) << update_mode;
        for (const char* setting :
             {"<m_scan_network_drives>0</m_scan_network_drives>", "<m_game_mode>0</m_game_mode>",
              "<m_automatic_update_enabled>1</m_automatic_update_enabled>"})
            EXPECT_TRUE(tray_test::wait_for_product_setting(anti_virus(), setting)) << setting;
        EXPECT_TRUE(tray_test::wait_for_product_setting(anti_spyware(), "<m_game_mode>0</m_game_mode>"));
        // Both files are written again at the start of the next round, which must not happen under
        // a running host.
        close();
    }
}

namespace {

const wchar_t brand_key[] = L"SOFTWARE\\Tessaline\\Brand";
// The beginning of each recorded start: the program's quoted path and a blank. A test appends the
// quoted file or folder it expects to have been opened.
const char recorder[] = "\"C:\\Program Files\\Recording Browser\\browser.exe\" ";

void set_default_value(const std::wstring& key, const std::wstring& value)
{
    // The null value name stands for the key's default value, and the key is created if it is not
    // there. The size is in bytes and includes the ending zero, so a text of 3 characters needs (3
    // + 1) * 2 = 8.
    ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), nullptr, REG_SZ, value.c_str(),
                                             static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))));
}

// The engine's log folder as the installation names it, with the engine's own logs and
// one of the user's; the engine host deletes there. Folders and ".log" files open with
// the recorder (test classes under HKLM: Wine ignores HKCU's; the folder verb's DDE
// would make the shell fail with 30).
class settings_page_logs_test : public settings_page_test {
protected:
    void SetUp() override
    {
        settings_page_test::SetUp();
        wchar_t common[MAX_PATH] = L"";
        SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common);
        // The middle part is the same text that is stored below as the Company value, since the
        // page builds its log folder from that value. The two must be changed together.
        logs_ = std::wstring(common) + L"\\Vantors\\Logs\\";
        // The installation has no brand key.
        ASSERT_EQ(ERROR_SUCCESS, RegSetKeyValueW(HKEY_LOCAL_MACHINE, brand_key, L"Company", REG_SZ,
                                                 L"Vantors", sizeof(L"Vantors")));
        tray_test::create_folders(logs_ + L"x.log");
        // Three logs of the engine's and one of the user's. They are written anew for each test,
        // so a test may change or delete them.
        for (const wchar_t* name : {L"ScanService.log", L"WatchService.log", L"ThreatsHistory.log", L"a.log"})
            test_support::write_all(logs_ + name, "log\r\n");
        // The variable is set in this process and then inherited, so the engine host has to be
        // started again after it to delete in this folder.
        SetEnvironmentVariableW(L"DULMARIC_LOG_DIR", logs_.c_str());
        engine_.stop();
        engine_.start();

        const std::wstring classes = L"Software\\Classes\\";
        const std::wstring command = L"\"C:\\Program Files\\Recording Browser\\browser.exe\" \"%1\"";
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, (classes + L"Folder\\shell\\open\\ddeexec").c_str());
        set_default_value(classes + L"Folder\\shell\\open\\command", command);
        set_default_value(classes + L".log", L"NorvikTest.logfile");
        // The extension names a class and the class names the program; the shell needs both steps
        // to open a ".log" file.
        set_default_value(classes + L"NorvikTest.logfile\\shell\\open\\command", command);
    }
    void TearDown() override
    {
        // The host is closed first, so it no longer has the logs in use when they are deleted. A
        // name that a test did not create makes DeleteFileW fail, which is of no concern here.
        settings_page_test::TearDown();
        for (const wchar_t* name : {L"a.log", L"b.log", L"c.log"}) DeleteFileW((logs_ + name).c_str());
    }

    // The names of the log table's rows, in order.
    static std::vector<std::wstring> log_rows(const elements& document)
    {
        std::vector<std::wstring> rows;
        // Works like the walk through the language list: -1 is outside the table, and the first
        // element that is no deeper than the table ends it.
        int table_depth = -1;
        for (const auto& e : document) {
            if (e.attribute("id") == L"log-file-table") {
                table_depth = e.depth;
                continue;
            }
            if (table_depth >= 0 && e.depth <= table_depth) table_depth = -1;
            if (table_depth >= 0 && e.tag == "option") rows.push_back(e.attribute("unique_name"));
        }
        return rows;
    }
    elements wait_for_rows(const std::vector<std::wstring>& rows)
    {
        return wait_for([&](const elements& d) { return log_rows(d) == rows; });
    }
    // The size is part of the log line, so reloads before and after a file was added are counted
    // apart: reloads(5) leaves out the first list of 4.
    int reloads(int size) const
    {
        return tray_test::count_log_lines(
            log(), line("(Re)Loaded log file list, list size: " + std::to_string(size)));
    }
    // The key is posted and handled later, so a caller has to wait for its effect. It goes
    // straight to the view, without a real keyboard.
    void press(UINT key) { ASSERT_TRUE(window_driver::post_message(view_, WM_KEYDOWN, key)); }
    // The lightbox once it shows; its title and text.
    std::pair<std::wstring, std::wstring> lightbox()
    {
        // If no box comes, the texts are those of the last snapshot and the caller's comparison
        // fails. Both are returned as copies, because the snapshot ends with this function.
        const elements document = wait_for([](const elements& d) {
            const auto* form = qlhtml_test::find_by_id(d, L"msg_dyn_lightbox_form");
            return form && form->visible;
        });
        return {by_id(document, L"msg_dyn_lightbox_title").text,
                by_id(document, L"msg_dyn_lightbox_text").text};
    }
    void answer(const wchar_t* button)
    {
        ASSERT_TRUE(qlhtml_test::click(view_, std::wstring(L"#msg_dyn_lightbox_") + button + L"_btn"));
        // Waits until the box is hidden, so that the next lightbox() cannot take the old box for a
        // new one. It does not suit an answer after which another box follows at once.
        wait_for([](const elements& d) { return !by_id(d, L"msg_dyn_lightbox_form").visible; });
    }

    std::wstring logs_;
};

} // namespace

TEST_F(settings_page_logs_test, the_table_lists_the_folders_logs_and_reloads_only_on_a_change_or_when_asked)
{
    // Sorted by character code, where capitals come before small letters: "W" is 87 and "a" is 97,
    // so a.log comes last.
    const std::vector<std::wstring> four = {L"ScanService.log", L"ThreatsHistory.log", L"WatchService.log",
                                            L"a.log"};
    ASSERT_NE(nullptr, open());
    elements document = wait_for_rows(four);
    EXPECT_EQ(four, log_rows(document));
    EXPECT_TRUE(tray_test::wait_for_log_line(log(), line("(Re)Loaded log file list, list size: 4")))
        << tray_test::log_dump(log());
    const auto& row = by_id(document, L"a.log");
    EXPECT_EQ(L"contextmenu_loglist", row.attribute("class"));
    EXPECT_EQ(L"Right-click for options", row.attribute("title"));

    // A new file shows at the next tick; ticks without a change redraw nothing.
    test_support::write_all(logs_ + L"b.log", "log\r\n");
    wait_for_rows({four[0], four[1], four[2], L"a.log", L"b.log"});
    // Long enough for more ticks to pass. The count of one reload with 5 files shows that they
    // read the folder without loading the table again.
    Sleep(11000);
    EXPECT_EQ(1, reloads(5)) << tray_test::log_dump(log());
    press(VK_F5);
    EXPECT_TRUE(tray_test::wait_for_log_line(log(), line("(Re)Loaded log file list, list size: 5")));
    // The same line is already in the log from the tick, so finding it proves nothing about the
    // key; the count has to reach 2. This start time also serves the wait after the refresh
    // button, so both share one limit.
    const ULONGLONG start = GetTickCount64();
    while (reloads(5) < 2 && GetTickCount64() - start < long_wait) Sleep(100);
    EXPECT_EQ(2, reloads(5)) << tray_test::log_dump(log());
    ASSERT_TRUE(qlhtml_test::click(view_, L"[name=refresh_log_folder]"));
    while (reloads(5) < 3 && GetTickCount64() - start < long_wait) Sleep(100);
    EXPECT_EQ(3, reloads(5)) << tray_test::log_dump(log());

    // Behind another page the ticks list nothing; shown again, the next tick catches up.
    ASSERT_TRUE(qlhtml_test::click(view_, L"li[name=overview] > .tab"));
    test_support::write_all(logs_ + L"c.log", "log\r\n");
    Sleep(11000);
    // The sixth file was there for the whole pause, so a tick that did not care about the page
    // would have listed it.
    EXPECT_EQ(0, reloads(6)) << tray_test::log_dump(log());
    ASSERT_TRUE(qlhtml_test::click(view_, L"li[name=settings] > .tab"));
    wait_for_rows({four[0], four[1], four[2], L"a.log", L"b.log", L"c.log"});
    EXPECT_EQ(1, reloads(6)) << tray_test::log_dump(log());
}

TEST_F(settings_page_logs_test,
       the_engines_own_logs_stay_and_others_are_deleted_by_the_engine_after_the_question)
{
    ASSERT_NE(nullptr, open());
    wait_for_rows({L"ScanService.log", L"ThreatsHistory.log", L"WatchService.log", L"a.log"});

    // The id is given as an attribute, because in "#ScanService.log" the dot would begin a class
    // name.
    ASSERT_TRUE(qlhtml_test::click(view_, L"[id=\"ScanService.log\"]"));
    EXPECT_TRUE(by_id(wait_for([](const elements& d) {
                          return by_id(d, L"delete_selected_log_btn").has_state("disabled");
                      }),
                      L"delete_selected_log_btn")
                    .has_state("disabled"));
    // The button is disabled for this row, but the key still works and is answered with an error
    // box instead of the question.
    press(VK_DELETE);
    EXPECT_EQ(
        std::make_pair(std::wstring(L"Error"),
                       std::wstring(L"File ScanService.log can not be deleted. It is being used by scanning "
                                    L"service.")),
        lightbox());
    answer(L"ok");

    // Cancel deletes nothing.
    ASSERT_TRUE(qlhtml_test::click(view_, L"[id=\"a.log\"]"));
    EXPECT_FALSE(by_id(wait_for([](const elements& d) {
                           return !by_id(d, L"delete_selected_log_btn").has_state("disabled");
                       }),
                       L"delete_selected_log_btn")
                     .has_state("disabled"));
    press(VK_DELETE);
    EXPECT_EQ(L"Delete log files", lightbox().first);
    answer(L"cancel");
    Sleep(2000);
    EXPECT_TRUE(calls("DULM_delete_log_file").empty()) << engine_.trace_file_text();
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((logs_ + L"a.log").c_str()));

    // With an engine log among the chosen rows (the current one is another) the question
    // comes, and that log stays.
    ASSERT_TRUE(qlhtml_test::click(view_, L"[id=\"ScanService.log\"]"));
    // Holding Ctrl adds the row to the chosen ones and makes a.log the current one. With
    // ScanService.log as the current row, the error box would come instead.
    ASSERT_TRUE(qlhtml_test::click(view_, L"[id=\"a.log\"]", qlhtml_test::hold_ctrl));
    ASSERT_TRUE(qlhtml_test::click(view_, L"[name=delete_selected_log]"));
    EXPECT_EQ(L"Delete log files", lightbox().first);
    answer(L"ok");
    EXPECT_TRUE(tray_test::wait_for_log_line(log(), line("Gonna try removing a.log")))
        << tray_test::log_dump(log());
    EXPECT_NE("", wait_for_call("DULM_delete_log_file", 0, "name=\"a.log\"")) << engine_.trace_file_text();
    // The row goes although the list already lost the file.
    wait_for_rows({L"ScanService.log", L"ThreatsHistory.log", L"WatchService.log"});
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((logs_ + L"a.log").c_str()));
    EXPECT_EQ(1u, calls("DULM_delete_log_file").size()) << engine_.trace_file_text();
    // The engine's log is left out with a note in the log, and no engine call is made for it. That
    // is why the count above is 1 although two rows were chosen.
    EXPECT_EQ(1, tray_test::count_log_lines(
                     log(), line("Not removing ScanService.log: it is being used by scanning service")))
        << tray_test::log_dump(log());
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((logs_ + L"ScanService.log").c_str()));
}

// Delete and Enter in the extension editor act on its rows only: the log table's current
// row is neither offered for deletion nor opened, and the add field's text is not added.
TEST_F(settings_page_logs_test, keys_in_the_extension_editor_leave_the_current_log_and_the_add_field_alone)
{
    // A list of two known names, pinned before the start, so that one entry is left after the
    // deletion and its text shows which one went.
    engine_.control({L"pin", L"settings", L"extensions=COM,EXE"});
    ASSERT_NE(nullptr, open());
    wait_for_rows({L"ScanService.log", L"ThreatsHistory.log", L"WatchService.log", L"a.log"});
    // Sets up what the keys must not touch: a current row in the log table and a text waiting in
    // the add field. Both stay in place while the editor is open.
    ASSERT_TRUE(qlhtml_test::click(view_, L"[id=\"a.log\"]"));
    ASSERT_TRUE(qlhtml_test::set_value(view_, L"#new_file_extension_text_area", L"bat"));
    ASSERT_TRUE(qlhtml_test::click(view_, L"[key=SETTINGS_EDIT_EXTENSIONS]"));
    // The selector matches several rows and the first is clicked, which is COM. The list that
    // remains is therefore EXE alone.
    ASSERT_TRUE(qlhtml_test::click(view_, L"table.extensions-list tr"));

    const size_t before = calls("DULM_set_engine_settings").size();
    press(VK_DELETE);
    EXPECT_NE("", wait_for_call("DULM_set_engine_settings", before, "extensions=[\"EXE\"]"))
        << engine_.trace_file_text();
    // Works only if the editor has made EXE its current row after the removal. The input that
    // appears keeps the old name in "original-value", by which it is recognised.
    press(VK_RETURN); // edits the row that follows the removed one
    wait_for([](const elements& d) {
        for (const auto& e : d)
            if (e.tag == "input" && e.attribute("original-value") == L"EXE") return true;
        return false;
    });
    Sleep(2000); // time for a question, an opening or an addition that must not come
    const elements document = qlhtml_test::snapshot(view_);
    EXPECT_FALSE(by_id(document, L"msg_dyn_lightbox_form").visible)
        << narrow(by_id(document, L"msg_dyn_lightbox_title").text);
    EXPECT_EQ(L"bat", by_id(document, L"new_file_extension_text_area").value);
    EXPECT_FALSE(contains(ui_test::dump(records_), "a.log")) << ui_test::dump(records_);
    // Goes through all calls of this run, so an addition at any moment, and not just after the
    // keys, would be found.
    for (const std::string& call : calls("DULM_set_engine_settings"))
        EXPECT_FALSE(contains(call, "\"bat\"")) << call;
}

TEST_F(settings_page_logs_test, a_log_and_the_folder_open_in_the_shell_and_a_missing_company_is_told)
{
    ASSERT_NE(nullptr, open());
    wait_for_rows({L"ScanService.log", L"ThreatsHistory.log", L"WatchService.log", L"a.log"});
    ASSERT_TRUE(qlhtml_test::click(view_, L"[id=\"a.log\"]"));
    press(VK_RETURN);
    const std::string file = narrow(logs_) + "a.log";
    EXPECT_EQ(recorder + ("\"" + file + "\""), ui_test::wait_for_line_containing(records_, "a.log"))
        << ui_test::dump(records_);

    // The button and the link.
    const std::string folder = narrow(logs_.substr(0, logs_.size() - 1));
    for (const wchar_t* opener : {L"[name=go_to_log_folder]", L"[name=show_logs]"}) {
        // Both openers leave the same line. Without deleting the file, the link would pass on the
        // line that the button left.
        DeleteFileW(records_.c_str());
        ASSERT_TRUE(qlhtml_test::click(view_, opener));
        EXPECT_EQ(recorder + ("\"" + folder + "\""),
                  ui_test::wait_for_line_containing(records_, folder + "\""))
            << narrow(opener) << "\n"
            << ui_test::dump(records_);
    }

    // Only the value is deleted; the key stays. The page reads the company when it is needed, so
    // the running host is affected at once.
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, brand_key, L"Company");
    ASSERT_TRUE(qlhtml_test::click(view_, L"[name=go_to_log_folder]"));
    const auto box = lightbox();
    EXPECT_EQ(L"Error", box.first);
    // Only the beginning is compared, since the system's error text follows it.
    EXPECT_EQ(0u, box.second.find(L"Unable to determine log folder path. Registry error: "))
        << narrow(box.second);

    // The ticks' failing reads are logged once; a reload the user asks for always is.
    Sleep(11000);
    const std::string failed = line(
        "settings_page_controller::refresh_log_list: exception: Unable to access directory with log files: ");
    EXPECT_EQ(1, tray_test::count_log_lines_starting(log(), failed)) << tray_test::log_dump(log());
    // The key and the button each add one line to the one from the ticks: 1 + 2 = 3.
    press(VK_F5);
    ASSERT_TRUE(qlhtml_test::click(view_, L"[name=refresh_log_folder]"));
    const ULONGLONG start = GetTickCount64();
    while (tray_test::count_log_lines_starting(log(), failed) < 3 && GetTickCount64() - start < long_wait)
        Sleep(100);
    EXPECT_EQ(3, tray_test::count_log_lines_starting(log(), failed)) << tray_test::log_dump(log());
    // The arguments are in the order expected, counted, so this asks for at most one such line,
    // and none is accepted too.
    EXPECT_GE(1, tray_test::count_log_lines_starting(log(), line("Exception while reading registry key: ")))
        << tray_test::log_dump(log());
}

TEST_F(settings_page_logs_test, every_row_that_fails_is_logged_and_all_are_shown_in_one_message)
{
    test_support::write_all(logs_ + L"b.log", "log\r\n");
    // Held open without delete sharing: the engine fails to delete either.
    std::vector<HANDLE> held;
    for (const wchar_t* name : {L"a.log", L"b.log"}) {
        held.push_back(CreateFileW((logs_ + name).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   nullptr, OPEN_EXISTING, 0, nullptr));
        ASSERT_NE(INVALID_HANDLE_VALUE, held.back());
    }
    ASSERT_NE(nullptr, open());
    wait_for_rows({L"ScanService.log", L"ThreatsHistory.log", L"WatchService.log", L"a.log", L"b.log"});
    ASSERT_TRUE(qlhtml_test::click(view_, L"[id=\"a.log\"]"));
    ASSERT_TRUE(qlhtml_test::click(view_, L"[id=\"b.log\"]", qlhtml_test::hold_ctrl));
    ASSERT_TRUE(qlhtml_test::click(view_, L"[name=delete_selected_log]"));
    EXPECT_EQ(L"Delete log files", lightbox().first);
    // The failures' box follows at once: the question's box is never seen hidden.
    ASSERT_TRUE(qlhtml_test::click(view_, L"#msg_dyn_lightbox_ok_btn"));
    // The title is waited for and not the box's visibility, because the box stays visible from the
    // question to the message.
    const elements shown = wait_for(
        [](const elements& d) { return by_id(d, L"msg_dyn_lightbox_title").text == L"Delete Log File"; });
    const auto deleted = std::make_pair(by_id(shown, L"msg_dyn_lightbox_title").text,
                                        by_id(shown, L"msg_dyn_lightbox_text").text);
    EXPECT_EQ(L"Delete Log File", deleted.first);
    // One box names both files, while the log has a line of its own for each, which begins with
    // the file's name.
    for (const char* name : {"a.log", "b.log"}) {
        EXPECT_TRUE(contains(narrow(deleted.second),
                             std::string("Failed to delete log file. DULM_delete_log_file(") + name + "): "))
            << name << ": " << narrow(deleted.second);
        EXPECT_EQ(1, tray_test::count_log_lines_starting(
                         log(), line(std::string(name) + ": Failed to delete log file. ")))
            << tray_test::log_dump(log());
    }
    answer(L"ok");
    for (HANDLE h : held) CloseHandle(h);

    // A ".log" program that is not there: the opening fails, logged and told.
    set_default_value(L"Software\\Classes\\NorvikTest.logfile\\shell\\open\\command",
                      L"\"C:\\Program Files\\Not There\\viewer.exe\" \"%1\"");
    ASSERT_TRUE(qlhtml_test::click(view_, L"[id=\"a.log\"]"));
    press(VK_RETURN);
    const auto opened = lightbox();
    EXPECT_EQ(L"Open Log File", opened.first);
    EXPECT_EQ(0u, opened.second.find(L"Failed to open log file. ")) << narrow(opened.second);
    EXPECT_TRUE(tray_test::wait_for_log_line_starting(log(), line("a.log: Failed to open log file. ")))
        << tray_test::log_dump(log());
}

TEST_F(settings_page_logs_test, the_window_keeps_answering_while_it_waits_for_the_engine_to_remove_a_log)
{
    // Open with delete sharing: the engine's deletion succeeds, the file stays until the
    // handle closes.
    const HANDLE held = CreateFileW((logs_ + L"a.log").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, held);
    ASSERT_NE(nullptr, open());
    wait_for_rows({L"ScanService.log", L"ThreatsHistory.log", L"WatchService.log", L"a.log"});
    ASSERT_TRUE(qlhtml_test::click(view_, L"[id=\"a.log\"]"));
    press(VK_DELETE);
    EXPECT_EQ(L"Delete log files", lightbox().first);
    answer(L"ok");
    EXPECT_NE("", wait_for_call("DULM_delete_log_file", 0, "name=\"a.log\"")) << engine_.trace_file_text();
    for (int probe = 0; probe < 10; ++probe) {
        DWORD_PTR result = 0;
        // WM_NULL does nothing, so an answer only shows that the window's thread still handles
        // messages. The call returns 0 after 500 ms without one. Ten probes with 200 ms between
        // them cover at least two seconds of waiting for the file.
        EXPECT_NE(0, SendMessageTimeoutW(view_, WM_NULL, 0, 0, SMTO_NORMAL, 500, &result))
            << "probe " << probe;
        Sleep(200);
    }
    // Closing the last handle lets the file go, and only then can its row leave the table.
    CloseHandle(held);
    wait_for_rows({L"ScanService.log", L"ThreatsHistory.log", L"WatchService.log"});
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesW((logs_ + L"a.log").c_str()));
}

TEST_F(settings_page_logs_test, the_window_keeps_answering_while_the_support_logs_are_collected)
{
    // A big engine log (sparse: nothing written) makes the collection take a while.
    wchar_t common[MAX_PATH] = L"", desktop[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common);
    SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, desktop);
    tray_test::create_folders(std::wstring(common) + L"\\Ebrenwold");
    const std::wstring big = std::wstring(common) + L"\\Ebrenwold\\big.log";
    {
        const HANDLE file = CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        LARGE_INTEGER size{};
        // 512 * 1024 * 1024 = 536870912 bytes. Moving the file pointer there and setting the end
        // gives the file its size without writing data.
        size.QuadPart = 512ll * 1024 * 1024;
        SetFilePointerEx(file, size, nullptr, FILE_BEGIN);
        SetEndOfFile(file);
        CloseHandle(file);
    }
    ASSERT_NE(nullptr, open());
    wait_for_rows({L"ScanService.log", L"ThreatsHistory.log", L"WatchService.log", L"a.log"});
    ASSERT_TRUE(qlhtml_test::click(view_, L"[name=collect_log_files]"));
    // The click came back before the collection ended, and the window still answers.
    const std::string ended = line("Out of log_files_collector::collect()");
    // Taken right after the click: if the click waited for the collection, the line would already
    // be there. The file must be big enough for the collection to outlast this check.
    EXPECT_EQ(0, tray_test::count_log_lines(log(), ended)) << tray_test::log_dump(log());
    DWORD_PTR answer = 0;
    EXPECT_NE(0, SendMessageTimeoutW(view_, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &answer));
    // The box comes when the collection is done, so waiting for it also waits for the line that is
    // counted next.
    EXPECT_EQ(L"Log files collected", lightbox().first);
    EXPECT_EQ(1, tray_test::count_log_lines(log(), ended)) << tray_test::log_dump(log());
    // The big log and the archive on the desktop lie outside the folders that the fixture cleans,
    // so the test deletes them itself.
    DeleteFileW(big.c_str());
    DeleteFileW((std::wstring(desktop) + L"\\NorvikAntiVirusLogs.zip").c_str());
}
