// The white list's and the quarantine page's row order, read through the rows the pages
// make: names sorted without case as the system compares them (on the white list's sorting
// thread, whose late results of older lists are dropped), and quarantine messages merged
// one row per unique name, newest first, a long list sorted on the background worker.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "av/engine.h"
#include "engine/tests/support/engine_host.h"
#include "htmlayout/element.h"
#include "htmlayout/qlhtml_api.h"
#include "kst/background_worker.h"
#include "kst/bw_message.h"
#include "kst/quarantine_page_controller.h"
#include "kst/quarantine_sorting.h"
#include "kst/white_list_controller.h"
#include "replay/checked_handle.h"
#include "tests/support/html_test.h"

namespace {

using htmlayout::element;

// Each row's first cell: the white list's shown path.
std::vector<std::wstring> white_list_rows(kst::white_list_controller& page, size_t count)
{
    std::vector<std::wstring> shown;
    for (size_t i = 0; i < count; ++i) {
        element row;
        page.make_row(row, static_cast<int>(i));
        shown.push_back(row.first_child().get_value());
    }
    return shown;
}

bool less_without_case(const std::wstring& a, const std::wstring& b)
{
    return CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, a.c_str(), -1, b.c_str(), -1) ==
           CSTR_LESS_THAN;
}

// The white list's signal that sorted rows wait: counted, and waited for.
class rows_ready {
public:
    std::function<void()> callback()
    {
        return [this] {
            ++calls;
            SetEvent(event_);
        };
    }
    bool wait() { return WaitForSingleObject(event_, 30000) == WAIT_OBJECT_0; }
    // Waits for the sorted rows and hands them to the page.
    bool show(kst::white_list_controller& page)
    {
        if (!wait()) return false;
        page.take_sorted_rows();
        return true;
    }

    std::atomic<int> calls{0};

private:
    replay::checked_handle event_{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
};

// Numbered so that the sorted order is the order made.
av::exclusions folders_named(size_t count)
{
    av::exclusions list;
    for (size_t i = 0; i < count; ++i) {
        const std::wstring number = std::to_wstring(i);
        list.folders.push_back(L"C:\\folder " + std::wstring(6 - number.size(), L'0') + number);
    }
    return list;
}

class white_list_order : public test_support::html_test {};

TEST_F(white_list_order, folders_then_files_each_in_the_order_the_system_compares_them_without_case)
{
    const std::vector<std::wstring> folders = {
        L"C:\\Zeta", L"c:\\alpha", L"C:\\Alpha\\b", L"C:\\ALPHA", L"C:\\\u00c4rger", L"C:\\Arger",
        L"C:\\Stra\u00dfe", L"C:\\Strasse", L"C:\\co-op", L"C:\\coop", L"C:\\file10", L"C:\\file9",
        L"C:\\file 1", L"C:\\_under", L"C:\\~tilde", L"D:\\", L"C:\\\u00e9t\u00e9", L"C:\\ete", L"C:\\Ete",
        L"C:\\it's", L"C:\\its", L"C:\\\u0416\u0443\u043a", L"C:\\\u3042", L"",
        // keys longer than the first try's buffer
        L"C:\\" + std::wstring(1500, L'y'), L"C:\\" + std::wstring(1500, L'Y') + L"a"};
    av::exclusions exclusions;
    exclusions.folders = folders;
    exclusions.files = {{L"C:\\b.exe", L"key-b"}, {L"c:\\A.EXE", L"key-a"}, {L"C:\\a.exe", L"key-a2"}};

    rows_ready ready;
    kst::white_list_controller page(element(), nullptr, ready.callback());
    page.on_exclusions_changed(exclusions); // short: sorted at once
    ASSERT_EQ(folders.size() + 3, page.row_count());
    const std::vector<std::wstring> shown = white_list_rows(page, folders.size() + 3);

    const std::vector<std::wstring> shown_folders(shown.begin(), shown.begin() + folders.size());
    std::vector<std::wstring> expected = folders;
    std::stable_sort(expected.begin(), expected.end(), less_without_case);
    // Names that compare equal may stand in either order; every other pair as the system says.
    for (size_t i = 0; i + 1 < shown_folders.size(); ++i)
        EXPECT_FALSE(less_without_case(shown_folders[i + 1], shown_folders[i]))
            << test_support::narrow_ascii(shown_folders[i]) << " before "
            << test_support::narrow_ascii(shown_folders[i + 1]);
    std::vector<std::wstring> same_names = shown_folders;
    std::sort(same_names.begin(), same_names.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, same_names) << "every folder once";

    EXPECT_FALSE(less_without_case(shown[folders.size() + 1], shown[folders.size()]));
    EXPECT_EQ(L"C:\\b.exe", shown.back()) << "files after the folders, sorted among themselves";
}

// A long list is sorted on the page's thread and shown once taken; rows sorted for a list
// that a newer one (long, or short and shown at once) has replaced never reach the page.
TEST_F(white_list_order, rows_of_an_older_list_that_arrive_after_a_newer_one_are_dropped)
{
    const size_t long_list = kst::white_list_controller::sorted_on_thread_from;
    for (const size_t newer : {long_list + 5, size_t{3}}) {
        SCOPED_TRACE(newer);
        rows_ready ready;
        kst::white_list_controller page(element(), nullptr, ready.callback());
        page.on_exclusions_changed(folders_named(long_list));
        EXPECT_EQ(0u, page.row_count()) << "nothing shown before the sorted rows are taken";
        ASSERT_TRUE(ready.wait()); // sorted, not yet taken
        page.on_exclusions_changed(folders_named(newer));
        page.take_sorted_rows();
        EXPECT_NE(long_list, page.row_count());
        while (page.row_count() != newer) ASSERT_TRUE(ready.show(page));
        EXPECT_EQ(folders_named(newer).folders, white_list_rows(page, newer));
    }
}

// A page closed while a long list is sorted: its thread ends with it and signals nothing
// later (the signal's owner may be gone by then).
TEST_F(white_list_order, a_page_closed_while_it_sorts_signals_nothing_afterwards)
{
    rows_ready ready;
    {
        kst::white_list_controller page(element(), nullptr, ready.callback());
        page.on_exclusions_changed(folders_named(100000));
    }
    const int calls = ready.calls;
    Sleep(300);
    EXPECT_EQ(calls, ready.calls);
    EXPECT_LE(calls, 1);
}

// Lists of ten 20 px rows, as the pages' style sheet makes them.
#define LIST_STYLE                                                                                           \
    "<head><style>body{margin:0} .list{height:220px;overflow:hidden} .list > div{height:20px}"               \
    " option{display:block;height:20px}</style></head>"

// The quarantine page in a document of its own, with an engine client it never calls here.
const char quarantine_page[] =
    "<html>" LIST_STYLE "<body><div id=\"quarantine-page\"><div id=\"quarantine-table\"><div class=\"list\" "
    "fixedrows=\"1\"><div>head</div></div><input type=\"vscrollbar\"></div>"
    "<div id=\"quarantine_list_info\"><span id=\"quarantine_item_path\"></span></div>"
    "<button id=\"restore-quarantine-items\">r</button><button id=\"remove-quarantine-items\">d</button>"
    "<button id=\"move-to-white-list-quarantine_items\">w</button></div></body></html>";

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    BOOL handled = FALSE;
    const LRESULT result = QlhProcessMessage(hwnd, message, wparam, lparam, &handled);
    return handled ? result : DefWindowProcW(hwnd, message, wparam, lparam);
}

// A window of the engine showing the page (shown: its lists measure their rows).
HWND page_window(const char* html, size_t length, bool shown)
{
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"list pages test";
    RegisterClassExW(&wc);
    const HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400, nullptr,
                                      nullptr, wc.hInstance, nullptr);
    if (!hwnd) return nullptr;
    if (QlhLoadHtml(hwnd, reinterpret_cast<const BYTE*>(html), static_cast<UINT>(length), nullptr) !=
        QLH_OK) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    if (shown) ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    test_support::pump_messages_now();
    return hwnd;
}

// The rows in the document checked after each change against the page's own order, as
// many as the list shows; after one run of entries added or removed, the rows of entries
// shown before are the same elements (such a change redraws only what it changes).
class shown_rows {
public:
    // `text` reads a row as the page's order does; `key` names its entry.
    shown_rows(HWND hwnd, const char* selector, std::function<std::wstring(const element&)> text,
               std::function<std::wstring(const element&)> key)
        : hwnd_(hwnd), selector_(selector), text_(std::move(text)), key_(std::move(key))
    {}
    // `kept`: the change was one run of entries added or removed, so every row of an
    // entry shown before is kept.
    void check(const std::vector<std::wstring>& expected, const std::string& step, bool kept)
    {
        SCOPED_TRACE(step);
        const std::vector<element> shown = element::root_element(hwnd_).find_all(selector_);
        EXPECT_EQ(std::min<size_t>(expected.size(), 10), shown.size());
        std::map<std::wstring, element> now;
        for (size_t r = 0; r < shown.size() && r < expected.size(); ++r) {
            EXPECT_EQ(expected[r], text_(shown[r])) << "row " << r;
            const std::wstring key = key_(shown[r]);
            const auto found = before_.find(key);
            if (kept && found != before_.end())
                EXPECT_EQ(found->second, shown[r]) << "row " << r << " made again";
            now[key] = shown[r];
        }
        before_.swap(now);
    }

private:
    HWND hwnd_;
    const char* selector_;
    std::function<std::wstring(const element&)> text_;
    std::function<std::wstring(const element&)> key_;
    std::map<std::wstring, element> before_;
};

const char white_list_page[] =
    "<html>" LIST_STYLE
    "<body><div id=\"white-list-table\"><div class=\"list\" fixedrows=\"1\"><div>path</div>"
    "</div><input type=\"vscrollbar\"></div><button "
    "id=\"remove-from-white-list-button\">r</button></body></html>";

TEST_F(white_list_order, the_rows_shown_follow_each_change_and_the_rows_of_unchanged_entries_stay)
{
    const HWND hwnd = page_window(white_list_page, sizeof white_list_page - 1, true);
    ASSERT_TRUE(hwnd);
    {
        rows_ready ready;
        kst::white_list_controller page(element::root_element(hwnd), hwnd, ready.callback());
        const auto path = [](const element& row) { return row.first_child().get_value(); };
        shown_rows rows(hwnd, "#white-list-table option", path, [&](const element& row) {
            return path(row) + L"|" + row.first_child().get_attribute("key");
        });
        av::exclusions list = folders_named(20);
        const auto show = [&](const std::string& step, bool kept) {
            page.on_exclusions_changed(list);
            rows.check(white_list_rows(page, page.row_count()), step, kept);
        };
        show("the list", false);
        list.folders.push_back(L"C:\\added");
        show("a folder above the rows", true);
        list.folders.push_back(L"C:\\folder 000003b");
        show("a folder among them", true);
        list.files.emplace_back(L"C:\\file.exe", L"key");
        show("a file below them", true);
        list.folders.erase(list.folders.begin() + 2);
        list.folders.erase(list.folders.begin() + 5);
        show("two folders apart removed", false);
        list.folders.erase(list.folders.end() - 2, list.folders.end());
        show("the added ones removed", false);
        list.folders.erase(list.folders.begin() + 3);
        show("one removed", true);
        list.folders[1] = L"C:\\folder 000001 renamed";
        show("one changed", false);
        list.folders.clear();
        list.files.clear();
        show("emptied", false);
    }
    DestroyWindow(hwnd);
}

class discarded_messages : public av::message_consumer {
public:
    void take(replay::reference_counting::strong_ptr<av::message>) override {}
};

// The worker's answers, held until the test hands them to the page (as the main view
// does on its GUI thread).
class held_answers : public kst::bw_message_consumer, private kst::bw_message_handler {
public:
    void take(kst::bw_message_ptr message) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        held_.push_back(std::move(message));
    }
    // Waits for at least one answer, then hands every one held to the page.
    bool deliver(kst::quarantine_page_controller& page)
    {
        page_ = &page;
        for (int waited = 0; waited < 1000; ++waited) {
            std::vector<kst::bw_message_ptr> taken;
            {
                std::lock_guard<std::mutex> guard(lock_);
                taken.swap(held_);
            }
            for (const kst::bw_message_ptr& message : taken) message->dispatch(*this);
            if (!taken.empty()) return true;
            Sleep(10);
        }
        return false;
    }

private:
    void on_product_config_changed() override {}
    void on_start_scan(int, bool, bool) override {}
    void on_language_changed(const std::wstring&) override {}
    void on_start_update_definitions(bool, int, bool, bool) override {}
    void on_logs_collected(const std::wstring&, const std::wstring&) override {}
    void on_quarantine_rows_sorted(const std::shared_ptr<kst::sorted_quarantine_rows>& sorted) override
    {
        page_->on_rows_sorted(sorted);
    }
    void on_white_list_sorted() override {}

    std::mutex lock_;
    std::vector<kst::bw_message_ptr> held_;
    kst::quarantine_page_controller* page_ = nullptr;
};

av::quarantine_item item(const std::wstring& unique_name, int64_t time, const std::wstring& file)
{
    av::quarantine_item i;
    i.folder = L"C:\\q";
    i.file_name = file;
    i.infection_name = L"Threat";
    i.time = time;
    i.unique_name = unique_name;
    return i;
}

class quarantine_order : public test_support::html_test {
protected:
    void SetUp() override
    {
        html_test::SetUp();
        hwnd_ = page_window(quarantine_page, sizeof quarantine_page - 1, shown());
        ASSERT_TRUE(hwnd_);
        engine_ = av::engine_ptr(new av::engine(&consumer_));
        page_ = std::make_unique<kst::quarantine_page_controller>(*engine_, element::root_element(hwnd_),
                                                                  worker_.queue(), answers_);
    }
    void TearDown() override
    {
        page_.reset();
        engine_ = av::engine_ptr();
        DestroyWindow(hwnd_);
        html_test::TearDown();
    }

    virtual bool shown() const { return false; }

    // "<unique name>:<file>" of every row, top first.
    std::vector<std::wstring> rows()
    {
        std::vector<std::wstring> out;
        for (size_t i = 0; i < page_->row_count(); ++i) {
            element row;
            page_->make_row(row, static_cast<int>(i));
            out.push_back(row.get_attribute("unique_name") + L":" +
                          row.child(1).text().substr(std::wstring(L"C:\\q\\").size()));
        }
        return out;
    }

    standins::engine::tests::engine_host host_;
    discarded_messages consumer_;
    av::engine_ptr engine_;
    held_answers answers_;
    kst::background_worker worker_;
    HWND hwnd_ = nullptr;
    std::unique_ptr<kst::quarantine_page_controller> page_;
};

TEST_F(quarantine_order, one_row_per_unique_name_the_first_kept_newest_first_and_equal_times_by_name)
{
    struct step {
        av::quarantine_operation operation;
        std::vector<av::quarantine_item> items;
        std::vector<std::wstring> rows;
    };
    const std::vector<step> steps = {
        {av::quarantine_list_or_add,
         {item(L"q3", 300, L"c"), item(L"q1", 100, L"a"), item(L"q3", 999, L"c again"),
          item(L"q2", 300, L"b")},
         {L"q2:b", L"q3:c", L"q1:a"}},
        // An addition merged in: a name already shown keeps its row, duplicates in the message too.
        {av::quarantine_list_or_add,
         {item(L"q4", 200, L"d"), item(L"q1", 500, L"a newer"), item(L"q0", 300, L"e"),
          item(L"q4", 50, L"d2")},
         {L"q0:e", L"q2:b", L"q3:c", L"q4:d", L"q1:a"}},
        {av::quarantine_restore,
         {item(L"q3", 0, L"x"), item(L"nowhere", 0, L"y")},
         {L"q0:e", L"q2:b", L"q4:d", L"q1:a"}},
        {av::quarantine_delete, {item(L"q0", 0, L"x"), item(L"q1", 0, L"x")}, {L"q2:b", L"q4:d"}},
        // A restored name may come back, with its new values.
        {av::quarantine_list_or_add, {item(L"q3", 250, L"c back")}, {L"q2:b", L"q3:c back", L"q4:d"}},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        page_->on_quarantine_changed(steps[i].operation, steps[i].items);
        EXPECT_EQ(steps[i].rows, rows()) << "after message " << i;
    }
}

TEST_F(quarantine_order, a_long_list_is_sorted_on_the_worker_and_what_arrives_meanwhile_follows_in_order)
{
    // Times repeat, so equal times are ordered by name; the last name comes twice.
    std::vector<av::quarantine_item> list;
    for (int i = 0; i < 3000; ++i)
        list.push_back(item(L"q" + std::to_wstring(10000 + i), 1000 + i % 700, L"f" + std::to_wstring(i)));
    list.push_back(item(L"q12999", 5000, L"second"));

    page_->on_quarantine_changed(av::quarantine_list_or_add, list);
    EXPECT_TRUE(page_->sorting());
    EXPECT_EQ(0u, page_->row_count()) << "the window's thread does not sort it";
    // Meanwhile: one of the list deleted, an addition, one of the list restored.
    page_->on_quarantine_changed(av::quarantine_delete, {item(L"q10005", 0, L"x")});
    page_->on_quarantine_changed(av::quarantine_list_or_add,
                                 {item(L"new", 9000, L"new"), item(L"q10007", 9999, L"again")});
    page_->on_quarantine_changed(av::quarantine_restore, {item(L"new", 0, L"x")});
    EXPECT_EQ(0u, page_->row_count());

    // An answer to another request is dropped.
    auto stale = std::make_shared<kst::sorted_quarantine_rows>();
    stale->ticket = 12345;
    stale->rows.push_back(
        std::make_unique<kst::quarantine_row>(kst::quarantine_row{item(L"stale", 1, L"s"), false}));
    page_->on_rows_sorted(stale);
    EXPECT_TRUE(page_->sorting());
    EXPECT_EQ(0u, page_->row_count());

    ASSERT_TRUE(answers_.deliver(*page_));
    EXPECT_FALSE(page_->sorting());

    std::vector<av::quarantine_item> expected(list.begin(), list.end() - 1);
    expected.erase(expected.begin() + 5);
    std::sort(expected.begin(), expected.end(),
              [](const av::quarantine_item& a, const av::quarantine_item& b) {
                  return a.time != b.time ? a.time > b.time : a.unique_name < b.unique_name;
              });
    ASSERT_EQ(expected.size(), page_->row_count());
    for (size_t i = 0; i < expected.size(); ++i) {
        // Every 97th row, and the two whose later items were dropped.
        if (i % 97 != 0 && expected[i].unique_name != L"q12999" && expected[i].unique_name != L"q10007")
            continue;
        element row;
        page_->make_row(row, static_cast<int>(i));
        EXPECT_EQ(expected[i].unique_name, row.get_attribute("unique_name")) << "row " << i;
        EXPECT_EQ(L"C:\\q\\" + expected[i].file_name, row.child(1).text()) << "row " << i;
    }

    // The list again, without the deleted item (the engine ready once more), changes
    // nothing: the rows shown win.
    list.erase(list.begin() + 5);
    for (av::quarantine_item& again : list) again.file_name += L" again";
    page_->on_quarantine_changed(av::quarantine_list_or_add, list);
    ASSERT_TRUE(answers_.deliver(*page_));
    ASSERT_EQ(expected.size(), page_->row_count());
    element top;
    page_->make_row(top, 0);
    EXPECT_EQ(L"C:\\q\\" + expected[0].file_name, top.child(1).text());

    // Most of them deleted at once: the rest stay in order.
    const std::vector<av::quarantine_item> deleted(expected.begin() + 10, expected.end());
    page_->on_quarantine_changed(av::quarantine_delete, deleted);
    ASSERT_EQ(10u, page_->row_count());
    for (size_t i = 0; i < 10; ++i) {
        element row;
        page_->make_row(row, static_cast<int>(i));
        EXPECT_EQ(expected[i].unique_name, row.get_attribute("unique_name")) << "row " << i;
    }
}

class quarantine_rows_shown : public quarantine_order {
protected:
    bool shown() const override { return true; }
};

TEST_F(quarantine_rows_shown, the_rows_shown_follow_each_change_and_the_rows_of_unchanged_items_stay)
{
    const auto text = [](const element& row) {
        return row.get_attribute("unique_name") + L":" +
               row.child(1).text().substr(std::wstring(L"C:\\q\\").size());
    };
    shown_rows shown(hwnd_, "#quarantine-table option", text,
                     [](const element& row) { return row.get_attribute("unique_name"); });
    std::vector<av::quarantine_item> list;
    for (int i = 0; i < 20; ++i)
        list.push_back(item(L"q" + std::to_wstring(100 + i), 1000 - 10 * i, L"f" + std::to_wstring(i)));
    const auto gone = [](const std::wstring& name) { return item(name, 0, L"x"); };
    struct step {
        const char* what;
        av::quarantine_operation operation;
        std::vector<av::quarantine_item> items;
        bool kept;
    };
    const std::vector<step> steps = {
        {"the list", av::quarantine_list_or_add, list, false},
        {"one above the rows", av::quarantine_list_or_add, {item(L"top", 5000, L"top")}, true},
        {"one among them", av::quarantine_list_or_add, {item(L"mid", 975, L"mid")}, true},
        {"two together", av::quarantine_list_or_add, {item(L"a", 965, L"a"), item(L"b", 964, L"b")}, true},
        {"two apart", av::quarantine_list_or_add, {item(L"x", 5001, L"x"), item(L"y", 972, L"y")}, false},
        {"one below them", av::quarantine_list_or_add, {item(L"late", 1, L"late")}, true},
        {"one deleted", av::quarantine_delete, {gone(L"mid")}, true},
        {"two apart restored", av::quarantine_restore, {gone(L"top"), gone(L"q101")}, false},
        {"two together deleted", av::quarantine_delete, {gone(L"a"), gone(L"b")}, true},
        {"the first one deleted", av::quarantine_delete, {gone(L"x")}, true},
    };
    for (const step& s : steps) {
        page_->on_quarantine_changed(s.operation, s.items);
        shown.check(rows(), s.what, s.kept);
        element row;
        page_->make_row(row, 0);
        EXPECT_EQ(row.child(1).text(),
                  element::root_element(hwnd_).find_first("#quarantine_item_path").text())
            << s.what << ": the path of the current row";
    }
}

} // namespace
