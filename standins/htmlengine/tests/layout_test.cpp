// Layout from the CSS box model: line breaking and growing boxes, floats, tables, flex rows,
// positioned boxes, overflow scrolling, and the hit test that clicks land by.
#include <windows.h>

#include <cwchar>
#include <string>

#include "client/qlhtml_test_client.h"
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

using htmlayout::element;
using test_host::host;

namespace {

// Takes everything from its base and only names the gtest suite.
class layout : public test_host::counted_references {};

// All boxes come back relative to the view, so edges of different elements can be compared
// directly. The box is read anew on every call, which is how the tests see the effect of scrolling
// or resizing.
RECT border_of(const host& h, const char* selector)
{
    return h.find(selector).get_location(QLH_VIEW_RELATIVE | QLH_BORDER_BOX);
}

int height(const RECT& r)
{
    return r.bottom - r.top;
}

int width(const RECT& r)
{
    return r.right - r.left;
}

// Nested, floated and absolutely placed boxes, and a scrolling area.
const char page[] = R"(<html><head><style>
body { margin: 0; font-size: 13px }
#narrow { width: 120px; border: 2px solid black; padding: 3px }
#wide { width: 600px; border: 2px solid black; padding: 3px }
#outer { position: relative; width: 300px; height: 120px; background-color: #eeeeee }
#inner { margin: 10px; width: 200px; height: 80px; background-color: #cccccc }
#deep { width: 60px; height: 30px; background-color: #999999 }
#left { float: left; width: 50px; height: 40px; background-color: red }
#right { float: right; width: 50px; height: 40px; background-color: blue }
#overlay { position: absolute; left: 150px; top: 20px; width: 100px; height: 60px; background-color: green }
#scroll { height: 60px; overflow: auto }
#padded { height: 100px; padding: 20px; overflow: auto }
#tall { height: 110px }
.line { height: 20px; margin: 0 }
#cols { display: flex; width: 400px }
.col { flex: 1; height: 10px }
#card { display: inline-block; position: relative; width: 60px; height: 30px; margin-left: 20px }
#badge { position: absolute; right: -6px; top: -6px; width: 16px; height: 16px }
#centred { width: 100px; height: 4px; margin: 0 auto }
#not-centred { width: 100px; height: 4px; margin: auto 0 }
#grid { border-collapse: collapse; width: 300px }
#grid td { padding: 0; height: 30px }
</style></head><body>
<div id="narrow">A paragraph wider than its box wraps at its spaces onto several lines.</div>
<div id="wide">A paragraph wider than its box wraps at its spaces onto several lines.</div>
<div id="outer"><div id="inner"><div id="left"></div><div id="right"></div><div id="deep"></div></div>
<div id="overlay"><span id="label">over</span></div></div>
<div id="scroll"><p class="line" id="l1">1</p><p class="line">2</p><p class="line">3</p><p class="line">4</p>
<p class="line">5</p><p class="line" id="l6">6</p></div>
<div id="padded"><div id="tall"></div></div>
<div id="cols"><div class="col" id="c1">a</div><div class="col" id="c2">a much longer text</div></div>
<div id="centred"></div><div id="not-centred"></div>
<div id="cards"><div id="card">card<span id="badge"></span></div></div>
<table id="grid"><tr><td id="g1" style="width: 100px">a</td><td id="g2">b</td></tr></table>
</body></html>)";

} // namespace

TEST_F(layout, a_paragraph_wider_than_its_box_wraps_and_the_box_grows)
{
    // The view must be wider than the 610 px of the wide box, so that the two boxes differ only in
    // their own width.
    host h(800, 600);
    ASSERT_TRUE(h.load(page));
    RECT narrow = border_of(h, "#narrow"), wide = border_of(h, "#wide");
    // The CSS width covers the content only; 2 px of border and 3 px of padding are added on each
    // side, giving 130.
    EXPECT_EQ(120 + 2 * 5, width(narrow));
    // The same 10 px of border and padding come off the height, leaving the text alone.
    const int one_line = height(wide) - 10;
    EXPECT_GE(one_line, 12) << "the wide box holds the text on one line";
    EXPECT_GE(height(narrow) - 10, 4 * one_line) << "the narrow one wraps it onto several";
    EXPECT_EQ(0, (height(narrow) - 10) % one_line) << "whole lines";
    EXPECT_EQ(narrow.bottom, wide.top) << "the next box starts below the grown one";
}

TEST_F(layout, floats_flex_rows_and_table_columns_share_the_width)
{
    host h(800, 600);
    ASSERT_TRUE(h.load(page));
    RECT inner = border_of(h, "#inner"), left = border_of(h, "#left"), right = border_of(h, "#right");
    EXPECT_EQ(inner.left, left.left);
    EXPECT_EQ(inner.right, right.right);
    EXPECT_EQ(left.top, right.top);
    RECT c1 = border_of(h, "#c1"), c2 = border_of(h, "#c2");
    // 400 px shared by two columns makes 200 each, although the second text is much longer.
    EXPECT_EQ(200, width(c1)) << "flex: 1 shares the row whatever the content";
    EXPECT_EQ(200, width(c2));
    EXPECT_EQ(c1.right, c2.left);
    RECT centred = border_of(h, "#centred"), page_box = border_of(h, "body");
    EXPECT_EQ(page_box.right - centred.right, centred.left - page_box.left) << "margin: 0 auto centres";
    EXPECT_EQ(page_box.left, border_of(h, "#not-centred").left) << "margin: auto 0 does not";
    EXPECT_EQ(100, width(border_of(h, "#g1")));
    // The table is 300 px wide and the first column takes 100. Collapsed borders and zero padding
    // leave the whole remaining 200 to the second.
    EXPECT_EQ(200, width(border_of(h, "#g2")));
    EXPECT_EQ(30, height(border_of(h, "#g2")));
}

TEST_F(layout, a_click_lands_on_the_element_drawn_under_the_pointer)
{
    host h(800, 600);
    ASSERT_TRUE(h.load(page));
    RECT outer = border_of(h, "#outer"), deep = border_of(h, "#deep"), left = border_of(h, "#left");
    RECT overlay = border_of(h, "#overlay"), label = border_of(h, "#label"), card = border_of(h, "#card");
    RECT badge = border_of(h, "#badge");
    // The negative offsets in the style push the badge 6 px past the card's right and top edges.
    EXPECT_EQ(card.right + 6, badge.right);
    EXPECT_EQ(card.top - 6, badge.top);
    EXPECT_EQ(16, width(badge));
    struct probe {
        POINT at;
        const wchar_t* id;
    };
    // Points are derived from measured boxes, because the text above makes their position depend
    // on the font. #deep starts at the same left edge as the 50 px float, so 55 px across is past
    // the float and still inside its own 60. The overlay point is 155 px into #outer, where #inner
    // lies below it. The #outer point is 295 px across, beyond both #inner and the overlay.
    const probe probes[] = {
        {{left.left + 5, left.top + 5}, L"left"},             // a float above its block's background
        {{deep.left + 55, deep.top + 25}, L"deep"},           // nested, beside the floats
        {{overlay.left + 5, overlay.bottom - 5}, L"overlay"}, // the absolutely placed box above the inner one
        {{label.left + 2, label.top + 2}, L"label"},          // its inline content
        {{outer.right - 5, outer.bottom - 5}, L"outer"},      // only the outer box there
        {{card.right + 4, card.top - 4}, L"badge"},           // placed outside its inline-block's corner
    };
    for (const auto& p : probes) {
        qlhtml_test::dumped_element hit;
        ASSERT_TRUE(qlhtml_test::hit(h.hwnd, p.at.x, p.at.y, hit)) << test_host::narrow_ascii(p.id);
        EXPECT_EQ(p.id, hit.attribute("id")) << "at " << p.at.x << "," << p.at.y;
    }

    // A real click at the overlay reaches the overlay, not the box below it.
    std::vector<std::wstring> clicked;
    test_host::lambda_handler recorder;
    recorder.on_mouse = [&clicked](const element&, QLH_MOUSE_PARAMS& m) {
        // The code is compared whole, without QLH_EVENT_CODE, so a notification carrying the
        // sinking bit does not match and one press gives one entry. The id is taken from the
        // target, since the handler sits on the window.
        if (m.cmd == QLH_MOUSE_DOWN) clicked.push_back(element(m.target).get_attribute("id"));
        return false;
    };
    recorder.attach_to_window(h.hwnd);
    // Button messages carry client coordinates, the same as the measured boxes.
    LPARAM at = MAKELPARAM(overlay.left + 5, overlay.bottom - 5);
    SendMessageW(h.hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at);
    SendMessageW(h.hwnd, WM_LBUTTONUP, 0, at);
    recorder.detach_from_window(h.hwnd);
    EXPECT_EQ(std::vector<std::wstring>{L"overlay"}, clicked);
}

TEST_F(layout, overflow_auto_content_scrolls_with_the_wheel)
{
    host h(800, 600);
    ASSERT_TRUE(h.load(page));
    RECT box = border_of(h, "#scroll");
    EXPECT_EQ(60, height(box));
    // The scrollable area leaves out the scroll bar, so its width shows whether there is one.
    RECT area = h.find("#scroll").get_location(QLH_VIEW_RELATIVE | QLH_SCROLLABLE_AREA);
    EXPECT_LT(width(area), width(box)) << "a scroll bar takes its side";
    RECT first = border_of(h, "#l1");
    EXPECT_EQ(box.top, first.top);

    POINT at{box.left + 10, box.top + 10};
    // Unlike the button messages, WM_MOUSEWHEEL carries screen coordinates.
    ClientToScreen(h.hwnd, &at);
    // The turn goes in the high word, and a negative one scrolls down. The cast keeps its 16 bits
    // intact for MAKEWPARAM.
    SendMessageW(h.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)),
                 MAKELPARAM(at.x, at.y));
    RECT moved = border_of(h, "#l1");
    EXPECT_LT(moved.top, first.top) << "the content moved up";
    SendMessageW(h.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)),
                 MAKELPARAM(at.x, at.y));
    SendMessageW(h.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)),
                 MAKELPARAM(at.x, at.y));
    // Six lines of 20 px in a 60 px box leave 60 px to scroll. Three notches reach that limit, so
    // the last line ends exactly at the box's lower edge.
    EXPECT_EQ(box.bottom, border_of(h, "#l6").bottom) << "as far as its end, no further";
    EXPECT_EQ(box.top, border_of(h, "#scroll").top) << "the box itself stays";

    SendMessageW(h.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(at.x, at.y));
    SendMessageW(h.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(at.x, at.y));
    // Back at the exact starting place: scrolling up stops at the top of the content.
    EXPECT_EQ(first.top, border_of(h, "#l1").top);

    // Scrolled into view by the engine's function.
    h.find("#l6").scroll_to_view(true);
    // The last line has nothing below it, so it can come no higher than the lower edge of the box.
    EXPECT_EQ(box.bottom, border_of(h, "#l6").bottom) << "as far as the content goes";
    h.find("#l1").scroll_to_view(false);
    EXPECT_EQ(box.top, border_of(h, "#l1").top);

    // Content a little taller than a padded box scrolls as far as it is taller.
    RECT padded = border_of(h, "#padded"), tall = border_of(h, "#tall");
    POINT inside{padded.left + 10, padded.top + 10};
    ClientToScreen(h.hwnd, &inside);
    // The 110 px child exceeds the 100 px of content height by 10, and the padding does not add to
    // that. Three notches ask for more, which shows that the limit holds.
    for (int i = 0; i < 3; ++i)
        SendMessageW(h.hwnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-WHEEL_DELTA)),
                     MAKELPARAM(inside.x, inside.y));
    EXPECT_EQ(tall.top - 10, border_of(h, "#tall").top) << "the 10 px it is taller, no more";
}

namespace {

// A single character, so the last character of a drawn text can be compared with it, or cut off,
// directly.
const wchar_t ellipsis = L'\x2026';

// Text cut at the edge of its box, and a table made of flex rows with percentage columns.
const char cut_page[] = R"(<html><head><style>
body { margin: 0; font-size: 13px }
span { white-space: nowrap }
.cut { white-space: nowrap; overflow: hidden; text-overflow: ellipsis }
.path { white-space: nowrap; overflow: hidden; text-overflow: path-ellipsis }
.row { display: flex; width: 400px }
.row div { padding: 0 6px; white-space: nowrap; overflow: hidden; text-overflow: ellipsis }
.c1 { width: 30% }
.c2 { width: 50% }
.c3 { width: 20% }
</style></head><body>
<span id="time-start">3:55:10</span><br>
<span id="folder-start">C:\Users\Ann\Desktop\Holiday</span>
<div class="cut" id="time">3:55:10 PM</div>
<div class="cut" id="folder">C:\Users\Ann\Desktop\Holiday Photos 2023.jpg</div>
<div class="path" id="path" style="width: 220px">C:\Users\Ann\Documents\Scans From The Old Printer\passport.pdf</div>
<div class="path" id="short-path" style="width: 220px">C:\boot.ini</div>
<div class="path" id="narrow-path" style="width: 90px">C:\Users\Ann\passport scan of the whole family.pdf</div>
<div class="row"><div class="c1" id="h1">Name</div><div class="c2" id="h2">Object</div><div class="c3" id="h3">Type</div></div>
<div class="row"><div class="c1" id="r1">Trojan.Win32.AVeryLongThreatNameThatCannotFit.variant</div>
<div class="c2" id="r2">C:\Users\Ann\AppData\Local\Temp\a folder with a long name\setup.exe</div>
<div class="c3" id="r3">Virus</div></div>
</body></html>)";

// Returns the text as it is painted, including any mark for a cut, and not the text of the
// element. A failed query is recorded as a test failure without ending the test.
std::wstring drawn(const host& h, const wchar_t* selector)
{
    std::wstring text;
    EXPECT_TRUE(qlhtml_test::drawn_text(h.hwnd, selector, text)) << test_host::narrow_ascii(selector);
    return text;
}

} // namespace

TEST_F(layout, text_cut_at_its_box_edge_is_marked_where_it_is_cut)
{
    host h(800, 600);
    ASSERT_TRUE(h.load(cut_page));
    // The width of a box is given by a piece of its own text plus some pixels, not by a number, so
    // the cut falls in the same place whatever the font.
    struct cut {
        const wchar_t* box;
        const char* start; // the box is as wide as this text and a little more
        int more;
        const wchar_t* text;
    };
    const cut cuts[] = {
        {L"#time", "#time-start", 2, L"3:55:10 PM"},  // in the last word that shows
        {L"#time", "#time-start", 20, L"3:55:10 PM"}, // at the space: the mark after "3:55:10"
        {L"#folder", "#folder-start", 20, L"C:\\Users\\Ann\\Desktop\\Holiday Photos 2023.jpg"},
        {L"#folder", "#folder-start", 50, L"C:\\Users\\Ann\\Desktop\\Holiday Photos 2023.jpg"},
    };
    for (const cut& c : cuts) {
        const std::string box = test_host::narrow_ascii(c.box);
        // The start text stands in a span that does not wrap, so its width is that of the text.
        // The box is set to this width plus the extra pixels just before its drawn text is read.
        h.find(box.c_str())
            .set_style_attribute("width", std::to_wstring(width(border_of(h, c.start)) + c.more) + L"px");
        const std::wstring shown = drawn(h, c.box);
        SCOPED_TRACE(box + " " + std::to_string(c.more));
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(ellipsis, shown.back()) << "the cut is marked";
        // Without the mark, what remains must be a true beginning of the full text, and shorter
        // than it.
        const std::wstring kept = shown.substr(0, shown.size() - 1);
        EXPECT_EQ(0u, std::wstring(c.text).find(kept)) << "the start of the text shows";
        EXPECT_LT(kept.size(), wcslen(c.text));
    }

    // A path keeps its start and its file name, and loses the middle of its folder.
    const std::wstring path = drawn(h, L"#path");
    EXPECT_EQ(0u, path.find(L"C:\\"));
    EXPECT_NE(std::wstring::npos, path.find(ellipsis));
    // The last match has to start exactly one file name's length before the end, so the drawn path
    // ends with the whole name.
    EXPECT_EQ(path.size() - wcslen(L"\\passport.pdf"), path.rfind(L"\\passport.pdf"))
        << "the file name shows";
    EXPECT_LE(width(border_of(h, "#path")), 220);
    EXPECT_EQ(L"C:\\boot.ini", drawn(h, L"#short-path")) << "a path that fits is whole";
    // Too narrow for the file name: the file name's start shows, and both cuts are marked.
    const std::wstring narrow = drawn(h, L"#narrow-path");
    // The mark in front stands for the folders left out, and the one at the end for the rest of
    // the file name.
    EXPECT_EQ(0u, narrow.find(std::wstring(1, ellipsis) + L"\\pass"));
    EXPECT_EQ(ellipsis, narrow.back());
}

TEST_F(layout, flex_columns_of_percentage_widths_keep_them_whatever_their_text)
{
    host h(800, 600);
    ASSERT_TRUE(h.load(cut_page));
    const char* heads[] = {"#h1", "#h2", "#h3"};
    const char* cells[] = {"#r1", "#r2", "#r3"};
    for (int k = 0; k < 3; ++k) {
        // The heads and cells belong to separate flex rows, so nothing but equal column widths can
        // line them up.
        RECT head = border_of(h, heads[k]), cell = border_of(h, cells[k]);
        EXPECT_EQ(head.left, cell.left) << cells[k] << " starts under its head";
        EXPECT_EQ(head.right, cell.right) << cells[k] << " ends under its head";
    }
    // The selector finds the first row, while #r3 is in the second; both rows are 400 px wide and
    // start at the same left edge.
    RECT row = border_of(h, ".row");
    EXPECT_EQ(row.right, border_of(h, "#r3").right) << "the last column stays in the row";
    // With 6 px of padding on each side the columns ask for 132, 212 and 92 px, 436 in all. The 36
    // px too many are taken off in proportion to the widths, about 11 from the first, which leaves
    // about 121.
    EXPECT_NEAR(120, width(border_of(h, "#r1")), 8) << "about 30% of the row, the long name cut";
    EXPECT_EQ(ellipsis, drawn(h, L"#r1").back());
    EXPECT_EQ(L"Virus", drawn(h, L"#r3"));
}

TEST_F(layout, boxes_placed_against_the_window_follow_its_size)
{
    host h(500, 400);
    ASSERT_TRUE(h.load(R"(<html><head><style>
body { margin: 0; min-height: 200px }
#top { position: absolute; left: 0; right: 0; top: 0; height: 30px }
#middle { position: absolute; left: 0; right: 0; top: 30px; bottom: 40px; overflow: auto }
#bottom { position: absolute; left: 0; right: 0; bottom: 0; height: 40px }
</style></head><body><div id="top"></div><div id="middle"><p>text</p></div><div id="bottom"></div></body></html>)"));
    for (SIZE size : {SIZE{500, 400}, SIZE{900, 700}}) {
        // Sets the size of the whole window, frame included, so the client area is read back
        // afterwards and not assumed. Its left and top are 0, which makes right and bottom its
        // width and height.
        SetWindowPos(h.hwnd, nullptr, 0, 0, size.cx, size.cy, SWP_NOMOVE | SWP_NOZORDER);
        RECT client{};
        GetClientRect(h.hwnd, &client);
        SCOPED_TRACE(std::to_string(size.cx) + "x" + std::to_string(size.cy));
        // The body only asks for 200 px, so a bar placed against the body instead of the window
        // would end too high.
        EXPECT_EQ(client.bottom, border_of(h, "#bottom").bottom) << "the bottom bar at the window's bottom";
        EXPECT_EQ(client.right, border_of(h, "#bottom").right);
        // The 40 px kept free at the bottom are the height of the bottom bar, so the two boxes
        // meet.
        EXPECT_EQ(client.bottom - 40, border_of(h, "#middle").bottom) << "the middle fills what is left";
        RECT area = h.find("#middle").get_location(QLH_VIEW_RELATIVE | QLH_SCROLLABLE_AREA);
        // The box may scroll, but its one paragraph fits at both sizes, so the scrollable area
        // must keep the full width.
        EXPECT_EQ(width(border_of(h, "#middle")), width(area)) << "no scroll bar where nothing scrolls";
    }
}
