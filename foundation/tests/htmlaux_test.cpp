// DOM helpers by selector and the "focus" behaviour, on documents of the engine.
#include "htmlaux/htmlaux.h"

#include <windows.h>

#include <memory>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/captured_log.h"
#include "tests/support/html_view_fixture.h"
#include "qlhtml/find_element_or_throw.h"
#include "client/qlhtml_test_client.h"

namespace {

// `panel` starts hidden and `word` inline, so showing them must override the sheet. The two
// `p.row` elements tell the first match from the rest, and `name` gets the focus behaviour through
// its class while `other` is there to take the focus away.
const char page[] = R"(<html><head><style>
.hidden-by-sheet { display: none }
span.inline { display: inline }
input.autofocus { behavior: focus }
</style></head><body>
<div id="panel" class="hidden-by-sheet">panel</div>
<span id="word" class="inline">word</span>
<button id="go">Go</button>
<p id="text">old text</p>
<p class="row" id="row1">1</p><p class="row" id="row2">2</p>
<div id="box"><input id="name" class="autofocus" type="text"></div>
<input id="other" type="text">
</body></html>)";

class dom_test : public test_support::html_test {
protected:
    void SetUp() override
    {
        html_test::SetUp();
        pages.pages[L"index.html"] = page;
        view = std::make_unique<test_support::recording_view>(&pages);
        view->load_index_page(L"index.html");
        // Lets the events posted during loading run now, so that they are not counted or logged in
        // the middle of a test.
        test_support::pump_messages_now();
        root = view->root_element();
    }
    void TearDown() override
    {
        // The document root is global to the helpers. It is emptied here so that the next test
        // starts without one and no reference to this document remains; the fixture's own
        // reference and the view follow in that order.
        htmlaux::set_document_root(htmlayout::element());
        root.release();
        view.reset();
        html_test::TearDown();
    }

    htmlayout::element by_id(const wchar_t* id) const { return view->find_element_by_id(id); }

    test_support::memory_loader pages;
    std::unique_ptr<test_support::recording_view> view;
    htmlayout::element root;

    // The document as the engine would write it, to tell that nothing changed.
    std::string document() const { return root.html(true); }
    // Counts the lines that contain `text`, for checks that something was logged exactly once or
    // not at all.
    size_t lines_with(const test_support::captured_log& log, const std::string& text) const
    {
        size_t n = 0;
        for (const auto& line : log.lines())
            if (line.find(text) != std::string::npos) ++n;
        return n;
    }
};

// Records the visual-status events of the element it is attached to.
class visual_status_recorder : public htmlayout::event_handler {
public:
    visual_status_recorder() : event_handler(QLH_HANDLE_BEHAVIOR_EVENT) {}
    bool on_visual_status_changed(const htmlayout::element&, QLH_BEHAVIOR_EVENT_PARAMS&) override
    {
        ++count;
        // Returning false leaves the event unhandled, so the focus behaviour on the same element
        // is not cut off by the recorder.
        return false;
    }
    int count = 0;
};

} // namespace

TEST_F(dom_test, find_element_or_throw_formats_the_selector)
{
    EXPECT_EQ(L"row2", qlhtml::find_element_or_throw(root, "#row%d", 2).get_attribute("id"));
    // The selector becomes "p.row", which matches both rows; the first in the document is
    // returned.
    EXPECT_EQ(L"row1", qlhtml::find_element_or_throw(root, "p.%s", "row").get_attribute("id"));
    // A search without a match and a search from an empty element end in the same error, and its
    // text shows the selector after formatting: "#row%d" with 9 gives "#row9".
    const struct {
        htmlayout::element root;
        const char* message;
    } failures[] = {
        {root, "Unable to find element using: #row9"},
        {htmlayout::element(), "Unable to find element using: #row9"},
    };
    for (const auto& f : failures) {
        try {
            qlhtml::find_element_or_throw(f.root, "#row%d", 9);
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(f.message, e.what());
        }
    }
}

TEST_F(dom_test, show_hide_enable_and_disable_act_on_the_first_match)
{
    test_support::captured_log log;
    htmlaux::show(root, "#panel");
    EXPECT_TRUE(by_id(L"panel").visible()) << "shown over its style sheet";
    // The visible state alone could come from elsewhere; this shows that `show` writes a display
    // value onto the element itself.
    EXPECT_EQ(L"block", by_id(L"panel").get_style_attribute("display"));
    htmlaux::show(root, "#word");
    EXPECT_EQ(L"block", by_id(L"word").get_style_attribute("display")) << "block whatever it was";

    htmlaux::hide(root, "p.row");
    EXPECT_FALSE(by_id(L"row1").visible());
    EXPECT_TRUE(by_id(L"row2").visible()) << "only the first match";

    htmlaux::disable(root, "#go");
    EXPECT_TRUE(by_id(L"go").get_state(QLH_STATE_DISABLED));
    EXPECT_FALSE(by_id(L"go").enabled());
    htmlaux::enable(root, "#go");
    EXPECT_FALSE(by_id(L"go").get_state(QLH_STATE_DISABLED));
    EXPECT_TRUE(by_id(L"go").enabled());

    // These variants take the element directly and do no search, so there is no selector that
    // could fail to match.
    htmlaux::hide_element(by_id(L"go"));
    EXPECT_FALSE(by_id(L"go").visible());
    htmlaux::show_element(by_id(L"go"));
    EXPECT_TRUE(by_id(L"go").visible());
    EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST_F(dom_test, a_missing_element_is_logged_under_the_helpers_name_and_changes_nothing)
{
    // `set_text` searches from the global root and ignores the element passed to the lambda.
    // Without a root its line would fail for another reason than the missing element.
    htmlaux::set_document_root(root);
    const std::string before = document();
    // The lambdas capture nothing, so they convert to plain function pointers and can stand in a
    // table.
    const struct {
        void (*call)(const htmlayout::element&);
        const char* line;
    } cases[] = {
        {[](const htmlayout::element& r) { htmlaux::show(r, "#nope"); },
         "htmlaux::show exception: Unable to find element using: #nope"},
        {[](const htmlayout::element& r) { htmlaux::hide(r, "#nope"); },
         "htmlaux::hide exception: Unable to find element using: #nope"},
        {[](const htmlayout::element& r) { htmlaux::enable(r, "#nope"); },
         "htmlaux::enable exception: Unable to find element using: #nope"},
        {[](const htmlayout::element& r) { htmlaux::disable(r, "#nope"); },
         "htmlaux::disable exception: Unable to find element using: #nope"},
        {[](const htmlayout::element&) { htmlaux::set_text(L"x", "#nope"); },
         "htmlaux::set_text exception: Unable to find element using: #nope"},
        // A selector is not a format: a percent sign stays as written.
        {[](const htmlayout::element& r) { htmlaux::hide(r, "[title=\"50%s\"]"); },
         "htmlaux::hide exception: Unable to find element using: [title=\"50%s\"]"},
    };
    for (const auto& c : cases) {
        test_support::captured_log log;
        c.call(root);
        // Compares the whole log with a single line, so a second message or one under another
        // helper's name fails. The log is new for each case.
        EXPECT_EQ(std::vector<std::string>{c.line}, log.lines());
    }
    EXPECT_EQ(before, document());
}

TEST_F(dom_test, set_text_works_under_the_current_document_root)
{
    {
        test_support::captured_log log;
        // Relies on TearDown having emptied the root, so it holds in whatever order the tests run.
        // The error is logged and does not reach the caller.
        htmlaux::set_text(L"no root yet", "#text");
        EXPECT_TRUE(log.has_line_containing("htmlaux::set_text")) << log.dump();
    }
    htmlaux::set_document_root(root);
    EXPECT_EQ(root, htmlaux::document_root());
    htmlaux::set_text(L"<b>plain</b> text", "#text");
    EXPECT_EQ(L"<b>plain</b> text", by_id(L"text").text());
    // Had the string been parsed as markup, the `<b>` would have become a child element.
    EXPECT_EQ(0u, by_id(L"text").children_count()) << "text, not markup";

    test_support::captured_log log;
    // A null text is ignored: the old text stays and nothing is logged.
    htmlaux::set_text(nullptr, "#text");
    EXPECT_EQ(L"<b>plain</b> text", by_id(L"text").text());
    EXPECT_TRUE(log.lines().empty()) << log.dump();
}

TEST_F(dom_test, an_auto_focus_element_takes_the_focus_when_it_becomes_visible)
{
    test_support::captured_log log;
    visual_status_recorder recorder;
    htmlayout::element name = by_id(L"name");
    // The recorder sits on the input while the helpers act on the box around it, so the counts
    // show that the event reaches elements inside the one that was hidden or shown.
    name.attach_event_handler(&recorder);
    // Moves the focus elsewhere, since the field may already have taken it when the page was
    // loaded.
    ASSERT_TRUE(qlhtml_test::type_text(view->handle(), L"#other", L"x"));
    ASSERT_FALSE(name.get_state(QLH_STATE_FOCUS));

    htmlaux::hide(root, "#box");
    EXPECT_EQ(0, recorder.count) << "posted, not sent";
    test_support::pump_messages_now();
    EXPECT_EQ(1, recorder.count) << "hiding raises the visual-status event";
    EXPECT_EQ(0u, lines_with(log, "Autofocusing")) << "a hidden element is left alone";
    EXPECT_FALSE(name.get_state(QLH_STATE_FOCUS));

    htmlaux::show(root, "#box");
    test_support::pump_messages_now();
    // One event for hiding and one for showing. The second finds the field visible and without the
    // focus, which is when the behaviour acts.
    EXPECT_EQ(2, recorder.count);
    EXPECT_TRUE(log.has_line("Autofocusing <input .autofocus #name>")) << log.dump();
    EXPECT_TRUE(name.get_state(QLH_STATE_FOCUS));
    EXPECT_FALSE(by_id(L"other").get_state(QLH_STATE_FOCUS));

    // Hidden and shown again while it keeps the focus: nothing to do.
    htmlaux::hide(root, "#box");
    test_support::pump_messages_now();
    // Hiding does not take the focus away, and the last step depends on that: the field becomes
    // visible while it already has the focus.
    ASSERT_TRUE(name.get_state(QLH_STATE_FOCUS));
    htmlaux::show(root, "#box");
    test_support::pump_messages_now();
    // Two rounds of hide and show make four events, but the log still holds the one line from the
    // first round.
    EXPECT_EQ(4, recorder.count);
    EXPECT_EQ(1u, lines_with(log, "Autofocusing")) << log.dump();

    // The recorder is local to the test and must be detached before it is destroyed.
    name.detach_event_handler(&recorder);
}
