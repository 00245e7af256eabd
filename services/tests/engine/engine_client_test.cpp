// The engine client against the stand-in engine host: the messages its consumer gets and
// the entry-point calls the host traces.
#include "av/engine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "tests/support/child_process.h"
#include "engine/common/control_client.h"
#include "engine/tests/support/engine_host.h"
#include "tests/support/engine_message_recorder.h"

using services_tests::lines_with;
using services_tests::message_recorder;
using standins::engine::control_client;
using standins::engine::tests::engine_host;

namespace {

// Narrowed so that a mismatch is compared with, and printed as, an ordinary char literal.
std::string text_of(const replay::exception_w& e)
{
    return services_tests::narrow(e.message_w());
}

// A text shorter than the prefix compares unequal instead of throwing: "ap" does not start with
// "ap 1". An empty prefix matches every text.
bool starts_with(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The lines from `from` on, without the exclusions traffic that every connection brings.
std::vector<std::string> lines_from(const message_recorder& recorder, size_t from)
{
    std::vector<std::string> out;
    // The lines are held in a local list, so the indexes stay valid while engine call-backs go on
    // adding to the recorder.
    std::vector<std::string> all = recorder.lines();
    for (size_t i = from; i < all.size(); ++i)
        if (!starts_with(all[i], "exclusions") && !starts_with(all[i], "log received exclusions"))
            out.push_back(all[i]);
    return out;
}

// Each line must start with its expected prefix.
void expect_prefixes(const std::vector<std::string>& expected, const std::vector<std::string>& lines)
{
    // All received lines are joined once, so that each failure below shows the whole sequence and
    // not just the line that differs.
    std::string all;
    for (const auto& l : lines) all += "\n  " + l;
    // The sizes must agree before the loop, which indexes `lines` by the positions of `expected`.
    // The ASSERT leaves only this helper; the calling test carries on.
    ASSERT_EQ(expected.size(), lines.size()) << all;
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_TRUE(starts_with(lines[i], expected[i])) << i << all;
}

// For the child process, which has no engine_host object of its own and therefore reaches the host
// through a default-constructed control_client.
void fire(const std::vector<std::wstring>& words)
{
    control_client().run(words);
}

// Keeps calling the owner's timer until `prefix` shows up from `from` on.
int tick_until(av::engine& client, message_recorder& recorder, const std::string& prefix, size_t from,
               DWORD timeout_ms = 30000)
{
    // Elapsed time is taken as a difference of ticks, so the limit covers the commits and the
    // sleeps together.
    ULONGLONG start = GetTickCount64();
    while (GetTickCount64() - start < timeout_ms) {
        client.commit_changes(false);
        // A timeout of zero only looks at what is already recorded. A blocking wait here would
        // stop the ticks that bring about the awaited commit.
        int found = recorder.wait_for(prefix, from, 0);
        if (found >= 0) return found;
        Sleep(50);
    }
    // Callers must check for -1 before they use the result as an index into the recorder's
    // messages.
    return -1;
}

} // namespace

// A fresh process: the first-data signals are process-wide, so this runs in a child of its own.
TEST_CHILD(first_data)
{
    // Declared outside the engine's block, so it outlives the engine that calls it and can still
    // be read after the engine is gone.
    message_recorder recorder;
    // Waits for `count` lines counted from `index` itself: index 4 and count 5 return at nine
    // lines. A timeout is not reported here; the missing lines then fail the parent's comparison.
    auto wait_lines = [&](int index, size_t count) {
        ULONGLONG start = GetTickCount64();
        while (recorder.size() < index + count && GetTickCount64() - start < 30000) Sleep(10);
    };
    {
        av::engine client(&recorder);
        int flushed = recorder.wait_for("log Commit delayed callbacks");
        // Each failed wait ends the child with its own exit code, 2 to 5, so the parent's failed
        // comparison with 0 tells which step was not reached.
        if (flushed < 0) return 2;
        // Five lines are the commit line and the four held messages released after it: state,
        // settings, schedule and protection.
        wait_lines(flushed, 5);

        fire({L"fire", L"state", L"0xFFFFFFFF"});
        // The search begins behind the first batch, so only a reset caused by the bad state just
        // fired can match.
        int reset = recorder.wait_for("log Bad state(Reset all signals)", flushed + 5);
        if (reset < 0) return 3;
        fire({L"fire", L"settings"});
        // Searched from the reset on, because the first round has already left the same text in
        // the recorder.
        if (recorder.wait_for("log Waiting for all signals...", reset) < 0) return 4;
        // With the settings above, these make up the four kinds needed for a release. The day 17
        // and protection 0 differ from the first round, so the parent can tell new values from old
        // ones.
        fire({L"fire", L"state", L"1"});
        fire({L"fire", L"protection", L"0"});
        fire({L"fire", L"schedule", L"day_of_month=17"});
        int again = recorder.wait_for("log Commit delayed callbacks", reset);
        if (again < 0) return 5;
        wait_lines(again, 5);
    }
    // Written only after the engine's block has ended, so what the engine logs while closing is
    // included. The parent passes the path as the first argument; `at` throws if it is absent.
    std::ofstream out(args.at(0).c_str());
    for (const std::string& line : recorder.lines()) out << line << "\n";
    return 0;
}

TEST(engine_client, first_data_is_held_until_complete_and_a_bad_state_holds_it_again)
{
    engine_host host;
    // Settings come first and state comes after the other needed kinds, an order unlike that of
    // the release, so the test can tell the two apart.
    host.control({L"first-data", L"settings,protection,schedule,state,exclusions"});
    test_support::temp_folder folder;
    test_support::child_process child("first_data", {folder.file(L"lines.txt")});
    // The file is worth reading only after exit code 0, since the child leaves without writing it
    // when a wait fails.
    ASSERT_EQ(0, child.wait(120000));

    std::vector<std::string> lines;
    std::ifstream in(folder.file(L"lines.txt").c_str());
    // The same filter as in lines_from, repeated because the recorder lives in the child and only
    // its text reaches this process.
    for (std::string line; std::getline(in, line);)
        if (!starts_with(line, "exclusions") && !starts_with(line, "log received exclusions"))
            lines.push_back(line);
    // The first three of the four needed kinds each log a wait and the fourth logs the commit. The
    // release then follows a fixed order, state, settings, schedule, protection, whatever order
    // they arrived in.
    expect_prefixes({"log received settings: ", "log Waiting for all signals...",
                     "log Waiting for all signals...", "log Waiting for all signals...",
                     "log Commit delayed callbacks", "state 1", "settings ", "schedule ", "ap 1",
                     // raw 0xFFFFFFFF: reported at once, then everything is held again
                     "state 0", "log Bad state(Reset all signals)",
                     "log received settings: ", "log Waiting for all signals...",
                     "log Waiting for all signals...", "log Waiting for all signals...",
                     "log Commit delayed callbacks", "state 1", "settings ", "schedule day=17", "ap 0"},
                    lines);
}

TEST(engine_client, raw_values_reach_the_consumer_converted)
{
    engine_host host;
    message_recorder recorder;
    av::engine client(&recorder);
    ASSERT_TRUE(recorder.wait_for_first_data());
    // Taken after the first data, so the start-up messages stay out of the comparison below.
    size_t from = recorder.size();

    // Raw values and the numbers the consumer gets differ: state 0 becomes -1 and state 9 becomes
    // 0, while update state 8, quarantine operation 7 and scan type 7 all become 0.
    host.control({L"fire", L"state", L"0"});
    host.control({L"fire", L"state", L"9"});
    host.control({L"fire", L"update-state", L"8"});
    host.control({L"fire", L"quarantine", L"7", L"item=C:\\in|bad.exe|EICAR|5|1700000000|q-1"});
    host.control({L"fire", L"settings", L"ap_scan_type=7", L"ap_max_scan_arc_size=5000",
                  L"ap_max_scan_file_size=1234"});
    // Fired last as an end mark: once its line is recorded, the lines of the messages before it
    // can be compared.
    host.control({L"fire", L"watch-service-stopped"});
    ASSERT_GE(recorder.wait_for("watch stopped", from), 0);
    expect_prefixes({"state -1", "state 0", "update 0", "quarantine 0 1",
                     "log received settings: ", "settings file_size=1234 scan_type=0", "watch stopped"},
                    lines_from(recorder, from));

    // The received archive size leaves no trace: a commit sends 300.
    client.set_engine_settings(client.get_engine_settings(), true);
    std::vector<std::wstring> sets = lines_with(host.control({L"trace"}), L"DULM_set_engine_settings(");
    // A single call is expected because settings fired at the host are messages to the client and
    // not calls of this entry point. The `true` above sends at once, so no timer tick is needed.
    ASSERT_EQ(1u, sets.size());
    EXPECT_NE(std::wstring::npos, sets[0].find(L"ap_max_scan_arc_size=300"));
    EXPECT_NE(std::wstring::npos, sets[0].find(L"ap_max_scan_file_size=1234"));
}

TEST(engine_client, quick_edits_reach_the_engine_once_a_quiet_second_after_the_last)
{
    engine_host host;
    message_recorder recorder;
    av::engine client(&recorder);
    ASSERT_TRUE(recorder.wait_for_first_data());
    size_t from = recorder.size();

    av::engine_settings edit = client.get_engine_settings();
    // The proxy fields are filled in to see later which of them the commit's log line shows.
    edit.upd_s.use_proxy = true;
    edit.upd_s.proxy_user = L"alice";
    edit.upd_s.proxy_password = L"Pa55-w0rd!";
    edit.ap_max_scan_file_size = 1111;
    // With `false` the edit is only stored and waits for a later tick to send it.
    client.set_engine_settings(edit, false);
    // The owner's timer ticks on; nothing may leave before a quiet second.
    for (int i = 0; i < 6; ++i) {
        client.commit_changes(false);
        Sleep(50);
    }
    // The first edit is about 300 ms old by now, six rounds of 50 ms. If the quiet second ran from
    // the first edit, the commit would come some 700 ms after the second one and fail the check of
    // 1000.
    edit.ap_max_scan_file_size = 2222;
    // Read before the call, so the measured gap cannot come out shorter than the one the engine
    // kept.
    const ULONGLONG second_edit = GetTickCount64();
    client.set_engine_settings(edit, false);
    // The getter already returns the pending edit, although nothing has been sent.
    EXPECT_EQ(2222u, client.get_engine_settings().ap_max_scan_file_size);

    // The returned position also serves as the index of the recorded message, whose tick is needed
    // below.
    int commit = tick_until(client, recorder, "log commiting settings: ", from);
    ASSERT_GE(commit, 0);
    services_tests::recorded_message logged = recorder.messages()[commit];
    EXPECT_GE(logged.tick - second_edit, 1000u);
    EXPECT_NE(std::string::npos, logged.text.find("ap_max_scan_file_size: 2222")) << logged.text;
    EXPECT_NE(std::string::npos, logged.text.find("upd_s.proxy_user: alice")) << logged.text;
    // The user name is logged, but the password must not appear, not even by its first letters.
    EXPECT_EQ(std::string::npos, logged.text.find("Pa55")) << logged.text;

    // The echo is passed on, and later ticks send nothing more.
    ASSERT_GE(recorder.wait_for("settings file_size=2222", commit), 0);
    // Thirty rounds of 50 ms last at least 1.5 seconds, longer than the quiet time, so a second
    // send would have happened by the end.
    for (int i = 0; i < 30; ++i) {
        client.commit_changes(false);
        Sleep(50);
    }
    std::vector<std::wstring> sets = lines_with(host.control({L"trace"}), L"DULM_set_engine_settings(");
    // Two edits lead to one call that carries the later value, 2222.
    ASSERT_EQ(1u, sets.size());
    EXPECT_NE(std::wstring::npos, sets[0].find(L"ap_max_scan_file_size=2222"));
    // Engine and schedule settings are sent separately; an edit of the one must not send the
    // other.
    EXPECT_TRUE(lines_with(host.control({L"trace"}), L"DULM_set_schedule_settings(").empty());
}

TEST(engine_client, an_echo_while_an_edit_is_pending_does_not_overwrite_the_edit)
{
    engine_host host;
    message_recorder recorder;
    av::engine client(&recorder);
    ASSERT_TRUE(recorder.wait_for_first_data());

    // Each row pairs a fired message and its conflicting value with the warning it must cause and
    // with the echo expected after the commit, which carries the edit's value instead.
    const struct {
        const wchar_t* fire;
        const wchar_t* echoed_field;
        const char* warning;
        const char* echo;
    } cases[] = {
        {L"settings", L"ap_max_scan_file_size=4444",
         "log WARNING: Consumers was not notified about changes because there are unsaved data",
         "settings file_size=3333"},
        {L"schedule", L"day_of_month=4",
         "log WARNING: Consumers was not notified about changes in schedule settings because there are "
         "unsaved data",
         "schedule day=23"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fire);
        av::engine_settings settings = client.get_engine_settings();
        av::schedule_settings schedule = client.get_schedule_settings();
        if (std::wstring(c.fire) == L"settings") {
            settings.ap_max_scan_file_size = 3333;
            // No timer tick runs in this test, so the edit stays pending until the explicit commit
            // at the end of the round.
            client.set_engine_settings(settings, false);
        } else {
            schedule.day_of_month = 23;
            client.set_schedule_settings(schedule, false);
        }
        // Taken after the edit and before the message is fired, so the warning cannot be missed
        // and lines of the previous round cannot match.
        size_t from = recorder.size();
        host.control({L"fire", c.fire, c.echoed_field});
        // The warning doubles as the sign that the fired message has been handled; checking the
        // getter earlier would prove nothing.
        int warned = recorder.wait_for(c.warning, from);
        ASSERT_GE(warned, 0);
        if (std::wstring(c.fire) == L"settings") {
            // The edit's 3333 survives the 4444 that the engine reported meanwhile.
            EXPECT_EQ(3333u, client.get_engine_settings().ap_max_scan_file_size);
        } else {
            EXPECT_EQ(23, client.get_schedule_settings().day_of_month);
        }
        for (const std::string& line : lines_from(recorder, from))
            EXPECT_FALSE(starts_with(line, "settings ") || starts_with(line, "schedule ")) << line;

        // After the commit the engine's echo is passed on again.
        client.commit_changes(true);
        // The echo shows the edited value, so the pending edit was sent and the engine's
        // conflicting one did not win.
        EXPECT_GE(recorder.wait_for(c.echo, from), 0);
    }
}

TEST(engine_client, progress_is_reported_when_its_whole_percentage_changes)
{
    engine_host host;
    message_recorder recorder;
    av::engine client(&recorder);
    ASSERT_TRUE(recorder.wait_for_first_data());
    size_t from = recorder.size();

    // Of 1000 these are 1, 1.2 and 2.5 percent, in whole numbers 1, 1 and 2, so the middle one
    // must not be reported.
    for (const wchar_t* done : {L"10", L"12", L"25"})
        host.control({L"fire", L"update-progress", done, L"1000"});
    // A total of zero has no percentage and leaves no line in the expected list.
    host.control({L"fire", L"update-progress", L"7", L"0"});
    // A new update state makes the client forget the last percentage: the 25 of 1000 that follows
    // is reported again although it equals the last one reported.
    host.control({L"fire", L"update-state", L"4"});
    host.control({L"fire", L"update-progress", L"25", L"1000"});
    host.control({L"fire", L"update-progress", L"8589934592", L"17179869184"}); // halves of 64 bits
    host.control({L"fire", L"watch-service-stopped"});
    // The stop message is again the end mark, without which a missing progress line could simply
    // be a late one.
    ASSERT_GE(recorder.wait_for("watch stopped", from), 0);
    expect_prefixes({"progress 10/1000", "progress 25/1000", "update 4", "progress 25/1000",
                     "progress 8589934592/17179869184", "watch stopped"},
                    lines_from(recorder, from));
}

TEST(engine_client, entry_point_results_one_to_three_throw_and_others_succeed)
{
    engine_host host;
    message_recorder recorder;
    av::engine client(&recorder);
    ASSERT_TRUE(recorder.wait_for_first_data());

    const struct {
        const wchar_t* code;
        const char* text; // null: success
    } cases[] = {{L"1", "Bad parameters passed to the engine"},
                 {L"2", "The engine is not up and running"},
                 {L"3", "The engine fails the operation"},
                 {L"42", nullptr}};
    for (const auto& c : cases) {
        // Set while the client is connected, so connecting and the first data are not affected by
        // the failing codes.
        host.control({L"result", L"all", c.code});
        // Different kinds of operation are tried, since each must check its result by itself. The
        // schedule is sent with `true`; a merely stored edit would call nothing and so could not
        // throw.
        std::vector<std::function<void()>> operations = {
            [&] { client.activate_protection(); }, [&] { client.start_scanning(av::scan_settings()); },
            [&] { client.add_excluded_directory(L"C:\\skip"); },
            [&] { client.delete_quarantine_items(std::vector<av::quarantine_item>(1)); },
            [&] { client.set_schedule_settings(client.get_schedule_settings(), true); }};
        for (auto& operation : operations) {
            // Code 42 is outside the range of failures and must pass as success.
            if (!c.text) {
                EXPECT_NO_THROW(operation());
                continue;
            }
            try {
                operation();
                // Records the failure without leaving the loop, so the remaining operations and
                // codes are still tried.
                ADD_FAILURE() << "code " << services_tests::narrow(c.code) << " passed";
            } catch (const replay::exception_w& e) {
                EXPECT_EQ(c.text, text_of(e));
            }
        }
    }
    // The client is destroyed before the host, in reverse order of declaration, so its closing
    // calls still reach the host and should get success again.
    host.control({L"result", L"all", L"0"});
}

TEST(engine_client, removing_a_folder_listed_twice_removes_its_first_occurrence)
{
    engine_host host;
    message_recorder recorder;
    av::engine client(&recorder);
    ASSERT_TRUE(recorder.wait_for_first_data());
    // The store is replaced by every echo, so each edit waits for the echo before it.
    ASSERT_GE(recorder.wait_for("exclusions"), 0);

    // After each addition the echo must show the complete list so far, with the duplicate kept at
    // its own place.
    const struct {
        const wchar_t* folder;
        const char* echo;
    } adds[] = {{L"C:\\A", "exclusions C:\\A"},
                {L"C:\\B", "exclusions C:\\A C:\\B"},
                {L"C:\\A", "exclusions C:\\A C:\\B C:\\A"}};
    for (const auto& add : adds) {
        // The start position matters because the echoes are matched by prefix: "exclusions C:\A"
        // also fits the longer lists.
        size_t from = recorder.size();
        client.add_excluded_directory(add.folder);
        ASSERT_GE(recorder.wait_for(add.echo, from), 0);
    }
    size_t from = recorder.size();
    // From A, B, A only the first A goes, which leaves B, A. The folder that is not listed is
    // passed over without an error.
    client.remove_excluded_directories({L"C:\\A", L"C:\\missing"});
    ASSERT_GE(recorder.wait_for("exclusions C:\\B C:\\A", from), 0);
    std::vector<std::wstring> sets = lines_with(host.control({L"trace"}), L"DULM_set_exclusions(");
    // Three additions and one removal make four calls, so index 3 is the removal. Each call sends
    // the whole list and not a difference.
    ASSERT_EQ(4u, sets.size());
    // The trace doubles the backslashes and the C++ literal doubles them once more, hence four for
    // one.
    EXPECT_NE(std::wstring::npos, sets[3].find(L"folders=[\"C:\\\\B\", \"C:\\\\A\"]"))
        << services_tests::narrow(sets[3]);
}

TEST(engine_client, immediate_mode_sends_every_edit_at_once)
{
    engine_host host;
    message_recorder recorder;
    av::engine client(&recorder, av::engine::commit_mode::immediate);
    ASSERT_TRUE(recorder.wait_for_first_data());

    av::engine_settings settings = client.get_engine_settings();
    settings.ap_max_scan_file_size = 6060;
    // Both edits pass `false` and no tick follows, so only the immediate mode can have sent them.
    client.set_engine_settings(settings, false);
    av::schedule_settings schedule = client.get_schedule_settings();
    schedule.day_of_month = 6;
    client.set_schedule_settings(schedule, false);
    // One trace is read for both checks; the calls were made before the setters returned.
    std::wstring trace = host.control({L"trace"});
    ASSERT_EQ(1u, lines_with(trace, L"DULM_set_engine_settings(").size());
    EXPECT_NE(std::wstring::npos,
              lines_with(trace, L"DULM_set_engine_settings(")[0].find(L"ap_max_scan_file_size=6060"));
    ASSERT_EQ(1u, lines_with(trace, L"DULM_set_schedule_settings(").size());
    EXPECT_NE(std::wstring::npos,
              lines_with(trace, L"DULM_set_schedule_settings(")[0].find(L"day_of_month=6"));
}

TEST(engine_client, destruction_waits_a_bounded_time_for_echoes_and_ends_every_call_back)
{
    engine_host host;
    message_recorder recorder;
    // Held by a pointer so that the test can choose and time the moment of destruction.
    av::engine_ptr client(new av::engine(&recorder));
    ASSERT_TRUE(recorder.wait_for_first_data());

    // The pending edit's commit fails, so no echo will ever come.
    host.control({L"result", L"DULM_set_engine_settings", L"3"});
    av::engine_settings edit = client->get_engine_settings();
    edit.ap_max_scan_file_size = 5555;
    // Left pending on purpose: the destructor then has something to send and an echo to wait for.
    client->set_engine_settings(edit, false);

    std::atomic<bool> firing{true};
    std::atomic<int> fired{0};
    // The stream has its own connection to the host's pipe and keeps call-backs coming while the
    // engine is being destroyed.
    std::thread stream([&] {
        control_client control(host.pipe());
        while (firing) {
            // The counter rises before the call is made, so at a count of 5 at least four calls
            // have finished.
            control.run({L"fire", L"scanned", L"C:\\object", std::to_wstring(fired++)});
        }
    });
    while (fired < 5) Sleep(10);

    const ULONGLONG start = GetTickCount64();
    client.reset();
    const ULONGLONG took = GetTickCount64() - start;
    // Closed as soon as the engine is gone while the stream keeps firing, so a call-back that
    // outlives the destructor is counted in late().
    recorder.close();
    Sleep(500); // call-backs still fired at the host for a while
    firing = false;
    // No ASSERT may stand between the start of the thread and this join: an early return would
    // destroy a joinable std::thread and end the process.
    stream.join();

    // The lower bound shows that the destructor does wait for the echo, the upper one that it
    // gives up when none comes.
    EXPECT_GE(took, 2900u);
    EXPECT_LT(took, 30000u);
    EXPECT_EQ(0, recorder.late());
    EXPECT_EQ(1u, lines_with(host.control({L"trace"}), L"DULM_close(").size());
    EXPECT_GE(recorder.wait_for("scanned C:\\object", 0, 0), 0) << "the stream reached the client before";
}

TEST(engine_client,
     an_engine_built_unconnected_connects_from_another_thread_and_one_never_connected_closes_nothing)
{
    engine_host host;
    {
        message_recorder unused;
        // The block destroys this engine before the trace is read, so a close made by its
        // destructor would be seen.
        av::engine never(&unused, av::engine::commit_mode::after_quiet_time, av::engine::unconnected);
        EXPECT_EQ(nullptr, never.handle());
    }
    EXPECT_TRUE(lines_with(host.control({L"trace"}), L"DULM_connect(").empty());
    EXPECT_TRUE(lines_with(host.control({L"trace"}), L"DULM_close(").empty());

    message_recorder recorder;
    {
        av::engine client(&recorder, av::engine::commit_mode::after_quiet_time, av::engine::unconnected);
        std::thread connecting([&client] { client.connect(); });
        // Joined before the handle is read, so the connection is finished and the two threads
        // never use the engine at once.
        connecting.join();
        EXPECT_NE(nullptr, client.handle());
        EXPECT_TRUE(recorder.wait_for_first_data());
    }
    // Read after the client's block, because the close is made by the destructor.
    const std::wstring trace = host.control({L"trace"});
    EXPECT_EQ(1u, lines_with(trace, L"DULM_connect(").size());
    EXPECT_EQ(1u, lines_with(trace, L"DULM_close(").size());
}
