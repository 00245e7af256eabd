/*
 * Follows log lines from the front end functions through a dispatcher to its listeners, and in the
 * last test on into a file. A recorder usually stands at the end of that path and keeps level and
 * UTF-8 text in a vector the test owns. Listeners are handed over with `new`, and shutting the
 * global log down deletes them, so a test keeps at most a plain pointer. The global log is shared
 * by the whole process, which is why tests that use it shut it down before and after.
 */
#include "replay/file_log.h"
#include "replay/log.h"
#include "replay/log_dispatcher.h"
#include "replay/unicode.h"

#include <comdef.h>
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"

namespace {

struct line {
    int level;
    std::string text;
};

// Refers to the test's own variables and copies nothing: the vector has to exist when a line is
// written, and the flag, if given, when the listener is deleted.
class recorder : public replay::log::listener {
public:
    recorder(std::vector<line>& lines, bool* destroyed = nullptr) : lines_(lines), destroyed_(destroyed) {}
    ~recorder() override
    {
        if (destroyed_) *destroyed_ = true;
    }
    void write(int level, const std::string&, const std::string& text) override
    {
        lines_.push_back({level, text});
    }

private:
    std::vector<line>& lines_;
    bool* destroyed_;
};

// Each test starts and ends with an empty front end.
class front_end : public ::testing::Test {
protected:
    void SetUp() override
    {
        replay::shutdown_global_log();
        replay::add_global_log_listener(new recorder(lines));
    }
    void TearDown() override { replay::shutdown_global_log(); }

    std::vector<line> lines;
};

} // namespace

TEST(log_line_to_wide, tries_the_ansi_code_page_then_utf8)
{
    const struct {
        const char* text;
        unsigned int codepage;
        std::wstring expected;
    } cases[] = {
        {"", 932, L""},
        {"plain", 932, L"plain"},
        // UTF-8 "à": 0xA0 has no character in 932, so the text is read as UTF-8.
        {"\xC3\xA0 la carte", 932, L"\u00e0 la carte"},
        // UTF-8 "ê": 0xAA has no character in 1253.
        {"t\xC3\xAAte", 1253, L"t\u00eate"},
        // Valid in 1253, so that reading wins over UTF-8.
        {"\xC3\xA0", 1253, L"\u0393\u00a0"},
        // Neither: the UTF-8 reading never refuses and marks the bad byte.
        {"x\xFFy", 932, L"x\ufffdy"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, replay::log::line_to_wide(c.text, c.codepage)) << c.text << " " << c.codepage;
}

TEST_F(front_end, info_and_error_lines_have_their_levels)
{
    replay::log_info("started %d %s", 5, "x");
    replay::log_error("failed %s", "badly");
    replay::log_info_w(L"wide %s %d", L"\u00e9", 1);
    // In a wide format of the Microsoft runtime %s takes a wide string and %S a narrow one; mixing
    // them up would read the argument with the wrong character size.
    replay::log_error_w(L"wide error %S", "narrow");
    replay::global_log_write(1, "detail");
    replay::global_log_write_w(4, L"four");

    ASSERT_EQ(6u, lines.size());
    EXPECT_EQ(0, lines[0].level);
    EXPECT_EQ("started 5 x", lines[0].text);
    EXPECT_EQ(3, lines[1].level);
    EXPECT_EQ("failed badly", lines[1].text);
    EXPECT_EQ(0, lines[2].level);
    EXPECT_EQ("wide \xC3\xA9 1", lines[2].text);
    EXPECT_EQ(3, lines[3].level);
    EXPECT_EQ("wide error narrow", lines[3].text);
    EXPECT_EQ(1, lines[4].level);
    EXPECT_EQ("detail", lines[4].text);
    EXPECT_EQ(4, lines[5].level);
}

TEST_F(front_end, shutdown_deletes_listeners_and_a_later_use_starts_empty)
{
    bool destroyed = false;
    replay::add_global_log_listener(new recorder(lines, &destroyed));
    // Deletes the fixture's recorder as well as this one, so the next line has nowhere to go. It
    // is dropped, not stored: the listener added afterwards sees just "again".
    replay::shutdown_global_log();
    EXPECT_TRUE(destroyed);
    replay::log_info("into an empty log");
    EXPECT_TRUE(lines.empty());
    replay::add_global_log_listener(new recorder(lines));
    replay::log_info("again");
    ASSERT_EQ(1u, lines.size());
}

TEST_F(front_end, log_exception_names_what_was_caught)
{
    const struct {
        // A lambda without captures converts to a plain function pointer, so one table can hold
        // throws of unrelated types.
        void (*raise)();
        std::string expected;
    } cases[] = {
        {[] { throw replay::exception_w(L"abc \u00e9"); }, "main_view::on_message Exception: [abc \xC3\xA9]"},
        {[] { throw replay::log::generic("x"); }, "main_view::on_message exception: log[x]"},
        {[] { throw std::runtime_error("boom"); }, "main_view::on_message exception: boom"},
        {[] { throw 42; }, "main_view::on_message unknown exception caught"},
        // Wine's texts differ from Windows': the system's text for the code follows.
        {[] { throw _com_error(E_POINTER); }, "main_view::on_message _com_error: "},
    };
    for (const auto& c : cases) {
        lines.clear();
        try {
            c.raise();
        } catch (...) {
            // Takes no exception argument: it rethrows the current one to learn its type, so it
            // has to be called inside the catch block to name it.
            replay::log_exception("main_view::on_message");
        }
        ASSERT_EQ(1u, lines.size());
        EXPECT_EQ(3, lines[0].level);
        if (c.expected.back() == ' ') {
            EXPECT_EQ(0u, lines[0].text.find(c.expected)) << lines[0].text;
            EXPECT_GT(lines[0].text.size(), c.expected.size()) << "no text after " << c.expected;
        } else {
            EXPECT_EQ(c.expected, lines[0].text);
        }
    }

    // Into a named log, with a wide context.
    std::vector<line> named_lines;
    replay::log_dispatcher named;
    named.add_listener(new recorder(named_lines));
    lines.clear();
    try {
        throw replay::exception("OpenMutex returned 0x%08x", 5u);
    } catch (...) {
        replay::log_exception_w(L"html_view::handle_event", &named);
    }
    EXPECT_TRUE(lines.empty());
    ASSERT_EQ(1u, named_lines.size());
    EXPECT_EQ("html_view::handle_event exception: [OpenMutex returned 0x00000005]", named_lines[0].text);

    // Outside a catch block there is nothing to rethrow, and the process lives on.
    replay::log_exception("nowhere");
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ("nowhere unknown exception caught", lines[0].text);
}

TEST(log_write, writes_the_text_or_says_it_was_lost)
{
    std::vector<line> lines;
    replay::log_dispatcher log;
    log.add_listener(new recorder(lines));
    replay::log_write(log, 2, "plain");
    // The cast comes before the shift because a 32-bit 1 cannot be shifted by 40. The result needs
    // the 64-bit %I64d; plain %d would read half of it.
    replay::log_printf(log, 1, "%s=%I64d", "n", static_cast<long long>(1) << 40);
    replay::log_printf_w(log, 5, L"%s", L"\u4e2d");
    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(2, lines[0].level);
    EXPECT_EQ("plain", lines[0].text);
    EXPECT_EQ("n=1099511627776", lines[1].text);
    EXPECT_EQ(5, lines[2].level);
    EXPECT_EQ("\xE4\xB8\xAD", lines[2].text);
}

// A burst of lines on one thread (a scan's threats) reaches the sinks in one call, in
// order, when the outermost batch ends; other threads are not held back.
TEST_F(front_end, a_batch_holds_its_threads_lines_until_the_outermost_one_ends)
{
    struct counting : recorder {
        using recorder::recorder;
        // Notes the batch size, then passes the batch to the inherited version, which calls write
        // once for each line and so fills the vector too.
        void write_lines(const std::vector<replay::log::line>& batch) override
        {
            calls.push_back(batch.size());
            recorder::write_lines(batch);
        }
        std::vector<size_t> calls;
    };
    std::vector<line> batched;
    auto* sink = new counting(batched);
    replay::add_global_log_listener(sink);
    {
        replay::log_batch batch;
        replay::log_info("one");
        {
            replay::log_batch inner;
            replay::log_error_w(L"two %d", 2);
            replay::global_log_write(1, "three");
        }
        // Joined at once, so its line is delivered before the checks below and the vectors are not
        // touched by two threads together.
        std::thread([] { replay::log_info("other thread"); }).join();
        try {
            throw std::runtime_error("four");
        } catch (...) {
            replay::log_exception("context");
        }
        ASSERT_EQ(1u, lines.size()) << "only the other thread's line went straight on";
        EXPECT_EQ("other thread", lines[0].text);
        EXPECT_TRUE(sink->calls.empty());
    }
    // One call with "one", "two 2", "three" and the exception's line: the end of `inner` delivered
    // nothing, and the other thread's line came through write instead.
    ASSERT_EQ(std::vector<size_t>{4}, sink->calls);
    ASSERT_EQ(5u, batched.size());
    // Order of delivery, not of logging: the other thread's line was logged fourth but comes
    // first.
    const std::vector<std::pair<int, std::string>> expected{
        {0, "other thread"}, {0, "one"}, {3, "two 2"}, {1, "three"}, {3, "context exception: four"}};
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(expected[i].first, batched[i].level) << i;
        EXPECT_EQ(expected[i].second, batched[i].text) << i;
    }
    EXPECT_EQ(batched.size(), lines.size()) << "a sink without write_lines gets them one by one";

    replay::log_info("after");
    EXPECT_EQ("after", lines.back().text) << "no batch: straight on";
    EXPECT_EQ((std::vector<size_t>{4}), sink->calls);
}

TEST(file_log, front_end_lines_reach_the_named_file_with_the_process_id)
{
    test_support::temp_folder folder;
    replay::log_dispatcher named;
    replay::shutdown_global_log();
    // Joins the file to both logs, the named one and the global one. Lines from the global log get
    // the process id in front, lines written to `named` itself do not.
    replay::setup_file_log(named, L"Configurator", folder.path() + L"Settings\\");

    replay::log_info("library loaded");
    replay::log_write(named, 3, "own line");
    {
        replay::log_batch batch;
        replay::log_info("held one");
        replay::log_error_w(L"held two \u00fc\u20ac"); // reaches the file as UTF-8, once converted
    }
    // Has to detach the file from the global log too: the last check compares up to the end of the
    // text, so the line "after the end" would show.
    replay::destroy_file_log(named);
    replay::log_info("after the end");

    const std::string text = test_support::read_shared(folder.file(L"Settings\\Logs\\Configurator.log.txt"));
    ASSERT_GE(text.size(), 3u);
    EXPECT_EQ("\xEF\xBB\xBF", text.substr(0, 3));
    const std::string first = "[" + std::to_string(GetCurrentProcessId()) + "] library loaded\r\n";
    const size_t end_of_first = text.find("\r\n") + 2;
    // Skips 3 bytes of mark and 19 characters of time, in the form "2015/03/02 09:05:07", which
    // change from run to run. The comparison starts at the sign, # for level 0 and ! for level 3.
    EXPECT_EQ(" #  " + first, text.substr(3 + 19, end_of_first - 3 - 19));
    const size_t end_of_second = text.find("\r\n", end_of_first) + 2;
    EXPECT_EQ(" !  own line\r\n", text.substr(end_of_first + 19, end_of_second - end_of_first - 19));
    // A batch's lines, through the same proxy: each with its mark and the process id.
    const std::string pid = "[" + std::to_string(GetCurrentProcessId()) + "] ";
    const size_t end_of_third = text.find("\r\n", end_of_second) + 2;
    EXPECT_EQ(" #  " + pid + "held one\r\n",
              text.substr(end_of_second + 19, end_of_third - end_of_second - 19));
    EXPECT_EQ(" !  " + pid + "held two \xC3\xBC\xE2\x82\xAC\r\n", text.substr(end_of_third + 19));
    replay::shutdown_global_log();
}
