// The engine's own controls, driven as a user would through the test channel.
#include <windows.h>

#include "client/qlhtml_test_client.h"
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

using htmlayout::element;
using test_host::host;
using test_host::id_of;
using test_host::lambda_handler;

namespace {

// Drives the engine's built-in controls and checks the states, values and events that come out.
// Most tests load one shared page, attach an event_log to the window, act on elements and compare
// the logged lines with exact strings. Input goes either through the test channel, which names
// elements by selector, or as window messages with computed coordinates or a prepared keyboard
// state. The log is cleared between steps when only the next step's events matter, and its handler
// is detached before the log is destroyed.
class controls : public test_host::counted_references {};

// Some elements exist for contrast: p2 starts hidden so that a tab switch shows, and plain is an
// ordinary table while picks is one styled as a select.
const char page[] = R"(<html><head><style>
.row { context-menu: selector(#menu) }
</style></head><body>
<input type="checkbox" id="check">
<input type="radio" name="mode" id="r1" value="1" checked><input type="radio" name="mode" id="r2" value="2">
<input id="port" maxlength="5">
<widget type="select" id="list"><option id="o1" value="a">A</option><option id="o2" value="b">B</option></widget>
<select id="sel"><option value="x">X</option><option value="y">Y</option></select>
<div class="row" id="row1">row one</div>
<menu id="menu"><li id="restore" name="restore">Restore</li></menu>
<options id="tree" path="C:\"><caption id="cap">C:</caption><option id="leaf">leaf</option></options>
<button id="off" disabled>off</button>
<div id="tabs"><div id="t1" panel="p1">1</div><div id="t2" panel="p2">2</div></div>
<div id="p1">panel 1</div><div id="p2" style="display:none">panel 2</div>
<table id="plain"><tr id="pr0"><td>a</td></tr><tr id="pr1"><td id="cell">b</td><td><button id="inrow">x</button></td></tr></table>
<table id="picks" style="behavior: select" multiple><tr id="k0"><td>0</td></tr><tr id="k1"><td>1</td></tr></table>
</body></html>)";

// Builds a raw channel command for cases the helpers do not cover. Callers append further fields
// with another separator, and the selector may be empty.
std::wstring cmd(const std::wstring& word, const std::wstring& selector)
{
    return word + qlhtml_test::test_field_separator + selector;
}

// Behaviour events seen by the window handler (bubbling), as "code:he:target:source".
struct event_log {
    std::vector<std::string> lines;
    // The handler holds the address of this object, so an event_log must stay where it is while
    // attached.
    lambda_handler handler{[this](const element& he, QLH_BEHAVIOR_EVENT_PARAMS& p) {
        // Keeps the bubbling pass of the engine's own events. In "130:pr1:plain:pr1" the code is
        // 130, the element handed to the handler is pr1, the target is plain and the source is
        // pr1.
        if (!(p.cmd & QLH_SINKING) && p.cmd < QLH_FIRST_APPLICATION_EVENT)
            lines.push_back(std::to_string(QLH_EVENT_CODE(p.cmd)) + ":" +
                            test_host::narrow_ascii(he.get_attribute("id")) + ":" + id_of(p.target) + ":" +
                            id_of(p.source));
        return false;
    }};
};

} // namespace

TEST_F(controls, check_boxes_and_radios)
{
    event_log events;
    host h;
    ASSERT_TRUE(h.load(page));
    events.handler.attach_to_window(h.hwnd);
    bool checked_at_click = false;
    lambda_handler check([&](const element& he, QLH_BEHAVIOR_EVENT_PARAMS& p) {
        // The state is read inside the handler because a check after the click could not tell
        // whether it changed before or after the event.
        if (p.cmd == QLH_BUTTON_CLICK) checked_at_click = he.get_state(QLH_STATE_CHECKED);
        return false;
    });
    h.find("#check").attach_event_handler(&check);

    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#check"));
    EXPECT_TRUE(checked_at_click) << "the click handler sees the new state";
    EXPECT_EQ((std::vector<std::string>{"2:check:check:check", "0:check:check:check"}), events.lines);
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#check"));
    EXPECT_FALSE(h.find("#check").get_state(QLH_STATE_CHECKED));

    events.lines.clear();
    EXPECT_TRUE(h.find("#r1").get_state(QLH_STATE_CHECKED));
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#r2"));
    EXPECT_FALSE(h.find("#r1").get_state(QLH_STATE_CHECKED));
    EXPECT_TRUE(h.find("#r2").get_state(QLH_STATE_CHECKED));
    // Both radios share the name "mode", so checking r1 clears r2 even when the state is set by
    // value and not by a click.
    EXPECT_TRUE(qlhtml_test::set_value(h.hwnd, L"#r1", L"true"));
    EXPECT_FALSE(h.find("#r2").get_state(QLH_STATE_CHECKED));
    events.handler.detach_from_window(h.hwnd);
}

TEST_F(controls, typing_reports_changing_before_and_changed_after)
{
    std::vector<std::wstring> seen;
    lambda_handler port([&seen](const element& he, QLH_BEHAVIOR_EVENT_PARAMS& p) {
        if (p.cmd == QLH_EDIT_VALUE_CHANGING) seen.push_back(L"changing:" + he.get_value());
        if (p.cmd == QLH_EDIT_VALUE_CHANGED) {
            seen.push_back(L"changed:" + he.get_value());
            if (he.get_value() == L"99") htmlayout::element(he).set_value(L"9"); // a filter puts text back
        }
        return false;
    });
    host h;
    ASSERT_TRUE(h.load(page));
    h.find("#port").attach_event_handler(&port);
    EXPECT_TRUE(qlhtml_test::type_text(h.hwnd, L"#port", L"99"));
    // A typed character gives a pair: changing still sees the old text and changed sees the new.
    // The filter puts back 9 after "99" has been logged, and its own set_value adds no entry.
    EXPECT_EQ((std::vector<std::wstring>{L"changing:", L"changed:9", L"changing:9", L"changed:99"}), seen);
    EXPECT_EQ(L"9", h.find("#port").get_value());

    seen.clear();
    EXPECT_TRUE(qlhtml_test::type_text(h.hwnd, L"#port", L"12345678"));
    // The field still holds the 9 from before, so only four of the eight typed characters fit.
    EXPECT_EQ(L"91234", h.find("#port").get_value()) << "maxlength 5";
    // The empty selector sends the key to the focused element, which is still port after the
    // typing. Home puts the caret in front, so Delete takes the 9.
    EXPECT_TRUE(qlhtml_test::send_key(h.hwnd, L"", VK_HOME));
    EXPECT_TRUE(qlhtml_test::send_key(h.hwnd, L"", VK_DELETE));
    EXPECT_EQ(L"1234", h.find("#port").get_value());
    EXPECT_TRUE(qlhtml_test::set_value(h.hwnd, L"#port", L"8080"));
    EXPECT_EQ(L"8080", h.find("#port").get_value());
}

TEST_F(controls, lists_and_selectors)
{
    event_log events;
    host h;
    ASSERT_TRUE(h.load(page));
    events.handler.attach_to_window(h.hwnd);
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#o2"));
    EXPECT_TRUE(h.find("#o2").get_state(QLH_STATE_CURRENT | QLH_STATE_CHECKED));
    EXPECT_EQ(L"b", h.find("#list").get_value());
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#o1"));
    EXPECT_FALSE(h.find("#o2").get_state(QLH_STATE_CURRENT));
    EXPECT_TRUE(qlhtml_test::set_value(h.hwnd, L"#sel", L"y"));
    EXPECT_EQ(L"y", h.find("#sel").get_value());
    const std::vector<std::string> expected = {"5:o2:list:o2", "5:o1:list:o1", "2::sel:"};
    // The lines are indexed below, so a wrong count has to stop the test here. The first two are
    // compared in full, while the third is checked only for its leading "2:".
    ASSERT_EQ(3u, events.lines.size());
    EXPECT_EQ(expected[0], events.lines[0]);
    EXPECT_EQ(expected[1], events.lines[1]);
    EXPECT_EQ(0u, events.lines[2].find("2:")) << events.lines[2];
    events.handler.detach_from_window(h.hwnd);
}

TEST_F(controls, clicks_with_ctrl_or_shift_held_check_several_rows_of_a_multiple_list)
{
    host h;
    ASSERT_TRUE(h.load(R"(<select id="many" multiple><option id="m0">0</option><option id="m1">1</option>)"
                       R"(<option id="m2">2</option><option id="m3">3</option></select>)"));
    // Joins the ids of the checked options into one string, so "m0m2" also says that m1 and m3 are
    // unchecked.
    const auto checked = [&] {
        std::string ids;
        for (const element& e : h.find("#many").find_all("option:checked"))
            ids += test_host::narrow_ascii(e.get_attribute("id"));
        return ids;
    };
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#m0"));
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#m2", qlhtml_test::hold_ctrl));
    EXPECT_EQ("m0m2", checked());
    // Current moves to the row clicked last, while checked stays on both rows.
    EXPECT_TRUE(h.find("#m2").get_state(QLH_STATE_CURRENT));
    EXPECT_FALSE(h.find("#m0").get_state(QLH_STATE_CURRENT));
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#m0", qlhtml_test::hold_ctrl));
    EXPECT_EQ("m2", checked()) << "a second Ctrl click unchecks";
    // The range starts at m0 even though the last Ctrl click unchecked it, so m0 to m3 all become
    // checked.
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#m3", qlhtml_test::hold_shift));
    EXPECT_EQ("m0m1m2m3", checked()) << "Shift checks from the last Ctrl-clicked row on";
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#m1"));
    EXPECT_EQ("m1", checked()) << "a plain click leaves one row";
    // A range from m1 to m3 would also check m2; its absence shows that only m3 changed.
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#m3", qlhtml_test::hold_ctrl | qlhtml_test::hold_shift));
    EXPECT_EQ("m1m3", checked()) << "Ctrl wins: the row is toggled";
    // The raw command is answered with -1 for the modifier "alt", whereas the click helper below
    // reports an unmatched selector as false.
    EXPECT_EQ(-1, qlhtml_test::run_command(h.hwnd, cmd(L"click", L"#m1") + qlhtml_test::test_field_separator +
                                                       L"alt"));
    EXPECT_FALSE(qlhtml_test::click(h.hwnd, L"#none", qlhtml_test::hold_ctrl));
}

TEST_F(controls, context_menu_items_report_the_element_the_menu_was_opened_for)
{
    event_log events;
    host h;
    ASSERT_TRUE(h.load(page));
    events.handler.attach_to_window(h.hwnd);
    EXPECT_FALSE(h.find("#menu").visible());
    EXPECT_TRUE(qlhtml_test::right_click(h.hwnd, L"#row1"));
    EXPECT_TRUE(h.find("#menu").visible());
    // Drops whatever opening the menu logged, so that the item's click is the first line.
    events.lines.clear();
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#restore"));
    ASSERT_FALSE(events.lines.empty());
    // The clicked item restore is only the target; row1, where the menu was opened, is both the
    // element handed to the handler and the source.
    EXPECT_EQ("11:row1:restore:row1", events.lines[0]) << "the window handler gets the menu's owner";
    EXPECT_FALSE(h.find("#menu").visible());
    events.handler.detach_from_window(h.hwnd);
}

TEST_F(controls, tree_nodes_expand_and_collapse_on_their_caption)
{
    event_log events;
    host h;
    ASSERT_TRUE(h.load(page));
    events.handler.attach_to_window(h.hwnd);
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#cap"));
    EXPECT_TRUE(h.find("#tree").get_state(QLH_STATE_EXPANDED));
    // The click hits the caption, but both lines name the tree node around it in all three fields.
    EXPECT_EQ((std::vector<std::string>{"145:tree:tree:tree", "6:tree:tree:tree"}), events.lines);
    events.lines.clear();
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#leaf"));
    EXPECT_TRUE(events.lines.empty()) << "a click below the caption does not toggle";
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#cap"));
    EXPECT_TRUE(h.find("#tree").get_state(QLH_STATE_COLLAPSED));
    EXPECT_EQ("144:tree:tree:tree", events.lines.at(0));
    events.handler.detach_from_window(h.hwnd);
}

TEST_F(controls, disabled_buttons_do_not_click_and_tabs_switch)
{
    event_log events;
    host h;
    ASSERT_TRUE(h.load(page));
    events.handler.attach_to_window(h.hwnd);
    // True does not mean that the button acted: a click on a disabled one is accepted too, and
    // only the empty log shows that it had no effect.
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#off"));
    EXPECT_TRUE(events.lines.empty());

    // The event goes straight to the tab, with no mouse input. Its panel attribute names p2, which
    // is shown in place of p1 despite its inline display:none.
    h.find("#t2").send_event(QLH_ACTIVATE_CHILD);
    EXPECT_TRUE(h.find("#t2").get_state(QLH_STATE_CURRENT));
    EXPECT_FALSE(h.find("#p1").visible());
    EXPECT_TRUE(h.find("#p2").visible());
    events.handler.detach_from_window(h.hwnd);
}

TEST_F(controls, tab_moves_the_focus_between_focusable_elements)
{
    host h;
    ASSERT_TRUE(h.load(page));
    // Key code 9 is Tab, sent here as a raw command with no selector. It puts the focus on check,
    // the first control of the page, and the next Tab moves it on to r1.
    EXPECT_EQ(1,
              qlhtml_test::run_command(h.hwnd, cmd(L"key", L"") + qlhtml_test::test_field_separator + L"9"));
    EXPECT_EQ(L"check", element::focus_element(h.hwnd).get_attribute("id"));
    qlhtml_test::send_key(h.hwnd, L"", VK_TAB);
    EXPECT_EQ(L"r1", element::focus_element(h.hwnd).get_attribute("id"));
}

TEST_F(controls, buttons_report_press_then_click_and_table_rows_report_clicks)
{
    event_log events;
    host h;
    ASSERT_TRUE(h.load(page));
    events.handler.attach_to_window(h.hwnd);
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#inrow"));
    // No 130 line for pr1 follows, so a click on the button does not also count as a click on its
    // row.
    EXPECT_EQ((std::vector<std::string>{"1:inrow:inrow:inrow", "0:inrow:inrow:inrow"}), events.lines)
        << "a button in a row clicks as a button";

    events.lines.clear();
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#cell"));
    EXPECT_TRUE(qlhtml_test::double_click(h.hwnd, L"#pr0"));
    // The first click lands on a td, yet its row is the source and the table the target. The
    // double click through the channel gives two lines, 130 and then 131.
    const std::vector<std::string> expected = {"130:pr1:plain:pr1", "130:pr0:plain:pr0", "131:pr0:plain:pr0"};
    EXPECT_EQ(expected, events.lines);
    EXPECT_FALSE(h.find("#pr1").get_state(QLH_STATE_CURRENT)) << "a plain table selects nothing";

    events.lines.clear();
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#k1"));
    EXPECT_TRUE(h.find("#k1").get_state(QLH_STATE_CURRENT | QLH_STATE_CHECKED));
    // The select behaviour adds its own line to the row's: one click gives 5, as in a list, and
    // then 130.
    EXPECT_EQ((std::vector<std::string>{"5:k1:picks:k1", "130:k1:picks:k1"}), events.lines);
    EXPECT_EQ(1u, h.root().find_all("tr:checked:current").size());
    events.handler.detach_from_window(h.hwnd);
}

TEST_F(controls, window_mouse_messages_hit_the_element_under_the_pointer)
{
    event_log events;
    host h(600, 600);
    ASSERT_TRUE(h.load(page));
    events.handler.attach_to_window(h.hwnd);
    // Mouse messages carry client coordinates in lParam, so the box is asked for relative to the
    // view. A box from 10 to 30 gives 20, well away from its neighbours.
    auto center = [&h](const char* selector) {
        RECT r = h.find(selector).get_location(QLH_VIEW_RELATIVE | QLH_BORDER_BOX);
        return MAKELPARAM((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    };
    LPARAM at = center("#inrow");
    SendMessageW(h.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(h.hwnd, WM_LBUTTONUP, 0, at);
    EXPECT_EQ((std::vector<std::string>{"1:inrow:inrow:inrow", "0:inrow:inrow:inrow"}), events.lines);

    events.lines.clear();
    at = center("#pr0");
    // Windows delivers a double click as down, up, double click, up, and the full sequence is
    // played here. Unlike the channel's double click it logs three lines, as the second half gives
    // a 130 besides the 131.
    SendMessageW(h.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(h.hwnd, WM_LBUTTONUP, 0, at);
    SendMessageW(h.hwnd, WM_LBUTTONDBLCLK, MK_LBUTTON, at);
    SendMessageW(h.hwnd, WM_LBUTTONUP, 0, at);
    EXPECT_EQ((std::vector<std::string>{"130:pr0:plain:pr0", "131:pr0:plain:pr0", "130:pr0:plain:pr0"}),
              events.lines);

    events.lines.clear();
    at = center("#row1");
    // The button-up alone is enough to open the menu, just as the press alone closes it below.
    SendMessageW(h.hwnd, WM_RBUTTONUP, 0, at);
    EXPECT_TRUE(h.find("#menu").visible());
    SendMessageW(h.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, center("#check"));
    EXPECT_FALSE(h.find("#menu").visible()) << "a press elsewhere closes the menu";
    events.handler.detach_from_window(h.hwnd);
}

TEST_F(controls, a_drop_down_list_opens_below_its_control_and_closes_on_a_choice)
{
    event_log events;
    host h(600, 600);
    ASSERT_TRUE(h.load(page));
    events.handler.attach_to_window(h.hwnd);
    RECT control = h.find("#sel").get_location(QLH_VIEW_RELATIVE | QLH_BORDER_BOX);
    LPARAM at = MAKELPARAM((control.left + control.right) / 2, (control.top + control.bottom) / 2);
    SendMessageW(h.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(h.hwnd, WM_LBUTTONUP, 0, at);
    // The options are drawn below the control, above whatever is there.
    qlhtml_test::dumped_element below;
    // This point just below the control shows an option only while the list is open; the same
    // point is probed again after the choice.
    ASSERT_TRUE(qlhtml_test::hit(h.hwnd, control.left + 5, control.bottom + 5, below));
    EXPECT_EQ("option", below.tag);
    EXPECT_EQ(L"x", below.attribute("value"));
    // The option is located only now, with the list open, because its place on screen depends on
    // that.
    RECT second = h.root().find_all("#sel option")[1].get_location(QLH_VIEW_RELATIVE | QLH_BORDER_BOX);
    EXPECT_GT(second.top, control.bottom);
    at = MAKELPARAM(second.left + 5, (second.top + second.bottom) / 2);
    SendMessageW(h.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(h.hwnd, WM_LBUTTONUP, 0, at);
    EXPECT_EQ(L"y", h.find("#sel").get_value());
    ASSERT_FALSE(events.lines.empty());
    EXPECT_EQ(0u, events.lines.back().find("2:")) << "the selector reports its new state";
    qlhtml_test::dumped_element after;
    ASSERT_TRUE(qlhtml_test::hit(h.hwnd, control.left + 5, control.bottom + 5, after));
    EXPECT_NE("option", after.tag) << "closed again";
    events.handler.detach_from_window(h.hwnd);
}

TEST_F(controls, edits_select_with_shift_and_use_the_clipboard)
{
    host h;
    ASSERT_TRUE(h.load(page));
    ASSERT_TRUE(qlhtml_test::type_text(h.hwnd, L"#port", L"8080"));
    element port = h.find("#port");
    auto key = [&h](UINT vk, UINT alt) {
        // Modifier keys come from the keyboard state with window messages; the engine's key
        // handling takes them as its alt state.
        BYTE keys[256] = {};
        // The state is saved before the modifiers are added and restored after the key; otherwise
        // a Shift or Ctrl would stay down for the next call.
        GetKeyboardState(keys);
        BYTE saved[256];
        memcpy(saved, keys, sizeof saved);
        // The high bit, 0x80, marks a key as down in the keyboard state.
        if (alt & QLH_SHIFT_KEY) keys[VK_SHIFT] = 0x80;
        if (alt & QLH_CONTROL_KEY) keys[VK_CONTROL] = 0x80;
        SetKeyboardState(keys);
        // Sending returns only after the key has been handled, so the modifiers are still set
        // while the engine looks at them. A posted message would be handled after the restore.
        SendMessageW(h.hwnd, WM_KEYDOWN, vk, 0);
        SetKeyboardState(saved);
    };
    key(VK_HOME, 0);
    key(VK_RIGHT, QLH_SHIFT_KEY);
    key(VK_RIGHT, QLH_SHIFT_KEY);
    unsigned start = 0, end = 0;
    port.get_selection(start, end);
    EXPECT_EQ(0u, start);
    EXPECT_EQ(2u, end);
    // Copies "80", the first two characters of 8080. Pasting it at the end would make 808080, one
    // character more than the field allows.
    key('C', QLH_CONTROL_KEY);
    key(VK_END, 0);
    key('V', QLH_CONTROL_KEY);
    EXPECT_EQ(L"80808", port.get_value()) << "maxlength 5 keeps one pasted character";
    key('A', QLH_CONTROL_KEY);
    key('X', QLH_CONTROL_KEY);
    EXPECT_EQ(L"", port.get_value());
    // All five characters come back, not the "80" copied earlier, so the cut did replace the
    // clipboard content.
    key('V', QLH_CONTROL_KEY);
    EXPECT_EQ(L"80808", port.get_value()) << "cut then pasted back";
}
