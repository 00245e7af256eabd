// The translator: texts by key with program values, placeholders and line-break rules,
// and the "value" behaviour that shows them in a document of the HTML engine.
#include "translator/translator.h"

#include <windows.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Product/BadLanguage.h"
#include "tests/support/captured_log.h"
#include "tests/support/html_view_fixture.h"
#include "htmlaux/replace_key.h"
#include "client/qlhtml_test_client.h"

namespace {

// Builds a language file around ready-made string elements. The entries go in as they stand, so
// they must already be well-formed XML. The display name is written twice, under the plain id and
// under the one ending in _EN.
std::string language_file(const std::string& name, const std::string& entries)
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<application>\n"
           "<string id=\"File_Languagename\">" +
           name + "</string>\n<string id=\"File_Languagename_EN\">" + name + "</string>\n" + entries +
           "</application>\n";
}

// Each entry feeds one rule of the translator. The XML reader takes off one level of escaping, so
// the doubly escaped ENTITIES entry arrives as text that is still escaped for HTML. The line ends
// inside LINES are part of its text and drive the line-break rules.
const char english[] = R"(<string id="ENTITIES">a &amp;lt; b</string>
<string id="LINES">line
- item
last</string>
<string id="BREAKS">one|BR|two|br|three</string>
<string id="PARAMS">%s of %d</string>
<string id="PERCENTS">100%% done, 5%</string>
<string id="WELCOME">Welcome to |ProductName|</string>
<string id="BY_COMPANY">|ProductName| by |CompanyName|</string>
<string id="LONE_BAR">a | b</string>
<string id="LATE_BAR">|ProductName| and | more</string>
<string id="UNKNOWN_REF">see |Unknown| and ||</string>
<string id="FILE_FOUND">Found %s in |FileName|</string>
<string id="HELLO">Hello</string>
<string id="BYE">Bye</string>
<string id="EMPTY"></string>
)";

// Holds only two of the English keys on purpose: the fallback to English can be seen only on a key
// such as BYE that is absent here.
const char german[] = R"(<string id="HELLO">Hallo</string>
<string id="WELCOME">Willkommen bei |ProductName|</string>
)";

// Gives each test a translator loaded from a folder with an English and a German file, with
// English as the current language and no program values or parameters set.
class translator_test : public test_support::html_test {
protected:
    void SetUp() override
    {
        html_test::SetUp();
        pages.write(L"Language_EN.xml", language_file("English", english));
        pages.write(L"Language_DE.xml", language_file("Deutsch", german));
        texts = std::make_unique<translator>();
        // The files must be written before this call. A failed load ends the set-up here, so the
        // test body does not run on a translator without texts.
        ASSERT_TRUE(texts->load(pages.folder() + L"\\", L"EN"));
    }
    void TearDown() override
    {
        texts.reset();
        html_test::TearDown();
    }

    test_support::page_folder pages;
    std::unique_ptr<translator> texts;
};

} // namespace

TEST_F(translator_test, texts_become_html_with_their_placeholders_expanded)
{
    texts->set_value(L"ProductName", L"Corvane");
    texts->set_value(L"CompanyName", L"Vantors");
    // No language has this key, so the program value becomes the text and goes through the same
    // expansion. Its %s stays because neither a parameter nor a program value named %1 exists for
    // it.
    texts->set_value(L"ONLY_PROGRAM", L"program |ProductName| %s");
    texts->parameters()[L"FILE_FOUND"][L"%1"] = L"EICAR";
    texts->parameters()[L"FILE_FOUND"][L"FileName"] = L"a.com";
    // Only the first placeholder gets a value. The %d in the same text is number two, finds no %2
    // and stays as written.
    texts->parameters()[L"PARAMS"][L"%1"] = L"3";

    // LINES shows the order of the rules: the dash after a line end first gets its &nbsp;, then
    // both line ends get their break. In PERCENTS the doubled sign shrinks to one, while the last
    // sign has no character after it and stays.
    const struct {
        const wchar_t* key;
        const wchar_t* text;
    } cases[] = {
        {L"ENTITIES", L"a &lt; b"},
        {L"LINES", L"line\n<br />&nbsp;- item\n<br />last"},
        {L"BREAKS", L"one<br />two<br />three"},
        {L"PARAMS", L"3 of %d"},
        {L"PERCENTS", L"100% done, 5%"},
        {L"WELCOME", L"Welcome to Corvane"},
        {L"BY_COMPANY", L"Corvane by Vantors"},
        {L"UNKNOWN_REF", L"see |Unknown| and ||"},
        {L"FILE_FOUND", L"Found EICAR in a.com"}, // parameters of the text before program values
        {L"hello", L"Hello"},                     // keys of the language in any case
        {L"ONLY_PROGRAM", L"program Corvane %s"}, // a program value is expanded like a text
        {L"ProductName", L"Corvane"},
        {L"productname", L"productname"}, // program values by their exact key
        {L"NOWHERE", L"NOWHERE"},         // neither a text nor a value: the key shows
        {L"EMPTY", L""},                  // an empty text is a text
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, texts->translate(c.key)) << test_support::narrow_ascii(c.key);
    // The behaviour's entry point must give the same result as translate, only in UTF-8.
    EXPECT_EQ("Found EICAR in a.com", texts->get_value(L"FILE_FOUND"));
}

TEST_F(translator_test, inserted_values_are_never_expanded_again)
{
    // The bar inside the value must not open a new reference. The reference starts at position 11
    // and the value is 6 characters long, so the search goes on at 17, the end of the text.
    texts->set_value(L"ProductName", L"A|B %s");
    EXPECT_EQ(L"Welcome to A|B %s", texts->translate(L"WELCOME"));
    // The inserted %s looks like a placeholder itself. The search continues behind it, so the next
    // one found is %d, which takes %2 and gives 7.
    texts->parameters()[L"PARAMS"][L"%1"] = L"%s";
    texts->parameters()[L"PARAMS"][L"%2"] = L"7";
    EXPECT_EQ(L"%s of 7", texts->translate(L"PARAMS"));

    std::wstring text = L"x|BR|y|br";
    // The replacement contains the searched text, so a search that restarted at the insertion
    // would never end. The trailing bar and two letters are one character short of a match and
    // stay.
    translator::replace_all(text, L"|br|", L"|br|<br />");
    EXPECT_EQ(L"x|br|<br />y|br", text);
}

TEST_F(translator_test, an_unmatched_bar_is_logged_with_the_text_expanded_so_far)
{
    texts->set_value(L"ProductName", L"Corvane");
    test_support::captured_log log;
    EXPECT_EQ(L"a | b", texts->translate(L"LONE_BAR"));
    // The first pair is already replaced when the search reaches the bar at position 12 and finds
    // no partner. The log therefore shows Corvane and not the reference.
    EXPECT_EQ(L"Corvane and | more", texts->translate(L"LATE_BAR"));
    const std::vector<std::string> expected = {
        "translator: no matching '|' in the following content:\na | b",
        "translator: no matching '|' in the following content:\nCorvane and | more"};
    EXPECT_EQ(expected, log.lines());
}

TEST_F(translator_test, without_a_language_translate_fails)
{
    // Built without load, so there is no current language to look the key up in.
    translator empty;
    // Caught by hand because the message is checked as well as the type.
    try {
        empty.translate(L"HELLO");
        ADD_FAILURE() << "no error";
    } catch (const Product::BadLanguage& e) {
        EXPECT_EQ(L"No default language is set.", e.message_w());
    }
}

TEST(translator_escape, outside_text_shows_as_text)
{
    // The third case shows that text which is already escaped is escaped again, so a value must
    // pass through escape_html exactly once.
    const struct {
        const wchar_t* raw;
        const wchar_t* escaped;
    } cases[] = {
        {L"report.pdf", L"report.pdf"},
        {L"a&b<c>d\"e'f.exe", L"a&amp;b&lt;c&gt;d&quot;e&#39;f.exe"},
        {L"&amp;", L"&amp;amp;"},
        {L"", L""},
    };
    for (const auto& c : cases) EXPECT_EQ(c.escaped, translator::escape_html(c.raw));
}

namespace {

// The style rule gives the behaviour to each element with a key attribute. That includes the span
// under the overflow tooltip, which the behaviour itself has to turn away.
const char page[] = R"(<html><head><style>
[key] { behavior: value }
</style></head><body>
<p id="hello" key="HELLO">page text</p>
<p id="keeps" key="EMPTY">page content</p>
<p id="nowhere" key="NOWHERE">page content</p>
<p id="welcome" key="WELCOME"></p>
<p id="company" key="BY_COMPANY"></p>
<p id="name" key="ProductName"></p>
<p id="bye" key="BYE"></p>
<p id="file" key="FILE_FOUND"></p>
<div role="overflow-tooltip"><span id="tip" key="HELLO">tooltip content</span></div>
</body></html>)";

// Adds a loaded page to the translator fixture, so the behaviour has attached to real elements
// before a test body starts.
class value_behaviour_test : public translator_test {
protected:
    void SetUp() override
    {
        // The translator must exist and hold its texts before the page loads, because elements are
        // rendered as they attach.
        translator_test::SetUp();
        loader.pages[L"index.html"] = page;
        view = std::make_unique<test_support::recording_view>(&loader);
        view->load_index_page(L"index.html");
    }
    void TearDown() override
    {
        // The view goes first while the translator still lives. If the translator went first, its
        // own map would release the element references and a missed detach could not show up in
        // the count below.
        view.reset();
        EXPECT_EQ(start_references(), qlhtml_test::live_element_references())
            << "the behaviour still holds elements of a document that is gone";
        translator_test::TearDown();
    }

    // Looks the element up anew on each call and returns its text, so character references in the
    // HTML come back as plain characters.
    std::wstring text_of(const wchar_t* id) const { return view->find_element_by_id(id).text(); }

    // Declared before the view, which holds a pointer to it: members are destroyed in reverse
    // order, so the loader outlives the view.
    test_support::memory_loader loader;
    std::unique_ptr<test_support::recording_view> view;
};

} // namespace

TEST_F(value_behaviour_test, elements_show_the_text_of_their_key)
{
    EXPECT_EQ(L"Hello", text_of(L"hello"));
    EXPECT_EQ(L"page content", text_of(L"keeps")) << "an empty text: the page's content stays";
    EXPECT_EQ(L"NOWHERE", text_of(L"nowhere")) << "a key no language has shows itself";
    EXPECT_EQ(L"tooltip content", text_of(L"tip")) << "under an overflow tooltip: never rendered";
    // No value is set yet, so the reference stays visible. Rendering it has still recorded that
    // this text names ProductName.
    EXPECT_EQ(L"Welcome to |ProductName|", text_of(L"welcome"));

    texts->set_language(L"DE");
    // The empty key renders all registered keys. The tooltip span was never registered, so it
    // keeps its content here too.
    texts->refresh(L"");
    EXPECT_EQ(L"Hallo", text_of(L"hello"));
    EXPECT_EQ(L"Bye", text_of(L"bye")) << "a text German lacks comes from English";
    EXPECT_EQ(L"tooltip content", text_of(L"tip"));
}

TEST_F(value_behaviour_test, a_program_value_re_renders_every_text_that_references_it)
{
    // Overwritten by hand so that an unneeded render would show, as it would bring Hello back.
    view->find_element_by_id(L"hello").set_text(L"changed by the page");
    texts->set_value(L"ProductName", L"Corvane");
    texts->set_value(L"CompanyName", L"Vantors");
    EXPECT_EQ(L"Welcome to Corvane", text_of(L"welcome"));
    EXPECT_EQ(L"Corvane by Vantors", text_of(L"company"));
    EXPECT_EQ(L"Corvane", text_of(L"name"));

    // The second change must reach the same elements although their shown text no longer contains
    // the reference: each render starts again from the text of the key.
    texts->set_value(L"ProductName", L"Tarnwick");
    EXPECT_EQ(L"Welcome to Tarnwick", text_of(L"welcome"));
    EXPECT_EQ(L"Tarnwick by Vantors", text_of(L"company"));
    EXPECT_EQ(L"Tarnwick", text_of(L"name"));
    EXPECT_EQ(L"changed by the page", text_of(L"hello")) << "texts that do not reference it are left alone";
    EXPECT_EQ(L"tooltip content", text_of(L"tip"));
}

TEST_F(value_behaviour_test, parameters_of_a_text_show_after_a_refresh_of_its_key)
{
    // An outside name with markup, escaped as the translator asks.
    const std::wstring file = L"<img src=x>&'.com";
    // Writing to the parameter map renders nothing by itself, so the refresh below is what brings
    // both values to the page.
    texts->parameters()[L"FILE_FOUND"][L"%1"] = L"EICAR";
    texts->parameters()[L"FILE_FOUND"][L"FileName"] = translator::escape_html(file);
    texts->refresh(L"FILE_FOUND");
    // The characters come back unescaped, which shows that the file name arrived as text.
    EXPECT_EQ(L"Found EICAR in " + file, text_of(L"file"));
    EXPECT_EQ(0u, view->find_element_by_id(L"file").children_count()) << "no markup was added";
}

TEST_F(value_behaviour_test, replace_key_moves_an_element_to_another_key)
{
    htmlaux::replace_key(view->root_element(), "#hello", L"BYE");
    htmlayout::element moved = view->find_element_by_id(L"hello");
    EXPECT_EQ(L"Bye", moved.text());
    EXPECT_EQ(L"BYE", moved.get_attribute("key"));

    // It follows its new key only.
    moved.set_text(L"x");
    // No element is left under HELLO, so this must leave the moved element alone, while the
    // refresh of BYE reaches both elements registered there.
    texts->refresh(L"HELLO");
    EXPECT_EQ(L"x", moved.text());
    texts->refresh(L"BYE");
    EXPECT_EQ(L"Bye", moved.text());
    EXPECT_EQ(L"Bye", text_of(L"bye"));

    // A key with an empty text empties it.
    htmlaux::replace_key(view->root_element(), "#hello", L"EMPTY");
    // This differs from attaching, where an empty text leaves the page's content in place.
    EXPECT_EQ(L"", moved.text());

    test_support::captured_log log;
    // A selector without a match ends in a log line and not in an exception for the caller.
    htmlaux::replace_key(view->root_element(), "#nope", L"BYE");
    EXPECT_EQ(std::vector<std::string>{"htmlaux::replace_key exception: Unable to find element using: #nope"},
              log.lines());
}

TEST_F(value_behaviour_test, a_deleted_element_is_forgotten)
{
    const long before = qlhtml_test::live_element_references();
    view->find_element_by_id(L"welcome").destroy();
    // The temporary handle used for the deletion is gone by the end of its statement, so the
    // difference of one is the reference held in the behaviour's map.
    EXPECT_EQ(before - 1, qlhtml_test::live_element_references()) << "the behaviour gave its reference back";
    texts->set_value(L"ProductName", L"Corvane");
    // WELCOME is still recorded as naming ProductName but has no element any more. Its render must
    // do nothing and must not keep BY_COMPANY from being updated.
    EXPECT_EQ(L"Corvane by |CompanyName|", text_of(L"company"));
}
