// The selector subset: tag, #id, .class, [attr], [attr=value], :checked, :current,
// descendant, child and following-sibling combinators and comma lists, over one page.
#include <windows.h>

#include "tests/support/test_host.h"

#include <gtest/gtest.h>

using test_host::host;

namespace {

// Two elements share the id "dup" on purpose, and the attribute `current` is on li1 only.
const char page[] = R"(<html><body>
<div id="nav" class="panel main">
  <ul id="list">
    <li id="li1" name="overview" current>Overview</li>
    <li id="li2" name="scan" class="item">Scan</li>
    <li id="li3" name="quarantine" class="item special">Quarantine</li>
  </ul>
  <p id="para"><span id="inner" class="item">t</span></p>
</div>
<div id="dup" class="first">a</div>
<div id="dup" class="second">b</div>
<input id="cb1" type="checkbox" checked>
<input id="cb2" type="checkbox">
<table id="tbl"><tr id="r1"><td id="c1">1</td></tr></table>
</body></html>)";

class selectors : public test_host::counted_references {
protected:
    void SetUp() override
    {
        // The base fixture's set-up runs first, before the page hands out any element.
        counted_references::SetUp();
        ASSERT_TRUE(h.load(page));
        // The state goes to li2 while the attribute of the same name is on li1, so a mix-up of
        // :current and [current] shows as the wrong id.
        h.find("#li2").set_state(QLH_STATE_CURRENT);
    }

    // Ids of the matches under `scope`, in the order found; the duplicated id is told
    // apart by its class.
    static std::string ids(const htmlayout::element& scope, const char* selector)
    {
        std::string out;
        for (const auto& e : scope.find_all(selector)) {
            if (!out.empty()) out += ' ';
            std::wstring id = e.get_attribute("id");
            // Both elements would otherwise read "dup"; with the class added they become
            // "dup.first" and "dup.second".
            if (id == L"dup") id += L"." + e.get_attribute("class");
            out += test_host::narrow_ascii(id);
        }
        return out;
    }

    host h;
};

} // namespace

TEST_F(selectors, table_of_selectors)
{
    struct row {
        const char* selector;
        const char* ids;
    };
    // Matches are expected in document order, each once: "#li3, #cb2, #li1" gives "li1 li3 cb2",
    // and "#li1,#li1" gives a single li1. An empty string means the selector is valid but matches
    // nothing.
    const row rows[] = {
        {"li", "li1 li2 li3"},
        {"#para", "para"},
        {".item", "li2 li3 inner"},
        {".item.special", "li3"},
        {"div.panel.main", "nav"},
        {"[name]", "li1 li2 li3"},
        {"[name=scan]", "li2"},
        {"[name=\"quarantine\"]", "li3"},
        {"[name='overview']", "li1"},
        {"li[current]", "li1"},
        {":checked", "cb1"},
        {"input:checked", "cb1"},
        {":current", "li2"},
        {"li:current", "li2"},
        {"#nav li", "li1 li2 li3"},
        {"#nav > ul > li", "li1 li2 li3"},
        {"#nav>ul>li.item", "li2 li3"},
        {"#nav > li", ""},
        {"#nav span", "inner"},
        {"#nav > span", ""},
        {"div p > span.item", "inner"},
        {"body > div", "nav dup.first dup.second"},
        {"tr td", "c1"},
        {"#li3, #cb2, #li1", "li1 li3 cb2"},
        {"#li1,#li1", "li1"},
        {"#li1 ~ li", "li2 li3"},
        {"li[current] ~ .special", "li3"},
        {"#li3 ~ li", ""},
        {"#nav ~ div", "dup.first dup.second"},
        {"#dup", "dup.first dup.second"},
        {"[id=dup]", "dup.first dup.second"},
        {"[class~=special]", "li3"},
        {"#none", ""},
    };
    htmlayout::element root = h.root();
    for (const auto& r : rows) EXPECT_EQ(r.ids, ids(root, r.selector)) << r.selector;
}

TEST_F(selectors, the_first_of_a_duplicated_id_is_found_first)
{
    // Two separate lookups, by selector and by plain id, have to agree on the first element.
    EXPECT_EQ(L"first", h.find("#dup").get_attribute("class"));
    EXPECT_EQ(L"first", h.root().find_element_by_id(L"dup").get_attribute("class"));
}

TEST_F(selectors, a_search_covers_the_scope_but_matches_against_the_whole_document)
{
    htmlayout::element list = h.find("#list");
    // #nav lies outside the searched list but still counts as an ancestor; the scope limits only
    // which elements can be results.
    EXPECT_EQ("li1 li2 li3", ids(list, "#nav li"));
    EXPECT_EQ("", ids(list, "#list")) << "the scope itself is not a match";
    // li1 matches "li" itself, but only its descendants are candidates.
    EXPECT_EQ("", ids(h.find("#li1"), "li"));
}

TEST_F(selectors, states_follow_changes)
{
    h.find("#cb2").set_state(QLH_STATE_CHECKED);
    // The second argument names the bits to clear, the first those to set. Only states change
    // here, so :checked must follow the state and not the markup.
    h.find("#cb1").set_state(0, QLH_STATE_CHECKED);
    EXPECT_EQ("cb2", ids(h.root(), ":checked"));
}

TEST_F(selectors, syntax_outside_the_subset_is_refused)
{
    // A bad selector has to throw, which sets it apart from a valid one without a match, where the
    // result is an empty element. The empty string counts as bad.
    for (const char* bad : {"li[", "a::before", "p + span", "li:nth-child(2)", ""}) {
        EXPECT_THROW(h.root().find_first(bad), htmlayout::element_error) << bad;
    }
}

TEST_F(selectors, a_sibling_rule_follows_the_attribute_of_an_earlier_sibling)
{
    // A second host with its own page, because the fixture's page has no style sheet.
    host pages;
    ASSERT_TRUE(pages.load(R"(<html><head><style>
.pane { display: none }
li[name=a][current] ~ #pa, li[name=b][current] ~ #pb { display: block }
</style></head><body><div id="menu">
<li id="a" name="a" current>A</li><li id="b" name="b">B</li>
<div class="pane" id="pa">a</div><div class="pane" id="pb">b</div>
</div></body></html>)"));
    EXPECT_TRUE(pages.find("#pa").visible());
    EXPECT_FALSE(pages.find("#pb").visible());
    // With the attribute gone, #pa falls back to .pane and is hidden. Nothing is reloaded between
    // the change and the checks, so the styles of later siblings must be worked out again.
    pages.find("#a").remove_attribute("current");
    // An empty value is enough, since [current] asks only whether the attribute is present.
    pages.find("#b").set_attribute("current", L"");
    EXPECT_FALSE(pages.find("#pa").visible());
    EXPECT_TRUE(pages.find("#pb").visible());
}
