// The HTML view base over the engine: resource requests through the loader chain, the
// index page, element lookup and the routing of element events to the view's operations.
#include "qlhtml/html_base.h"

#include <windows.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/captured_log.h"
#include "tests/support/html_view_fixture.h"
#include "qlhtml/directory_loader.h"
#include "client/qlhtml_test_client.h"
#include "replay/exception.h"

using test_support::page_folder;
using test_support::recording_loader;
using test_support::recording_view;

namespace {

// Adds nothing to the shared fixture; it gives these tests their own suite name.
class html_base_test : public test_support::html_test {};

// The sheets come by three routes: a file of the page folder, a `res:` URL and a file that does
// not exist. The first two divs each show whether one sheet took effect, and the third is the
// control that must stay visible.
const char linked_page[] = R"(<html><head>
<link rel="stylesheet" href="css/main.css">
<link rel="stylesheet" href="res:resstyle">
<link rel="stylesheet" href="missing.css">
</head><body>
<div id="by-sheet">hidden by css/main.css</div>
<div id="from-resource">hidden by the program's resource</div>
<div id="plain">stays</div>
</body></html>)";

} // namespace

TEST_F(html_base_test, resources_are_served_through_the_chain_before_document_complete)
{
    test_support::captured_log log;
    page_folder pages;
    pages.write(L"index.html", linked_page);
    pages.write(L"css/main.css", "#by-sheet { display: none }");
    qlhtml::directory_loader folder(pages.folder());
    std::vector<std::string> events;
    // Stands in front of the folder loader and notes each request in `events` before the result is
    // known to the test, so requests that fail are listed too.
    recording_loader chain(events, &folder);
    {
        recording_view view(&chain);
        view.load_index_page(L"index.html");
        events.insert(events.end(), view.events.begin(), view.events.end());

        EXPECT_FALSE(view.find_element_by_id(L"by-sheet").visible());
        EXPECT_FALSE(view.find_element_by_id(L"from-resource").visible())
            << "a res: URL is left to the engine's own resource loading";
        EXPECT_TRUE(view.find_element_by_id(L"plain").visible());
    }
    // Compared as a whole, so a resource asked for twice, a request out of document order or an
    // extra event of the view would fail, not just a missing entry.
    const std::vector<std::string> expected = {"load:index.html", "load:css/main.css", "load:res:resstyle",
                                               "load:missing.css", "complete"};
    EXPECT_EQ(expected, events);
    // The missing sheet is logged and discarded; the page completed anyway.
    EXPECT_TRUE(log.has_line_containing("on_html_load_data")) << log.dump();
    EXPECT_TRUE(log.has_line_containing("failed to open html resource: 'missing.css'")) << log.dump();
}

TEST_F(html_base_test, a_page_that_cannot_be_read_fails_with_its_name)
{
    page_folder pages;
    pages.write(L"empty.html", "");
    qlhtml::directory_loader folder(pages.folder());
    // Four ways to get no page: a missing file, an empty file, a path that leaves the folder, and
    // no loader at all. The message repeats the name exactly as it was passed, including the `..\`
    // part.
    const struct {
        qlhtml::loader* chain;
        const wchar_t* page;
        const char* message;
    } cases[] = {
        {&folder, L"nope.html", "failed to load index page: nope.html"},
        {&folder, L"empty.html", "failed to load index page: empty.html"},
        {&folder, L"..\\outside.html", "failed to load index page: ..\\outside.html"},
        {nullptr, L"index.html", "failed to load index page: index.html"},
    };
    for (const auto& c : cases) {
        test_support::captured_log log;
        recording_view view(c.chain);
        try {
            view.load_index_page(c.page);
            // ADD_FAILURE records the failure without throwing, so the handler below does not
            // catch it and the check of the root element still runs.
            ADD_FAILURE() << "no error for " << c.message;
        } catch (const replay::exception& e) {
            EXPECT_EQ(c.message, e.message());
        }
        // A failed load must leave the view without a document: the root element is empty.
        EXPECT_FALSE(view.root_element());
    }
}

TEST_F(html_base_test, a_second_page_replaces_the_first_with_the_call_backs_installed_once)
{
    test_support::memory_loader pages;
    pages.pages[L"one.html"] = "<html><body><p id=one>1</p></body></html>";
    pages.pages[L"two.html"] = "<html><body><button id=two>2</button></body></html>";
    recording_view view(&pages);
    view.load_index_page(L"one.html");
    view.load_index_page(L"two.html");
    // The first page must be gone, not merely joined by the second.
    EXPECT_FALSE(view.find_element_by_id(L"one"));
    ASSERT_TRUE(qlhtml_test::click(view.handle(), L"#two"));
    // One window handler: the click arrives once.
    EXPECT_EQ(1, std::count(view.events.begin(), view.events.end(), "button_click:two"));
}

TEST_F(html_base_test, find_element_by_id_returns_the_first_in_document_order)
{
    test_support::memory_loader pages;
    // The nested `dup` stands first in the text but deeper in the tree. A depth-first walk meets
    // it first, while a search level by level would return the shallow one with class "second".
    pages.pages[L"index.html"] = R"(<html><body>
<div><div><p id="dup" class="first">deep</p></div></div>
<p id="dup" class="second">shallow</p>
</body></html>)";
    recording_view view(&pages);
    EXPECT_FALSE(view.find_element_by_id(L"dup")) << "no document yet";
    view.load_index_page(L"index.html");
    htmlayout::element found = view.find_element_by_id(L"dup");
    ASSERT_TRUE(found);
    EXPECT_EQ(L"first", found.get_attribute("class"));
    // An unknown id gives an empty element, just as a view without a document does; neither case
    // throws.
    EXPECT_FALSE(view.find_element_by_id(L"none"));
    EXPECT_EQ("html", view.root_element().get_element_type());
}

namespace {

// One element for each kind of event. The span inside the button tells the clicked element from
// the event's target, the two text fields let the focus move between them, and the div has no
// behaviour of its own, so a click on it stays a mouse click.
const char controls_page[] = R"(<html><body>
<button id="button"><span id="label">Go</span></button>
<a id="link" href="http://example.invalid/">link</a>
<input id="check" type="checkbox">
<input id="edit" type="text">
<input id="other" type="text">
<select id="list" size="3"><option id="o1">1</option><option id="o2">2</option></select>
<div id="plain">text</div>
</body></html>)";

class events_test : public test_support::html_test {
protected:
    void SetUp() override
    {
        html_test::SetUp();
        pages.pages[L"index.html"] = controls_page;
        view = std::make_unique<recording_view>(&pages);
        view->load_index_page(L"index.html");
        // Loading the page leaves events of its own, such as "complete"; they are dropped so that
        // a test sees just what it caused.
        view->events.clear();
    }
    void TearDown() override
    {
        // The view goes before the base fixture is torn down, in the reverse order of SetUp.
        view.reset();
        html_test::TearDown();
    }

    // The whole entry must match, operation and element id together, as in "button_click:button".
    bool contains(const std::string& event) const
    {
        return std::find(view->events.begin(), view->events.end(), event) != view->events.end();
    }
    std::string all() const
    {
        std::string text;
        for (const auto& e : view->events) text += e + " ";
        return text;
    }

    // Declared before `view`, which keeps a pointer to it, so that the loader is destroyed last.
    test_support::memory_loader pages;
    std::unique_ptr<recording_view> view;
};

} // namespace

TEST_F(events_test, user_actions_reach_their_operations)
{
    // Each expected entry is the name of the operation and the id of the element it was given. For
    // the list that is the chosen option `o2`, not the select element around it.
    const struct {
        const wchar_t* command; // test channel: click, value or dblclick
        const wchar_t* selector;
        const char* expected;
    } cases[] = {
        {L"click", L"#button", "button_click:button"},
        {L"click", L"#label", "button_click:button"}, // the target is the button, not the label
        {L"click", L"#plain", "mouse_click:plain"},
        {L"click", L"#check", "button_state_changed:check"},
        {L"click", L"#o2", "selection_changed:o2"},
        {L"value", L"#edit", "value_changed:edit"},
    };
    for (const auto& c : cases) {
        // Needed for each case: the first two rows expect the same entry, so without this the
        // second would pass on what the first left behind.
        view->events.clear();
        std::wstring command = c.command;
        bool done = command == L"value" ? qlhtml_test::set_value(view->handle(), c.selector, L"typed")
                                        : qlhtml_test::click(view->handle(), c.selector);
        ASSERT_TRUE(done) << test_support::narrow_ascii(c.selector);
        // Looks for the entry among the others, because one action may raise several events, such
        // as a focus change along with a click.
        EXPECT_TRUE(contains(c.expected)) << c.expected << " not in: " << all();
    }
}

TEST_F(events_test, a_hyperlink_click_is_taken_in_the_sinking_phase)
{
    ASSERT_TRUE(qlhtml_test::click(view->handle(), L"#link"));
    // An event travels down to its target and up again. Just one entry here means that the click
    // was not reported a second time on the way up.
    ASSERT_EQ(1u, view->hyperlink_commands.size()) << all();
    // The phase bit is still part of the command the view receives, so code that compares the
    // command must allow for it.
    EXPECT_EQ(UINT(QLH_HYPERLINK_CLICK | QLH_SINKING), view->hyperlink_commands[0]);
    EXPECT_TRUE(contains("hyperlink_click:link"));

    // Reported handled; any other event is not.
    EXPECT_TRUE(view->find_element_by_id(L"link").send_event(QLH_HYPERLINK_CLICK));
    EXPECT_FALSE(view->find_element_by_id(L"button").send_event(QLH_BUTTON_CLICK));
    EXPECT_TRUE(contains("button_click:button"));
}

TEST_F(events_test, focus_moves_are_reported_in_order)
{
    // Typing into a field gives it the focus first. The second call therefore takes the focus from
    // `edit` before `other` gets it, and nothing follows that would make `other` lose it.
    ASSERT_TRUE(qlhtml_test::type_text(view->handle(), L"#edit", L"a"));
    ASSERT_TRUE(qlhtml_test::type_text(view->handle(), L"#other", L"b"));
    std::vector<std::string> focus;
    // `rfind` with position 0 can match only at the start of the entry, so it serves as a test for
    // the prefix.
    for (const auto& e : view->events)
        if (e.rfind("focus_", 0) == 0) focus.push_back(e);
    const std::vector<std::string> expected = {"focus_got:edit", "focus_lost:edit", "focus_got:other"};
    EXPECT_EQ(expected, focus);
}

TEST_F(events_test, a_posted_event_waits_for_the_message_loop)
{
    htmlayout::element row = view->find_element_by_id(L"plain");
    row.post_event(QLH_TABLE_ROW_CLICK);
    // Nothing may have arrived yet: a posted event is queued until messages are pumped, whereas
    // `send_event` would have run the operation before returning.
    EXPECT_TRUE(view->events.empty()) << all();
    test_support::pump_messages_now();
    EXPECT_TRUE(contains("row_click:plain")) << all();
}

TEST_F(events_test, events_an_inner_handler_took_are_not_offered)
{
    // A handler on the button that takes every click.
    struct taker : htmlayout::event_handler {
        taker() : event_handler(QLH_HANDLE_BEHAVIOR_EVENT) {}
        // Returning true marks the event as handled at the button, so it does not get as far as
        // the view's handler.
        bool on_button_click(const htmlayout::element&, QLH_BEHAVIOR_EVENT_PARAMS&) override { return true; }
    } take_clicks;
    htmlayout::element button = view->find_element_by_id(L"button");
    button.attach_event_handler(&take_clicks);
    ASSERT_TRUE(qlhtml_test::click(view->handle(), L"#button"));
    EXPECT_FALSE(contains("button_click:button")) << all();
    // The handler is a local object, so it has to be detached before it goes out of scope; the
    // element outlives it and would keep a dangling pointer.
    button.detach_event_handler(&take_clicks);
}

namespace {

// Operations that throw: each is logged with its tag and the event counts as not handled.
class throwing_view : public recording_view {
public:
    using recording_view::recording_view;

protected:
    // The overrides throw from different entry points, because events, mouse input and window
    // messages are caught in separate places with separate tags.
    void on_html_button_click(htmlayout::element) override { throw replay::exception("button broke"); }
    void on_html_hyperlink_click(htmlayout::element, QLH_BEHAVIOR_EVENT_PARAMS&) override
    {
        throw replay::exception("link broke");
    }
    void on_html_mouse_click(htmlayout::element) override { throw replay::exception("mouse broke"); }
    void on_html_focus_got(htmlayout::element) override { throw replay::exception("focus broke"); }
    LRESULT on_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override
    {
        // WM_APP serves as the trigger because ordinary window traffic does not use it; other
        // messages pass on to the base, so the window keeps working.
        if (message == WM_APP) throw replay::exception("message broke");
        return recording_view::on_message(window, message, wparam, lparam);
    }
};

} // namespace

TEST_F(html_base_test, a_throwing_operation_is_logged_with_its_tag)
{
    test_support::captured_log log;
    test_support::memory_loader pages;
    pages.pages[L"index.html"] = controls_page;
    throwing_view view(&pages);
    view.load_index_page(L"index.html");

    // The same event counts as handled when the operation returns normally. An exception turns the
    // result into false, so the engine carries on as if nobody had taken it.
    EXPECT_FALSE(view.find_element_by_id(L"link").send_event(QLH_HYPERLINK_CLICK));
    ASSERT_TRUE(qlhtml_test::click(view.handle(), L"#button"));
    ASSERT_TRUE(qlhtml_test::type_text(view.handle(), L"#edit", L"x"));
    // The exception is caught before it would leave the window procedure, and the sender gets 0 as
    // the result.
    EXPECT_EQ(0, SendMessageW(view.handle(), WM_APP, 0, 0));

    const char* expected[] = {"html_view::handle_event exception: [link broke]",
                              "html_view::handle_event exception: [button broke]",
                              "html_view::handle_mouse exception: [mouse broke]",
                              "html_view::handle_event exception: [focus broke]",
                              "html_base::m_message_handler exception: [message broke]"};
    // The lines are looked up one by one without regard to order, since one action can make
    // several operations throw and some may do so repeatedly.
    for (const char* line : expected) EXPECT_TRUE(log.has_line(line)) << line << "\n" << log.dump();
}

TEST_F(html_base_test, a_view_destroyed_before_its_window_leaves_no_call_back_behind)
{
    test_support::memory_loader pages;
    pages.pages[L"index.html"] = controls_page;
    HWND window = nullptr;
    {
        // A view whose owner keeps the window.
        struct keeping_view : qlhtml::html_base {
            // Creates the window in the constructor and adds no destructor that closes it, so the
            // window outlives the view.
            explicit keeping_view(qlhtml::loader* chain) : html_base(chain)
            {
                create_window(test_support::html_test_view_class(), nullptr, WS_OVERLAPPEDWINDOW);
            }
        } view(&pages);
        view.load_index_page(L"index.html");
        // The handle has to be copied while the view is alive; after the block it is the one way
        // left to reach the window.
        window = view.handle();
    }
    ASSERT_TRUE(IsWindow(window));
    // Neither the event handler nor the notification call-back reaches the dead view.
    EXPECT_EQ(1, qlhtml_test::run_command(window, L"click\x1F#button"));
    // The linked sheet makes the engine ask for a resource, which is the moment when a
    // notification call-back still tied to the dead view would be called.
    const std::string page = "<html><body><link rel=stylesheet href=x.css><p>x</p></body></html>";
    EXPECT_EQ(QLH_OK, QlhLoadHtml(window, reinterpret_cast<const BYTE*>(page.data()),
                                  static_cast<UINT>(page.size()), nullptr));
    // With the view gone the test owns the window and has to destroy it.
    DestroyWindow(window);
}
