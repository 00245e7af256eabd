// The library's page behaviours in the product's own page (framework.html, the file the
// installation copies into "html\"), in this process: the number filters, the section
// headings, the white list's remove button, the extension list against a private engine
// host, and the file-type descriptions.
#include <windows.h>

#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "av/engine.h"
#include "client/qlhtml_test_client.h"
#include "engine/tests/support/engine_host.h"
#include "htmlayout/behavior.h"
#include "htmlayout/element.h"
#include "kst/behavior_extensions.h"
#include "kst/file_type_description.h"
#include "tests/support/html_test.h"

namespace {

using htmlayout::element;
using test_support::narrow_ascii;
using test_support::pump_messages_now;

// The build supplies the macro as a wide string literal, which this array initialiser requires.
// The same path opens the file and is handed to the engine as the document's address.
const wchar_t framework_page[] = UI_TEST_FRAMEWORK_PAGE;

// A window showing framework.html, whose behaviours come from the process's list; its
// style sheet is read beside it. The pages' own controllers are not there: the page
// shows what the library's behaviours do alone.
class page_window {
public:
    page_window()
    {
        // The static makes registration happen once per process. Many windows are created in one
        // run, and registering the same class name again would fail.
        static const ATOM atom = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = window_proc;
            wc.hInstance = GetModuleHandleW(nullptr);
            wc.lpszClassName = L"page behaviours test";
            return RegisterClassExW(&wc);
        }();
        (void)atom;
        // The window is never shown, but it has a real size so that the page gets a layout in
        // which elements can be visible and clicked.
        hwnd = CreateWindowExW(0, L"page behaviours test", L"", WS_OVERLAPPEDWINDOW, 0, 0, 1000, 700, nullptr,
                               nullptr, GetModuleHandleW(nullptr), nullptr);
        // The callback must be in place before the load, since behaviours requested while the page
        // loads are attached through it.
        QlhSetCallback(hwnd, notify, nullptr);
        // Binary mode hands the engine the file's bytes unchanged. A file that cannot be opened
        // yields an empty string, which leaves loaded false instead of throwing.
        std::ifstream file(framework_page, std::ios::binary);
        const std::string html((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        loaded = !html.empty() && QlhLoadHtml(hwnd, reinterpret_cast<const BYTE*>(html.data()),
                                              static_cast<UINT>(html.size()), framework_page) == QLH_OK;
        // Work that was posted during the load is finished here, so a test starts from a settled
        // page.
        pump_messages_now();
    }
    ~page_window() { DestroyWindow(hwnd); }
    // A copy would destroy the same window a second time.
    page_window(const page_window&) = delete;
    page_window& operator=(const page_window&) = delete;

    element find(const char* selector) const { return element::root_element(hwnd).find_first(selector); }
    // The page of that navigation entry, as the view shows it.
    void show(const char* name) const
    {
        // Only the given entry is marked, and no mark is taken from another one here. Each test
        // shows a single page per window.
        find((std::string("#navigation_panel > li[name=") + name + "]").c_str())
            .set_attribute("current", L"");
        pump_messages_now();
    }

    HWND hwnd = nullptr;
    bool loaded = false;

private:
    static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
    {
        // The engine sees every message first, and Windows' default handling gets only those the
        // engine did not report as handled.
        BOOL handled = FALSE;
        const LRESULT result = QlhProcessMessage(hwnd, message, wparam, lparam, &handled);
        return handled ? result : DefWindowProcW(hwnd, message, wparam, lparam);
    }
    static UINT QLHCALL notify(QLH_NOTIFICATION* notification, void*)
    {
        if (notification->code == QLN_ATTACH_BEHAVIOR)
            htmlayout::behavior::attach(reinterpret_cast<QLH_ATTACH_BEHAVIOR_NOTIFICATION*>(notification));
        return 0; // the engine reads the style sheet itself
    }
};

// Like the two helpers below, it empties the message queue before returning, because behaviours
// may react through posted messages. Without that, a check right after the input could still see
// the old state. The result tells whether the input was delivered, not whether the page accepted
// it.
bool type(HWND hwnd, const wchar_t* selector, const std::wstring& text)
{
    const bool done = qlhtml_test::type_text(hwnd, selector, text);
    pump_messages_now();
    return done;
}

bool key(HWND hwnd, const wchar_t* selector, UINT virtual_key)
{
    const bool done = qlhtml_test::send_key(hwnd, selector, virtual_key);
    pump_messages_now();
    return done;
}

bool click(HWND hwnd, const wchar_t* selector)
{
    const bool done = qlhtml_test::click(hwnd, selector);
    pump_messages_now();
    return done;
}

// Every test gives back the element references it took, the behaviours' own included.
class input_behaviours : public test_support::html_test {};

TEST_F(input_behaviours, number_fields_put_back_the_last_valid_text)
{
    struct step {
        const wchar_t* field;
        const wchar_t* typed; // null: one backspace
        const wchar_t* shown;
    };
    const wchar_t port[] = L"#proxy_port", hours[] = L"#sheduled_scan_hours",
                  minutes[] = L"#sheduled_scan_minutes";
    // Text arrives one character at a time, and a character that makes the field invalid is
    // undone. 65536 ends as 6553 because only the last digit passes the limit of 65535, and 24
    // ends as 2. In the first case a 1 after 8080 would give 80801, so 8080 stays. An empty field
    // is allowed, as the backspace after 7 shows.
    const std::vector<std::vector<step>> cases = {
        {{port, L"8080", L"8080"}, {port, L"1", L"8080"}},
        {{port, L"65536", L"6553"}},
        {{port, L"65535", L"65535"}},
        {{port, L"80a", L"80"}},
        {{port, L"99999", L"9999"}},
        {{hours, L"7a", L"7"}, {hours, nullptr, L""}},
        {{hours, L"23", L"23"}},
        {{hours, L"24", L"2"}},
        {{hours, L"99", L"9"}},
        {{minutes, L"59", L"59"}},
        {{minutes, L"60", L"6"}},
        {{minutes, L"7x", L"7"}},
    };
    for (size_t c = 0; c < cases.size(); ++c) {
        // Each case gets a fresh page, since typing adds to what a field already holds. Only the
        // steps within one case build on each other.
        page_window page;
        ASSERT_TRUE(page.loaded);
        page.show("settings");
        for (const step& s : cases[c]) {
            // The input helpers take wide selectors, while the element lookup takes narrow ones.
            const std::string field = narrow_ascii(s.field);
            if (s.typed)
                ASSERT_TRUE(type(page.hwnd, s.field, s.typed)) << c;
            else
                ASSERT_TRUE(key(page.hwnd, s.field, VK_BACK)) << c;
            EXPECT_EQ(std::wstring(s.shown), page.find(field.c_str()).text()) << "case " << c << " " << field;
        }
    }
}

TEST_F(input_behaviours, the_port_field_keeps_the_caret_where_it_was)
{
    page_window page;
    page.show("settings");
    ASSERT_TRUE(type(page.hwnd, L"#proxy_port", L"8080"));
    ASSERT_TRUE(key(page.hwnd, L"#proxy_port", VK_HOME));
    ASSERT_TRUE(key(page.hwnd, L"#proxy_port", VK_RIGHT));
    // The caret stood at 1 and the typed 9 moved it to 2. 89080 is above 65535, so the old text is
    // put back, and the caret must stay at 2 instead of jumping to the start or the end.
    ASSERT_TRUE(type(page.hwnd, L"#proxy_port", L"9")); // 89080
    const element port = page.find("#proxy_port");
    EXPECT_EQ(L"8080", port.text());
    unsigned start = 0, end = 0;
    port.get_selection(start, end);
    EXPECT_EQ(2u, start);
    EXPECT_EQ(2u, end);
}

// The settings page's cards: each heading opens and closes the block below it.
TEST_F(input_behaviours, a_card_heading_closes_and_opens_its_block)
{
    page_window page;
    page.show("settings");
    const element heading = page.find("[key=SETTINGS_PROXY_TITLE]").parent();
    // The block is not inside the heading but follows the heading's parent, so the behaviour has
    // to keep the attribute on two separate elements in step.
    const element block = heading.parent().next_sibling();
    ASSERT_TRUE(page.find("#proxy_host").visible());
    ASSERT_TRUE(click(page.hwnd, L"[key=SETTINGS_PROXY_TITLE]"));
    EXPECT_FALSE(heading.has_attribute("expanded"));
    EXPECT_FALSE(block.has_attribute("expanded"));
    EXPECT_FALSE(page.find("#proxy_host").visible());
    EXPECT_TRUE(page.find("#sheduled_scan_hours").visible()) << "the other cards stay open";
    ASSERT_TRUE(click(page.hwnd, L"[key=SETTINGS_PROXY_TITLE]"));
    // Reopening must write the value "true", whereas closing removes the attribute altogether.
    EXPECT_EQ(L"true", heading.get_attribute("expanded"));
    EXPECT_EQ(L"true", block.get_attribute("expanded"));
    EXPECT_TRUE(page.find("#proxy_host").visible());
}

TEST_F(input_behaviours, only_keyboard_focus_marks_a_heading)
{
    page_window page;
    page.show("settings");
    const element heading = page.find("[key=SETTINGS_EXTENSIONS_TITLE]").parent();
    ASSERT_TRUE(click(page.hwnd, L"#game_mode")); // the last box before the extensions' card
    ASSERT_TRUE(key(page.hwnd, L"", VK_TAB));
    // Focus is asserted before the mark, here and after the mouse click below. A heading without
    // focus would lack the mark anyway, and the last check would prove nothing.
    ASSERT_TRUE(heading.get_state(QLH_STATE_FOCUS));
    EXPECT_TRUE(heading.has_attribute("keyboard-focus"));
    // Moving the focus elsewhere must take the mark away again.
    ASSERT_TRUE(click(page.hwnd, L"#game_mode"));
    EXPECT_FALSE(heading.has_attribute("keyboard-focus"));
    ASSERT_TRUE(click(page.hwnd, L"[key=SETTINGS_EXTENSIONS_TITLE]"));
    ASSERT_TRUE(heading.get_state(QLH_STATE_FOCUS));
    EXPECT_FALSE(heading.has_attribute("keyboard-focus"));
}

// The white list's rows are options of its virtual list: a selected row enables the
// remove button whether or not it is the current one.
TEST_F(input_behaviours, the_white_list_remove_button_follows_the_selected_rows)
{
    struct row_case {
        unsigned first, second;
        bool enabled;
    };
    // The second case has the selected row and the current row apart, and the button is still
    // enabled. The third has a current row that is not selected, which is not enough.
    const row_case cases[] = {
        {QLH_STATE_CHECKED | QLH_STATE_CURRENT, 0, true},
        {QLH_STATE_CHECKED, QLH_STATE_CURRENT, true},
        {QLH_STATE_CURRENT, 0, false},
        {0, 0, false},
    };
    page_window page;
    page.show("white_list");
    // The rows are put straight into the list element, since no controller fills the table in this
    // window.
    element rows = page.find("#white-list-table .list");
    for (const wchar_t* path : {L"C:\\one", L"C:\\two"}) {
        element option = element::create("option", path);
        rows.append(option);
    }
    element button = page.find("#remove-from-white-list-button");
    for (const row_case& c : cases) {
        element first = rows.child(0), second = rows.child(1);
        // The second argument of set_state names the bits to clear. Clearing all those a case does
        // not set keeps the previous case from leaking in: for a row that is only current, the
        // selected bit is cleared.
        const unsigned all = QLH_STATE_CHECKED | QLH_STATE_CURRENT;
        first.set_state(c.first, all & ~c.first);
        second.set_state(c.second, all & ~c.second);
        // What the virtual list posts after a row click.
        page.find("#white-list-table").post_event(QLH_TABLE_ROW_CLICK, 0, first);
        pump_messages_now();
        EXPECT_EQ(c.enabled, !button.get_state(QLH_STATE_DISABLED)) << c.first << " " << c.second;
    }
}

// The engine is constructed with a consumer, but these tests look only at the page, the record and
// the host's trace, so messages are dropped.
class ignoring_consumer : public av::message_consumer {
public:
    void take(replay::reference_counting::strong_ptr<av::message>) override {}
};

// The table holds an input only while a row is being edited, so this selector matches nothing at
// other times.
const wchar_t row_input[] = L"table.extensions-list input";

// Runs the extension editor on the real page with a real engine object and its host. The behaviour
// and the tests share one settings record: the table is filled from it, a confirmed change is
// written back to it, and the tests read it to tell whether anything was saved.
class extension_list : public test_support::html_test {
protected:
    void SetUp() override
    {
        html_test::SetUp();
        engine_ = av::engine_ptr(new av::engine(&consumer_));
        behavior_ = std::make_unique<kst::behavior_extensions>(*engine_, &record_);
        // The lower-case "com" is deliberate. The table shows it as COM, and a save writes the
        // list back in upper case, so a record that still holds "com" proves that nothing was
        // saved.
        record_.extensions = {L"com", L"DLL", L"HLP"};
    }
    void TearDown() override
    {
        // The order matters: the page goes first so that its document lets go of its elements,
        // then the base class does its own teardown. The behaviour was built on a reference to the
        // engine, so it must go before the engine does.
        page_.reset();
        html_test::TearDown(); // the behaviour let its elements go with the document
        behavior_.reset();
        engine_ = av::engine_ptr();
    }

    // The settings page with its extension editor opened.
    void open()
    {
        page_ = std::make_unique<page_window>();
        ASSERT_TRUE(page_->loaded);
        page_->show("settings");
        ASSERT_TRUE(click(hwnd(), L"[key=SETTINGS_EDIT_EXTENSIONS]"));
        ASSERT_TRUE(find("table.extensions-list").visible());
    }
    HWND hwnd() const { return page_->hwnd; }
    element find(const char* selector) const { return page_->find(selector); }

    // Each row's text, with "*" for a checked row and "+" for the one being edited.
    std::vector<std::wstring> rows() const
    {
        std::vector<std::wstring> out;
        for (const element& row : find("table.extensions-list").find_all("tr")) {
            // A selected row being edited ends in "*+", so a new row without text reads just "*+".
            std::wstring shown = row.child(0).text();
            if (row.get_state(QLH_STATE_CHECKED)) shown += L"*";
            if (row.has_attribute("editing")) shown += L"+";
            out.push_back(shown);
        }
        return out;
    }
    bool visible(const char* selector) const
    {
        // The style value is compared as text, so anything other than "visible" counts as hidden.
        return find(selector).get_style_attribute("visibility") == L"visible";
    }
    bool enabled(const char* selector) const { return !find(selector).get_state(QLH_STATE_DISABLED); }
    // Gives row n the id "row-<n>"; the selector of that id.
    std::wstring mark_row(unsigned n) const
    {
        const std::wstring id = L"row-" + std::to_wstring(n);
        // Rows are counted from 0. The id belongs to the row element, not to the position, so it
        // moves with the row when others are removed.
        find("table.extensions-list").child(n).set_attribute("id", id);
        return L"#" + id;
    }

    // Members are destroyed in reverse order, so the host, declared first, outlives everything
    // that talks to it. The consumer likewise comes before the engine, which was given its
    // address.
    standins::engine::tests::engine_host host_;
    ignoring_consumer consumer_;
    av::engine_ptr engine_;
    av::engine_settings record_;
    std::unique_ptr<kst::behavior_extensions> behavior_;
    std::unique_ptr<page_window> page_;
};

TEST_F(extension_list, the_table_mirrors_the_record_and_an_addition_keeps_the_rest)
{
    open();
    EXPECT_EQ((std::vector<std::wstring>{L"COM", L"DLL", L"HLP"}), rows());
    EXPECT_TRUE(visible("#extensions-select-controls"));
    EXPECT_FALSE(visible("#extensions-edit-controls"));
    // No row is selected yet, so there is nothing to edit or remove.
    EXPECT_FALSE(enabled(".edit"));
    EXPECT_FALSE(enabled(".remove"));

    ASSERT_TRUE(click(hwnd(), L".add"));
    EXPECT_EQ((std::vector<std::wstring>{L"COM", L"DLL", L"HLP", L"*+"}), rows());
    EXPECT_FALSE(visible("#extensions-select-controls"));
    EXPECT_TRUE(visible("#extensions-edit-controls"));
    EXPECT_FALSE(enabled(".confirm"));
    ASSERT_TRUE(type(hwnd(), row_input, L"  "));
    EXPECT_FALSE(enabled(".confirm")) << "blanks only";
    // This adds to the two blanks already typed, so the field holds blanks on both sides of "exe".
    // The confirmed value comes out without them.
    ASSERT_TRUE(type(hwnd(), row_input, L"exe \t"));
    EXPECT_TRUE(enabled(".confirm"));
    ASSERT_TRUE(key(hwnd(), L"", VK_RETURN));

    // The new row moves from the end to its sorted place between DLL and HLP. It keeps the typed
    // spelling on screen, while the record gets EXE.
    EXPECT_EQ((std::vector<std::wstring>{L"COM", L"DLL", L"exe*", L"HLP"}), rows());
    EXPECT_TRUE(find("table.extensions-list tr:checked").get_state(QLH_STATE_CURRENT));
    EXPECT_EQ((std::vector<std::wstring>{L"COM", L"DLL", L"EXE", L"HLP"}), record_.extensions);
    EXPECT_TRUE(visible("#extensions-select-controls"));
    EXPECT_TRUE(enabled(".edit"));
    EXPECT_TRUE(enabled(".remove"));

    // The engine gets the whole list with the next commit.
    const std::string sent = "extensions=[\"COM\", \"DLL\", \"EXE\", \"HLP\"]";
    // The host receives the change some time after a commit, so the commit is repeated every 100
    // ms until the trace shows the list. After 30 seconds the loop gives up and the check below
    // fails with the whole trace.
    const ULONGLONG start = GetTickCount64();
    while (host_.trace_file_text().find(sent) == std::string::npos && GetTickCount64() - start < 30000) {
        engine_->commit_changes();
        Sleep(100);
    }
    EXPECT_NE(std::string::npos, host_.trace_file_text().find(sent)) << host_.trace_file_text();
}

TEST_F(extension_list, an_existing_value_is_selected_and_nothing_is_saved)
{
    open();
    // The mark is added after the table was filled, so the table does not know it. Saving writes
    // the table's list over the record and would drop it.
    record_.extensions.push_back(L"MARK"); // gone only if the list were saved
    // The Insert key starts a new row just as the add button does.
    ASSERT_TRUE(key(hwnd(), L"table.extensions-list", VK_INSERT));
    // The match ignores case: "dll" finds the DLL row, which becomes selected while the new row
    // disappears.
    ASSERT_TRUE(type(hwnd(), row_input, L"dll"));
    ASSERT_TRUE(click(hwnd(), L".confirm"));
    EXPECT_EQ((std::vector<std::wstring>{L"COM", L"DLL*", L"HLP"}), rows());
    EXPECT_EQ(L"MARK", record_.extensions.back());
    EXPECT_TRUE(visible("#extensions-select-controls"));
    EXPECT_FALSE(visible("#extensions-edit-controls"));

    // An existing row renamed to another value of the list is gone, from the record too.
    record_.extensions.pop_back();
    ASSERT_TRUE(qlhtml_test::double_click(hwnd(), L"table.extensions-list tr:checked"));
    pump_messages_now();
    ASSERT_TRUE(find("table.extensions-list input"));
    // Three backspaces empty the field, which opened with DLL in it, before the new name is typed.
    ASSERT_TRUE(key(hwnd(), L"", VK_BACK));
    ASSERT_TRUE(key(hwnd(), L"", VK_BACK));
    ASSERT_TRUE(key(hwnd(), L"", VK_BACK));
    ASSERT_TRUE(type(hwnd(), row_input, L"Hlp"));
    ASSERT_TRUE(key(hwnd(), L"", VK_RETURN));
    // Unlike the abandoned addition above, this changes the list: the DLL row is dropped, the
    // existing HLP row is selected and the shorter list is saved.
    EXPECT_EQ((std::vector<std::wstring>{L"COM", L"HLP*"}), rows());
    EXPECT_EQ((std::vector<std::wstring>{L"COM", L"HLP"}), record_.extensions);
}

TEST_F(extension_list, escape_drops_a_new_row_and_restores_an_edited_one)
{
    open();
    ASSERT_TRUE(click(hwnd(), L".add"));
    ASSERT_TRUE(type(hwnd(), row_input, L"bat"));
    ASSERT_TRUE(key(hwnd(), L"", VK_ESCAPE));
    // No row is selected after the new one is dropped.
    EXPECT_EQ((std::vector<std::wstring>{L"COM", L"DLL", L"HLP"}), rows());

    ASSERT_TRUE(click(hwnd(), mark_row(1).c_str()));
    ASSERT_TRUE(qlhtml_test::double_click(hwnd(), L"#row-1"));
    pump_messages_now();
    const element input = find("table.extensions-list input");
    ASSERT_TRUE(input);
    // The input carries the row's earlier text with it, here DLL, the same text that the cancel
    // below brings back.
    EXPECT_EQ(L"DLL", input.get_attribute("original-value"));
    EXPECT_EQ(L"DLL", input.text());
    EXPECT_EQ((std::vector<std::wstring>{L"COM", L"DLL*+", L"HLP"}), rows());
    // The field now differs from the original, so the cancel really has something to undo.
    ASSERT_TRUE(type(hwnd(), row_input, L"X"));
    ASSERT_TRUE(click(hwnd(), L".cancel"));
    EXPECT_EQ((std::vector<std::wstring>{L"COM", L"DLL*", L"HLP"}), rows());
    EXPECT_FALSE(find("table.extensions-list input"));
    EXPECT_EQ((std::vector<std::wstring>{L"com", L"DLL", L"HLP"}), record_.extensions) << "nothing saved";
}

TEST_F(extension_list, clicking_another_row_ends_an_edit)
{
    open();
    ASSERT_TRUE(click(hwnd(), mark_row(0).c_str()));
    // Return opens the editor when a row is merely selected, whereas during an edit it confirms.
    ASSERT_TRUE(key(hwnd(), L"", VK_RETURN)); // edits the current row
    ASSERT_TRUE(find("table.extensions-list input"));
    ASSERT_TRUE(type(hwnd(), row_input, L"Z"));
    ASSERT_TRUE(click(hwnd(), mark_row(2).c_str()));
    EXPECT_EQ((std::vector<std::wstring>{L"COM", L"DLL", L"HLP*"}), rows());
    // Leaving through another row discards the typed Z instead of saving it, as the "com" still in
    // the record shows.
    EXPECT_EQ((std::vector<std::wstring>{L"com", L"DLL", L"HLP"}), record_.extensions);
}

TEST_F(extension_list, removing_selects_the_row_after_the_removed_ones)
{
    open();
    ASSERT_TRUE(click(hwnd(), mark_row(0).c_str()));
    EXPECT_TRUE(enabled(".edit"));
    EXPECT_TRUE(enabled(".remove"));
    ASSERT_TRUE(click(hwnd(), L".remove"));
    // DLL moved up into the place of the removed COM and is selected, so the next removal needs no
    // new click.
    EXPECT_EQ((std::vector<std::wstring>{L"DLL*", L"HLP"}), rows());
    EXPECT_EQ((std::vector<std::wstring>{L"DLL", L"HLP"}), record_.extensions);
    // The Delete key works like the remove button. Each removal is saved at once, so the record is
    // checked after both.
    ASSERT_TRUE(key(hwnd(), L"", VK_DELETE));
    EXPECT_EQ((std::vector<std::wstring>{L"HLP*"}), rows());
    EXPECT_EQ((std::vector<std::wstring>{L"HLP"}), record_.extensions);
}

TEST_F(extension_list, a_new_record_refills_the_table_but_its_own_echo_does_not)
{
    open();
    ASSERT_TRUE(click(hwnd(), mark_row(0).c_str()));
    ASSERT_TRUE(key(hwnd(), L"", VK_RETURN));
    ASSERT_TRUE(find("table.extensions-list input"));
    // Order and case differ from what the table was filled with, yet it counts as the same list.
    // Refilling here would throw away the user's open edit.
    record_.extensions = {L"HLP", L"COM", L"DLL"}; // the same list, as an echo brings it
    behavior_->on_engine_settings_changed();
    EXPECT_TRUE(find("table.extensions-list input")) << "the edit goes on";

    // These are other values, so the table is rebuilt even though a row is being edited, and the
    // controls return to their selecting state.
    record_.extensions = {L"EXE", L"SCR"};
    behavior_->on_engine_settings_changed();
    EXPECT_EQ((std::vector<std::wstring>{L"EXE", L"SCR"}), rows());
    EXPECT_TRUE(visible("#extensions-select-controls"));
}

// Classes are registered under HKLM\Software\Classes: Wine does not merge HKCU's.
class registered_class {
public:
    // The extension's key names the class, and the class's key holds the description. Writing
    // under HKEY_LOCAL_MACHINE needs administrator rights on Windows.
    registered_class(const std::wstring& extension, const std::wstring& name, const std::wstring& text)
        : extension_(L"Software\\Classes\\." + extension), class_(L"Software\\Classes\\" + name)
    {
        set(extension_, name);
        set(class_, text);
    }
    ~registered_class()
    {
        // The second call for each key removes the key itself in case the tree deletion left it.
        // Results are ignored, because a key that is already gone is fine.
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, extension_.c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, extension_.c_str());
        RegDeleteTreeW(HKEY_LOCAL_MACHINE, class_.c_str());
        RegDeleteKeyW(HKEY_LOCAL_MACHINE, class_.c_str());
    }

private:
    // This is a separate void function because ASSERT_EQ returns from its function, which a
    // constructor does not allow.
    static void set(const std::wstring& path, const std::wstring& value)
    {
        HKEY key = nullptr;
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                                                 nullptr, &key, nullptr));
        // A null name sets the key's default value. The size is in bytes and includes the closing
        // null: "Registered driver" has 17 characters and is written as 36 bytes.
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    std::wstring extension_, class_;
};

TEST(file_type_description, the_registered_class_then_the_built_in_table_then_the_extension)
{
    EXPECT_EQ(L"Screen saver", kst::file_type_description(L"scr"));
    EXPECT_EQ(L"Microsoft Office Excel Template", kst::file_type_description(L"xltx"));
    // Neither a class nor the table knows this one, so the text is made from the extension itself.
    // Asking here, before the registration at the end, is what gives that last check its meaning.
    EXPECT_EQ(L".xyz file", kst::file_type_description(L"xyz"));
    {
        // A class without a name of its own falls through to the table.
        registered_class nameless(L"zl", L"kst.test.nameless", L"");
        EXPECT_EQ(L"Easy CD Creator Drag to Disk File (Sonic Solutions)", kst::file_type_description(L"zl"));
    }
    // Registered before its first query, so the class's own text is found and used.
    registered_class named(L"vxd", L"kst.test.vxdfile", L"Registered driver");
    EXPECT_EQ(L"Registered driver", kst::file_type_description(L"vxd"));
    registered_class late(L"xyz", L"kst.test.xyzfile", L"Late registration");
    EXPECT_EQ(L"Late registration", kst::file_type_description(L"xyz")) << "a fallback is not cached";
}

} // namespace
