// The control program: every call-back fired to every client with the given values,
// scripted results and the trace, as a shell or a test uses it.
#include "engine/tests/support/engine_host.h"
#include "engine/tests/support/engine_test_client.h"

#include <gtest/gtest.h>

using namespace standins::engine;
using namespace standins::engine::tests;

namespace {

// The 99 remains when the program could not be started, which keeps that case apart from the exit
// codes 0, 1 and 2 that the tests expect.
struct program_result {
    DWORD exit_code = 99;
    std::string output;
};

// Runs the control program to its end and returns its exit code with everything it wrote to
// standard output and error. Output goes to a file instead of a pipe, so the child cannot stall on
// a full pipe while this thread is waiting for it.
program_result run_control(const std::vector<std::wstring>& words)
{
    test_support::temp_folder folder;
    std::wstring out_path = folder.file(L"out.txt");
    // The TRUE makes the file handle inheritable. Together with the inherit flag passed to
    // CreateProcessW it lets the child write to the file; either one alone is not enough.
    SECURITY_ATTRIBUTES sa{sizeof(sa), nullptr, TRUE};
    HANDLE out =
        CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &sa, CREATE_ALWAYS, 0, nullptr);
    // The program path comes first because CreateProcessW gets no separate application name and
    // takes it from the command line. Each word is quoted on its own, so one with spaces stays a
    // single argument.
    std::wstring command = test_support::quote_argument(installed_folder() + L"DulmaricControl.exe");
    for (const auto& w : words) command += L" " + test_support::quote_argument(w);
    STARTUPINFOW si{};
    si.cb = sizeof(si);
    si.dwFlags = STARTF_USESTDHANDLES;
    si.hStdOutput = out;
    si.hStdError = out;
    si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    PROCESS_INFORMATION pi{};
    program_result r;
    // The command is passed as &command[0] because CreateProcessW may write to that buffer, so it
    // cannot be constant.
    if (CreateProcessW(nullptr, &command[0], nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si,
                       &pi)) {
        // After a minute without an end the exit code reads as 259 (STILL_ACTIVE), which fails
        // every check in these tests.
        WaitForSingleObject(pi.hProcess, 60000);
        GetExitCodeProcess(pi.hProcess, &r.exit_code);
        CloseHandle(pi.hThread);
        CloseHandle(pi.hProcess);
    }
    // Closed before reading, since an open that does not share write access would fail while this
    // handle exists.
    CloseHandle(out);
    r.output = read_file(out_path);
    return r;
}

// A host and two clients that have their first data.
struct two_clients {
    // The order of the members matters: both clients are built on lib, and destruction runs
    // backwards, so the clients go first, then the library, then the host.
    engine_host host;
    engine_library lib;
    test_client a{lib};
    test_client b{lib};

    // Returns void because the ASSERT macros need that. A failure leaves only this function, so
    // callers wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void connect()
    {
        ASSERT_TRUE(a.connect());
        ASSERT_TRUE(b.connect());
        // The host must know both clients before anything is fired, or an event could miss one of
        // them.
        ASSERT_TRUE(host.wait_for_clients(2));
        ASSERT_GE(a.wait_for_slot(2), 0);
        ASSERT_GE(b.wait_for_slot(2), 0);
    }
};

} // namespace

TEST(engine_control, fired_call_backs_reach_every_client_with_the_given_values)
{
    two_clients c;
    ASSERT_NO_FATAL_FAILURE(c.connect());
    test_client& a = c.a;
    test_client& b = c.b;

    // One command line for the control program and the test that picks the resulting event out of
    // those recorded.
    struct row {
        std::vector<std::wstring> words;
        std::function<bool(const recorded_event&)> match;
    };
    // Each row checks the slot first and then the values given on the command line. Fields that a
    // row neither sets nor compares may have any value. Numbers appear in decimal and in
    // hexadecimal with 0x.
    std::vector<row> rows = {
        {{L"fire", L"state", L"0"}, [](const recorded_event& e) { return e.slot == 0 && e.value == 0; }},
        {{L"fire", L"state", L"0xFFFFFFFF"},
         [](const recorded_event& e) { return e.slot == 0 && e.value == 0xFFFFFFFF; }},
        {{L"fire", L"settings", L"detect_viruses=0", L"update_url=http://u.example/", L"extensions=EXE,COM"},
         [](const recorded_event& e) {
             // A comma splits a list field, so "EXE,COM" has to arrive as two entries in the same
             // order.
             return e.slot == 1 && e.settings.detect_viruses == 0 &&
                    e.settings.update_url == L"http://u.example/" &&
                    e.settings.extensions == text_list{L"EXE", L"COM"};
         }},
        {{L"fire", L"schedule", L"enabled=1", L"mode=2", L"paths=C:\\a,D:\\b"},
         [](const recorded_event& e) {
             return e.slot == 13 && e.schedule.enabled == 1 && e.schedule.mode == 2 &&
                    e.schedule.scan_options.paths == text_list{L"C:\\a", L"D:\\b"};
         }},
        {{L"fire", L"protection", L"0"}, [](const recorded_event& e) { return e.slot == 3 && e.value == 0; }},
        {{L"fire", L"realtime", L"C:\\x\\spy.dll", L"Spy.Thing", L"kind=2", L"action=1", L"details=one,two"},
         [](const recorded_event& e) {
             return e.slot == 8 && e.infection.object == L"C:\\x\\spy.dll" &&
                    e.infection.name == L"Spy.Thing" && e.infection.kind == 2 && e.infection.action == 1 &&
                    e.infection.details.size() == 2;
         }},
        {{L"fire", L"infection", L"C:\\y.exe", L"Virus.Y"},
         [](const recorded_event& e) { return e.slot == 6 && e.infection.name == L"Virus.Y"; }},
        {{L"fire", L"infections", L"3", L"kind=2"},
         [](const recorded_event& e) {
             // The count of 3 produces threats numbered 0 to 2, so matching "object 2.exe" means
             // that the last of them has arrived.
             return e.slot == 6 && e.infection.object == L"C:\\threats\\object 2.exe" &&
                    e.infection.name == L"Threat.2" && e.infection.kind == 2;
         }},
        {{L"fire", L"scanned", L"C:\\z.txt", L"17"},
         [](const recorded_event& e) { return e.slot == 4 && e.text == L"C:\\z.txt" && e.value == 17; }},
        {{L"fire", L"running-scan", L"3725", L"40", L"C:\\last.txt", L"detect_viruses=1"},
         [](const recorded_event& e) {
             return e.slot == 7 && e.elapsed == 3725 && e.value == 40 && e.text == L"C:\\last.txt" &&
                    e.options.detect_viruses == 1;
         }},
        {{L"fire", L"quarantine", L"7", L"item=C:\\f|a.exe|Virus.A|42|1700000000|Q1"},
         [](const recorded_event& e) {
             // The item is one word with its parts separated by bars; 42, 1700000000 and Q1 must
             // come out as number, time and unique name. The leading 7 is a separate value beside
             // the list.
             return e.slot == 9 && e.value == 7 && e.items.size() == 1 && e.items[0].number == 42 &&
                    e.items[0].time == 1700000000 && e.items[0].unique_name == L"Q1";
         }},
        {{L"fire", L"update-state", L"9"},
         [](const recorded_event& e) { return e.slot == 10 && e.value == 9; }},
        {{L"fire", L"update-progress", L"5000000001", L"0x200000003"},
         [](const recorded_event& e) {
             // Both values need more than 32 bits. Cut to 32 they would read 705032705 and 3, so
             // the comparison catches a truncation anywhere on the way.
             return e.slot == 11 && e.done == 5000000001ull && e.total == 0x200000003ull;
         }},
        {{L"fire", L"watch-service-stopped"}, [](const recorded_event& e) { return e.slot == 14; }},
        {{L"fire", L"exclusions"}, [](const recorded_event& e) { return e.slot == 2; }},
    };
    for (const auto& r : rows) {
        std::string line;
        for (const auto& w : r.words) line += std::string(w.begin(), w.end()) + " ";
        SCOPED_TRACE(line);
        // Taken before the command runs, so that first data or events of earlier rows in the same
        // slot cannot satisfy the match.
        size_t from_a = a.size(), from_b = b.size();
        auto result = run_control(r.words);
        ASSERT_EQ(0u, result.exit_code) << result.output;
        EXPECT_GE(a.wait_for(r.match, 30000, from_a), 0) << slot_names(a.events(from_a));
        EXPECT_GE(b.wait_for(r.match, 30000, from_b), 0) << slot_names(b.events(from_b));
    }
}

TEST(engine_control, a_long_run_of_events_reaches_every_client_whole_and_in_order)
{
    // Far more than one pipe message holds; the state fired after it comes last.
    constexpr int count = 3000;
    two_clients c;
    ASSERT_NO_FATAL_FAILURE(c.connect());
    test_client& a = c.a;
    test_client& b = c.b;
    const size_t from_a = a.size(), from_b = b.size();
    c.host.control({L"fire", L"infections", std::to_wstring(count)});
    c.host.control({L"fire", L"state", L"6"});
    for (test_client* client : {&a, &b}) {
        const size_t from = client == &a ? from_a : from_b;
        ASSERT_GE(client->wait_for_state(6, 60000, from), 0);
        std::vector<std::wstring> objects;
        const auto events = client->events(from);
        for (const auto& e : events)
            if (e.slot == 6) objects.push_back(e.infection.object);
        // Has to be fatal, because the loop below indexes objects up to count.
        ASSERT_EQ(static_cast<size_t>(count), objects.size());
        for (int i = 0; i < count; ++i)
            if (objects[i] != L"C:\\threats\\object " + std::to_wstring(i) + L".exe") {
                ADD_FAILURE() << "threat " << i << " arrived as "
                              << std::string(objects[i].begin(), objects[i].end());
                // One misplaced event would shift all that follow, so only the first difference is
                // reported.
                break;
            }
        // The state must be the very last event; a threat delivered after it would show up here.
        EXPECT_EQ(0u, events.back().slot);
        EXPECT_EQ(6u, events.back().value);
    }
}

TEST(engine_control, scripted_results_the_trace_and_usage)
{
    engine_host host;
    engine_library lib;
    test_client client(lib);
    ASSERT_TRUE(client.connect());
    ASSERT_EQ(0u, run_control({L"result", L"stop_scanning", L"2"}).exit_code);
    EXPECT_EQ(2, client.call(lib.stop_scanning));
    // The entry point is accepted with or without its DULM_ prefix. Setting 0 also undoes the
    // scripted 2, as the next call shows.
    ASSERT_EQ(0u, run_control({L"result", L"DULM_stop_scanning", L"0"}).exit_code);
    EXPECT_EQ(0, client.call(lib.stop_scanning));

    auto trace = run_control({L"trace"});
    EXPECT_EQ(0u, trace.exit_code);
    // The trace names the connecting process by its id, which is this test, as the library is
    // loaded here.
    EXPECT_NE(std::string::npos,
              trace.output.find("DULM_connect(pid=" + std::to_string(GetCurrentProcessId())))
        << trace.output;
    EXPECT_NE(std::string::npos, trace.output.find("DULM_stop_scanning() = 2")) << trace.output;
    EXPECT_NE(std::string::npos, trace.output.find("DULM_stop_scanning() = 0")) << trace.output;
    // The trace file must hold the same line that the program printed.
    EXPECT_NE(std::string::npos, host.trace_file_text().find("DULM_stop_scanning() = 2"));

    EXPECT_EQ(0u, run_control({L"help"}).exit_code);
    // Exit code 1 stands for words the command does not accept, such as an unknown field or entry
    // point, and 2 for a pipe with no host behind it.
    EXPECT_EQ(1u, run_control({L"fire", L"settings", L"no_such_field=1"}).exit_code);
    EXPECT_EQ(1u, run_control({L"result", L"no_such_entry", L"2"}).exit_code);
    EXPECT_EQ(2u, run_control({L"--pipe", L"no-host-here", L"info"}).exit_code);
    // Still one client: the control programs that ran before are not counted as connections.
    auto info = run_control({L"info"});
    EXPECT_NE(std::string::npos, info.output.find("clients=1")) << info.output;
}
