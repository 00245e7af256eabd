// The library's threading contract: first data after connect, call-backs on the
// library's own thread and never during an entry-point call, nothing after close, and
// an engine that is not there yet.
#include "engine/tests/support/engine_host.h"
#include "engine/tests/support/engine_test_client.h"

#include <gtest/gtest.h>

#include <thread>

using namespace standins::engine;
using namespace standins::engine::tests;

namespace {

// Slots in the order they are expected after a connect without a script: state, settings,
// schedule, protection, exclusions. Slot 2 comes last, which is why the tests wait for it to know
// that the whole set has arrived.
const std::vector<uint32_t> default_first_data = {0, 1, 13, 3, 2};

// Slots of the first n recorded events; the result is shorter when fewer have arrived, so a
// comparison with a full list then fails instead of reading past the end.
std::vector<uint32_t> first_slots(const test_client& client, size_t n)
{
    std::vector<uint32_t> slots;
    for (const auto& e : client.events()) {
        if (slots.size() < n) slots.push_back(e.slot);
    }
    return slots;
}

} // namespace

TEST(engine_connection, first_data_arrive_on_the_librarys_thread_after_connect_in_the_scripted_order)
{
    engine_host host;
    engine_library lib;
    test_client first(lib);
    ASSERT_TRUE(first.connect());
    ASSERT_GE(first.wait_for_slot(2), 0) << slot_names(first.events());
    EXPECT_EQ(default_first_data, first_slots(first, 5)) << slot_names(first.events());
    for (const auto& e : first.events()) {
        // connect() ran on this thread, so a call-back made directly from it would carry this
        // thread's id.
        EXPECT_NE(GetCurrentThreadId(), e.thread);
        EXPECT_FALSE(first.inside_call(e));
    }
    auto events = first.events();
    // The indexes rely on the order checked above: 0 is the state, 1 the settings and 3 the
    // protection flag.
    EXPECT_EQ(uint32_t(DULM_STATE_IDLE), events[0].value);
    EXPECT_FALSE(events[1].settings.engine_version.empty());
    EXPECT_FALSE(events[1].settings.engine_def_version.empty());
    EXPECT_EQ(1u, events[3].value);

    // The names map to slots 1, 3, 13, 0 and 2. Exclusions stay last, so waiting for slot 2 still
    // means the set is complete.
    host.control({L"first-data", L"settings,protection,schedule,state,exclusions"});
    test_client second(lib);
    ASSERT_TRUE(second.connect());
    ASSERT_GE(second.wait_for_slot(2), 0) << slot_names(second.events());
    EXPECT_EQ((std::vector<uint32_t>{1, 3, 13, 0, 2}), first_slots(second, 5)) << slot_names(second.events());
    // Both clients share one loaded library, yet the host counts two, as each connection has a
    // pipe of its own.
    EXPECT_TRUE(host.wait_for_clients(2));
}

TEST(engine_connection, call_backs_wait_while_an_entry_point_call_runs)
{
    engine_host host;
    engine_library lib;
    test_client client(lib);
    ASSERT_TRUE(client.connect());
    ASSERT_GE(client.wait_for_slot(2), 0);
    size_t before = client.size();

    // Holds the reply back for two seconds, leaving a wide window in which the events below are
    // fired while the call is still running.
    host.control({L"delay", L"get_engine_state", L"2000"});
    ULONGLONG returned = 0;
    INT32 result = -1;
    std::thread caller([&] {
        UINT32 state = 0;
        result = client.call(lib.get_engine_state, &state);
        returned = GetTickCount64();
    });
    // Gives the other thread time to enter the call; firing earlier could deliver the events
    // before it began and prove nothing.
    Sleep(300);
    host.control({L"fire", L"update-state", L"4"});
    host.control({L"fire", L"protection", L"0"});
    caller.join();
    EXPECT_EQ(0, result);
    // Protection was fired second, so once slot 3 is there the update state has arrived too. The
    // search starts at before because the first data already held a slot 3.
    ASSERT_GE(client.wait_for_slot(3, 30000, before), 0);
    for (const auto& e : client.events(before)) {
        EXPECT_FALSE(client.inside_call(e)) << "slot " << e.slot;
        // Allows 50 ms, since a call-back may start after the call has ended but before the caller
        // reads the clock. With returned at 10000, a tick of 9960 passes and 9940 fails.
        EXPECT_GE(e.tick + 50, returned) << "slot " << e.slot;
    }
}

TEST(engine_connection, close_waits_for_the_running_call_back_and_no_call_back_follows)
{
    engine_host host;
    engine_library lib;
    test_client client(lib);
    ASSERT_TRUE(client.connect());
    ASSERT_GE(client.wait_for_slot(2), 0);
    // At 300 ms each, twenty call-backs would take about six seconds, so the close below falls
    // among events that are still coming.
    client.set_callback_delay(300);
    std::thread firing([&] {
        for (int i = 0; i < 20; ++i) host.try_control({L"fire", L"update-state", L"2"});
    });
    ASSERT_GE(client.wait_for_slot(10), 0);
    // An event having arrived does not mean its call-back is still running, so this polls until
    // one is caught in progress; without that, close() would have nothing to wait for.
    for (int waited = 0; !client.callback_running() && waited < 30000; ++waited) Sleep(1);
    ASSERT_TRUE(client.callback_running());
    EXPECT_EQ(0, client.close());
    EXPECT_FALSE(client.callback_running());
    firing.join();
    // Longer than the 300 ms delay, so an event left in the queue would have time to show up as a
    // late call-back.
    Sleep(1000);
    EXPECT_EQ(0, client.late_callbacks());
}

TEST(engine_connection, entry_points_work_inside_call_backs_and_close_may_be_called_there)
{
    engine_host host;
    engine_library lib;
    test_client client(lib);
    UINT32 state = 0;
    INT32 state_result = -1;
    ASSERT_TRUE(client.connect());
    ASSERT_GE(client.wait_for_slot(2), 0);
    // Not a call-back during connect: the client learns its handle only when connect returns.
    client.on_next(10, [&] { state_result = client.call(lib.get_engine_state, &state); });
    host.control({L"fire", L"update-state", L"1"});
    // The index is kept so that the next wait can start behind this event.
    const int asked = client.wait_for_slot(10);
    ASSERT_GE(asked, 0);
    EXPECT_EQ(0, state_result);
    EXPECT_EQ(uint32_t(DULM_STATE_IDLE), state);

    INT32 close_result = -1;
    // Here close() runs on the delivery thread, inside the very call-back it would normally wait
    // for. Waiting would never end, so returning 0 shows that this case is told apart.
    client.on_next(10, [&] { close_result = client.close(); });
    host.control({L"fire", L"update-state", L"1"});
    // Starts one past the first slot 10 event; if that had index 5, the search begins at 6 and
    // cannot match it again.
    ASSERT_GE(client.wait_for_slot(10, 30000, asked + 1), 0);
    EXPECT_EQ(0, close_result);
    host.control({L"fire", L"update-state", L"2"});
    Sleep(500);
    EXPECT_EQ(0, client.late_callbacks());
    // Two of the three fired events count: the last came after the close and must not be
    // delivered.
    EXPECT_EQ(2u, client.count(10));
}

TEST(engine_connection, without_a_host_the_engine_is_not_ready_until_one_appears)
{
    // Constructed without starting the host, so connect has to succeed with nobody at the other
    // end of the pipe.
    engine_host host(false);
    engine_library lib;
    test_client client(lib);
    ASSERT_TRUE(client.connect());
    ASSERT_GE(client.wait_for_state(DULM_STATE_NOT_READY), 0);
    UINT32 state = 0;
    // The state query succeeds without a host and reports "not ready", whereas an ordinary entry
    // point returns DULM_RESULT_NOT_RUNNING.
    EXPECT_EQ(0, client.call(lib.get_engine_state, &state));
    EXPECT_EQ(DULM_STATE_NOT_READY, state);
    EXPECT_EQ(DULM_RESULT_NOT_RUNNING, client.call(lib.activate_protection));

    host.start();
    ASSERT_GE(client.wait_for_state(DULM_STATE_IDLE), 0);
    ASSERT_GE(client.wait_for_slot(2), 0) << slot_names(client.events());
    EXPECT_EQ(0, client.call(lib.get_engine_state, &state));
    EXPECT_EQ(uint32_t(DULM_STATE_IDLE), state);

    // The host goes away and comes back: not ready, then the first data again.
    size_t before = client.size();
    host.stop();
    ASSERT_GE(client.wait_for_state(DULM_STATE_NOT_READY, 30000, before), 0);
    // Moved forward again so that only events from after the outage can satisfy the waits below.
    before = client.size();
    host.start();
    ASSERT_GE(client.wait_for_slot(2, 30000, before), 0) << slot_names(client.events());
    // A short wait is enough, because the state comes before slot 2 in the first data and should
    // already be recorded.
    EXPECT_GE(client.wait_for_state(DULM_STATE_IDLE, 1000, before), 0);
}

TEST(engine_connection, refused_connections_and_unknown_handles)
{
    engine_host host;
    engine_library lib;
    EXPECT_EQ(nullptr, lib.connect(nullptr, nullptr));
    // A nonzero scripted result makes the host refuse the greeting, and connect then gives no
    // handle. It is set back to 0 below so that the later client can get in.
    host.control({L"result", L"connect", L"3"});
    test_client refused(lib);
    EXPECT_FALSE(refused.connect());
    host.control({L"result", L"connect", L"0"});

    EXPECT_EQ(DULM_RESULT_BAD_PARAMETERS, lib.close(nullptr));
    // Any address that is not a connection will do: it is looked up in the table, not followed.
    EXPECT_EQ(DULM_RESULT_BAD_PARAMETERS, lib.activate_protection(reinterpret_cast<DULM_handle>(&host)));
    test_client client(lib);
    ASSERT_TRUE(client.connect());
    // Saved before closing, so that the stale value can be tried afterwards with an ordinary call
    // and with a second close.
    DULM_handle old = client.handle();
    EXPECT_EQ(0, client.close());
    EXPECT_EQ(DULM_RESULT_BAD_PARAMETERS, lib.activate_protection(old));
    EXPECT_EQ(DULM_RESULT_BAD_PARAMETERS, lib.close(old));
}
