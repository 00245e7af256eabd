// The virtual list over a document of the engine stand-in: rows made for the visible items
// only, parity, header rows, selection by keys and clicks, the scroll bar, the wheel.
#include <windows.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/html_view_fixture.h"
#include "qlhtml/virtual_list.h"
#include "client/qlhtml_test_client.h"

#include <gtest/gtest.h>

using htmlayout::element;

namespace {

// 20 px rows in a 200 px list: ten visible rows, no partly visible one. The first child of
// the list is a header row.
const char page[] = R"(<html><head><style>
body { margin: 0 }
#box { height: 200px; overflow: hidden }
#list { height: 200px; overflow: hidden }
.row, .head { height: 20px; margin: 0; padding: 0; border: none }
</style></head><body>
<div id="box"><div id="list" fixedrows="1"><div class="head" id="head">Name</div></div>
<input type="vscrollbar" id="bar"></div>
<div id="plain" style="height: 200px; overflow: hidden"></div>
</body></html>)";

// A view whose row events are recorded with their reasons.
class list_view : public test_support::recording_view {
public:
    using recording_view::recording_view;
    std::vector<std::pair<UINT, UINT_PTR>> row_events;

protected:
    void on_html_row_click(element, QLH_BEHAVIOR_EVENT_PARAMS& event) override
    {
        row_events.emplace_back(QLH_TABLE_ROW_CLICK, event.reason);
    }
    void on_html_row_dbl_click(element, QLH_BEHAVIOR_EVENT_PARAMS& event) override
    {
        row_events.emplace_back(QLH_TABLE_ROW_DBL_CLICK, event.reason);
    }
};

// The row of one item: its number in the "item" attribute.
element item_row(int item)
{
    element row = element::create("div", L"Item " + std::to_wstring(item));
    row.set_attribute("class", L"row");
    row.set_attribute("item", std::to_wstring(item));
    return row;
}

class rows_host : public qlhtml::virtual_list::host {
public:
    void make_row(element& row, int item) override
    {
        row = item_row(item);
        ++made;
    }
    void row_removed(element) override { ++removed; }
    int made = 0;
    int removed = 0;
};

// Like the translator's behaviour: holds every row it is attached to until the row's
// handlers are detached.
class holding_handler : public htmlayout::event_handler {
public:
    holding_handler() : event_handler(0) {}
    void attached(const element& he) override { held.push_back(he); }
    void detached(const element& he) override
    {
        held.erase(std::remove(held.begin(), held.end(), he), held.end());
    }
    std::vector<element> held;
};

class held_rows_host : public qlhtml::virtual_list::single_selection_host {
public:
    void make_row(element& row, int item) override
    {
        row = item_row(item);
        row.attach_event_handler(&holder);
    }
    holding_handler holder;
};

class single_host : public qlhtml::virtual_list::single_selection_host {
public:
    void make_row(element& row, int item) override
    {
        row = item_row(item);
        ++made;
    }
    void selection_changed() override { changes.push_back(current); }
    std::vector<int> changes;
    int made = 0;
};

class multi_host : public qlhtml::virtual_list::multi_selection_host {
public:
    void make_row(element& row, int item) override { row = item_row(item); }
    void set_selected(int index, bool on) override
    {
        if (on)
            selected.insert(index);
        else
            selected.erase(index);
    }
    bool is_selected(int index) override { return selected.count(index) != 0; }
    void clear_selection(int) override { selected.clear(); }
    std::set<int> selected;
};

class virtual_list_test : public test_support::html_test {
protected:
    void SetUp() override
    {
        html_test::SetUp();
        loader.pages[L"list.html"] = page;
        view.load_index_page(L"list.html");
        settle();
    }
    // Posted events, size and draw events (the list measures its rows there).
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            test_support::pump_messages_now();
            UpdateWindow(view.handle());
        }
        test_support::pump_messages_now();
    }

    element find(const char* selector) { return view.root_element().find_first(selector); }

    // The item numbers of the rows after the header.
    std::vector<int> items(const char* list_selector = "#list", unsigned fixed = 1)
    {
        std::vector<int> out;
        element list = find(list_selector);
        for (unsigned i = fixed; i < list.children_count(); ++i)
            out.push_back(_wtoi(list.child(i).get_attribute("item").c_str()));
        return out;
    }

    std::vector<int> range(int from, int to)
    {
        std::vector<int> out;
        for (int i = from; i <= to; ++i) out.push_back(i);
        return out;
    }

    bool key(UINT vk) { return qlhtml_test::send_key(view.handle(), L"#list", vk); }

    // The list on a container with its host and items, measured.
    void start(qlhtml::virtual_list& list, qlhtml::virtual_list::host& host, int count,
               const char* container = "#box")
    {
        list.set_host(&host);
        list.attach(find(container));
        if (count) list.set_item_count(count);
        settle();
    }

    test_support::memory_loader loader;
    list_view view{&loader};
};

} // namespace

TEST_F(virtual_list_test, shows_only_the_visible_rows_and_never_shifts_parity_in_a_short_list)
{
    rows_host rows;
    qlhtml::virtual_list list;
    start(list, rows, 3);
    EXPECT_EQ(10, list.visible_rows());
    EXPECT_EQ(range(0, 2), items());
    EXPECT_EQ(L"0 0 3 3 1", find("#list").get_attribute("vlist"));
    EXPECT_EQ(L"3", find("#bar").get_attribute("max")) << "the scroll bar gets the same values";

    // A negative first index is never computed, whatever is asked for.
    list.scroll_down(1);
    list.scroll_up(5);
    EXPECT_TRUE(key(VK_END)) << "End without a selection host renders from count - visible rows";
    EXPECT_EQ(0, list.first());
    EXPECT_EQ(range(0, 2), items());
    EXPECT_EQ(L"0 0 3 3 1", find("#list").get_attribute("vlist"));
}

TEST_F(virtual_list_test, an_odd_first_index_renders_one_row_above_and_an_empty_list_keeps_its_header)
{
    rows_host rows;
    qlhtml::virtual_list list;
    start(list, rows, 100);
    EXPECT_EQ(range(0, 9), items());

    list.scroll_down(5);
    EXPECT_EQ(5, list.first());
    EXPECT_EQ(range(4, 14), items()) << "item 4 above keeps the rows' parity";
    list.scroll_down(1);
    EXPECT_EQ(range(6, 15), items());
    EXPECT_EQ(rows.made - static_cast<int>(items().size()), rows.removed) << "every row the list let go";

    list.set_item_count(0);
    EXPECT_TRUE(items().empty());
    ASSERT_EQ(1u, find("#list").children_count());
    EXPECT_EQ(L"head", find("#list").child(0).get_attribute("id"));
}

TEST_F(virtual_list_test, rows_that_leave_are_destroyed_so_nothing_attached_keeps_them)
{
    held_rows_host host;
    {
        qlhtml::virtual_list list;
        start(list, host, 1000);
        for (int i = 0; i < 50; ++i) ASSERT_TRUE(key(VK_NEXT));
        list.scroll_up(3);      // an odd first index: one row more
        list.set_item_count(4); // fewer items than visible rows
        EXPECT_EQ(items().size(), host.holder.held.size()) << "only the rows in the document are held";
        list.set_item_count(1000);
        EXPECT_TRUE(key(VK_END));
        EXPECT_EQ(items().size(), host.holder.held.size());
        list.set_item_count(0);
    }
    EXPECT_TRUE(host.holder.held.empty());
}

TEST_F(virtual_list_test, page_down_from_the_top_selects_item_18_and_shrinking_moves_the_current_item)
{
    single_host host;
    qlhtml::virtual_list list;
    start(list, host, 100);
    EXPECT_EQ(0, host.current);
    EXPECT_EQ(L"0 0 100 10 1", find("#list").get_attribute("vlist"));
    EXPECT_TRUE(find("#list").child(1).get_state(QLH_STATE_CURRENT));

    EXPECT_TRUE(key(VK_NEXT));
    EXPECT_EQ(18, host.current);
    EXPECT_EQ(9, list.first()) << "the current item becomes the last visible one";
    EXPECT_TRUE(find("#list").get_state(QLH_STATE_FOCUS));
    EXPECT_EQ(1u, view.root_element().find_all(".row:current").size());
    EXPECT_EQ(L"18", view.root_element().find_first(".row:current").get_attribute("item"));

    EXPECT_TRUE(key(VK_UP));
    EXPECT_EQ(17, host.current);
    EXPECT_TRUE(key(VK_HOME));
    EXPECT_EQ(0, host.current);
    EXPECT_EQ(0, list.first());
    EXPECT_TRUE(key(VK_END));
    EXPECT_EQ(99, host.current);
    EXPECT_EQ(90, list.first());
    QLH_KEY_PARAMS select_all{QLH_KEY_DOWN | QLH_SINKING, nullptr, 'A', QLH_CONTROL_KEY};
    EXPECT_FALSE(list.handle_key(find("#box"), select_all)) << "select-all is for multi-selection lists only";

    host.changes.clear();
    list.set_item_count(50);
    EXPECT_EQ(49, host.current);
    ASSERT_FALSE(host.changes.empty());
    EXPECT_EQ(49, host.changes.front()) << "the host hears of the new current item";
}

// A list that grows in bursts and follows its last item (a scan's threats) makes the
// visible rows once per burst, not once for the count and again for the selection.
TEST_F(virtual_list_test, a_count_with_its_current_item_makes_the_rows_once)
{
    single_host host;
    qlhtml::virtual_list list;
    start(list, host, 100); // measured: ten visible rows
    list.set_item_count_and_select(100, 99);
    EXPECT_EQ(99, host.current);
    EXPECT_EQ(90, list.first());
    EXPECT_EQ(range(90, 99), items());

    for (int count : {150, 152, 400}) { // even first rows: no parity row above
        host.made = 0;
        list.set_item_count_and_select(count, count - 1);
        EXPECT_EQ(count - 1, host.current);
        EXPECT_EQ(count - 10, list.first()) << count;
        EXPECT_EQ(10, host.made) << count << " items: the ten visible rows, once";
        EXPECT_EQ(range(count - 10, count - 1), items());
        EXPECT_EQ(L"" + std::to_wstring(count - 10) + L" 0 " + std::to_wstring(count) + L" 10 1",
                  find("#list").get_attribute("vlist"));
        ASSERT_EQ(1u, view.root_element().find_all(".row:current").size());
        EXPECT_EQ(std::to_wstring(count - 1),
                  view.root_element().find_first(".row:current").get_attribute("item"));
    }

    // Back to the top as a report does; an item beyond the count keeps the current one.
    list.set_item_count_and_select(400, 0);
    EXPECT_EQ(0, list.first());
    EXPECT_EQ(0, host.current);
    list.set_item_count_and_select(300, 300);
    EXPECT_EQ(0, host.current);
    EXPECT_EQ(range(0, 9), items());
    list.set_item_count_and_select(0, 0);
    EXPECT_TRUE(items().empty());
}

TEST_F(virtual_list_test, end_and_down_on_an_empty_list_select_nothing)
{
    single_host host;
    qlhtml::virtual_list list;
    start(list, host, 0);
    EXPECT_EQ(1, list.visible_rows()) << "no item row to measure: one visible row";
    EXPECT_TRUE(key(VK_END));
    EXPECT_TRUE(key(VK_DOWN));
    EXPECT_TRUE(key(VK_NEXT));
    EXPECT_EQ(0, host.current);
    EXPECT_TRUE(host.changes.empty());
    EXPECT_TRUE(items().empty());
}

TEST_F(virtual_list_test, row_clicks_post_the_item_index_and_header_clicks_do_nothing)
{
    single_host host;
    qlhtml::virtual_list list;
    start(list, host, 100);
    list.scroll_down(7); // odd: the first row shown is item 6
    settle();

    EXPECT_TRUE(qlhtml_test::click(view.handle(), L"#head"));
    settle();
    EXPECT_TRUE(view.row_events.empty());
    EXPECT_EQ(0, host.current);

    EXPECT_TRUE(qlhtml_test::click(view.handle(), L".row[item='9']"));
    settle();
    ASSERT_EQ(1u, view.row_events.size());
    EXPECT_EQ(static_cast<UINT>(QLH_TABLE_ROW_CLICK), view.row_events[0].first);
    EXPECT_EQ(9u, view.row_events[0].second);
    EXPECT_EQ(9, host.current);

    EXPECT_TRUE(qlhtml_test::double_click(view.handle(), L".row[item='8']"));
    settle();
    ASSERT_EQ(3u, view.row_events.size());
    EXPECT_EQ(static_cast<UINT>(QLH_TABLE_ROW_DBL_CLICK), view.row_events[2].first);
    EXPECT_EQ(8u, view.row_events[2].second);
}

TEST_F(virtual_list_test, a_selects_every_item_of_a_multi_selection_list_and_shift_extends)
{
    multi_host host;
    qlhtml::virtual_list list;
    start(list, host, 30);
    EXPECT_TRUE(key('A'));
    EXPECT_EQ(30u, host.selected.size());
    EXPECT_EQ(10u, view.root_element().find_all(".row:checked").size());

    EXPECT_TRUE(qlhtml_test::click(view.handle(), L".row[item='2']"));
    EXPECT_EQ((std::set<int>{2}), host.selected);
    QLH_KEY_PARAMS down{QLH_KEY_DOWN | QLH_SINKING, nullptr, VK_DOWN, QLH_SHIFT_KEY};
    EXPECT_TRUE(list.handle_key(find("#box"), down));
    EXPECT_TRUE(list.handle_key(find("#box"), down));
    EXPECT_EQ((std::set<int>{2, 3, 4}), host.selected);
    EXPECT_EQ(3u, view.root_element().find_all(".row:checked").size());
}

TEST_F(virtual_list_test, the_wheel_and_the_scroll_bar_move_the_rows)
{
    rows_host rows;
    qlhtml::virtual_list list;
    start(list, rows, 100);

    RECT r = find("#list").get_location(QLH_VIEW_RELATIVE | QLH_BORDER_BOX);
    POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(view.handle(), &at);
    SendMessageW(view.handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)),
                 MAKELPARAM(at.x, at.y));
    EXPECT_EQ(1, list.first());
    SendMessageW(view.handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(at.x, at.y));
    EXPECT_EQ(0, list.first());

    EXPECT_TRUE(qlhtml_test::set_value(view.handle(), L"#bar", L"40"));
    EXPECT_EQ(40, list.first());
    EXPECT_EQ(range(40, 49), items());
    EXPECT_EQ(L"40", find("#bar").get_attribute("value"));
}

TEST_F(virtual_list_test, a_list_without_scroll_bar_is_its_container)
{
    rows_host rows;
    qlhtml::virtual_list list;
    start(list, rows, 1000, "#plain");
    EXPECT_EQ(range(0, 9), items("#plain", 0));
    EXPECT_EQ(L"0 0 1000 10 1", find("#plain").get_attribute("vlist"));
}

TEST_F(virtual_list_test, a_change_below_the_visible_rows_keeps_them_and_one_among_them_remakes_them)
{
    rows_host rows;
    qlhtml::virtual_list list;
    start(list, rows, 100);
    list.scroll_down(20);
    const int made = rows.made;

    struct step {
        int count;
        int first_changed;
        int remade;
    };
    const step steps[] = {
        {101, 30, 0},  // below the rows shown (20 to 29)
        {100, 29, 1},  // the last row shown
        {101, 25, 5},  // the rows from item 25 on
        {102, 19, 10}, // above them: every row shows another item
        {103, 0, 10},  // the plain count: everything may have changed
    };
    for (const step& s : steps) {
        const int before = rows.made;
        const element top = find("#list").child(1);
        list.set_item_count(s.count, s.first_changed);
        EXPECT_EQ(s.remade, rows.made - before) << s.count << " from " << s.first_changed;
        EXPECT_EQ(s.remade < 10, top == find("#list").child(1))
            << "the first row kept while it shows the same item";
        EXPECT_EQ(range(20, 29), items());
        EXPECT_EQ(L"20 0 " + std::to_wstring(s.count) + L" 10 1", find("#list").get_attribute("vlist"));
        EXPECT_EQ(std::to_wstring(s.count), find("#bar").get_attribute("max"));
    }
    EXPECT_GT(rows.made, made);

    // A list that grows past its visible rows gets the new rows whatever changed.
    list.set_item_count(3);
    EXPECT_EQ(range(0, 2), items());
    list.set_item_count(12, 3);
    EXPECT_EQ(range(0, 9), items());
}

// A list filled while it is shown measures its first row at once: the visible rows are made
// once, not once more when the list is first drawn; emptied and filled again, it keeps the
// height its rows had.
TEST_F(virtual_list_test, a_shown_list_filled_makes_its_visible_rows_once)
{
    rows_host rows;
    qlhtml::virtual_list list;
    start(list, rows, 0);
    for (int count : {100, 0, 50}) {
        const int before = rows.made;
        list.set_item_count(count);
        EXPECT_EQ(std::min(count, 10), rows.made - before) << count << " items, before the list is drawn";
        EXPECT_EQ(range(0, std::min(count, 10) - 1), items());
        settle();
        EXPECT_EQ(std::min(count, 10), rows.made - before) << count << " items, drawn";
    }
}

// Items inserted or removed in one run: the rows of the items still visible stay (the same
// elements), only rows for items newly in view are made, and each row shows its own item.
TEST_F(virtual_list_test, inserted_and_removed_items_keep_the_rows_of_the_others)
{
    // The items' names; a row shows the name its item had when the row was made.
    std::vector<int> names;
    for (int i = 0; i < 100; ++i) names.push_back(i);
    class named_host : public qlhtml::virtual_list::host {
    public:
        explicit named_host(const std::vector<int>& names) : names_(names) {}
        void make_row(element& row, int item) override
        {
            row = item_row(names_.at(static_cast<size_t>(item)));
            ++made;
        }
        int made = 0;

    private:
        const std::vector<int>& names_;
    } host(names);
    qlhtml::virtual_list list;
    start(list, host, 100);
    list.scroll_down(20);

    struct step {
        bool insert;
        int at;
        int n;
        int first; // of the rows shown
        int made;  // rows made for it
    };
    const step steps[] = {
        {true, 25, 1, 20, 1},  // among the rows shown
        {true, 0, 2, 20, 2},   // above them: two more come into view at the top
        {false, 22, 1, 20, 1}, // one removed: one more comes into view at the bottom
        {false, 3, 3, 20, 3},  // above them
        {true, 60, 4, 20, 0},  // below them
        {false, 29, 1, 20, 1}, // the last row shown
        {true, 20, 3, 20, 3},  // at the first row shown
        {true, 24, 1, 20, 1},  // again, once the list shows an odd first item and one row above
        {false, 21, 2, 20, 2},
    };
    int sequence = 1000;
    for (size_t s = 0; s < std::size(steps); ++s) {
        const step& st = steps[s];
        if (s == 7) {
            list.scroll_down(1); // first 21: item 20 above
            ASSERT_EQ(21, list.first());
        }
        if (st.insert) {
            for (int i = 0; i < st.n; ++i) names.insert(names.begin() + st.at + i, sequence++);
        } else {
            names.erase(names.begin() + st.at, names.begin() + st.at + st.n);
        }
        std::map<std::wstring, element> standing;
        for (unsigned i = 1; i < find("#list").children_count(); ++i)
            standing[find("#list").child(i).get_attribute("item")] = find("#list").child(i);
        const int before = host.made;
        if (st.insert)
            list.insert_items(st.at, st.n);
        else
            list.remove_items(st.at, st.n);
        EXPECT_EQ(st.made, host.made - before) << "step " << s;
        const int first = list.first() - (list.first() % 2 != 0 ? 1 : 0);
        EXPECT_EQ(std::vector<int>(names.begin() + first, names.begin() + list.first() + 10), items())
            << "step " << s;
        EXPECT_EQ(L"" + std::to_wstring(list.first()) + L" 0 " + std::to_wstring(names.size()) + L" 10 1",
                  find("#list").get_attribute("vlist"));
        // A name shown before and after is shown by the same element.
        for (unsigned i = 1; i < find("#list").children_count(); ++i) {
            const auto found = standing.find(find("#list").child(i).get_attribute("item"));
            if (found != standing.end()) EXPECT_EQ(found->second, find("#list").child(i)) << "step " << s;
        }
    }
    EXPECT_EQ(10, static_cast<int>(items().size()) - (list.first() % 2 != 0 ? 1 : 0));
}
