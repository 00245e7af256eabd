// The engine's notifications while a document loads: load data for every linked resource
// (answered with bytes, "load it yourself", or discarded), behaviours, document complete.
#include <windows.h>

#include "tests/support/test_host.h"

#include <gtest/gtest.h>

using test_host::host;

namespace {

class notifications : public test_host::counted_references {};

// Only #styled carries a behaviour, so each full load of this page should give one "attach:foo"
// entry. No test here supplies an answer for res:resstyle or gfx/logo.png, so the host leaves both
// to the engine.
const char page[] = R"(<html><head>
<link rel="stylesheet" href="css/main.css">
<link rel="stylesheet" href="res:resstyle">
<link rel="stylesheet" href="missing.css">
<style> #styled { behavior: foo; } </style>
</head><body>
<div id="by-sheet">hidden by main.css</div>
<div id="from-resource">hidden by the resource</div>
<div id="by-missing">stays visible</div>
<img src="gfx/logo.png">
<div id="styled">x</div>
</body></html>)";

} // namespace

TEST_F(notifications, linked_resources_are_requested_before_document_complete)
{
    host h;
    h.answers[L"css/main.css"] = "#by-sheet { display: none }";
    h.discarded.insert(L"missing.css");
    ASSERT_TRUE(h.load(page));
    // The host logs a request before it looks for an answer, so the discarded missing.css is
    // listed as well. Comparing the whole vector fixes the order and also rules out a second
    // request for the same URI.
    const std::vector<std::string> expected = {"load:css/main.css", "load:res:resstyle", "load:missing.css",
                                               "load:gfx/logo.png", "attach:foo",        "complete"};
    EXPECT_EQ(expected, h.log);
}

TEST_F(notifications, answers_with_bytes_yourself_and_discard_take_effect)
{
    host h;
    h.answers[L"css/main.css"] = "#by-sheet { display: none } #by-missing { display: none }";
    h.discarded.insert(L"missing.css");
    // The host checks `discarded` before `answers`, so these bytes are never handed to the engine.
    h.answers[L"missing.css"] = "#by-missing { color: red }"; // bytes of a discarded request are dropped
    ASSERT_TRUE(h.load(page));
    EXPECT_FALSE(h.find("#by-sheet").visible());
    EXPECT_FALSE(h.find("#from-resource").visible())
        << "the engine reads res: URLs from the program's resources";
    // Hidden by the second rule of main.css, not by missing.css.
    EXPECT_FALSE(h.find("#by-missing").visible());
    EXPECT_TRUE(h.find("#styled").visible());
}

TEST_F(notifications, a_discarded_style_sheet_does_not_stop_the_page)
{
    host h;
    h.discarded.insert(L"css/main.css");
    h.discarded.insert(L"missing.css");
    ASSERT_TRUE(h.load(page));
    EXPECT_TRUE(h.find("#by-sheet").visible());
    // Completion must be the last entry even though two of the sheets were refused.
    EXPECT_EQ("complete", h.log.back());
}

TEST_F(notifications, bytes_through_the_request_record_and_late_data)
{
    host h;
    // The host puts a pointer to this string into the request record instead of calling
    // QlhDataReady. The map owns the bytes, so they stay valid during the load.
    h.answer_by_pointer[L"css/main.css"] = "#by-sheet { display: none }";
    ASSERT_TRUE(h.load(page));
    EXPECT_FALSE(h.find("#by-sheet").visible());

    // missing.css got no answer and is not a file: the engine had nothing. Bytes that
    // arrive later are applied then.
    EXPECT_TRUE(h.find("#by-missing").visible());
    std::string late = "#by-missing { display: none }";
    // The URI is spelled as in the page's link, which is how the request named it.
    EXPECT_EQ(QLH_OK, QlhDataReady(h.hwnd, L"missing.css", reinterpret_cast<const BYTE*>(late.data()),
                                   static_cast<UINT>(late.size())));
    EXPECT_FALSE(h.find("#by-missing").visible());
}

TEST_F(notifications, relative_urls_follow_the_base_url_and_imports_are_requested)
{
    host h;
    // After C++ unescaping the sheet holds single backslashes. They must survive as path
    // separators, although CSS normally reads a backslash as an escape.
    h.answers[L"C:\\pages\\css\\main.css"] = "@import url(\"C:\\pages\\extra.css\"); p { color: red }";
    h.answers[L"C:\\pages\\extra.css"] = "#late { display: none }";
    // The last part of the base URL is replaced: css\main.css against C:\pages\index.html gives
    // C:\pages\css\main.css.
    ASSERT_TRUE(h.load("<html><head><link rel=stylesheet href=\"css\\main.css\"></head>"
                       "<body><p id=late>x</p></body></html>",
                       L"C:\\pages\\index.html"));
    const std::vector<std::string> expected = {"load:C:\\pages\\css\\main.css", "load:C:\\pages\\extra.css",
                                               "complete"};
    EXPECT_EQ(expected, h.log);
    EXPECT_FALSE(h.find("#late").visible());
}

TEST_F(notifications, a_new_document_replaces_the_old_one)
{
    host h;
    ASSERT_TRUE(h.load("<html><body><p id=one>1</p></body></html>"));
    // Holds the element across the second load, which takes its document out of the window.
    htmlayout::element kept = h.find("#one");
    ASSERT_TRUE(h.load("<body><p id=two>2</p></body>"));
    EXPECT_FALSE(h.find("#one"));
    EXPECT_TRUE(h.find("#two"));
    // The second page has no html tag, yet the root is still an html element.
    EXPECT_EQ("html", h.root().get_element_type());
    // An element of the old document stays usable but belongs to no window.
    EXPECT_EQ(L"1", kept.text());
    EXPECT_EQ(nullptr, kept.get_element_hwnd());
    EXPECT_FALSE(kept.visible());
}

TEST_F(notifications, empty_bytes_are_refused)
{
    host h;
    EXPECT_EQ(QLH_INVALID_PARAMETER, QlhLoadHtml(h.hwnd, nullptr, 0, nullptr));
    // The refused load leaves the window without a document, so the root element is empty.
    EXPECT_FALSE(h.root());
}
