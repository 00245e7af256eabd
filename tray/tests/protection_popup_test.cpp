// The protection pop-up built in this process over the installed page and language files
// (run_installed --in cnpro), with an engine client of a private engine host: the rows it
// builds, and which rows each command of the row menu acts on, sends and removes.
#include "protection_popup.h"

#include <windows.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "config/folders.h"
#include "engine/tests/support/engine_host.h"
#include "client/qlhtml_test_client.h"
#include "tests/support/captured_log.h"
#include "tests/support/html_test.h"
#include "tests/support/installed_tray.h"
#include "tests/support/threat_table.h"

namespace {

using standins::engine::tests::engine_host;

// Given to the engine client as its message consumer and drops what arrives, so a test sets the
// pop-up's rows itself through add_infection.
class dropped_messages : public av::message_consumer {
public:
    void take(av::message_ptr) override {}
};

// With the default kind 1 and action 0 the row reads "Virus" and "Moved to quarantine", so a call
// with two arguments stands for a quarantined threat. Another action gives a row that is not
// matched with a quarantine item, even when one of the same path exists.
av::infection threat(const std::wstring& object, const std::wstring& name, int kind = 1, int action = 0)
{
    av::infection found;
    found.object = object;
    found.name = name;
    found.kind = kind;
    found.action = action;
    return found;
}

// The folder comes without a closing backslash: the folder C:\v and the file a.com have to match
// the row path C:\v\a.com. The unique name is what the engine is sent, and the test also uses it
// as the key in quarantine_.
av::quarantine_item quarantined(const std::wstring& folder, const std::wstring& file,
                                const std::wstring& unique)
{
    av::quarantine_item item;
    item.folder = folder;
    item.file_name = file;
    item.infection_name = L"EICAR-Test-File";
    item.unique_name = unique;
    return item;
}

class protection_popup_test : public test_support::html_test {
protected:
    // Runs once before the first test of the suite, because SetUp reads the module folder and the
    // product name from config.
    static void SetUpTestSuite() { config::init_module(GetModuleHandleW(nullptr)); }

    void SetUp() override
    {
        html_test::SetUp();
        texts_.load(config::module_folder() + L"Languages\\", L"EN");
        texts_.set_value(L"ProductName", config::product_name());
        // The pop-up is built with this engine client, the texts and the quarantine map, so these
        // have to exist before it. The tests fill the map later and expect the pop-up to see the
        // new items, so it must work on this very map and not on a copy.
        engine_ = std::make_unique<av::engine>(&dropped_, av::engine::commit_mode::immediate);
        popup_ = std::make_unique<protection_popup>(texts_, *engine_, quarantine_);
        window_ = popup_->handle();
    }

    void TearDown() override
    {
        // Reverse order of SetUp: the pop-up goes before the engine client it was given, and both
        // go before the base class cleans up.
        popup_.reset();
        engine_.reset();
        html_test::TearDown();
    }

    // The rows at these positions get the checked state, as a click (with Ctrl) gives it.
    void check_rows(const std::vector<size_t>& positions)
    {
        // Positions count from 0 in the order in which the threats were added, so {0, 2} checks
        // the first and the third row.
        auto rows = htmlayout::element::root_element(window_).find_all("#threats-table-list > option");
        for (size_t at : positions) rows.at(at).set_state(QLH_STATE_CHECKED);
    }

    // A right click on the row at `position`, then a click on the menu item of that name
    // (the names of both row menus differ).
    void run_row_command(size_t position, const std::wstring& name)
    {
        {
            // The inner block ends the life of these element handles before the clicks below,
            // which can take rows out of the page.
            auto rows = htmlayout::element::root_element(window_).find_all("#threats-table-list > option");
            // The click helpers find their target by selector, and two rows may show the same
            // path. A temporary attribute names exactly the one row that is meant.
            rows.at(position).set_attribute("menu_opened_here", L"1");
        }
        ASSERT_TRUE(qlhtml_test::right_click(window_, L"option[menu_opened_here]"));
        // The row may outlive the command, so the mark has to come off before the command runs; a
        // left-over mark would make the selector fit a second row later.
        ASSERT_TRUE(qlhtml_test::remove_attribute(window_, L"option[menu_opened_here]", L"menu_opened_here"));
        // A failed ASSERT leaves just this function, not the test that called it, so the caller
        // still goes on to compare calls, rows and log lines.
        ASSERT_TRUE(qlhtml_test::click(window_, L"li[name=\"" + name + L"\"]"));
    }

    // The paths of the rows that carry the mark of a threat without a quarantine item.
    std::vector<std::wstring> marked_paths() const
    {
        // The paths keep the order of the snapshot and repeats stay in, since the tests compare
        // the whole vector.
        std::vector<std::wstring> paths;
        for (const auto& e : qlhtml_test::snapshot(window_))
            if (e.tag == "option" && e.has_attribute("not_in_quarantine"))
                paths.push_back(e.attribute("path"));
        return paths;
    }

    // Members are built in this order and destroyed in reverse, so the engine host outlives the
    // engine client and the pop-up. The log capture is in place before SetUp builds the pop-up;
    // otherwise its "initialized" line would be missed.
    engine_host host_;
    test_support::captured_log log_;
    translator texts_;
    dropped_messages dropped_;
    std::unique_ptr<av::engine> engine_;
    protection_popup::quarantine_items quarantine_;
    std::unique_ptr<protection_popup> popup_;
    // Belongs to popup_ and is valid until TearDown resets that pointer.
    HWND window_ = nullptr;
};

} // namespace

// A new pop-up is hidden and empty. Six threats are then added, and the test reads back the text
// of the cells, their classes, the window's state, its title and its class name.
TEST_F(protection_popup_test, rows_show_each_threat_as_text_with_the_texts_of_its_kind_and_result)
{
    EXPECT_TRUE(log_.has_line("Protection popup initialized")) << log_.dump();
    EXPECT_FALSE(IsWindowVisible(window_));
    EXPECT_TRUE(tray_test::threat_rows(window_).empty());

    struct added {
        int kind, action;
        const wchar_t* kind_text;
        const wchar_t* result_text;
    };
    // Kinds 1 and 2 have texts of their own, while 3, 7 and 0 all read "Complex threat". Actions
    // 0, 1 and 2 have their own results, and 5, 4 and -1 read "Skipped". So {7, 5} has to give
    // "Complex threat" and "Skipped", which shows that values outside the named ones still get a
    // text.
    const added cases[] = {
        {1, 0, L"Virus", L"Moved to quarantine"},  {2, 1, L"Spyware", L"Deleted"},
        {3, 2, L"Complex threat", L"Disinfected"}, {7, 5, L"Complex threat", L"Skipped"},
        {0, 4, L"Complex threat", L"Skipped"},     {3, -1, L"Complex threat", L"Skipped"},
    };
    // Names and paths come from outside: markup in them stays text.
    const std::wstring name = L"<b>Worm</b> & \"Co\"";
    // The index goes into the path, so the rows can be told apart and their order checked: the
    // first path is C:\v\<i>0.com and the last is C:\v\<i>5.com.
    for (size_t i = 0; i < std::size(cases); ++i)
        popup_->add_infection(
            threat(L"C:\\v\\<i>" + std::to_wstring(i) + L".com", name, cases[i].kind, cases[i].action));

    const auto rows = tray_test::threat_rows(window_);
    ASSERT_EQ(std::size(cases), rows.size());
    for (size_t i = 0; i < rows.size(); ++i) {
        const std::wstring object = L"C:\\v\\<i>" + std::to_wstring(i) + L".com";
        EXPECT_EQ("option", rows[i].tag);
        EXPECT_EQ(L"contextmenu_stdlist", rows[i].row_class);
        EXPECT_EQ(object, rows[i].path);
        // The columns are name, path, kind and result. Had the name been inserted as markup, the
        // tags would have become elements and the cell text would lack <b> and </b>.
        EXPECT_EQ((std::vector<std::wstring>{name, object, cases[i].kind_text, cases[i].result_text}),
                  rows[i].cells)
            << "kind " << cases[i].kind << ", action " << cases[i].action;
        EXPECT_EQ((std::vector<std::wstring>{L"col1", L"col2", L"col3", L"col4"}), rows[i].cell_classes);
    }

    // Adding threats is what shows the window, since it was still hidden before the loop.
    EXPECT_TRUE(IsWindowVisible(window_));
    EXPECT_NE(0, GetWindowLongPtrW(window_, GWL_EXSTYLE) & WS_EX_TOPMOST);
    wchar_t title[100] = {};
    GetWindowTextW(window_, title, 100);
    EXPECT_EQ(config::product_name(), title);
    wchar_t class_name[100] = {};
    GetClassNameW(window_, class_name, 100);
    // The class name starts with the configured product name, so code that looks for this window
    // has to build the name in the same way.
    EXPECT_EQ(config::product_name() + L" Active Protection Popup", class_name);
}

// Each command acts on the checked rows, or on the row of the menu when none is checked;
// it sends the quarantine items those rows' paths name (exactly, letter case included)
// and removes exactly the rows whose items the engine took. A row without an item is
// marked, so that its menu says why it offers nothing but taking it off the list.
TEST_F(protection_popup_test, row_commands_act_on_the_chosen_rows_and_remove_only_what_the_engine_took)
{
    const std::wstring v = L"C:\\v";
    // One run of the loop below: the quarantine and the rows are set up, some rows are checked,
    // one menu command is clicked, and then the engine calls, the remaining rows, the marks and
    // the new log lines are compared.
    struct command_case {
        const char* what;
        std::vector<std::wstring> rows;
        std::vector<int> actions; // of each row's threat; empty: all quarantined
        std::vector<av::quarantine_item> quarantine;
        std::vector<size_t> checked;
        // Used just when there is a command to click; with checked rows present the command has to
        // ignore it.
        size_t menu_row;
        std::wstring command;
        // Needed even where no call is expected, because the number of calls to this entry point
        // must then stay the same.
        const char* entry;                // the engine entry point the command calls
        const wchar_t* failing_result;    // scripted result of that entry point, or null
        std::vector<std::wstring> sent;   // unique names sent; empty: no call
        std::vector<std::wstring> left;   // rows left afterwards
        std::vector<std::wstring> marked; // of those, the rows marked as not in quarantine
        // Each of these has to be among the new lines as a whole line; further lines may appear
        // and the order is not checked.
        std::vector<std::string> logged;  // lines that must be in the log
    };
    const std::wstring restore = L"quarantine_table_restore";
    const std::wstring remove = L"quarantine_table_remove";
    const std::wstring white_list = L"quarantine_table_add_to_white_list";
    const std::wstring clear = L"protection_popup_clear_row";
    const char* const restoring = "DULM_restore_quarantine_items";
    // In the first case nothing is checked and the menu is opened on row 1, so the restore sends
    // qb and leaves a.com. In the case with actions {1, 0}, both rows show a.com and one item
    // exists: the first threat was deleted, so it takes no item and stays marked, while the second
    // takes qa and goes. With two items of one path each row uses up one of them, so qa1 and qa2
    // are both sent.
    const command_case cases[] = {
        {"a right click alone acts on its row",
         {v + L"\\a.com", v + L"\\b.com"},
         {},
         {quarantined(v, L"a.com", L"qa"), quarantined(v, L"b.com", L"qb")},
         {},
         1,
         restore,
         restoring,
         nullptr,
         {L"qb"},
         {v + L"\\a.com"},
         {},
         {"Restoring item", "Nothing selected", "Selected path item in table: C:\\v\\b.com",
          "Number of selected items in table is 1.", "Number of q items is  2.",
          "Item C:\\v\\b.com matches quarantine item qb",
          "Number of quarantine items that matches user selection is 1", "Restoring 1 items"}},
        {"the checked rows, not the row of the menu",
         {v + L"\\a.com", v + L"\\b.com", v + L"\\c.com"},
         {},
         {quarantined(v, L"a.com", L"qa"), quarantined(v, L"b.com", L"qb"), quarantined(v, L"c.com", L"qc")},
         {0, 2},
         1,
         remove,
         "DULM_delete_quarantine_items",
         nullptr,
         {L"qa", L"qc"},
         {v + L"\\b.com"},
         {},
         {"Removing item", "Number of selected items in table is 2.", "Removing 2 items"}},
        {"a quarantined row whose item is gone is kept and marked, and nothing is sent",
         {v + L"\\a.com", v + L"\\x.com"},
         {},
         {quarantined(v, L"a.com", L"qa")},
         {},
         1,
         restore,
         restoring,
         nullptr,
         {},
         {v + L"\\a.com", v + L"\\x.com"},
         {v + L"\\x.com"},
         {"Item C:\\v\\x.com matches no quarantine item",
          "Number of quarantine items that matches user selection is 0",
          "No quarantine item matches the chosen rows: nothing is sent"}},
        {"a path that differs in letter case matches nothing",
         {L"C:\\V\\A.com"},
         {},
         {quarantined(v, L"a.com", L"qa")},
         {0},
         0,
         remove,
         "DULM_delete_quarantine_items",
         nullptr,
         {},
         {L"C:\\V\\A.com"},
         {L"C:\\V\\A.com"},
         {"Item C:\\V\\A.com matches no quarantine item",
          "Number of quarantine items that matches user selection is 0"}},
        {"of the checked rows, only those with an item go",
         {v + L"\\a.com", v + L"\\x.com"},
         {},
         {quarantined(v, L"a.com", L"qa")},
         {0, 1},
         0,
         restore,
         restoring,
         nullptr,
         {L"qa"},
         {v + L"\\x.com"},
         {v + L"\\x.com"},
         {"Restoring 1 items"}},
        {"a threat that was not quarantined takes no item, even one of its path",
         {v + L"\\a.com", v + L"\\a.com"},
         {1, 0},
         {quarantined(v, L"a.com", L"qa")},
         {0, 1},
         0,
         restore,
         restoring,
         nullptr,
         {L"qa"},
         {v + L"\\a.com"},
         {v + L"\\a.com"},
         {"Item C:\\v\\a.com matches no quarantine item", "Item C:\\v\\a.com matches quarantine item qa"}},
        {"deleted, disinfected and skipped threats are marked from the start",
         {v + L"\\d.com", v + L"\\e.com", v + L"\\s.com"},
         {1, 2, 5},
         {},
         {},
         0,
         L"",
         restoring,
         nullptr,
         {},
         {v + L"\\d.com", v + L"\\e.com", v + L"\\s.com"},
         {v + L"\\d.com", v + L"\\e.com", v + L"\\s.com"},
         {}},
        {"taking rows off the list: the row of the menu",
         {v + L"\\a.com", v + L"\\d.com"},
         {0, 1},
         {quarantined(v, L"a.com", L"qa")},
         {},
         1,
         clear,
         restoring,
         nullptr,
         {},
         {v + L"\\a.com"},
         {},
         {"Nothing selected", "Taking 1 rows off the list"}},
        {"taking rows off the list: the checked rows, whatever they hold",
         {v + L"\\a.com", v + L"\\d.com", v + L"\\e.com"},
         {0, 1, 2},
         {quarantined(v, L"a.com", L"qa")},
         {0, 2},
         1,
         clear,
         restoring,
         nullptr,
         {},
         {v + L"\\d.com"},
         {v + L"\\d.com"},
         {"Taking 2 rows off the list"}},
        {"two rows of one path take an item each",
         {v + L"\\a.com", v + L"\\a.com"},
         {},
         {quarantined(v, L"a.com", L"qa1"), quarantined(v, L"a.com", L"qa2")},
         {0, 1},
         0,
         white_list,
         "DULM_restore_and_exclude_quarantine_items",
         nullptr,
         {L"qa1", L"qa2"},
         {},
         {},
         {"Adding item to white list", "Number of quarantine items that matches user selection is 2"}},
        {"a white-list error is logged and the rows stay",
         {v + L"\\a.com"},
         {},
         {quarantined(v, L"a.com", L"qa")},
         {},
         0,
         white_list,
         "DULM_restore_and_exclude_quarantine_items",
         L"1",
         {L"qa"},
         {v + L"\\a.com"},
         {},
         {}},
        {"a restore error leaves the handler and the rows stay",
         {v + L"\\a.com"},
         {},
         {quarantined(v, L"a.com", L"qa")},
         {},
         0,
         restore,
         restoring,
         L"2",
         {L"qa"},
         {v + L"\\a.com"},
         {},
         {}},
        {"an unknown command does nothing",
         {v + L"\\a.com"},
         {},
         {quarantined(v, L"a.com", L"qa")},
         {0},
         0,
         L"Quarantine_Table_Restore",
         restoring,
         nullptr,
         {},
         {v + L"\\a.com"},
         {},
         {"Don't know what to do with click on html item w name Quarantine_Table_Restore"}},
    };
    // The cases share one window, one engine host and one log, so each has to set its own start
    // state and compare with counts taken just before its command.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Closing has to empty the list but keep the window: the handle is used again at once, and
        // rows of the case before would break the exact comparison of rows below. In the first
        // case the list is empty already.
        SendMessageW(window_, WM_CLOSE, 0, 0);
        quarantine_.clear();
        // Keyed by unique name, so that two items with the same path, such as qa1 and qa2, both
        // stay in the map.
        for (const auto& item : c.quarantine) quarantine_[item.unique_name] = item;
        // An empty action list means action 0 for the rows of the case. Otherwise it needs one
        // entry per row, because the index is not checked against its size.
        for (size_t r = 0; r < c.rows.size(); ++r)
            popup_->add_infection(
                threat(c.rows[r], L"EICAR-Test-File", 1, c.actions.empty() ? 0 : c.actions[r]));
        check_rows(c.checked);
        // The four known commands have items in the page's menus. Another name has nothing to
        // click until an item is given that name, and an empty command means that no menu is
        // opened.
        if (c.command != restore && c.command != remove && c.command != white_list && c.command != clear &&
            !c.command.empty()) {
            // A menu item of another name: the page's item renamed.
            ASSERT_TRUE(qlhtml_test::set_attribute(
                window_, L"#threat_menu li[name=\"quarantine_table_restore\"]", L"name", c.command));
        }
        // The scripted result holds for later calls as well, until the end of this case sets it
        // back to 0.
        if (c.failing_result)
            host_.control({L"result", standins::engine::tests::widen(c.entry), c.failing_result});
        // Both counts are taken after the set-up and right before the command, so what the set-up
        // logs or calls does not count as the command's work.
        const size_t calls = tray_test::engine_calls(host_, c.entry).size();
        const size_t lines = log_.lines().size();

        if (!c.command.empty()) run_row_command(c.menu_row, c.command);

        const auto made = tray_test::engine_calls(host_, c.entry);
        if (c.sent.empty()) {
            EXPECT_EQ(calls, made.size());
        } else {
            ASSERT_EQ(calls + 1, made.size());
            // The search for a name starts where the one before was found, so the names must come
            // in the listed order. If one is missing, the position becomes npos and the searches
            // after it fail too.
            size_t at = 0;
            for (const auto& unique : c.sent) {
                at = made.back().find("unique_name=\"" + tray_test::utf8(unique) + "\"", at);
                EXPECT_NE(std::string::npos, at) << tray_test::utf8(unique) << " in order: " << made.back();
            }
            // Each item sent opens one brace in the recorded call, so for qa and qc there must be
            // two. This catches an additional item that the search by name would pass over.
            EXPECT_EQ(c.sent.size(),
                      static_cast<size_t>(std::count(made.back().begin(), made.back().end(), '{')))
                << made.back();
        }
        EXPECT_EQ(c.left, tray_test::threat_paths(window_));
        EXPECT_EQ(c.marked, marked_paths());
        // A marked row never claims to be in quarantine: a quarantined threat whose item
        // is gone says so in its result.
        for (const auto& row : tray_test::threat_rows(window_)) {
            // Rows are looked up by path alone, so a case must not leave a marked and an unmarked
            // row with the same path.
            const bool marked = std::find(c.marked.begin(), c.marked.end(), row.path) != c.marked.end();
            // Cell 3 holds the result. A deleted threat is marked too, and its "Deleted" passes,
            // because the check rules out just the one text that would contradict the mark.
            EXPECT_NE(marked ? L"Moved to quarantine" : L"Not in quarantine", row.cells.at(3))
                << tray_test::utf8(row.path);
        }
        // Just the lines since the command: texts such as "Restoring 1 items" come up in more than
        // one case, and an older one must not satisfy this case.
        const auto now = log_.lines();
        const std::vector<std::string> added(now.begin() + static_cast<long>(lines), now.end());
        std::string told;
        for (const auto& line : added) told += line + "\n";
        for (const auto& line : c.logged)
            EXPECT_NE(added.end(), std::find(added.begin(), added.end(), line)) << line << "\n" << told;
        // The context shows where the error was caught. The white-list command handles it in its
        // own function, while a failing restore lets it travel up to the event handler of the
        // view. In both cases the rows stay.
        if (c.failing_result) {
            const std::string context = c.command == L"quarantine_table_add_to_white_list"
                                            ? "protection_popup::add_to_white_list_selected_quarantine_items "
                                            : "html_view::handle_event ";
            EXPECT_NE(told.find(context), std::string::npos) << told;
            host_.control({L"result", standins::engine::tests::widen(c.entry), L"0"});
        }
        // The renamed item would otherwise stay in the page, and a restore in a case added after
        // this one would find nothing to click.
        if (c.command == L"Quarantine_Table_Restore") {
            ASSERT_TRUE(qlhtml_test::set_attribute(window_,
                                                   L"#threat_menu li[name=\"Quarantine_Table_Restore\"]",
                                                   L"name", L"quarantine_table_restore"));
        }
    }
}
