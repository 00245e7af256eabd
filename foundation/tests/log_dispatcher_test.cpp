/*
 * Sends wide text with a level into a dispatcher and checks what its listeners get: a formatted
 * prefix, UTF-8 text and the order of the calls. Listeners are created with `new` and handed over
 * to the dispatcher, which deletes them, so the recorders write to vectors that the test keeps.
 * Those vectors are declared before the dispatcher, because the recorders refer to them for as
 * long as they live. A proxy is a listener that passes lines on to a second dispatcher, so that
 * target is declared before the source and outlives it.
 */
#include "replay/log/proxy.h"
#include "replay/log_dispatcher.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

struct line {
    int listener;
    int level;
    std::string prefix;
    std::string text;
};

// Records every call and its own destruction.
class recorder : public replay::log::listener {
public:
    recorder(int id, std::vector<line>& lines, std::vector<int>* destroyed = nullptr)
        : id_(id), lines_(lines), destroyed_(destroyed)
    {}
    ~recorder() override
    {
        // Recording the destruction is optional; most tests pass no vector and the pointer stays
        // null.
        if (destroyed_) destroyed_->push_back(id_);
    }
    void write(int level, const std::string& prefix, const std::string& text) override
    {
        lines_.push_back({id_, level, prefix, text});
    }

private:
    int id_;
    std::vector<line>& lines_;
    std::vector<int>* destroyed_;
};

SYSTEMTIME at(WORD year, WORD month, WORD day, WORD hour, WORD minute, WORD second)
{
    // Zeroes the fields that are not set below, the day of the week and the milliseconds.
    SYSTEMTIME t{};
    t.wYear = year;
    t.wMonth = month;
    t.wDay = day;
    t.wHour = hour;
    t.wMinute = minute;
    t.wSecond = second;
    return t;
}

} // namespace

TEST(log_dispatcher, prefix_has_time_level_character_and_two_blanks)
{
    const SYSTEMTIME t = at(2015, 3, 2, 9, 5, 7);
    // The level selects one character between blanks. For level 1 that character is a blank
    // itself, so the time is followed by four blanks and the length stays the same for all levels.
    const struct {
        int level;
        const char* expected;
    } cases[] = {
        {0, "2015/03/02 09:05:07 #  "}, {1, "2015/03/02 09:05:07    "}, {2, "2015/03/02 09:05:07 +  "},
        {3, "2015/03/02 09:05:07 !  "}, {4, "2015/03/02 09:05:07 >  "}, {5, "2015/03/02 09:05:07 @  "},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, replay::log_dispatcher::format_prefix(t, c.level)) << c.level;
    EXPECT_EQ("1999/12/31 23:59:59 !  ",
              replay::log_dispatcher::format_prefix(at(1999, 12, 31, 23, 59, 59), 3));
}

TEST(log_dispatcher, last_added_listener_is_called_first_with_utf8_text)
{
    std::vector<line> lines;
    replay::log_dispatcher log;
    log.add_listener(new recorder(1, lines));
    log.add_listener(new recorder(2, lines));
    log.add_listener(new recorder(3, lines));

    // The text has one character of two bytes and one of three in UTF-8: U+00E9 becomes C3 A9 and
    // U+20AC becomes E2 82 AC.
    log.dispatch(3, L"caf\u00e9 \u20ac");

    ASSERT_EQ(3u, lines.size());
    EXPECT_EQ(3, lines[0].listener);
    EXPECT_EQ(2, lines[1].listener);
    EXPECT_EQ(1, lines[2].listener);
    for (const auto& l : lines) {
        EXPECT_EQ(3, l.level);
        EXPECT_EQ("caf\xC3\xA9 \xE2\x82\xAC", l.text);
        // 19 characters of date and time, a blank, the level character and two blanks make 23.
        // `substr(19)` is therefore the part that depends on the level.
        ASSERT_EQ(23u, l.prefix.size());
        EXPECT_EQ(" !  ", l.prefix.substr(19));
        EXPECT_EQ('/', l.prefix[4]);
        EXPECT_EQ(':', l.prefix[13]);
    }
    // The prefix carries today's local date.
    SYSTEMTIME now;
    GetLocalTime(&now);
    // The first 8 characters hold the year and month, as in "2015/03/". A midnight between the
    // dispatch and this call matters only at the end of a month.
    EXPECT_EQ(replay::log_dispatcher::format_prefix(now, 3).substr(0, 8), lines[0].prefix.substr(0, 8));
}

TEST(log_dispatcher, owns_its_listeners)
{
    std::vector<line> lines;
    std::vector<int> destroyed;
    {
        replay::log_dispatcher log;
        log.add_listener(new recorder(1, lines, &destroyed));
        log.add_listener(new recorder(2, lines, &destroyed));
        log.clear();
        // `clear` destroys the listeners at once, not when the dispatcher goes; the third one,
        // added afterwards, is left to the destructor.
        EXPECT_EQ(2u, destroyed.size());
        log.dispatch(0, L"nobody listens");
        EXPECT_TRUE(lines.empty());
        log.add_listener(new recorder(3, lines, &destroyed));
    }
    // The order of destruction is not part of the rule, so it is sorted away before the
    // comparison.
    std::sort(destroyed.begin(), destroyed.end());
    EXPECT_EQ((std::vector<int>{1, 2, 3}), destroyed);
}

TEST(log_proxy, redispatches_with_its_name_and_the_targets_own_prefix)
{
    std::vector<line> lines;
    replay::log_dispatcher target;
    target.add_listener(new recorder(1, lines));
    replay::log_dispatcher source;
    source.add_listener(new replay::log::proxy(target, "[42] "));

    source.dispatch(1, L"\u00fcber");

    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(1, lines[0].level);
    // The literal is split because `b` and `e` are hexadecimal digits and would otherwise be read
    // as part of the `\xBC` escape.
    EXPECT_EQ("[42] \xC3\xBC"
              "ber",
              lines[0].text);
    // Four blanks are the tail for level 1, so the level came through the proxy unchanged, and the
    // name stands in the text, not in the prefix.
    EXPECT_EQ("    ", lines[0].prefix.substr(19));
}

// A batch uses again the lines of the one before: a shorter or smaller batch must not
// show what the earlier one left, and a listener that logs into the same log while it
// is called gets its own batch.
TEST(log_dispatcher, batches_keep_their_own_lines)
{
    std::vector<line> lines;
    replay::log_dispatcher target;
    target.add_listener(new recorder(1, lines));
    replay::log_dispatcher source;
    source.add_listener(new replay::log::proxy(target, "[7] "));

    source.dispatch_lines(
        {{3, L"a long first line \u00e9\u00e9\u00e9\u00e9"}, {0, L"second"}, {1, L"third"}});
    // Fewer lines and shorter texts than the batch before, one of them empty. Anything left over
    // would show behind the "x", in the empty line or as a sixth line in the total of 3 + 2.
    source.dispatch_lines({{1, L"x"}, {3, L""}});
    ASSERT_EQ(5u, lines.size());
    const std::pair<int, std::string> expected[] = {
        {3, "[7] a long first line \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"},
        {0, "[7] second"},
        {1, "[7] third"},
        {1, "[7] x"},
        {3, "[7] "}};
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_EQ(expected[i].first, lines[i].level) << i;
        EXPECT_EQ(expected[i].second, lines[i].text) << i;
        // The time of the call is unknown, so just the part after the 19 characters of date and
        // time is compared, and a zero time will do.
        EXPECT_EQ(replay::log_dispatcher::format_prefix(SYSTEMTIME{}, expected[i].first).substr(19),
                  lines[i].prefix.substr(19))
            << i;
    }

    struct echo : replay::log::listener {
        explicit echo(replay::log_dispatcher& log) : log_(log) {}
        void write(int, const std::string&, const std::string& text) override
        {
            // Reacts to this one text alone. The inner lines come back to this listener too, and
            // answering them would never end.
            if (text == "outer") log_.dispatch_lines({{2, L"inner one"}, {2, L"inner two"}});
        }
        replay::log_dispatcher& log_;
    };
    std::vector<line> seen;
    replay::log_dispatcher log;
    log.add_listener(new recorder(1, seen));
    log.add_listener(new echo(log)); // called first
    log.dispatch_lines({{0, L"outer"}, {0, L"after"}});
    std::vector<std::string> texts;
    for (const line& l : seen) texts.push_back(l.text);
    // `echo` gets "outer" before the recorder does and sends its own batch from inside that call.
    // The recorder thus sees both inner lines first, and then "outer" and "after" undamaged by the
    // nested batch.
    EXPECT_EQ((std::vector<std::string>{"inner one", "inner two", "outer", "after"}), texts);
}
