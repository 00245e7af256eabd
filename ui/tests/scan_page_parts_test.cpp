// The scan page's parts that stand alone: the texts of the elapsed time and the activity
// bar, the custom scan tree over real folders in a document, and the thread that keeps the
// two editions' scan pages in step.
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kst/ScanResultsSyncThread.h"
#include "kst/custom_scan_tree.h"
#include "kst/scan_page_controller.h"
#include "tests/support/captured_log.h"
#include "tests/support/html_view_fixture.h"

namespace {

using htmlayout::element;

TEST(scan_page_texts, elapsed_time_and_activity_bar)
{
    const struct {
        int64_t seconds;
        const wchar_t* text;
    } times[] = {{0, L"00:00:00"}, {59, L"00:00:59"}, {3725, L"01:02:05"}, {360000, L"100:00:00"}};
    for (const auto& t : times) EXPECT_EQ(t.text, kst::elapsed_time_text(t.seconds)) << t.seconds;

    const struct {
        const wchar_t* value;
        const wchar_t* next;
    } steps[] = {{L"x", L"1"},    {L"", L"1"},    {L"7x", L"1"}, {L"0", L"1"},
                 {L"99", L"100"}, {L"100", L"0"}, {L"250", L"0"}};
    for (const auto& s : steps)
        EXPECT_EQ(s.next, kst::next_activity_bar_value(s.value)) << test_support::narrow_ascii(s.value);
}

const char tree_page[] = R"(<html><body>
<widget type="select" multiple="checks"><div id="custom-scan-options"><div id="custom_scan_tree"></div></div></widget>
<div id="outside"></div>
</body></html>)";

class custom_scan_tree : public test_support::html_test {
protected:
    void SetUp() override
    {
        html_test::SetUp();
        loader_.pages[L"tree.html"] = tree_page;
        view_.load_index_page(L"tree.html");
        // root\plain (no sub-folders), root\deep]er [x'\inner (a name a selector would trip on), a file.
        for (const wchar_t* folder : {L"plain", L"deep]er [x'\\inner"})
            std::filesystem::create_directories(std::filesystem::path(folders_.folder()) / folder);
        folders_.write(L"a file", "not a folder");
        root_ = folders_.folder();
    }
    element options() { return view_.root_element().find_first("#custom-scan-options"); }
    element tree() { return view_.root_element().find_first("#custom_scan_tree"); }
    // A node for the folder, expanded, in the tree.
    element node(const std::wstring& path)
    {
        element he = element::create("options");
        he.set_attribute("path", path);
        he.append(element::create("caption", L"root"));
        tree().append(he);
        he.set_state(QLH_STATE_EXPANDED);
        return he;
    }
    std::vector<std::string> children(const element& he)
    {
        std::vector<std::string> out;
        for (unsigned i = 0; i < he.children_count(); ++i) {
            const element c = he.child(i);
            if (c.get_element_type() == "caption") continue;
            out.push_back(c.get_element_type() + " " + test_support::narrow_ascii(c.get_attribute("path")) +
                          (c.get_attribute("check") == L"on" ? " ticked" : ""));
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    test_support::memory_loader loader_;
    test_support::recording_view view_{&loader_};
    test_support::page_folder folders_;
    std::wstring root_;
};

TEST_F(custom_scan_tree, an_expanded_node_gets_its_sub_folders_once_and_passes_its_tick_on)
{
    element root = node(root_);
    root.set_attribute("check", L"on");
    kst::expand_tree_node(root, options());
    const std::string base = test_support::narrow_ascii(root_);
    const std::vector<std::string> expected{"option " + base + "\\plain ticked",
                                            "options " + base + "\\deep]er [x' ticked"};
    std::vector<std::string> sorted_expected = expected;
    std::sort(sorted_expected.begin(), sorted_expected.end());
    EXPECT_EQ(sorted_expected, children(root));

    // Collapsed and expanded again: nothing twice, although the name holds "]", "[" and a quote.
    kst::expand_tree_node(root, options());
    EXPECT_EQ(sorted_expected, children(root));

    // Two levels down, from an unticked node: the path grows by one backslash, no tick.
    element deep = root.find_first("options");
    deep.remove_attribute("check");
    deep.set_state(QLH_STATE_EXPANDED);
    kst::expand_tree_node(deep, options());
    EXPECT_EQ(std::vector<std::string>{"option " + base + "\\deep]er [x'\\inner"}, children(deep));

    // Every ticked node, in document order.
    const std::vector<std::wstring> ticked = kst::ticked_paths(tree());
    ASSERT_EQ(2u, ticked.size());
    EXPECT_EQ(root_, ticked[0]);
    EXPECT_EQ(root_ + L"\\plain", ticked[1]);
}

TEST_F(custom_scan_tree, nodes_outside_the_tree_collapsed_or_without_path_stay_as_they_are)
{
    element collapsed = node(root_);
    collapsed.set_state(0, QLH_STATE_EXPANDED);
    kst::expand_tree_node(collapsed, options());
    EXPECT_TRUE(children(collapsed).empty());

    element no_path = node(L"");
    kst::expand_tree_node(no_path, options());
    EXPECT_TRUE(children(no_path).empty());

    element outside = element::create("options");
    outside.set_attribute("path", root_);
    view_.root_element().find_first("#outside").append(outside);
    outside.set_state(QLH_STATE_EXPANDED);
    kst::expand_tree_node(outside, options());
    EXPECT_EQ(0u, outside.children_count());

    element missing = node(root_ + L"\\gone");
    kst::expand_tree_node(missing, options());
    EXPECT_TRUE(children(missing).empty());
}

TEST_F(custom_scan_tree, the_drives_come_in_the_systems_order_with_their_root_paths)
{
    kst::fill_drive_tree(tree(), true);
    wchar_t drives[1024] = {};
    GetLogicalDriveStringsW(1024, drives);
    std::vector<std::string> expected;
    for (const wchar_t* d = drives; *d; d += wcslen(d) + 1)
        expected.push_back("options " + test_support::narrow_ascii(d) + " " +
                           test_support::narrow_ascii(std::wstring(d, 2)));
    std::vector<std::string> shown;
    for (unsigned i = 0; i < tree().children_count(); ++i) {
        const element drive = tree().child(i);
        shown.push_back(drive.get_element_type() + " " +
                        test_support::narrow_ascii(drive.get_attribute("path")) + " " +
                        test_support::narrow_ascii(drive.first_child().text()));
    }
    EXPECT_EQ(expected, shown);
    // Filled again: the tree is rebuilt, not extended.
    kst::fill_drive_tree(tree(), true);
    EXPECT_EQ(expected.size(), tree().children_count());
}

// ---- results synchronisation ----

std::wstring event_name(const wchar_t* what)
{
    return L"scan_sync_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" + what;
}

bool wait_for_message(HWND window, UINT message, DWORD timeout_ms)
{
    const ULONGLONG start = GetTickCount64();
    MSG msg;
    while (GetTickCount64() - start < timeout_ms) {
        if (PeekMessageW(&msg, window, message, message, PM_REMOVE)) return true;
        Sleep(10);
    }
    return false;
}

TEST(scan_results_sync, a_signal_is_posted_once_and_the_thread_ends_with_its_owner)
{
    const std::wstring name = event_name(L"signal");
    HWND window = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window);
    const UINT clean = RegisterWindowMessageW(L"CLEAN_PREV_SCAN_RESULTS");
    test_support::captured_log log;
    {
        kst::ScanResultsSyncThread thread(window, name);
        HANDLE own = nullptr;
        for (int i = 0; i < 200 && !own; ++i, Sleep(10)) own = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
        ASSERT_NE(nullptr, own) << "the thread makes its event";
        CloseHandle(own);

        // Two signals before the thread wakes may give one clear; each gives at most one.
        // The handler takes the thread's mark of each post (a message posted by anyone
        // else finds none).
        EXPECT_FALSE(thread.take_posted_clear());
        kst::clean_previous_scanning_result_in_opposite_product(name);
        EXPECT_TRUE(wait_for_message(window, clean, 5000));
        EXPECT_TRUE(thread.take_posted_clear());
        EXPECT_FALSE(thread.take_posted_clear());
        kst::clean_previous_scanning_result_in_opposite_product(name);
        EXPECT_TRUE(wait_for_message(window, clean, 5000));
        EXPECT_TRUE(thread.take_posted_clear());
        EXPECT_FALSE(wait_for_message(window, clean, 300));
        EXPECT_TRUE(log.has_line("ScanResultsSyncThread: scan's done"));
        EXPECT_TRUE(log.has_line("clean_previous_scanning_result_in_opposite_product(): event " +
                                 test_support::narrow_ascii(name) + " exists"));

        // A second waiter of the same name gives up at once.
        kst::ScanResultsSyncThread second(window, name);
    }
    EXPECT_TRUE(log.has_line("ScanResultsSyncThread(): Tried to create sync event w name " +
                             test_support::narrow_ascii(name) + ", but it already exists"));
    EXPECT_TRUE(log.has_line("ScanResultsSyncThread(): bailing out"));
    // The owner has gone: the thread ended and the event with it, so no later signal can
    // reach code of an unloaded library.
    HANDLE left = OpenEventW(SYNCHRONIZE, FALSE, name.c_str());
    EXPECT_EQ(nullptr, left);
    if (left) CloseHandle(left);
    DestroyWindow(window);
}

TEST(scan_results_sync, telling_an_edition_that_does_not_run_creates_nothing)
{
    const std::wstring name = event_name(L"absent");
    test_support::captured_log log;
    kst::clean_previous_scanning_result_in_opposite_product(name);
    EXPECT_TRUE(log.has_line("clean_previous_scanning_result_in_opposite_product(): event " +
                             test_support::narrow_ascii(name) + " doesn't exist or can't be open"));
    // The other edition's interface, starting now, still finds its event new.
    HANDLE created = CreateEventW(nullptr, TRUE, FALSE, name.c_str());
    EXPECT_NE(ERROR_ALREADY_EXISTS, GetLastError());
    CloseHandle(created);
}

} // namespace
