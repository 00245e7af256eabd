// Event routing: a click from the test channel, sinking then bubbling, the handled flag,
// posted events, the visual-status event, and the channel driven from another process.
#include <windows.h>

#include "tests/support/child_process.h"
#include "client/qlhtml_test_client.h"
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

using test_host::host;
using test_host::id_of;
using test_host::lambda_handler;
using test_host::phase;

namespace {

// Empty apart from its base; the name becomes the gtest suite of these tests.
class events : public test_host::counted_references {};

// The page has a single button, so the selectors "#btn" and "button" reach the same element. The
// maxlength of 4 on #field decides the value expected in the test with another process.
const char page[] = R"(<html><body id="body"><div id="outer">
<button id="btn">Go</button> <a id="link" href="next.html">next</a>
<div id="panel"><p id="inside">text</p></div>
<input id="field" maxlength="4">
</div></body></html>)";

// A code from the application's range, for events that the tests raise themselves.
const UINT app_event = QLH_FIRST_APPLICATION_EVENT + 1;

// Builds a channel command as one string: the word, the separator, then the selector.
std::wstring command(const std::wstring& word, const std::wstring& selector)
{
    return word + qlhtml_test::test_field_separator + selector;
}

} // namespace

TEST_F(events, a_click_from_the_test_channel_sinks_then_bubbles_with_the_button_as_target)
{
    std::vector<std::string> log;
    // Makes one handler function per place on the route. It keeps only the pointer to the name,
    // which is fine for string literals. It returns false because a true would mark the event as
    // handled and change the phase text logged after it.
    auto recorder = [&log](const char* name) {
        return [&log, name](const htmlayout::element&, QLH_BEHAVIOR_EVENT_PARAMS& p) {
            if (QLH_EVENT_CODE(p.cmd) == QLH_BUTTON_CLICK)
                log.push_back(std::string(name) + ":" + phase(p.cmd) + ":" + id_of(p.target));
            return false;
        };
    };
    // Declared before the host, so the handlers and the log are still alive when the window goes
    // away.
    lambda_handler window(recorder("window")), root(recorder("html")), body(recorder("body")),
        outer(recorder("outer")), button(recorder("btn"));
    host h;
    ASSERT_TRUE(h.load(page));
    window.attach_to_window(h.hwnd);
    h.root().attach_event_handler(&root);
    h.find("#body").attach_event_handler(&body);
    h.find("#outer").attach_event_handler(&outer);
    h.find("#btn").attach_event_handler(&button);

    // The result is 1 although no handler took the click, so it does not report handling; a
    // selector that matches nothing gives false further down.
    EXPECT_EQ(1, qlhtml_test::run_command(h.hwnd, command(L"click", L"#btn")));
    // The window handler is outermost: first on the way down and last on the way up. The target
    // stays the button at every stop.
    const std::vector<std::string> expected = {
        "window:sink:btn", "html:sink:btn",    "body:sink:btn",   "outer:sink:btn",  "btn:sink:btn",
        "btn:bubble:btn",  "outer:bubble:btn", "body:bubble:btn", "html:bubble:btn", "window:bubble:btn"};
    EXPECT_EQ(expected, log);

    // The same through a window message, as a driver in another process sends it.
    log.clear();
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#btn"));
    EXPECT_EQ(expected, log);
    EXPECT_FALSE(qlhtml_test::click(h.hwnd, L"#nothing"));
    window.detach_from_window(h.hwnd);
}

TEST_F(events, a_hyperlink_click_handled_while_sinking_is_marked_for_the_rest)
{
    std::vector<std::string> log;
    lambda_handler window([&log](const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& p) {
        if (QLH_EVENT_CODE(p.cmd) != QLH_HYPERLINK_CLICK) return false;
        log.push_back("window:" + phase(p.cmd) + ":" + test_host::narrow_ascii(he.get_attribute("id")));
        // True only on the way down. That does not stop the event: it still visits the link and
        // comes back to the window, now with the handled flag. The window's first entry lacks the
        // flag because it is logged before this return.
        return (p.cmd & QLH_SINKING) != 0;
    });
    lambda_handler link([&log](const htmlayout::element&, QLH_BEHAVIOR_EVENT_PARAMS& p) {
        if (QLH_EVENT_CODE(p.cmd) == QLH_HYPERLINK_CLICK) log.push_back("link:" + phase(p.cmd));
        return false;
    });
    host h;
    ASSERT_TRUE(h.load(page));
    window.attach_to_window(h.hwnd);
    h.find("#link").attach_event_handler(&link);

    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#link"));
    const std::vector<std::string> expected = {"window:sink:link", "link:sink+handled", "link:bubble+handled",
                                               "window:bubble+handled:link"};
    EXPECT_EQ(expected, log);
    // send_event reports whether a handler took the event. The window handler takes a hyperlink
    // click, while nothing here answers app_event.
    EXPECT_TRUE(h.find("#link").send_event(QLH_HYPERLINK_CLICK));
    EXPECT_FALSE(h.find("#btn").send_event(app_event)) << "no handler took it";
    window.detach_from_window(h.hwnd);
}

TEST_F(events, a_posted_event_arrives_only_back_in_the_message_loop)
{
    std::vector<std::string> log;
    lambda_handler panel([&log](const htmlayout::element&, QLH_BEHAVIOR_EVENT_PARAMS& p) {
        // Skipping the sinking pass leaves one log entry for each delivery.
        if (QLH_EVENT_CODE(p.cmd) == app_event && !(p.cmd & QLH_SINKING))
            log.push_back("posted:" + id_of(p.source) + ":" + std::to_string(p.reason));
        return false;
    });
    lambda_handler button;
    host h;
    ASSERT_TRUE(h.load(page));
    h.find("#panel").attach_event_handler(&panel);
    // Set here and not in the constructor, because the lambda needs the host, which is declared
    // after the handler.
    button.on_event = [&](const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& p) {
        if (QLH_EVENT_CODE(p.cmd) != QLH_BUTTON_CLICK || (p.cmd & QLH_SINKING)) return false;
        // The clicked button is passed as the source and 7 as the reason, which gives
        // "posted:btn:7". If the event were delivered inside this call, its entry would come
        // before "clicked".
        h.find("#panel").post_event(app_event, 7, he);
        log.push_back("clicked");
        return true;
    };
    h.find("#btn").attach_event_handler(&button);

    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#btn"));
    EXPECT_EQ(std::vector<std::string>{"clicked"}, log);
    host::pump();
    const std::vector<std::string> expected = {"clicked", "posted:btn:7"};
    EXPECT_EQ(expected, log);
    host::pump();
    EXPECT_EQ(expected, log) << "delivered once";
}

TEST_F(events, hiding_and_showing_raise_the_visual_status_event)
{
    std::vector<std::string> log;
    auto recorder = [&log](const char* name) {
        return [&log, name](const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& p) {
            if (QLH_EVENT_CODE(p.cmd) == QLH_VISUAL_STATUS_CHANGED)
                log.push_back(std::string(name) + (he.visible() ? ":shown" : ":hidden"));
            return false;
        };
    };
    lambda_handler panel(recorder("panel")), inside(recorder("inside")), outer(recorder("outer"));
    host h;
    ASSERT_TRUE(h.load(page));
    htmlayout::element p = h.find("#panel");
    p.attach_event_handler(&panel);
    h.find("#inside").attach_event_handler(&inside);
    // This handler is here to prove a negative: #outer does not change its visibility, and its
    // name must not appear in the log.
    h.find("#outer").attach_event_handler(&outer);

    p.set_style_attribute("display", L"none");
    host::pump();
    // One change of style reports both the panel and the paragraph inside it, since both went out
    // of sight.
    EXPECT_EQ((std::vector<std::string>{"panel:hidden", "inside:hidden"}), log);
    EXPECT_FALSE(h.find("#inside").visible());

    log.clear();
    // The call returns false and shows nothing, so the style change on the next line is what
    // brings the panel back.
    EXPECT_FALSE(p.call_method("show")) << "no behaviour implements it";
    p.set_style_attribute("display", L"block");
    host::pump();
    EXPECT_EQ((std::vector<std::string>{"panel:shown", "inside:shown"}), log);

    log.clear();
    p.set_style_attribute("display", L"block"); // no change of visibility
    host::pump();
    EXPECT_TRUE(log.empty());
}

TEST_F(events, events_of_a_deleted_element_are_not_delivered)
{
    int posted = 0;
    bool detached = false;
    lambda_handler panel([&posted](const htmlayout::element&, QLH_BEHAVIOR_EVENT_PARAMS& p) {
        // Counts both passes, so the zero at the end rules out sinking as well as bubbling.
        if (QLH_EVENT_CODE(p.cmd) == app_event) ++posted;
        return false;
    });
    panel.on_detached = [&detached](const htmlayout::element&) { detached = true; };
    host h;
    ASSERT_TRUE(h.load(page));
    htmlayout::element p = h.find("#panel");
    p.attach_event_handler(&panel);
    // The event is already queued when its element is destroyed, and it must be dropped by the
    // time the queue is pumped.
    p.post_event(app_event);
    p.destroy();
    // Checked before pumping: destroying the element detaches its handler at once.
    EXPECT_TRUE(detached);
    host::pump();
    EXPECT_EQ(0, posted);
}

TEST_F(events, size_handlers_hear_of_size_changes_without_painting)
{
    class size_counter : public htmlayout::event_handler {
    public:
        // Asks for size notifications only.
        size_counter() : event_handler(QLH_HANDLE_SIZE) {}
        void handle_size(const htmlayout::element& he) override
        {
            // Measures the element at the moment of the call, so the list holds the successive
            // heights in order.
            RECT r = he.get_location(QLH_VIEW_RELATIVE | QLH_BORDER_BOX);
            heights.push_back(r.bottom - r.top);
        }
        std::vector<int> heights;
    } panel;
    host h;
    ASSERT_TRUE(h.load(page));
    h.find("#panel").attach_event_handler(&panel);
    host::pump();
    RECT inside = h.find("#inside").get_location(QLH_VIEW_RELATIVE | QLH_BORDER_BOX);
    const int line = inside.bottom - inside.top;
    EXPECT_GE(line, 12);
    // The first layout after attaching counts as one change. The height is measured from the
    // paragraph, because a line's height depends on the font.
    EXPECT_EQ(std::vector<int>{line}, panel.heights) << "the paragraph's margins collapse through the panel";
    h.find("#panel").set_style_attribute("height", L"55px");
    host::pump();
    // The panel's height is now fixed at 55 px, so new text inside it must not add a third entry.
    h.find("#inside").set_text(L"same height");
    host::pump();
    EXPECT_EQ((std::vector<int>{line, 55}), panel.heights);
}

// A window in another process, driven only through window messages.
TEST_CHILD(channel_host)
{
    host h;
    // The token from the parent process goes into the title, so the parent finds this window and
    // not one from a run beside it.
    SetWindowTextW(h.hwnd, (L"qlhtml channel " + args.at(0)).c_str());
    lambda_handler button([](const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& p) {
        if (QLH_EVENT_CODE(p.cmd) != QLH_BUTTON_CLICK || (p.cmd & QLH_SINKING)) return false;
        // The count is kept in an attribute of the page, where the other process can read it from
        // a snapshot. With no attribute yet the text is empty, _wtoi gives 0, and the first click
        // writes 1.
        htmlayout::element target(p.target);
        target.set_attribute("clicks", std::to_wstring(_wtoi(target.get_attribute("clicks").c_str()) + 1));
        (void)he;
        return true;
    });
    // The exit code tells how the child ended: 2 when the page did not load, 3 when the window was
    // never closed, 0 when the parent closed it.
    if (!h.load(page)) return 2;
    h.find("#btn").attach_event_handler(&button);
    // 6000 rounds of at least 10 ms give the parent about a minute, after which a child left
    // behind ends by itself.
    for (int i = 0; i < 6000 && IsWindow(h.hwnd); ++i) {
        host::pump();
        Sleep(10);
    }
    return IsWindow(h.hwnd) ? 3 : 0;
}

TEST_F(events, the_test_channel_drives_a_window_of_another_process)
{
    // The process id differs between test processes running at the same time.
    std::wstring token = std::to_wstring(GetCurrentProcessId());
    test_support::child_process child("channel_host", {token});
    HWND target = nullptr;
    // The child needs time to start and name its window: up to 400 tries with 50 ms between them,
    // about 20 seconds.
    for (int i = 0; i < 400 && !target; ++i) {
        target = FindWindowW(L"qlhtml_test_host", (L"qlhtml channel " + token).c_str());
        if (!target) Sleep(50);
    }
    ASSERT_NE(nullptr, target);

    EXPECT_TRUE(qlhtml_test::click(target, L"#btn"));
    // Reaches the same button by its tag name, which is why two clicks are counted below.
    EXPECT_TRUE(qlhtml_test::click(target, L"button"));
    EXPECT_FALSE(qlhtml_test::click(target, L"#missing"));
    // Only 1234 fits into the field, and the backspace then leaves 123.
    EXPECT_TRUE(qlhtml_test::type_text(target, L"#field", L"123456"));
    EXPECT_TRUE(qlhtml_test::send_key(target, L"#field", VK_BACK));
    EXPECT_TRUE(qlhtml_test::set_attribute(target, L"#panel", L"style", L"display: none"));

    std::vector<qlhtml_test::dumped_element> dump = qlhtml_test::snapshot(target);
    ASSERT_FALSE(dump.empty());
    EXPECT_EQ("html", dump[0].tag);
    const auto* button = qlhtml_test::find_by_id(dump, L"btn");
    ASSERT_NE(nullptr, button);
    EXPECT_EQ(L"2", button->attribute("clicks"));
    EXPECT_EQ(L"Go", button->text);
    const auto* field = qlhtml_test::find_by_id(dump, L"field");
    ASSERT_NE(nullptr, field);
    EXPECT_EQ(L"123", field->value) << "maxlength 4, then one character deleted";
    EXPECT_TRUE(field->has_state("focus"));
    EXPECT_FALSE(qlhtml_test::find_by_id(dump, L"panel")->visible);
    // The paragraph is hidden through its parent; #outer, which encloses both, stays visible.
    EXPECT_FALSE(qlhtml_test::find_by_id(dump, L"inside")->visible);
    EXPECT_TRUE(qlhtml_test::find_by_id(dump, L"outer")->visible);

    // Posted, so the child's own loop closes the window. Its loop then finds the window gone and
    // the process exits with 0.
    PostMessageW(target, WM_CLOSE, 0, 0);
    EXPECT_EQ(0, child.wait(60000));
}
