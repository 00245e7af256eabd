// Named behaviours: an element whose style names behavior:foo gets the handler the kit's
// process-wide list holds under "foo"; names without one keep the engine's own control.
#include <windows.h>

#include "htmlayout/behavior.h"
#include "tests/support/test_host.h"

#include <gtest/gtest.h>

using test_host::host;

namespace {

// Loads pages into a test host with named behaviours registered and checks which handler an
// element gets and when it is told. The recorders log their callbacks, and the tests compare those
// logs with exact lists, so the order of calls counts as well as their number. A behaviour is
// built before the page is loaded, so it can be found when styles are applied, and declared before
// the host, so it outlives the window that calls it.
class behaviors : public test_host::counted_references {};

class recording_behavior : public htmlayout::behavior {
public:
    recording_behavior(const char* name,
                       unsigned subscription = QLH_HANDLE_BEHAVIOR_EVENT | QLH_HANDLE_METHOD_CALL)
        : behavior(name, subscription)
    {}
    void attached(const htmlayout::element& he) override { log.push_back("attached:" + id(he)); }
    void detached(const htmlayout::element& he) override { log.push_back("detached:" + id(he)); }
    bool handle_event(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params) override
    {
        // Skipping the sinking pass gives one entry per event instead of two, and the engine's own
        // codes are left out so that they do not disturb the expected lists.
        if (QLH_EVENT_CODE(params.cmd) >= QLH_FIRST_APPLICATION_EVENT && !(params.cmd & QLH_SINKING))
            log.push_back("event:" + id(he));
        return false;
    }
    bool handle_method_call(const htmlayout::element& he, QLH_METHOD_PARAMS& params) override
    {
        log.push_back("method:" + std::string(params.name) + ":" + id(he));
        // The caller may pass no callback when it wants no result; 4 is the length of "done"
        // without its terminator.
        if (params.result) params.result(L"done", 4, params.result_param);
        return true;
    }
    static std::string id(const htmlayout::element& he)
    {
        return test_host::narrow_ascii(he.get_attribute("id"));
    }

    std::vector<std::string> log;
};

// b matches no rule, c names two behaviours at once, and plain names one that no test here
// registers.
const char page[] = R"(<html><head><style>
.foo { behavior: foo }
.both { behavior: foo bar }
#plain { behavior: button }
</style></head><body>
<div id="a" class="foo">a</div>
<div id="b">b</div>
<div id="c" class="both">c</div>
<div id="plain">plain</div>
</body></html>)";

} // namespace

TEST_F(behaviors, an_element_whose_style_names_a_behaviour_gets_the_registered_one)
{
    recording_behavior foo("foo"), bar("bar");
    host h;
    ASSERT_TRUE(h.load(page));
    EXPECT_EQ((std::vector<std::string>{"attached:a", "attached:c"}), foo.log);
    EXPECT_EQ(std::vector<std::string>{"attached:c"}, bar.log);

    foo.log.clear();
    h.find("#a").send_event(QLH_FIRST_APPLICATION_EVENT);
    std::wstring result;
    EXPECT_TRUE(h.find("#a").call_method("show", {}, &result));
    EXPECT_EQ(L"done", result);
    EXPECT_EQ((std::vector<std::string>{"event:a", "method:show:a"}), foo.log);
}

TEST_F(behaviors, style_changes_attach_and_detach)
{
    recording_behavior foo("foo");
    host h;
    ASSERT_TRUE(h.load(page));
    foo.log.clear();
    // Without the class, .foo no longer matches a and its behaviour is detached at once; b gains
    // the class and is attached. These are the two entries counted below.
    h.find("#a").set_attribute("class", L"");
    h.find("#b").set_attribute("class", L"foo");
    htmlayout::element made = htmlayout::element::create("div");
    made.set_attribute("id", L"made");
    made.set_attribute("class", L"foo");
    EXPECT_TRUE(foo.log.size() == 2) << "an element outside a document has no style yet";
    // Joining the document gives the element its style, so it is attached only now, and destroying
    // it detaches it.
    h.find("body").append(made);
    made.destroy();
    const std::vector<std::string> expected = {"detached:a", "attached:b", "attached:made", "detached:made"};
    EXPECT_EQ(expected, foo.log);
}

TEST_F(behaviors, the_last_registered_of_a_name_wins_and_leaves_the_list_when_destroyed)
{
    recording_behavior first("foo");
    {
        // While it lives, second hides first without removing it, which is why the lookup after
        // this scope finds first again.
        recording_behavior second("foo");
        EXPECT_EQ(&second, htmlayout::behavior::find("foo"));
        host h;
        ASSERT_TRUE(h.load(page));
        EXPECT_TRUE(first.log.empty());
        EXPECT_EQ((std::vector<std::string>{"attached:a", "attached:c"}), second.log);
    }
    EXPECT_EQ(&first, htmlayout::behavior::find("foo"));
    EXPECT_EQ(nullptr, htmlayout::behavior::find("bar"));
}

TEST_F(behaviors, a_name_without_a_registered_behaviour_keeps_the_engines_control)
{
    int clicks = 0;
    test_host::lambda_handler window([&clicks](const htmlayout::element&, QLH_BEHAVIOR_EVENT_PARAMS& p) {
        // Comparing the whole cmd, not just its event code, leaves out the sinking pass, so a
        // click counts once.
        if (p.cmd == QLH_BUTTON_CLICK) ++clicks;
        return false;
    });
    host h;
    ASSERT_TRUE(h.load(page));
    window.attach_to_window(h.hwnd);
    const std::vector<std::string> expected = {"attach:foo", "attach:foo", "attach:bar", "attach:button",
                                               "complete"};
    EXPECT_EQ(expected, h.log);
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#plain"));
    EXPECT_TRUE(qlhtml_test::click(h.hwnd, L"#b"));
    EXPECT_EQ(1, clicks) << "only the element styled as a button clicks";
    window.detach_from_window(h.hwnd);
}

TEST_F(behaviors, closing_the_window_detaches_every_behaviour)
{
    recording_behavior foo("foo");
    {
        host h;
        ASSERT_TRUE(h.load(page));
    }
    // The detached entries come from the host's destructor; foo lives outside that scope, so its
    // log can still be read.
    const std::vector<std::string> expected = {"attached:a", "attached:c", "detached:a", "detached:c"};
    EXPECT_EQ(expected, foo.log);
}

TEST_F(behaviors, a_behaviour_may_change_the_document_while_it_is_attached)
{
    // As a text behaviour does: fill the element with markup, even markup that names
    // behaviours again; and one that removes its element at once.
    class filler : public htmlayout::behavior {
    public:
        filler() : behavior("fill", 0) {}
        void attached(const htmlayout::element& he) override
        {
            htmlayout::element e(he);
            std::wstring key = e.get_attribute("key");
            // The span has class v too, so attached runs again for it with key "inner" and takes
            // the other branch, whose markup names no behaviour. That ends the recursion.
            e.set_html(key == L"outer" ? "<span class=\"v\" key=\"inner\" id=\"nested\">x</span>"
                                       : "<b>done</b>");
        }
    } fill;
    class remover : public htmlayout::behavior {
    public:
        remover() : behavior("remover", 0) {}
        void attached(const htmlayout::element& he) override { htmlayout::element(he).destroy(); }
    } remove;
    host h;
    ASSERT_TRUE(h.load(R"(<html><head><style>.v { behavior: fill } .gone { behavior: remover }</style></head>
<body><div class="v" key="outer" id="a">page text</div><p class="gone" id="g1">1</p>
<div class="v" key="plain" id="b">page text</div><p class="gone" id="g2">2</p></body></html>)"));
    EXPECT_EQ(L"done", h.find("#nested").text());
    EXPECT_EQ(L"done", h.find("#b").text());
    // The removed paragraphs stand on both sides of b, which was still filled, so a removal does
    // not make the load skip what follows.
    EXPECT_TRUE(h.root().find_all(".gone").empty());
    EXPECT_EQ("complete", h.log.back());
}
