// The simulated definitions update: states, progress with 64-bit counts, the new
// definitions in the settings, other outcomes and cancelling.
#include "engine/tests/support/connected_engine.h"

#include <gtest/gtest.h>

using namespace standins::engine;
using namespace standins::engine::tests;

namespace {

using connected = connected_engine;

// Keeps only the update states, in recorded order, so a test can compare the whole sequence
// exactly whatever progress or settings events lie between them.
std::vector<uint32_t> update_states(const std::vector<recorded_event>& events)
{
    std::vector<uint32_t> out;
    for (const auto& e : events) {
        if (e.slot == 10) out.push_back(e.value);
    }
    return out;
}

} // namespace

TEST(engine_update, an_update_reports_states_progress_and_then_newer_definitions)
{
    connected c;
    settings_value before = c.client.events()[c.client.wait_for_slot(1)].settings;
    // In halves this is 1 and 1705032704, so losing or swapping either one would give a different
    // total.
    const uint64_t total = 6000000000ull; // more than 32 bits: both halves matter
    c.host.control({L"update", L"finished", L"total=" + std::to_wstring(total), L"steps=4", L"step-ms=50"});
    // Taken just before the start, so the settings that arrived on connecting are not mistaken for
    // those of the update.
    size_t from = c.client.size();
    ASSERT_EQ(0, c.client.call(c.lib.start_updating));
    int settings = c.client.wait_for_slot(1, 30000, from);
    ASSERT_GE(settings, 0);
    auto events = c.client.events(from);

    EXPECT_EQ((std::vector<uint32_t>{DULM_UPDATE_CHECKING, DULM_UPDATE_DOWNLOADING, DULM_UPDATE_APPLYING,
                                     DULM_UPDATE_FINISHED}),
              update_states(events))
        << slot_names(events);
    std::vector<uint64_t> done;
    bool downloading = false;
    for (const auto& e : events) {
        // Follows the latest state, so progress passes only between the downloading state and the
        // one after it.
        if (e.slot == 10) downloading = e.value == DULM_UPDATE_DOWNLOADING;
        if (e.slot == 11) {
            EXPECT_TRUE(downloading);
            EXPECT_EQ(total, e.total);
            done.push_back(e.done);
        }
    }
    // A single value would pass the order check below without showing any progress.
    ASSERT_GE(done.size(), 2u);
    // Equal neighbours are allowed: the count may stand still but must not go back.
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(total, done.back());
    EXPECT_EQ(1u, events.back().slot) << "the new settings come last";
    settings_value after = events.back().settings;
    EXPECT_NE(before.engine_def_version, after.engine_def_version);
    EXPECT_GT(after.engine_def_date, before.engine_def_date);
}

TEST(engine_update, no_update_and_failure_end_early_and_leave_the_definitions)
{
    struct row {
        const wchar_t* outcome;
        uint32_t last;
    };
    // Each outcome gets a fresh host and client. At the end of a round the client closes first,
    // then the library is freed and the host stopped.
    for (row r : {row{L"no-update", DULM_UPDATE_NO_UPDATE}, row{L"failed", DULM_UPDATE_FAILED}}) {
        connected c;
        c.host.control({L"update", r.outcome, L"step-ms=20"});
        size_t from = c.client.size();
        ASSERT_EQ(0, c.client.call(c.lib.start_updating));
        ASSERT_GE(
            c.client.wait_for([&](const recorded_event& e) { return e.slot == 10 && e.value == r.last; },
                              30000, from),
            0);
        // The checks below are about events that must not come, so unwanted ones get time to
        // arrive: 300 ms is fifteen times the step time.
        Sleep(300);
        EXPECT_EQ((std::vector<uint32_t>{DULM_UPDATE_CHECKING, r.last}),
                  update_states(c.client.events(from)));
        // No settings event means that no new definitions were announced to the client.
        EXPECT_EQ(0u, c.client.count(1, from));
        EXPECT_EQ(0u, c.client.count(11, from));
    }
}

TEST(engine_update, cancelling_gives_the_cancelled_state_and_ends_the_update)
{
    connected c;
    // 50 steps of 200 ms make about 10 seconds, which leaves ample time to cancel in the middle.
    c.host.control({L"update", L"finished", L"steps=50", L"step-ms=200"});
    size_t from = c.client.size();
    ASSERT_EQ(0, c.client.call(c.lib.start_updating));
    // The first progress event shows that the download is under way, so the cancel does not meet
    // an update that has yet to begin.
    ASSERT_GE(c.client.wait_for_slot(11, 30000, from), 0);
    ASSERT_EQ(0, c.client.call(c.lib.cancel_updating));
    int cancelled = c.client.wait_for(
        [](const recorded_event& e) { return e.slot == 10 && e.value == DULM_UPDATE_CANCELLED; }, 30000,
        from);
    ASSERT_GE(cancelled, 0);
    // Five step times, enough for an update that was still running to show itself by another
    // event.
    Sleep(1000);
    // The cancelled state must be the last event of all: found at index 12, it requires a size of
    // 13. Further progress, a finished state or new settings would raise the size.
    EXPECT_EQ(size_t(cancelled) + 1, c.client.size()) << slot_names(c.client.events(from));
}
