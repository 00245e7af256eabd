// On-demand scans of real files, cancellation, the host's signature list and the
// synchronous scan of bytes under a name.
#include "engine/tests/support/connected_engine.h"
#include "engine/common/record_holders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

using namespace standins::engine;
using namespace standins::engine::tests;

namespace {

// Runs scans over real files and over bytes in memory and checks the events they leave behind. The
// scan helper starts a scan, waits for its end state and returns the events since the start;
// states and of_slot then pick out one kind from that list. Slot 0 is a state, 4 a scanned object,
// 6 an infection, 7 the options of the running scan and 9 a quarantine message. An object's
// infection comes before its slot 4 event, so a test that waits for slot 4 can judge the
// infections straight away.
struct connected : connected_engine {
    // Starts a scan and waits for its end; the events from the start on.
    std::vector<recorded_event> scan(const scan_options_value& options,
                                     uint32_t end_state = DULM_STATE_SCAN_FINISHED)
    {
        // Taken before the start, so that the scan's first state is part of the result and an
        // earlier scan's end state cannot satisfy the wait.
        size_t from = client.size();
        scan_options_holder record(options);
        EXPECT_EQ(0, client.call(lib.start_scanning, record.get()));
        // A function that returns a value cannot use ASSERT, so a scan that does not end in time
        // still returns the events gathered so far.
        EXPECT_GE(client.wait_for_state(end_state, 60000, from), 0) << slot_names(client.events());
        return client.events(from);
    }
};

// Keeps order and repeats, so callers can compare the exact run of states, such as scanning,
// canceling, canceled.
std::vector<uint32_t> states(const std::vector<recorded_event>& events)
{
    std::vector<uint32_t> out;
    for (const auto& e : events) {
        if (e.slot == 0) out.push_back(e.value);
    }
    return out;
}

std::vector<recorded_event> of_slot(const std::vector<recorded_event>& events, uint32_t slot)
{
    std::vector<recorded_event> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [slot](const recorded_event& e) { return e.slot == slot; });
    return out;
}

// The folder must end with a separator, since the wildcard is appended directly. Directories are
// skipped, which also drops the dot entries, and subfolders are not entered. A folder that cannot
// be opened counts as 0, the same as an empty one.
size_t files_in(const std::wstring& folder)
{
    size_t n = 0;
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW((folder + L"*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        if (!(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ++n;
    } while (FindNextFileW(find, &data));
    FindClose(find);
    return n;
}

// Switches both kinds of detection on and leaves detect_only at its default. Callers change the
// returned copy for their own case.
scan_options_value folder_scan(const std::wstring& folder)
{
    scan_options_value o;
    o.paths = {folder};
    o.detect_viruses = 1;
    o.detect_spyware = 1;
    return o;
}

} // namespace

TEST(engine_scan, a_folder_scan_reports_every_file_and_quarantines_the_infected_one_unless_detect_only)
{
    for (bool detect_only : {false, true}) {
        SCOPED_TRACE(detect_only ? "detect only" : "quarantine");
        // A new engine and a new folder for each pass, so the quarantine counts below start from
        // nothing.
        connected c;
        test_support::temp_folder folder;
        write_file(folder.file(L"clean1.txt"), "nothing to see");
        write_file(folder.file(L"clean2.dat"), std::string(100000, 'x'));
        write_file(folder.file(L"infected.com"), infected_bytes());
        scan_options_value options = folder_scan(folder.path());
        options.detect_only = detect_only ? 1 : 0;
        auto events = c.scan(options);

        // The whole sequence is compared, so an extra or repeated state before the end fails as
        // well.
        EXPECT_EQ((std::vector<uint32_t>{DULM_STATE_SCANNING_FILES, DULM_STATE_SCAN_FINISHED}),
                  states(events))
            << slot_names(events);
        // Gathered into a set because the order in which a folder is walked does not matter here.
        std::set<std::wstring> scanned;
        for (const auto& e : of_slot(events, 4)) scanned.insert(e.text);
        EXPECT_EQ((std::set<std::wstring>{folder.file(L"clean1.txt"), folder.file(L"clean2.dat"),
                                          folder.file(L"infected.com")}),
                  scanned);
        auto infections = of_slot(events, 6);
        ASSERT_EQ(1u, infections.size());
        EXPECT_EQ(folder.file(L"infected.com"), infections[0].infection.object);
        EXPECT_EQ(L"EICAR-Test-File", infections[0].infection.name);
        EXPECT_EQ(DULM_KIND_VIRUS, infections[0].infection.kind);
        ASSERT_FALSE(of_slot(events, 7).empty()) << "running scan";
        EXPECT_EQ(options.paths, of_slot(events, 7)[0].options.paths);

        auto added = of_slot(events, 9);
        if (detect_only) {
            EXPECT_EQ(DULM_ACTION_SKIPPED, infections[0].infection.action);
            EXPECT_TRUE(file_exists(folder.file(L"infected.com")));
            EXPECT_TRUE(added.empty());
            EXPECT_EQ(0u, files_in(c.host.quarantine_folder()));
        } else {
            EXPECT_EQ(DULM_ACTION_QUARANTINED, infections[0].infection.action);
            EXPECT_FALSE(file_exists(folder.file(L"infected.com")));
            ASSERT_EQ(1u, added.size());
            EXPECT_EQ(uint32_t(DULM_QUARANTINE_LIST_OR_ADD), added[0].value);
            ASSERT_EQ(1u, added[0].items.size());
            const auto& item = added[0].items[0];
            // The item's folder comes without its closing backslash, while the temporary folder's
            // path has one.
            EXPECT_EQ(folder.path(), item.folder + L"\\");
            EXPECT_EQ(L"infected.com", item.file_name);
            EXPECT_EQ(L"EICAR-Test-File", item.infection_name);
            // The item's number is the size of the original file in bytes.
            EXPECT_EQ(infected_bytes().size(), item.number);
            EXPECT_FALSE(item.unique_name.empty());
            EXPECT_EQ(1u, files_in(c.host.quarantine_folder()));
            // Kept scrambled: a scan of the quarantine finds nothing.
            auto again = c.scan(folder_scan(c.host.quarantine_folder()));
            EXPECT_TRUE(of_slot(again, 6).empty());
        }
        // The last state event was the finished one, but a query made afterwards must already
        // answer idle.
        UINT32 state = 0;
        EXPECT_EQ(0, c.client.call(c.lib.get_engine_state, &state));
        EXPECT_EQ(uint32_t(DULM_STATE_IDLE), state);
    }
}

TEST(engine_scan, the_signature_list_makes_viruses_spyware_and_complex_threats)
{
    connected c;
    // Written while the host is running, so the list has to be picked up without a restart. The
    // comment line and the bogus line must not keep the three good entries from loading.
    write_file(c.host.data_folder() + L"signatures.txt",
               "# kind name pattern\r\n"
               "virus    Test.Virus.Alpha    text:ALPHA-VIRUS-MARKER\r\n"
               "spyware  Test.Spy.Beta       hex:00ff10ab7f\r\n"
               "complex  Test.Complex.Gamma  text:gamma complex marker\r\n"
               "bogus line\r\n");
    // Each infected file holds one marker. In c.bin 1048571 filler bytes come first, so "gamma"
    // ends the first block and the rest of the marker begins the next; a scanner that looked at
    // each block alone would miss it.
    test_support::temp_folder folder;
    write_file(folder.file(L"v.bin"), "....ALPHA-VIRUS-MARKER....");
    // The explicit length of 9 is needed because the third byte is zero and would end a plain C
    // string. The literal is split before "cd" because those letters would otherwise be read as
    // part of the hex escape.
    write_file(folder.file(L"s.bin"), std::string("ab\x00\xff\x10\xab\x7f"
                                                  "cd",
                                                  9));
    // Straddles the scanner's 1 MB blocks.
    write_file(folder.file(L"c.bin"), std::string(1024 * 1024 - 5, 'z') + "gamma complex marker");
    // One letter short of the virus marker, 17 characters instead of 18, so a partial match would
    // be reported as a false find.
    write_file(folder.file(L"clean.bin"), "ALPHA-VIRUS-MARKE");
    struct row {
        uint8_t spyware;
        std::map<std::wstring, std::pair<std::wstring, int32_t>> expected;
    };
    // Switching spyware off must drop s.bin alone; the complex threat is still reported.
    std::vector<row> rows = {
        {1,
         {{L"v.bin", {L"Test.Virus.Alpha", DULM_KIND_VIRUS}},
          {L"s.bin", {L"Test.Spy.Beta", DULM_KIND_SPYWARE}},
          {L"c.bin", {L"Test.Complex.Gamma", DULM_KIND_COMPLEX}}}},
        {0,
         {{L"v.bin", {L"Test.Virus.Alpha", DULM_KIND_VIRUS}},
          {L"c.bin", {L"Test.Complex.Gamma", DULM_KIND_COMPLEX}}}},
    };
    for (const auto& r : rows) {
        scan_options_value options = folder_scan(folder.path());
        // Files stay in place, so the second row scans the same set as the first.
        options.detect_only = 1;
        options.detect_spyware = r.spyware;
        std::map<std::wstring, std::pair<std::wstring, int32_t>> found;
        for (const auto& e : of_slot(c.scan(options), 6)) {
            // The folder's path ends with a separator, so cutting off its length leaves the bare
            // file name.
            std::wstring name = e.infection.object.substr(folder.path().size());
            found[name] = {e.infection.name, e.infection.kind};
        }
        // Comparing whole maps catches a missing find as well as an unexpected one, clean.bin
        // included.
        EXPECT_EQ(r.expected, found) << "spyware " << int(r.spyware);
    }
}

TEST(engine_scan, exclusions_and_the_extension_list_leave_files_out)
{
    connected c;
    test_support::temp_folder folder;
    CreateDirectoryW(folder.file(L"skipped").c_str(), nullptr);
    // Each infected file is left out for a different reason: a.com by its excluded folder, c.txt
    // by its extension and d.com as an excluded file. The clean b.com alone remains to be scanned.
    write_file(folder.file(L"skipped\\a.com"), infected_bytes());
    write_file(folder.file(L"b.com"), "clean");
    write_file(folder.file(L"c.txt"), infected_bytes());
    write_file(folder.file(L"d.com"), infected_bytes());
    // The folder is excluded in capitals though it was created in lower case, so the match has to
    // ignore case.
    exclusions_holder x(exclusions_value{{folder.file(L"SKIPPED")}, {{L"k", folder.file(L"d.com")}}});
    ASSERT_EQ(0, c.client.call(c.lib.set_exclusions, x.get()));
    settings_value s;
    // Exclusions are switched on in the settings. The extension list is stored there too, but its
    // switch for this scan is in the scan options below.
    s.use_exclusions = 1;
    s.extensions = {L"COM"};
    settings_holder settings(s);
    ASSERT_EQ(0, c.client.call(c.lib.set_engine_settings, settings.get()));

    scan_options_value options = folder_scan(folder.path());
    options.use_extensions = 1;
    options.detect_only = 1;
    auto events = c.scan(options);
    std::set<std::wstring> scanned;
    for (const auto& e : of_slot(events, 4)) scanned.insert(e.text);
    EXPECT_EQ((std::set<std::wstring>{folder.file(L"b.com")}), scanned);
    EXPECT_TRUE(of_slot(events, 6).empty());
}

TEST(engine_scan, stopping_a_long_scan_gives_canceling_then_canceled)
{
    connected c;
    test_support::temp_folder folder;
    for (int i = 0; i < 200; ++i) write_file(folder.file(L"f" + std::to_wstring(i) + L".txt"), "clean");
    // Slows the scan so that it is still running when the second start, the late client and the
    // stop arrive.
    c.host.control({L"scan-delay", L"50"});
    size_t from = c.client.size();
    scan_options_holder record(folder_scan(folder.path()));
    ASSERT_EQ(0, c.client.call(c.lib.start_scanning, record.get()));
    // A first scanned file shows that the scan is under way, which the refused second start
    // depends on.
    ASSERT_GE(c.client.wait_for_slot(4, 30000, from), 0);
    EXPECT_EQ(DULM_RESULT_FAILED, c.client.call(c.lib.start_scanning, record.get())) << "one scan at a time";

    // A client that connects during the scan learns of it after its first data.
    test_client late(c.lib);
    ASSERT_TRUE(late.connect());
    int running = late.wait_for_slot(7);
    ASSERT_GE(running, 0);
    EXPECT_EQ(folder_scan(folder.path()).paths, late.events()[running].options.paths);
    EXPECT_GE(late.wait_for_slot(2), 0);

    ASSERT_EQ(0, c.client.call(c.lib.stop_scanning));
    ASSERT_GE(c.client.wait_for_state(DULM_STATE_SCAN_CANCELED, 30000, from), 0);
    auto events = c.client.events(from);
    EXPECT_EQ((std::vector<uint32_t>{DULM_STATE_SCANNING_FILES, DULM_STATE_SCAN_CANCELING,
                                     DULM_STATE_SCAN_CANCELED}),
              states(events));
    // Fewer than the 200 files were reported, so the scan really broke off and did not merely end
    // under another state.
    EXPECT_LT(of_slot(events, 4).size(), 200u);
    EXPECT_EQ(0, c.client.call(c.lib.stop_scanning)) << "nothing left to stop";
}

TEST(engine_scan, scan_object_reports_under_the_exact_name_passed)
{
    connected c;
    // The name is not a valid Windows path and holds accented letters. It has to come back exactly
    // as passed, so it must not be treated as a file or normalised.
    const std::wstring infected_name = L"::<20240101.abc@mail.example>::Report \u00e9t\u00e9.doc";
    const std::wstring clean_name = L"::<20240101.abc@mail.example>::clean.txt";
    std::string bad = infected_bytes();
    std::string good = "just text";
    size_t from = c.client.size();
    ASSERT_EQ(0, c.client.call(c.lib.scan_object, infected_name.c_str(),
                               reinterpret_cast<INT_PTR>(bad.data()), static_cast<INT_PTR>(bad.size())));
    int scanned = c.client.wait_for(
        [&](const recorded_event& e) { return e.slot == 4 && e.text == infected_name; }, 30000, from);
    ASSERT_GE(scanned, 0);
    // Uses a timeout of 0 because the infection is sent before the scanned event that was just
    // found.
    int infected = c.client.wait_for(
        [&](const recorded_event& e) { return e.slot == 6 && e.infection.object == infected_name; }, 0, from);
    ASSERT_GE(infected, 0);
    EXPECT_LT(infected, scanned);
    EXPECT_EQ(L"EICAR-Test-File", c.client.events()[infected].infection.name);

    from = c.client.size();
    ASSERT_EQ(0, c.client.call(c.lib.scan_object, clean_name.c_str(), reinterpret_cast<INT_PTR>(good.data()),
                               static_cast<INT_PTR>(good.size())));
    ASSERT_GE(c.client.wait_for([&](const recorded_event& e) { return e.slot == 4 && e.text == clean_name; },
                                30000, from),
              0);
    // The scanned event has already arrived, so an infection for this object would have been
    // recorded by now and the 0 is final.
    EXPECT_EQ(0u, c.client.count(6, from));

    // Several pipe reads' worth of bytes, infected at the very end.
    std::string large = std::string(3 * 1024 * 1024, 'a') + infected_bytes();
    from = c.client.size();
    ASSERT_EQ(0, c.client.call(c.lib.scan_object, L"large", reinterpret_cast<INT_PTR>(large.data()),
                               static_cast<INT_PTR>(large.size())));
    ASSERT_GE(c.client.wait_for([&](const recorded_event& e) { return e.slot == 4 && e.text == L"large"; },
                                30000, from),
              0);
    // The infected bytes begin after 3145728 clean ones, so a find shows that the whole buffer was
    // received and scanned.
    EXPECT_EQ(1u, c.client.count(6, from));

    // A null pointer is accepted when the size is 0 and refused when the size claims 10 bytes.
    EXPECT_EQ(0, c.client.call(c.lib.scan_object, L"empty", INT_PTR(0), INT_PTR(0)));
    EXPECT_EQ(DULM_RESULT_BAD_PARAMETERS,
              c.client.call(c.lib.scan_object, L"no bytes", INT_PTR(0), INT_PTR(10)));
    // A missing name is refused even though the empty buffer by itself would be accepted.
    EXPECT_EQ(DULM_RESULT_BAD_PARAMETERS,
              c.client.call(c.lib.scan_object, static_cast<const WCHAR*>(nullptr), INT_PTR(0), INT_PTR(0)));
}
