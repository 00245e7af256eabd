// Black-box tests of the scan page through the installed host program, against a private
// engine host: the document (the HTML engine's test channel), the library's log, the
// engine's trace and product.cfg. Quick and full scans would read every drive: the engine
// answers them without scanning, and the tests read what they were asked for.
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/qlhtml_test_client.h"
#include "config/folders.h"
#include "engine/tests/support/engine_host.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/installed_host.h"
#include "tests/support/installed_tray.h"
#include "tests/support/main_window.h"
#include "tests/support/navigation.h"
#include "tests/support/recorded_lines.h"
#include "window_driver.h"

namespace {

using tray_test::anti_spyware;
using tray_test::anti_virus;
using ui_test::by_id;
using ui_test::in_process;
using ui_test::library_log;
using ui_test::narrow;
using elements = std::vector<qlhtml_test::dumped_element>;

// In milliseconds. It bounds the polling loops written out in these tests, which compare it with
// GetTickCount64 differences.
constexpr DWORD long_wait = 60000;

// The name of the entry of "scan-menu" marked current.
std::wstring current_sub_page(const elements& document)
{
    // No marked entry and several marked entries both give an empty string, so a page with two
    // current entries fails a comparison with a sub-page name instead of passing on the first of
    // them.
    const std::vector<std::wstring> names = ui_test::current_entries(document, L"scan-menu");
    return names.size() == 1 ? names[0] : std::wstring();
}

// The elements under the element of that id, in document order.
std::vector<const qlhtml_test::dumped_element*> under(const elements& document, const wchar_t* id)
{
    // The dump is a flat list in document order, so a subtree is the run of deeper elements right
    // after its root. The result points into the caller's document and must not outlive it; the
    // helpers below copy texts or count before they return.
    std::vector<const qlhtml_test::dumped_element*> found;
    // -1 means the element has not been met yet; everything before it is skipped.
    int depth = -1;
    for (const auto& e : document) {
        if (e.attribute("id") == id) {
            depth = e.depth;
            continue;
        }
        if (depth < 0) continue;
        // The first element no deeper than the root ends the subtree. With a table at depth 4,
        // rows at 5 and cells at 6 are taken, and the next element at 4 stops the walk.
        if (e.depth <= depth) break;
        found.push_back(&e);
    }
    return found;
}

// The texts of the threat rows below the element with the id: name, object, kind.
std::vector<std::vector<std::wstring>> threat_rows(const elements& document, const wchar_t* table)
{
    std::vector<std::vector<std::wstring>> rows;
    for (const auto* e : under(document, table)) {
        // A row element opens a new list and the cells that follow fill it. Cells met before the
        // first row belong to no threat and are dropped, which also keeps rows.back() from being
        // called on an empty vector.
        if (e->attribute("class") == L"row") rows.emplace_back();
        if (e->attribute("class") == L"element" && !rows.empty()) rows.back().push_back(e->text);
    }
    return rows;
}

// The scroll bars under the element of that id.
size_t scroll_bars(const elements& document, const wchar_t* table)
{
    size_t count = 0;
    for (const auto* e : under(document, table))
        if (e->attribute("type") == L"vscrollbar") ++count;
    return count;
}

// Fixture for one private engine and the hosts a test starts against it. A test usually starts a
// host, gets its view, clicks through the page, then checks the document, the log and the engine's
// trace, and closes the host expecting 0. Log lines and trace lines are matched by process id,
// because several hosts may write to the same place.
class scan_page_test : public ui_test::installed_host_test {
protected:
    std::unique_ptr<tray_test::tray_process> start(const tray_test::edition& e = anti_virus())
    {
        // The edition is recognised by its address, not by its contents, so callers must pass the
        // object anti_virus() refers to. A copy of it would be started as KSPRO.
        const wchar_t* product = &e == &anti_virus() ? L"CNPRO" : L"KSPRO";
        return std::make_unique<tray_test::tray_process>(ui_test::host_program(e), product,
                                                         std::map<std::wstring, std::wstring>{});
    }

    // The view inside the host's frame, once the engine's first data showed the overview.
    HWND view_of(const tray_test::tray_process& host, const tray_test::edition& e = anti_virus())
    {
        // Returns null when no view is found, and callers assert on that. The wait keeps a test
        // from clicking before the first page has been set; its resulting document is dropped, so
        // the tests take a fresh snapshot.
        HWND view = ui_test::view_in_frame(host, e);
        if (view)
            wait_for(view, [](const elements& d) {
                return ui_test::current_pages(d) == std::vector<std::wstring>{L"overview"};
            });
        return view;
    }

    // The returned document does not say whether the condition was met, which is why tests check
    // the same thing again on the result.
    elements wait_for(HWND view, const std::function<bool(const elements&)>& condition)
    {
        return ui_test::wait_for_document(view, condition);
    }
    elements wait_for_sub_page(HWND view, const std::wstring& name)
    {
        return wait_for(view, [&](const elements& d) { return current_sub_page(d) == name; });
    }

    int close(tray_test::tray_process& host) { return ui_test::close_host(host); }

    // The engine's trace lines of the process's calls of the entry point.
    std::vector<std::string> engine_calls(DWORD pid, const std::string& entry) const
    {
        // Gives for example " pid 412] DULM_start_scanning(". The bracket keeps process 412 apart
        // from 4120, and the parenthesis keeps an entry point apart from a longer name that begins
        // the same way.
        const std::string call = " pid " + std::to_string(pid) + "] " + entry + "(";
        std::vector<std::string> lines;
        const std::string text = engine_.trace_file_text();
        // Each hit is cut at the end of its line. If the last line has no newline yet, find gives
        // npos and substr takes the rest of the text, so a line still being written may come back
        // incomplete.
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1))
            lines.push_back(text.substr(at, text.find('\n', at) - at));
        return lines;
    }
    std::vector<std::string> wait_for_engine_calls(DWORD pid, const std::string& entry, size_t count) const
    {
        // Polls the trace every 100 ms. After the time limit it returns whatever is there, so the
        // result can hold fewer calls than asked for, and also more; callers that need an exact
        // number check the size.
        const ULONGLONG start = GetTickCount64();
        while (engine_calls(pid, entry).size() < count && GetTickCount64() - start < long_wait) Sleep(100);
        return engine_calls(pid, entry);
    }

    // The drive nodes of the custom scan tree, in their order.
    static std::vector<std::wstring> drive_nodes(const elements& document)
    {
        // Reads the direct children of the tree, so folders listed under an expanded drive are not
        // mistaken for drives.
        std::vector<std::wstring> drives;
        for (const auto& e : ui_test::children_of(document, L"custom_scan_tree"))
            drives.push_back(e.attribute("path"));
        return drives;
    }

    void fire(const std::vector<std::wstring>& words)
    {
        // Puts "fire" before the words: {"state", "3"} reaches the engine as "fire state 3". The
        // tests use this to make the engine report events no real scan produced.
        std::vector<std::wstring> command{L"fire"};
        command.insert(command.end(), words.begin(), words.end());
        engine_.control(command);
    }

    // C:\slowscan with `files` clean files, scanned one a second by the engine.
    void make_slow_folder(int files)
    {
        // The result is ignored, since a folder left from an earlier test serves as well.
        CreateDirectoryW(L"C:\\slowscan", nullptr);
        for (int i = 0; i < files; ++i)
            standins::engine::tests::write_file(L"C:\\slowscan\\clean" + std::to_wstring(i) + L".txt",
                                                "clean");
        // The delay is per file in milliseconds, so the number of files sets how long the scan
        // stays running: 20 files give about twenty seconds in which to cancel, 6 files about six.
        engine_.control({L"scan-delay", L"1000"});
    }

    // A custom scan of C:\slowscan started from the scan page, as a user starts it.
    static bool start_slow_custom_scan(HWND view)
    {
        // The order matters: the drive must be expanded before its folder can be ticked, and the
        // start button is disabled until something is ticked. The first step that fails ends the
        // chain and gives false.
        return qlhtml_test::click(view, L"li[name=scan] > .tab") &&
               qlhtml_test::click(view, L"#custom_scan_tree > options[path^=C] > caption") &&
               qlhtml_test::tick(view, L"#custom_scan_tree [path$=slowscan]") &&
               qlhtml_test::click(view, L"#start-custom-scan");
    }

    // Made before the test body and destroyed after it, so the engine is there before the first
    // host starts and outlives the hosts held in the body's local variables.
    standins::engine::tests::engine_host engine_;
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// Follows one real custom scan from end to end: tick a folder, start, check what the engine was
// asked for, read the report, and dismiss it. Nothing is simulated here; the engine itself finds
// the test file.
TEST_F(scan_page_test, a_ticked_folder_is_scanned_and_its_threat_reported)
{
    // The folder lies directly under the root, so expanding C: once is enough to list it.
    CreateDirectoryW(L"C:\\scanfix", nullptr);
    standins::engine::tests::write_file(L"C:\\scanfix\\eicar.com", standins::engine::tests::infected_bytes());
    auto host = start();
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=scan] > .tab"));
    elements document = qlhtml_test::snapshot(view);
    EXPECT_EQ(L"main", current_sub_page(document));
    // Nothing is ticked yet, so there is nothing to scan and the button must be off.
    EXPECT_TRUE(by_id(document, L"start-custom-scan").has_state("disabled"));

    // Expanded C: lists its folders, once however often it expands.
    const wchar_t drive_c[] = L"#custom_scan_tree > options[path^=C] > caption";
    const wchar_t scanfix[] = L"#custom_scan_tree [path$=scanfix]";
    auto folders_of_c = [](const elements& d) {
        int count = 0;
        for (const auto& e : d)
            if (e.attribute("path") == L"C:\\scanfix") ++count;
        return count;
    };
    ASSERT_TRUE(qlhtml_test::click(view, drive_c));
    EXPECT_EQ(1, folders_of_c(qlhtml_test::snapshot(view)));
    // The second click folds the drive and the third unfolds it. A count of 2 afterwards would
    // mean that unfolding added the folders again.
    ASSERT_TRUE(qlhtml_test::click(view, drive_c));
    ASSERT_TRUE(qlhtml_test::click(view, drive_c));
    EXPECT_EQ(1, folders_of_c(qlhtml_test::snapshot(view)));

    ASSERT_TRUE(qlhtml_test::tick(view, scanfix));
    EXPECT_FALSE(by_id(qlhtml_test::snapshot(view), L"start-custom-scan").has_state("disabled"));

    const std::wstring log = library_log(anti_virus());
    ASSERT_TRUE(qlhtml_test::click(view, L"#start-custom-scan"));
    EXPECT_TRUE(tray_test::wait_for_log_line(
        log, in_process(host->id(), "scan_page_controller::start_scan starting scan 0...")))
        << tray_test::log_dump(log);
    // The scan page comes to the front with the start, not with the engine.
    document = wait_for(view, [](const elements& d) {
        return ui_test::current_pages(d) == std::vector<std::wstring>{L"scan"};
    });
    EXPECT_EQ(std::vector<std::wstring>{L"scan"}, ui_test::current_pages(document));

    const std::vector<std::string> scans = wait_for_engine_calls(host->id(), "DULM_start_scanning", 1);
    ASSERT_EQ(1u, scans.size()) << engine_.trace_file_text();
    // The trace writes paths with doubled backslashes and the C++ literal doubles them once more,
    // so four here stand for one in the real path. The two zero flags show that a custom scan asks
    // for the ticked folder alone.
    EXPECT_TRUE(contains(scans[0], "scan_memory=0, scan_local_machine=0, paths=[\"C:\\\\scanfix\"]"))
        << scans[0];
    EXPECT_TRUE(contains(scans[0], "detect_viruses=1")) << scans[0];

    document = wait_for_sub_page(view, L"report");
    EXPECT_EQ(L"report", current_sub_page(document));
    EXPECT_TRUE(
        tray_test::wait_for_log_line(log, in_process(host->id(), "scan finished(found infections: 1)")))
        << tray_test::log_dump(log);
    EXPECT_EQ(L"1", by_id(document, L"summary-report-header-description").text);
    EXPECT_EQ(
        (std::vector<std::vector<std::wstring>>{{L"EICAR-Test-File", L"C:\\scanfix\\eicar.com", L"Virus"}}),
        threat_rows(document, L"summary-report-table"));
    EXPECT_FALSE(by_id(document, L"scan_not_complete").visible);

    // Done: back to the start, the report emptied.
    ASSERT_TRUE(qlhtml_test::click(view, L"#summary-report-done"));
    // Taken straight after the click without waiting, so the return to the start page must not
    // depend on a later engine message.
    document = qlhtml_test::snapshot(view);
    EXPECT_EQ(L"main", current_sub_page(document));
    EXPECT_TRUE(threat_rows(document, L"summary-report-table").empty());
    EXPECT_EQ(1u, scroll_bars(document, L"summary-report-table"))
        << "the scroll bar stays for the next report";
    EXPECT_EQ(0, close(*host));
}

// "Refresh drives" rebuilds the tree without ticks: the start button goes off with them.
// A clean scan's report counts every scanned object, also those the display skipped.
TEST_F(scan_page_test, refreshed_drives_disable_the_start_and_a_clean_report_counts_every_object)
{
    CreateDirectoryW(L"C:\\cleanfix", nullptr);
    for (int i = 0; i < 20; ++i)
        standins::engine::tests::write_file(L"C:\\cleanfix\\clean" + std::to_wstring(i) + L".txt", "clean");
    auto host = start();
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=scan] > .tab"));
    const wchar_t drive_c[] = L"#custom_scan_tree > options[path^=C] > caption";
    const wchar_t cleanfix[] = L"#custom_scan_tree [path$=cleanfix]";
    ASSERT_TRUE(qlhtml_test::click(view, drive_c));
    ASSERT_TRUE(qlhtml_test::tick(view, cleanfix));
    EXPECT_FALSE(by_id(qlhtml_test::snapshot(view), L"start-custom-scan").has_state("disabled"));

    ASSERT_TRUE(qlhtml_test::click(view, L"#framework_scan"));
    elements document = qlhtml_test::snapshot(view);
    EXPECT_TRUE(by_id(document, L"start-custom-scan").has_state("disabled"));
    // Looks through the whole document, not just the old folder node, because the tree was rebuilt
    // and a tick could have survived on another node.
    for (const auto& e : document) EXPECT_NE(L"on", e.attribute("check")) << narrow(e.attribute("path"));
    // The result of the click is not checked, since the button is disabled; what matters is that
    // no scan reaches the engine. A call that must not happen cannot be waited for, so it gets a
    // fixed second to show up.
    qlhtml_test::click(view, L"#start-custom-scan");
    Sleep(1000);
    EXPECT_TRUE(engine_calls(host->id(), "DULM_start_scanning").empty()) << engine_.trace_file_text();

    // The rebuilt tree has to be expanded and ticked again before the start button works.
    ASSERT_TRUE(qlhtml_test::click(view, drive_c));
    ASSERT_TRUE(qlhtml_test::tick(view, cleanfix));
    ASSERT_TRUE(qlhtml_test::click(view, L"#start-custom-scan"));
    document = wait_for_sub_page(view, L"report_without_infections");
    ASSERT_EQ(L"report_without_infections", current_sub_page(document));
    const std::wstring log = library_log(anti_virus());
    EXPECT_TRUE(
        tray_test::wait_for_log_line(log, in_process(host->id(), "scan finished(found infections: 0)")))
        << tray_test::log_dump(log);
    // The name is looked up instead of an id and hidden elements are passed over, so the number
    // compared is one the user can see. It stays empty, and the test fails, if none is visible.
    std::wstring count;
    for (const auto& e : document)
        if (e.attribute("name") == L"quantity_scanned_objects" && e.visible) count = e.text;
    EXPECT_EQ(L"20", count);
    EXPECT_FALSE(by_id(document, L"scan_not_complete").visible);
    EXPECT_EQ(0, close(*host));
}

// A scan that already runs when the window opens: the engine's running-scan message brings
// back the object, the count and the elapsed time, and the page's clock goes on from there.
TEST_F(scan_page_test, the_running_scan_message_restores_the_object_count_and_elapsed_time)
{
    auto host = start();
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    // The arguments are the elapsed seconds, the object count and the current object. 3725 seconds
    // are 1 hour, 2 minutes and 5 seconds, so the clock should begin at 01:02:05.
    fire({L"running-scan", L"3725", L"42", L"C:\\big\\file.bin"});
    elements document =
        wait_for(view, [](const elements& d) { return by_id(d, L"scanned-objects").text == L"42"; });
    EXPECT_EQ(L"42", by_id(document, L"scanned-objects").text);
    EXPECT_EQ(L"C:\\big\\file.bin", by_id(document, L"scanning-object").text);
    const std::wstring elapsed = by_id(document, L"time-elapsed").text;
    // The last digit is left out because the clock may already have moved on: 01:02:05 to 01:02:09
    // all match, while a clock that began at zero does not.
    EXPECT_EQ(L"01:02:0", elapsed.substr(0, 7)) << narrow(elapsed);
    document = wait_for(view, [&](const elements& d) { return by_id(d, L"time-elapsed").text != elapsed; });
    EXPECT_NE(elapsed, by_id(document, L"time-elapsed").text) << "timer 32 runs";
    EXPECT_EQ(0, close(*host));
}

// The test runs with Y: as a network drive.
TEST_F(scan_page_test, network_drives_show_only_when_the_product_scans_them_and_the_others_keep_their_order)
{
    // A precondition of the machine. Without it the first comparison below could pass merely
    // because there is no Y: drive at all.
    ASSERT_EQ(static_cast<UINT>(DRIVE_REMOTE), GetDriveTypeW(L"Y:\\"));
    auto host = start();
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    EXPECT_EQ((std::vector<std::wstring>{L"C:\\", L"Z:\\"}), drive_nodes(qlhtml_test::snapshot(view)));
    EXPECT_EQ(0, close(*host));

    test_support::temp_folder folder;
    const std::wstring file = folder.file(L"network.txt");
    test_support::write_all(file, "m_scan_network_drives = 1\n");
    // The setting is changed while no host runs, and the host started next is the one expected to
    // show it.
    ASSERT_EQ(0, tray_test::run_settings_tool({L"product", L"cnpro", L"--description", file}));
    host = start();
    view = view_of(*host);
    ASSERT_NE(nullptr, view);
    // Y: must appear between the two others, not be appended after them.
    const std::vector<std::wstring> all{L"C:\\", L"Y:\\", L"Z:\\"};
    EXPECT_EQ(all, drive_nodes(qlhtml_test::snapshot(view)));
    // Read again on request: rebuilt, not extended.
    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=scan] > .tab"));
    ASSERT_TRUE(qlhtml_test::click(view, L"#framework_scan"));
    EXPECT_EQ(all, drive_nodes(qlhtml_test::snapshot(view)));
    EXPECT_EQ(0, close(*host));
}

// Uses three starts to show that each scan type has its own settings: a quick scan with its box
// ticked, a quick scan with it cleared, and a full scan whose box was left alone. The changed box
// must then be found in product.cfg.
TEST_F(scan_page_test, quick_and_full_scans_ask_for_their_settings_and_the_boxes_keep_the_products_bits)
{
    // With a fixed result the engine does not scan, but the calls still appear in its trace with
    // their arguments. It must be set before the first start button is clicked.
    engine_.control({L"result", L"DULM_start_scanning", L"1"});
    auto host = start();
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=scan] > .tab"));
    elements document = qlhtml_test::snapshot(view);
    for (const wchar_t* box :
         {L"scan-page-quick-scan-seek-all-threats-checkbox", L"scan-page-full-scan-seek-all-threats-checkbox",
          L"scan-page-custom-scan-seek-all-threats-checkbox"})
        EXPECT_TRUE(by_id(document, box).has_state("checked")) << narrow(box);

    ASSERT_TRUE(qlhtml_test::click(view, L"#start-quick-scan"));
    ASSERT_TRUE(qlhtml_test::click(view, L"#scan-page-quick-scan-seek-all-threats-checkbox"));
    ASSERT_TRUE(qlhtml_test::click(view, L"#start-quick-scan"));
    ASSERT_TRUE(qlhtml_test::click(view, L"#start-full-scan"));
    // The trace keeps the order of the calls, so the indexes 0, 1 and 2 below match the three
    // clicks on start buttons above.
    const std::vector<std::string> scans = wait_for_engine_calls(host->id(), "DULM_start_scanning", 3);
    ASSERT_EQ(3u, scans.size()) << engine_.trace_file_text();
    EXPECT_TRUE(contains(scans[0], "scan_memory=0, scan_local_machine=0, paths=[\"C:\\\\\"]")) << scans[0];
    EXPECT_TRUE(contains(scans[0], "detect_spyware=1, detect_viruses=1")) << scans[0];
    EXPECT_TRUE(contains(scans[1], "paths=[\"C:\\\\\"]")) << scans[1];
    EXPECT_TRUE(contains(scans[1], "detect_spyware=0, detect_viruses=1")) << scans[1];
    // A full scan names no paths; memory and the local machine are asked for through the two
    // flags. Spyware detection is still on here, so clearing the quick scan's box did not affect
    // it.
    EXPECT_TRUE(contains(scans[2], "scan_memory=1, scan_local_machine=1, paths=[]")) << scans[2];
    EXPECT_TRUE(contains(scans[2], "detect_spyware=1")) << scans[2];
    // A quick scan shows its progress only once the engine reports scanning.
    EXPECT_EQ(L"main", current_sub_page(qlhtml_test::snapshot(view)));

    std::string settings;
    tray_test::run_settings_tool({L"show", anti_virus().user_folder + L"product.cfg"}, &settings);
    const size_t at = settings.find("<m_detect_spyware_mask>");
    ASSERT_NE(std::string::npos, at) << settings;
    // 23 is the length of the tag searched for, so the number starts right behind it; stoi stops
    // at the first character that is not a digit.
    const int mask = std::stoi(settings.substr(at + 23));
    EXPECT_EQ(0, mask & 4) << settings;
    // Clearing the quick scan's box must take away bit 4 and leave bits 2 and 8 set. A mask of 14,
    // for example, has to become 10; writing 0 would pass the check above but fail this one.
    EXPECT_EQ(2 | 8, mask & (2 | 8)) << settings;
    EXPECT_EQ(0, close(*host));
}

// The list redraws at most every 200 ms while threats come; the last of a burst is listed
// though no engine message follows it.
TEST_F(scan_page_test, a_burst_of_threats_is_listed_to_the_last_one_though_nothing_follows)
{
    auto host = start();
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(qlhtml_test::click(view, L"li[name=scan] > .tab"));
    fire({L"state", L"3"});
    wait_for_sub_page(view, L"progress");
    // The engine numbers the objects from 0, so 40 infections end with "object 39.exe".
    fire({L"infections", L"40"});
    // An empty string stands for an empty list or a last row without its three cells. This also
    // keeps the index 1, the object column, within the row.
    const auto last_listed = [](const elements& d) {
        const auto rows = threat_rows(d, L"threats-table");
        return rows.empty() || rows.back().size() != 3 ? std::wstring() : rows.back()[1];
    };
    const elements document =
        wait_for(view, [&](const elements& d) { return last_listed(d) == L"C:\\threats\\object 39.exe"; });
    EXPECT_EQ(L"C:\\threats\\object 39.exe", last_listed(document));
    fire({L"state", L"1"});
    EXPECT_EQ(0, close(*host));
}

// Runs a slow scan so that there is time to add a threat and cancel. The threat must survive the
// cancel and appear in the report, together with the notice that the scan is incomplete.
TEST_F(scan_page_test, a_cancelled_scan_with_a_threat_reports_it_and_says_it_is_incomplete)
{
    make_slow_folder(20);
    auto host = start();
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(start_slow_custom_scan(view));
    wait_for_engine_calls(host->id(), "DULM_start_scanning", 1);
    // Waits until the page shows that files are being scanned, so the infections fired below
    // arrive during the scan. The element may be missing from an early document, hence the null
    // check.
    elements document = wait_for(view, [](const elements& d) {
        const auto* type = qlhtml_test::find_by_id(d, L"scanning-type");
        return type && type->text == L"Scanning files...";
    });
    EXPECT_EQ(L"progress", current_sub_page(document));

    const std::wstring log = library_log(anti_virus());
    // An infection inside a mail attachment is only logged.
    fire({L"infection", L"::msg::a.doc", L"X"});
    EXPECT_TRUE(tray_test::wait_for_log_line(
        log, in_process(host->id(), "Infection considered to be found in email attachment")))
        << tray_test::log_dump(log);
    // The object comes first in the message and the threat name second, while the row shows the
    // name first. Kind 2 is shown as "Spyware".
    fire({L"infection", L"C:\\slowscan\\bad.exe", L"Worm.Test", L"kind=2"});
    document = wait_for(view, [](const elements& d) { return !threat_rows(d, L"threats-table").empty(); });
    // Comparing the whole list also proves that the attachment fired before it added no row.
    EXPECT_EQ((std::vector<std::vector<std::wstring>>{{L"Worm.Test", L"C:\\slowscan\\bad.exe", L"Spyware"}}),
              threat_rows(document, L"threats-table"));

    // This click merely opens the question; the stop call to the engine is expected after the OK
    // button.
    ASSERT_TRUE(qlhtml_test::click(view, L"#cancel-scan"));
    document = qlhtml_test::snapshot(view);
    EXPECT_TRUE(by_id(document, L"msg_dyn_lightbox_form").visible);
    EXPECT_EQ(L"Cancel the scan?", by_id(document, L"msg_dyn_lightbox_title").text);
    ASSERT_TRUE(qlhtml_test::click(view, L"#msg_dyn_lightbox_ok_btn"));
    EXPECT_EQ(1u, wait_for_engine_calls(host->id(), "DULM_stop_scanning", 1).size())
        << engine_.trace_file_text();
    for (const char* line : {"scan canceling", "scan canceled"})
        EXPECT_TRUE(tray_test::wait_for_log_line(log, in_process(host->id(), line))) << line;

    // The question and the closing notice use the same form, so its visibility alone could still
    // mean the question. Requiring the report page as well makes sure the notice is the one being
    // read.
    document = wait_for(view, [](const elements& d) {
        const auto* form = qlhtml_test::find_by_id(d, L"msg_dyn_lightbox_form");
        return current_sub_page(d) == L"report" && form && form->visible;
    });
    EXPECT_EQ(L"report", current_sub_page(document));
    EXPECT_TRUE(by_id(document, L"scan_not_complete").visible);
    EXPECT_EQ(L"Scan not complete", by_id(document, L"msg_dyn_lightbox_title").text);
    EXPECT_FALSE(by_id(document, L"msg_dyn_lightbox_cancel_btn").visible);
    EXPECT_EQ((std::vector<std::vector<std::wstring>>{{L"Worm.Test", L"C:\\slowscan\\bad.exe", L"Spyware"}}),
              threat_rows(document, L"summary-report-table"));
    EXPECT_EQ(0, close(*host));
}

// The editions tell each other about a new scan through named events, one per edition. The test
// walks through three cases: the other edition is absent, a second window of the same edition
// finds the event taken, and the other edition is present and clears its results.
TEST_F(scan_page_test, the_editions_clear_each_others_results_and_a_second_interface_stays_out)
{
    const std::wstring cn_log = library_log(anti_virus());
    const std::wstring kst_log = library_log(anti_spyware());
    engine_.control({L"result", L"DULM_start_scanning", L"1"});
    auto cn = start();
    HWND cn_view = view_of(*cn);
    ASSERT_NE(nullptr, cn_view);

    // Alone: the other edition is only looked for.
    ASSERT_TRUE(qlhtml_test::click(cn_view, L"li[name=scan] > .tab"));
    ASSERT_TRUE(qlhtml_test::click(cn_view, L"#start-quick-scan"));
    EXPECT_TRUE(tray_test::wait_for_log_line(
        cn_log, in_process(cn->id(), "clean_previous_scanning_result_in_opposite_product(): event "
                                     "KST_SCAN_COMPLETED doesn't exist or can't be open")))
        << tray_test::log_dump(cn_log);

    // A second interface of the same edition is not kept in step.
    auto second = start();
    ASSERT_NE(nullptr, view_of(*second));
    for (const char* line :
         {"ScanResultsSyncThread(): Tried to create sync event w name CN_SCAN_COMPLETED, but "
          "it already exists",
          "ScanResultsSyncThread(): bailing out"})
        EXPECT_TRUE(tray_test::wait_for_log_line(cn_log, in_process(second->id(), line))) << line;
    EXPECT_EQ(0, close(*second));

    auto kst = start(anti_spyware());
    HWND kst_view = view_of(*kst, anti_spyware());
    ASSERT_NE(nullptr, kst_view);
    // The same click as before, now with the other edition running, so its event is found and its
    // old results are cleared.
    ASSERT_TRUE(qlhtml_test::click(cn_view, L"#start-quick-scan"));
    EXPECT_TRUE(tray_test::wait_for_log_line(
        cn_log, in_process(cn->id(), "clean_previous_scanning_result_in_opposite_product(): event "
                                     "KST_SCAN_COMPLETED exists")))
        << tray_test::log_dump(cn_log);
    for (const char* line : {"ScanResultsSyncThread: scan's done", "clear previous scanning result"})
        EXPECT_TRUE(tray_test::wait_for_log_line(kst_log, in_process(kst->id(), line)))
            << line << tray_test::log_dump(kst_log);
    // The cleared edition does not signal back.
    Sleep(1000);
    // The text stops before the outcome, so it matches both "exists" and "doesn't exist": even a
    // failed attempt to signal back is caught. Without this rule the two editions could keep
    // clearing each other.
    const std::string back = "clean_previous_scanning_result_in_opposite_product(): event CN_SCAN_COMPLETED";
    for (const std::string& line : tray_test::log_lines(kst_log))
        EXPECT_FALSE(contains(line, in_process(kst->id(), back))) << line;
    EXPECT_EQ(0, close(*kst));
    EXPECT_EQ(0, close(*cn));
}

// Checks that a window keeps its threats while its own scan runs, whoever sends the clear, and
// accepts the clear once the scan is over. The event's owner is checked first, with a host of its
// own.
TEST_F(scan_page_test, strangers_neither_clear_a_running_scans_threats_nor_start_an_update)
{
    const std::wstring log = library_log(anti_virus());
    // Made first by another owner, the event is named in the log.
    {
        SECURITY_DESCRIPTOR descriptor;
        ASSERT_TRUE(InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION));
        BYTE system_sid[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof(system_sid);
        ASSERT_TRUE(CreateWellKnownSid(WinLocalSystemSid, nullptr, system_sid, &size));
        ASSERT_TRUE(SetSecurityDescriptorOwner(&descriptor, system_sid, FALSE));
        // A present but null access list lets everyone open the event. The host can therefore
        // reach it, and the owner is what sets it apart. The descriptor holds pointers, so the
        // identifier's buffer must live until the event is created.
        ASSERT_TRUE(SetSecurityDescriptorDacl(&descriptor, TRUE, nullptr, FALSE));
        SECURITY_ATTRIBUTES attributes{sizeof(attributes), &descriptor, FALSE};
        // Must come before the host starts, or this call would just open the host's own event.
        // Windows accepts a foreign owner only from an account entitled to assign it, so the test
        // needs to run with such rights.
        HANDLE squatted = CreateEventW(&attributes, TRUE, FALSE, L"CN_SCAN_COMPLETED");
        ASSERT_NE(nullptr, squatted);
        auto host = start();
        ASSERT_NE(nullptr, view_of(*host));
        EXPECT_TRUE(tray_test::wait_for_log_line(
            log,
            in_process(host->id(), "ScanResultsSyncThread(): sync event w name CN_SCAN_COMPLETED exists with "
                                   "another owner (S-1-5-18): the other edition's scans do not clear this "
                                   "window's results")))
            << tray_test::log_dump(log);
        EXPECT_EQ(0, close(*host));
        // Closed after the host, so the name is free again and the next host can create the event
        // itself.
        CloseHandle(squatted);
    }

    make_slow_folder(6);
    auto host = start();
    HWND view = view_of(*host);
    ASSERT_NE(nullptr, view);
    ASSERT_TRUE(start_slow_custom_scan(view));
    wait_for_engine_calls(host->id(), "DULM_start_scanning", 1);
    fire({L"infection", L"C:\\slowscan\\bad.exe", L"Worm.Test", L"kind=2"});
    const std::vector<std::vector<std::wstring>> threat{{L"Worm.Test", L"C:\\slowscan\\bad.exe", L"Spyware"}};
    elements document =
        wait_for(view, [](const elements& d) { return !threat_rows(d, L"threats-table").empty(); });
    ASSERT_EQ(threat, threat_rows(document, L"threats-table"));
    // Includes the process id, so lines from the host of the first part, which wrote to the same
    // log, are not counted.
    const std::string cleared = in_process(host->id(), "clear previous scanning result");
    ASSERT_EQ(1, tray_test::count_log_lines(log, cleared)) << tray_test::log_dump(log); // the start's

    // Messages the view did not ask for, posted by another process.
    ASSERT_TRUE(PostMessageW(view, RegisterWindowMessageW(L"CLEAN_PREV_SCAN_RESULTS"), 0, 0));
    // The third argument is the timer id and the last one, zero, names no callback. The check for
    // DULM_start_updating below shows that a posted timer message does not start an update.
    ASSERT_TRUE(PostMessageW(view, WM_TIMER, 2, 0));
    // The scan-completed event set by another process while this window's scan runs.
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, L"CN_SCAN_COMPLETED");
    // That the event can be opened also shows that the host has created it this time.
    ASSERT_NE(nullptr, event);
    ASSERT_TRUE(SetEvent(event));
    EXPECT_TRUE(tray_test::wait_for_log_line(
        log,
        in_process(host->id(),
                   "the other edition's clear of the scan results is ignored: a scan of this window runs")))
        << tray_test::log_dump(log);
    // The posted messages are not expected to leave a log line, so they get a fixed second to do
    // harm before the threats and the count are compared again.
    Sleep(1000);
    EXPECT_EQ(threat, threat_rows(qlhtml_test::snapshot(view), L"threats-table"));
    EXPECT_EQ(1, tray_test::count_log_lines(log, cleared)) << tray_test::log_dump(log);
    EXPECT_TRUE(engine_calls(host->id(), "DULM_start_updating").empty()) << engine_.trace_file_text();

    // Once the scan has ended, the other edition's clear is taken.
    wait_for_sub_page(view, L"report");
    ASSERT_TRUE(SetEvent(event));
    // Counts instead of waiting for the line, because the line from the start of the scan is
    // already in the log and would satisfy such a wait at once.
    const ULONGLONG begin = GetTickCount64();
    while (tray_test::count_log_lines(log, cleared) < 2 && GetTickCount64() - begin < long_wait) Sleep(100);
    EXPECT_EQ(2, tray_test::count_log_lines(log, cleared)) << tray_test::log_dump(log);
    CloseHandle(event);
    EXPECT_EQ(0, close(*host));
}
