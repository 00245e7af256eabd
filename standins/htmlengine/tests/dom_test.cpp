// Element operations through the kit's wrapper: tree, attributes, style, states, text,
// HTML, values, geometry and reference counting.
#include <windows.h>

#include "tests/support/test_host.h"

#include <gtest/gtest.h>

using htmlayout::element;
using test_host::host;

namespace {

// Adds nothing to its base; the derived name is what gives these tests their own suite name in
// gtest.
class dom : public test_host::counted_references {};

// Several tests count on exact details here: the order of the body's children, #in carrying just
// two attributes, #r3 being empty, and the .row height and margins. Each test that uses the page
// loads it into its own host, so edits made by one test do not reach the next.
const char page[] = R"(<html><head><style>
#hidden { display: none }
.row { height: 24px; margin: 2px 0 }
#popup { width: 420px; height: 180px; }
</style></head><body>
<!-- a comment -->
<ul id="list"><li id="one">One</li><li id="two">Two</li></ul>
<p id="text">Fish &amp; chips &lt;3 &#x41;&#66; &nbsp;x</p>
<p id="void">a<br>b<input id="in" value="start"><span id="after">c</span></p>
<div id="hidden"><span id="deep">d</span></div>
<div id="rows" style="height:100px"><div class="row" id="r1">1</div><div id="r2">2</div><div id="r3"></div></div>
<input type="checkbox" id="check">
<select id="sel"><option value="a">A</option><option value="b" selected>B</option></select>
<progress id="bar" value="5"></progress>
</body></html>)";

// Lists the children's ids in document order, so one comparison checks order, membership and count
// together. A child without an id shows up as an empty string instead of being skipped.
std::vector<std::string> ids(const element& parent)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < parent.children_count(); ++i)
        out.push_back(test_host::narrow_ascii(parent.child(i).get_attribute("id")));
    return out;
}

} // namespace

// All steps work on the same list, so each expected order depends on the steps before it; a step
// added in the middle shifts everything below.
TEST_F(dom, tree_operations)
{
    host h;
    ASSERT_TRUE(h.load(page));
    element list = h.find("#list");
    element three = element::create("li", L"Three");
    three.set_attribute("id", L"three");
    list.append(three);
    element zero = element::create("li");
    zero.set_attribute("id", L"zero");
    list.insert(zero, 0);
    EXPECT_EQ((std::vector<std::string>{"zero", "one", "two", "three"}), ids(list));
    EXPECT_EQ(3u, three.index());
    EXPECT_EQ(list, three.parent());
    EXPECT_EQ(L"two", three.prev_sibling().get_attribute("id"));
    // Going past either end of the children, here or with child(9) on a list of four, gives an
    // empty element that tests false; it does not throw.
    EXPECT_FALSE(three.next_sibling());
    EXPECT_EQ(L"zero", list.first_child().get_attribute("id"));
    EXPECT_EQ(three, list.last_child());
    EXPECT_FALSE(list.child(9));

    // Moving: an element inserted elsewhere leaves its old place.
    list.insert(three, 1);
    // "three" left index 3 before it landed at 1, so the list still has four children and not a
    // duplicate.
    EXPECT_EQ((std::vector<std::string>{"zero", "three", "one", "two"}), ids(list));
    // Both elements are in the tree, so they trade places: "three" was at 1 and "two" at 3.
    three.swap(h.find("#two"));
    EXPECT_EQ((std::vector<std::string>{"zero", "two", "one", "three"}), ids(list));

    // A new element swapped with a row takes its place, as a virtual list replaces rows.
    element fresh = element::create("li");
    fresh.set_attribute("id", L"fresh");
    // "fresh" has no place in the document, so the exchange puts it at index 2 and leaves "one"
    // outside, where the search by id no longer finds it.
    fresh.swap(h.find("#one"));
    EXPECT_EQ((std::vector<std::string>{"zero", "two", "fresh", "three"}), ids(list));
    element one = h.root().find_element_by_id(L"one");
    EXPECT_FALSE(one);
    element::create("li").swap(element::create("b")); // both outside: nothing to do
    h.find("#fresh").swap(h.find("#two"));
    EXPECT_EQ((std::vector<std::string>{"zero", "fresh", "two", "three"}), ids(list));
    h.find("#fresh").destroy();
    // Fills the place of the destroyed "fresh" with a new item that takes the id "one". The list
    // reads zero, one, two, three again, which the steps below rely on.
    list.insert(element::create("li"), 1);
    list.child(1).set_attribute("id", L"one");

    // Detaching takes the element out of the tree, but the wrapper still holds it, so it can be
    // appended again. From one, two, three the append gives one, two, three, zero, and destroying
    // "one" leaves the order expected below.
    zero.detach();
    EXPECT_FALSE(zero.parent());
    EXPECT_EQ(3u, list.children_count());
    list.append(zero);
    h.find("#one").destroy();
    EXPECT_EQ((std::vector<std::string>{"two", "three", "zero"}), ids(list));

    // Refused operations surface as exceptions: destroying the root, putting an element inside
    // itself, and using a wrapper that holds no element.
    EXPECT_THROW(h.root().destroy(), htmlayout::element_error);
    EXPECT_THROW(list.insert(list, 0), htmlayout::element_error);
    EXPECT_THROW(element().get_attribute("id"), htmlayout::element_error);
}

TEST_F(dom, attributes)
{
    host h;
    ASSERT_TRUE(h.load(page));
    element e = h.find("#in");
    ASSERT_EQ(2u, e.get_attribute_count());
    // Attributes are numbered in the order they stand in the markup, so id comes before value.
    EXPECT_EQ("id", e.get_attribute_name(0));
    EXPECT_EQ("value", e.get_attribute_name(1));
    // The unsigned argument selects the lookup by index; a string would select the lookup by name.
    EXPECT_EQ(L"start", e.get_attribute(1u));
    // Set with a capital and read back in lower case: names match regardless of case, while the
    // value keeps its quotes unchanged.
    e.set_attribute("Title", L"t \"q\"");
    EXPECT_EQ(L"t \"q\"", e.get_attribute("title"));
    EXPECT_TRUE(e.has_attribute("title"));
    // An attribute set to nothing still exists. Reading alone cannot tell this from a missing one,
    // which also reads as empty, so has_attribute is the test for presence.
    e.set_attribute("empty", L"");
    EXPECT_TRUE(e.has_attribute("empty"));
    e.remove_attribute("empty");
    EXPECT_FALSE(e.has_attribute("empty"));
    EXPECT_EQ(L"", e.get_attribute("missing"));
    // An index out of range throws, unlike a name that is not there.
    EXPECT_THROW(e.get_attribute_name(9), htmlayout::element_error);
}

TEST_F(dom, style_display_and_visibility)
{
    host h;
    ASSERT_TRUE(h.load(page));
    element hidden = h.find("#hidden");
    EXPECT_EQ(L"none", hidden.get_style_attribute("display"));
    EXPECT_FALSE(hidden.visible());
    // #deep has no display rule of its own; it is hidden because its parent is.
    EXPECT_FALSE(h.find("#deep").visible());
    hidden.set_style_attribute("display", L"block");
    EXPECT_TRUE(h.find("#deep").visible());
    EXPECT_EQ(L"block", hidden.get_style_attribute("display"));
    // Clearing removes only the value set on the element, so the rule for #hidden applies again.
    hidden.clear_style_attribute("display");
    EXPECT_FALSE(hidden.visible()) << "the style sheet's value is back";
    // Nothing on the page sets display for this span, so the answer is the default. A property
    // such as color, with no value set, reads as empty instead.
    EXPECT_EQ(L"inline", h.find("#after").get_style_attribute("display"));
    EXPECT_EQ(L"", h.find("#after").get_style_attribute("color"));
    h.find("#list").set_style_attribute("visibility", L"hidden");
    EXPECT_FALSE(h.find("#one").visible());
}

TEST_F(dom, states_and_focus)
{
    std::vector<std::string> focus_log;
    test_host::lambda_handler window;
    // The window handler would see a focus change on the way down and on the way up; logging only
    // the sinking pass gives one entry per change. Returning false leaves the event unhandled.
    window.on_focus = [&focus_log](const element& he, QLH_FOCUS_PARAMS& p) {
        if (p.cmd & QLH_SINKING)
            focus_log.push_back(std::string(QLH_EVENT_CODE(p.cmd) == QLH_FOCUS_GOT ? "got:" : "lost:") +
                                test_host::narrow_ascii(he.get_attribute("id")));
        return false;
    };
    host h;
    ASSERT_TRUE(h.load(page));
    window.attach_to_window(h.hwnd);
    element one = h.find("#one"), two = h.find("#two");
    one.set_state(QLH_STATE_CURRENT | QLH_STATE_CHECKED | QLH_STATE_EXPANDED | QLH_STATE_ANCHOR);
    // Compares the whole state word, so a stray extra bit would fail the test too.
    EXPECT_EQ(unsigned(QLH_STATE_CURRENT | QLH_STATE_CHECKED | QLH_STATE_EXPANDED | QLH_STATE_ANCHOR),
              one.get_state());
    // The first argument holds the bits to set and the second the bits to clear. Setting nothing
    // and clearing two leaves CURRENT and EXPANDED in place.
    one.set_state(0, QLH_STATE_CHECKED | QLH_STATE_ANCHOR);
    EXPECT_TRUE(one.get_state(QLH_STATE_CURRENT | QLH_STATE_EXPANDED));
    EXPECT_FALSE(one.get_state(QLH_STATE_CHECKED));

    one.set_state(QLH_STATE_FOCUS);
    // Giving the focus to "two" takes it from "one", and the log shows the loss reported before
    // the gain. Clearing the bit on "two" then leaves the document with no focused element.
    two.set_state(QLH_STATE_FOCUS);
    EXPECT_FALSE(one.get_state(QLH_STATE_FOCUS)) << "one focus per document";
    EXPECT_EQ(two, element::focus_element(h.hwnd));
    two.set_state(0, QLH_STATE_FOCUS);
    EXPECT_FALSE(element::focus_element(h.hwnd));
    EXPECT_EQ((std::vector<std::string>{"got:one", "lost:one", "got:two", "lost:two"}), focus_log);

    // Disabling the list disables the items in it, while an element outside it is unaffected.
    h.find("#list").set_state(QLH_STATE_DISABLED);
    EXPECT_FALSE(one.enabled());
    EXPECT_TRUE(h.find("#text").enabled());
    window.detach_from_window(h.hwnd);
}

TEST_F(dom, text_html_entities_comments_and_void_elements)
{
    host h;
    ASSERT_TRUE(h.load(page));
    EXPECT_EQ(std::wstring(L"Fish & chips <3 AB \u00A0x"), h.find("#text").text());
    element v = h.find("#void");
    EXPECT_EQ(3u, v.children_count()) << "br and input hold nothing; span follows them";
    EXPECT_EQ(L"in", v.child(1).get_attribute("id"));
    EXPECT_EQ(L"after", v.child(2).get_attribute("id"));
    // The br turns into a line feed. The input adds nothing to its parent's text, although its own
    // text() gives its value, as the test of control values shows.
    EXPECT_EQ(L"a\nbc", v.text());
    EXPECT_EQ((std::vector<std::string>{"list", "text", "void", "hidden", "rows", "check", "sel", "bar"}),
              ids(h.find("body")))
        << "the comment is no element";

    element t = h.find("#text");
    // set_text takes markup characters literally, so no child appears and html() has to escape
    // them. set_html below parses the same kind of characters into elements.
    t.set_text(L"<b>&");
    EXPECT_EQ(L"<b>&", t.text());
    EXPECT_EQ(0u, t.children_count());
    EXPECT_EQ("&lt;b&gt;&amp;", t.html());
    t.set_html("<b id=\"bold\" title=\"a&amp;b\">x &gt; y</b><i>z</i>");
    EXPECT_EQ(2u, t.children_count());
    EXPECT_EQ(L"a&b", h.find("#bold").get_attribute("title"));
    EXPECT_EQ(L"x > y", h.find("#bold").text());
    // With true the element's own tag is included, and the ampersand in the title is escaped again
    // although get_attribute returned it decoded.
    EXPECT_EQ("<b id=\"bold\" title=\"a&amp;b\">x &gt; y</b>", h.find("#bold").html(true));
    // These two modes keep the existing content and add around it: u, b, i, s, whose texts join to
    // "firstx > yzlast".
    t.set_html("<u>first</u>", QLH_INSERT_FIRST);
    t.set_html("<s>last</s>", QLH_APPEND_LAST);
    EXPECT_EQ(L"firstx > yzlast", t.text());
    // Replaces #bold itself, not its content, so the new em takes its index 1, right after the u.
    h.find("#bold").set_html("<em id=\"em\">new</em>", QLH_SET_OUTER);
    EXPECT_FALSE(h.find("#bold"));
    EXPECT_EQ(1u, h.find("#em").index());
}

TEST_F(dom, values_of_controls)
{
    host h;
    ASSERT_TRUE(h.load(page));
    element in = h.find("#in");
    EXPECT_EQ(L"start", in.get_value());
    EXPECT_EQ(L"start", in.text());
    in.set_value(L"typed");
    EXPECT_EQ(L"typed", in.text());
    unsigned start = 0, end = 0;
    // Setting the value leaves the caret behind the last character: "typed" has 5.
    in.get_selection(start, end);
    EXPECT_EQ(5u, start);
    // The end is cut to the length of the text, so 1 to 9 is read back as 1 to 5.
    in.set_selection(1, 9);
    in.get_selection(start, end);
    EXPECT_EQ(1u, start);
    EXPECT_EQ(5u, end);

    element check = h.find("#check");
    // A checkbox has its checked state as its value, written as "true" or "false", so setting the
    // value changes the state bit.
    EXPECT_EQ(L"false", check.get_value());
    check.set_value(L"true");
    EXPECT_TRUE(check.get_state(QLH_STATE_CHECKED));

    element sel = h.find("#sel");
    EXPECT_EQ(L"b", sel.get_value());
    sel.set_value(L"a");
    EXPECT_EQ(L"a", sel.get_value());
    EXPECT_TRUE(sel.first_child().get_state(QLH_STATE_CURRENT | QLH_STATE_CHECKED));

    EXPECT_EQ(L"5", h.find("#bar").get_value());
    h.find("#bar").set_value(L"40");
    EXPECT_EQ(L"40", h.find("#bar").get_attribute("value"));

    element one = h.find("#one");
    // On an element that is no control, the value is its text.
    one.set_value(L"Uno");
    EXPECT_EQ(L"Uno", one.text());
}

TEST_F(dom, geometry_follows_the_box_model)
{
    host h;
    ASSERT_TRUE(h.load(page));
    RECT margin = h.find("#r1").get_location(QLH_VIEW_RELATIVE | QLH_MARGIN_BOX);
    RECT border = h.find("#r1").get_location(QLH_VIEW_RELATIVE | QLH_BORDER_BOX);
    // 24 px of height plus 2 px of margin above and below make 28.
    EXPECT_EQ(28, margin.bottom - margin.top) << "CSS height plus margins";
    EXPECT_EQ(24, border.bottom - border.top);
    RECT r2 = h.find("#r2").get_location(QLH_PARENT_RELATIVE | QLH_BORDER_BOX);
    RECT one = h.find("#one").get_location(QLH_VIEW_RELATIVE | QLH_BORDER_BOX);
    EXPECT_EQ(one.bottom - one.top, r2.bottom - r2.top) << "a block of one line is one line high";
    // A range and not a fixed number, because the height of a line depends on the font.
    EXPECT_GE(r2.bottom - r2.top, 12);
    EXPECT_LE(r2.bottom - r2.top, 24);
    // #r1 starts at 0 in its parent, as its top margin moved outside. Its 24 px and its 2 px
    // bottom margin put #r2 at 26; without the collapse it would be 28.
    EXPECT_EQ(26, r2.top) << "the first row's top margin collapses through its parent";
    RECT r3 = h.find("#r3").get_location(QLH_SELF_RELATIVE | QLH_BORDER_BOX);
    EXPECT_EQ(0, r3.bottom) << "an empty block";
    RECT rows = h.find("#rows").get_location(QLH_VIEW_RELATIVE | QLH_SCROLLABLE_AREA);
    EXPECT_EQ(100, rows.bottom - rows.top);
    EXPECT_EQ(RECT{}.bottom, h.find("#hidden").get_location().bottom - h.find("#hidden").get_location().top);
}

TEST_F(dom, minimum_size_of_a_page)
{
    host h;
    ASSERT_TRUE(h.load("<html><head><style>body { width: 420px; height: 180px }</style></head>"
                       "<body><p>short</p></body></html>"));
    EXPECT_EQ(420u, QlhGetMinWidth(h.hwnd));
    // The 13 px top margin ends up above the body's fixed 180 px, which makes 193.
    EXPECT_EQ(180u + 13, QlhGetMinHeight(h.hwnd, 420))
        << "the paragraph's 1em margin collapses through the body";

    // One paragraph: its margins (1em of the 13 px font) and one line.
    ASSERT_TRUE(h.load("<html><body><p>x</p></body></html>"));
    // Taking off the margins above and below leaves the height of one line, measured so that the
    // sums below hold for whatever font is in use.
    const UINT line = QlhGetMinHeight(h.hwnd, 300) - 2 * 13;
    EXPECT_GE(line, 12u);
    ASSERT_TRUE(h.load("<html><body><p>twelve chars</p><p>x</p></body></html>"));
    const UINT width = QlhGetMinWidth(h.hwnd);
    // Two lines with three margins: above, between and below. Without collapsing there would be
    // four.
    EXPECT_EQ(2 * line + 3 * 13, QlhGetMinHeight(h.hwnd, 300)) << "margins between paragraphs collapse";
    EXPECT_EQ(2 * line + 3 * 13, QlhGetMinHeight(h.hwnd, width)) << "at its minimum width nothing wraps";
    // Ten pixels less forces the first paragraph to break at its space. That adds one line and no
    // margin.
    EXPECT_EQ(3 * line + 3 * 13, QlhGetMinHeight(h.hwnd, width - 10)) << "narrower, the text wraps";
}

TEST_F(dom, handles_given_out_are_counted)
{
    // Counts are compared with this starting value. The inner block ends the host and all wrappers
    // before the last comparison.
    long before = qlhtml_test::live_element_references();
    {
        host h;
        ASSERT_TRUE(h.load(page));
        element a = h.find("#one");
        element b = a;
        element c = element::create("div");
        // The copy b counts separately from a although both refer to one element, and c counts
        // although it was never put in the document.
        EXPECT_EQ(before + 3, qlhtml_test::live_element_references());
        // A handle obtained straight from the engine's function carries a reference that no
        // wrapper releases, so the test has to release it itself.
        QLH_ELEMENT raw = nullptr;
        ASSERT_EQ(QLH_OK, QlhGetRootElement(h.hwnd, &raw));
        EXPECT_EQ(before + 4, qlhtml_test::live_element_references());
        EXPECT_EQ(QLH_OK, QlhReleaseElement(raw));
        b.release();
        EXPECT_EQ(before + 2, qlhtml_test::live_element_references());
    }
    EXPECT_EQ(before, qlhtml_test::live_element_references());
}
