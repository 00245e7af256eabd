// Every set is answered with what the engine stored; scripted result codes; the watch
// service's stop; the engine's log folder; raw states.
#include "engine/tests/support/connected_engine.h"
#include "engine/common/record_holders.h"

#include <gtest/gtest.h>

using namespace standins::engine;
using namespace standins::engine::tests;

namespace {

// Drives a running engine through its client library and checks what it stored by the events that
// come back, since a set call itself returns just a result code. The common path is: note
// client.size(), make the call, wait from that index for the slot that answers it, then compare
// the value in the event. Slot 1 carries settings, 2 exclusions, 3 the protection flag, 13 the
// schedule and 14 the watch service's stop. The index must be taken before the call, because a
// connecting client is sent stored values too and an older event would satisfy the wait. Control
// commands steer the host with pins, result codes, delays and raw states.
struct connected : connected_engine {
    // The settings the engine reported first.
    settings_value first_settings() const
    {
        // Takes the earliest slot 1 event among those already recorded. If none has arrived the
        // result is a default value, and the version comparisons would then be made against
        // defaults.
        for (const auto& e : client.events()) {
            if (e.slot == 1) return e.settings;
        }
        return {};
    }
};

settings_value sample_settings()
{
    settings_value s;
    // These three fields belong to the engine. They are filled with values that must not come
    // back, so an engine that echoed the record unchanged would fail the version checks.
    s.engine_version = L"ignored";
    s.engine_def_version = L"ignored too";
    s.engine_def_date = 5;
    s.detect_spyware = 0;
    s.detect_viruses = 1;
    s.use_exclusions = 0;
    s.aux_list = {L"aux one", L"aux two"};
    s.use_extensions = 1;
    s.extensions = {L"EXE", L"COM", L"DOCX"};
    s.ap_scan_archives = 1;
    s.ap_max_scan_file_size = 1234;
    s.ap_max_scan_arc_size = 300;
    s.ap_scan_type = 2;
    s.ap_heu_level = 1;
    s.ap_try_disinfect = 0;
    s.ap_detect_only = 1;
    s.update_url = L"http://updates.example/Update/CNKSDefsV3/";
    s.use_proxy = 1;
    s.proxy_host = L"proxy.example";
    s.proxy_port = 8080;
    // The character outside ASCII shows up any narrowing of the text on its way to the engine and
    // back.
    s.proxy_user = L"user \u00e9";
    s.proxy_password = L"secret";
    s.is_automatic = 0;
    return s;
}

// Compares field by field and leaves out engine_version, engine_def_version and engine_def_date,
// which the engine fills itself. EXPECT rather than ASSERT lets one run list every field that
// differs. A field added to the settings needs a line here, or its loss goes unnoticed.
void expect_same_choices(const settings_value& sent, const settings_value& got)
{
    EXPECT_EQ(sent.detect_spyware, got.detect_spyware);
    EXPECT_EQ(sent.detect_viruses, got.detect_viruses);
    EXPECT_EQ(sent.use_exclusions, got.use_exclusions);
    EXPECT_EQ(sent.aux_list, got.aux_list);
    EXPECT_EQ(sent.use_extensions, got.use_extensions);
    EXPECT_EQ(sent.extensions, got.extensions);
    EXPECT_EQ(sent.ap_scan_archives, got.ap_scan_archives);
    EXPECT_EQ(sent.ap_max_scan_file_size, got.ap_max_scan_file_size);
    EXPECT_EQ(sent.ap_max_scan_arc_size, got.ap_max_scan_arc_size);
    EXPECT_EQ(sent.ap_scan_type, got.ap_scan_type);
    EXPECT_EQ(sent.ap_heu_level, got.ap_heu_level);
    EXPECT_EQ(sent.ap_try_disinfect, got.ap_try_disinfect);
    EXPECT_EQ(sent.ap_detect_only, got.ap_detect_only);
    EXPECT_EQ(sent.update_url, got.update_url);
    EXPECT_EQ(sent.use_proxy, got.use_proxy);
    EXPECT_EQ(sent.proxy_host, got.proxy_host);
    EXPECT_EQ(sent.proxy_port, got.proxy_port);
    EXPECT_EQ(sent.proxy_user, got.proxy_user);
    EXPECT_EQ(sent.proxy_password, got.proxy_password);
    EXPECT_EQ(sent.is_automatic, got.is_automatic);
}

} // namespace

TEST(engine_echo, settings_are_echoed_with_the_stored_values_and_the_engines_own_versions)
{
    connected c;
    settings_value before = c.first_settings();
    settings_value sent = sample_settings();
    size_t from = c.client.size();
    settings_holder record(sent);
    ASSERT_EQ(0, c.client.call(c.lib.set_engine_settings, record.get()));
    // The wait gives an index into the recorded events, or a negative number when nothing came in
    // time. That is why an ASSERT stands between each wait and the indexing that follows it.
    int echo = c.client.wait_for_slot(1, 30000, from);
    ASSERT_GE(echo, 0);
    settings_value got = c.client.events()[echo].settings;
    expect_same_choices(sent, got);
    // The versions are compared with the first report, not with the record just sent.
    EXPECT_EQ(before.engine_version, got.engine_version);
    EXPECT_EQ(before.engine_def_version, got.engine_def_version);
    EXPECT_EQ(before.engine_def_date, got.engine_def_date);

    // Records larger than one pipe read travel both ways.
    settings_value large = sent;
    // Adds 20000 entries to the two already there. Thirteen characters of fixed text and one to
    // five digits each make 348890 characters, so the record has to be put together from several
    // reads.
    for (int i = 0; i < 20000; ++i) large.aux_list.push_back(L"entry number " + std::to_wstring(i));
    settings_holder large_record(large);
    from = c.client.size();
    ASSERT_EQ(0, c.client.call(c.lib.set_engine_settings, large_record.get()));
    echo = c.client.wait_for_slot(1, 30000, from);
    ASSERT_GE(echo, 0);
    EXPECT_EQ(large.aux_list, c.client.events()[echo].settings.aux_list);
    // Puts the small record back. The client that connects next is compared with it, so without
    // this call it would be sent the 20002 entry list instead.
    ASSERT_EQ(0, c.client.call(c.lib.set_engine_settings, record.get()));

    // A client connecting later gets the stored settings first.
    test_client later(c.lib);
    ASSERT_TRUE(later.connect());
    // No start index is given here: the event wanted is the one sent because of the connection
    // itself.
    int first = later.wait_for_slot(1);
    ASSERT_GE(first, 0);
    expect_same_choices(sent, later.events()[first].settings);

    std::string trace = c.host.trace_file_text();
    // The searched pieces fix the trace format: the entry's full name, text in quotes, numbers
    // bare and lists in square brackets. The whole trace is printed when a piece is missing.
    EXPECT_NE(std::string::npos, trace.find("DULM_set_engine_settings(")) << trace;
    EXPECT_NE(std::string::npos, trace.find("proxy_host=\"proxy.example\", proxy_port=8080")) << trace;
    EXPECT_NE(std::string::npos, trace.find("extensions=[\"EXE\", \"COM\", \"DOCX\"]")) << trace;
}

TEST(engine_echo, schedule_exclusions_and_protection_are_echoed)
{
    connected c;
    schedule_value schedule;
    schedule.mode = 2;
    schedule.time = 1700000000;
    // 0x55 sets bits 0, 2, 4 and 6. The alternating pattern makes a shifted or cut mask visible.
    schedule.weekdays = 0x55;
    schedule.day_of_month = 17;
    schedule.scan_options.scan_memory = 1;
    schedule.scan_options.paths = {L"C:\\one", L"D:\\two"};
    schedule.scan_options.scan_type = 1;
    schedule.scan_options.heu_level = 2;
    schedule.scan_options.detect_spyware = 0;
    schedule.enabled = 1;
    // Sent as 99 and expected back as 0, because a client's value for this field is not taken
    // over.
    schedule.last_scan_time = 99;
    size_t from = c.client.size();
    schedule_holder schedule_record(schedule);
    ASSERT_EQ(0, c.client.call(c.lib.set_schedule_settings, schedule_record.get()));
    int echo = c.client.wait_for_slot(13, 30000, from);
    ASSERT_GE(echo, 0);
    schedule_value got = c.client.events()[echo].schedule;
    EXPECT_EQ(2, got.mode);
    EXPECT_EQ(1700000000, got.time);
    EXPECT_EQ(0x55u, got.weekdays);
    EXPECT_EQ(17, got.day_of_month);
    EXPECT_EQ(schedule.scan_options.paths, got.scan_options.paths);
    EXPECT_EQ(1, got.scan_options.scan_type);
    EXPECT_EQ(2, got.scan_options.heu_level);
    EXPECT_EQ(0, got.scan_options.detect_spyware);
    EXPECT_EQ(1, got.enabled);
    EXPECT_EQ(0, got.last_scan_time) << "the last scan time is the engine's own";

    // The first list holds folders, the second holds files as pairs of key and name. Both parts of
    // the pair are checked in the echo.
    exclusions_value exclusions{{L"C:\\excluded", L"D:\\also"}, {{L"key-a", L"C:\\file.exe"}}};
    from = c.client.size();
    exclusions_holder exclusions_record(exclusions);
    ASSERT_EQ(0, c.client.call(c.lib.set_exclusions, exclusions_record.get()));
    echo = c.client.wait_for_slot(2, 30000, from);
    ASSERT_GE(echo, 0);
    EXPECT_EQ(exclusions.folders, c.client.events()[echo].exclusions.folders);
    ASSERT_EQ(1u, c.client.events()[echo].exclusions.files.size());
    EXPECT_EQ(L"key-a", c.client.events()[echo].exclusions.files[0].key);
    EXPECT_EQ(L"C:\\file.exe", c.client.events()[echo].exclusions.files[0].name);

    // The second true repeats the state already set, so an echo is required even when nothing
    // changes. The index is taken anew in each round, otherwise the last round would be satisfied
    // by the echo before it.
    for (bool on : {false, true, true}) {
        from = c.client.size();
        ASSERT_EQ(0, c.client.call(on ? c.lib.activate_protection : c.lib.deactivate_protection));
        echo = c.client.wait_for_slot(3, 30000, from);
        ASSERT_GE(echo, 0);
        EXPECT_EQ(on ? 1u : 0u, c.client.events()[echo].value);
    }
}

TEST(engine_echo, pinned_fields_stay_in_the_stored_values_and_the_echoes_until_unpinned)
{
    connected c;
    // The pinned 1024 differs from the 1234 in the sample settings, so the echo shows which of the
    // two was stored.
    c.host.control({L"pin", L"settings", L"ap_max_scan_file_size=1024"});
    c.host.control({L"pin", L"schedule", L"enabled=0", L"detect_viruses=0"});
    // An unknown field name, and a group that takes no pins, are both answered with 1. These go
    // through try_control because the code itself is under test.
    EXPECT_EQ(1u, c.host.try_control({L"pin", L"settings", L"no_such_field=1"}));
    EXPECT_EQ(1u, c.host.try_control({L"pin", L"protection"}));

    settings_value sent = sample_settings();
    settings_holder record(sent);
    size_t from = c.client.size();
    ASSERT_EQ(0, c.client.call(c.lib.set_engine_settings, record.get()));
    int echo = c.client.wait_for_slot(1, 30000, from);
    ASSERT_GE(echo, 0);
    EXPECT_EQ(1024u, c.client.events()[echo].settings.ap_max_scan_file_size);
    EXPECT_EQ(sent.proxy_host, c.client.events()[echo].settings.proxy_host)
        << "only the pinned field differs";

    schedule_value schedule;
    // Both fields are sent as 1 against pins of 0. detect_viruses sits in the nested scan options,
    // yet the pin names it without a prefix.
    schedule.enabled = 1;
    schedule.scan_options.detect_viruses = 1;
    schedule_holder schedule_record(schedule);
    from = c.client.size();
    ASSERT_EQ(0, c.client.call(c.lib.set_schedule_settings, schedule_record.get()));
    echo = c.client.wait_for_slot(13, 30000, from);
    ASSERT_GE(echo, 0);
    EXPECT_EQ(0, c.client.events()[echo].schedule.enabled);
    EXPECT_EQ(0, c.client.events()[echo].schedule.scan_options.detect_viruses);

    // A client connecting later gets the stored values, pins included.
    test_client later(c.lib);
    ASSERT_TRUE(later.connect());
    int first = later.wait_for_slot(1);
    ASSERT_GE(first, 0);
    EXPECT_EQ(1024u, later.events()[first].settings.ap_max_scan_file_size);

    // Unpinned: the next set is stored as sent.
    c.host.control({L"pin", L"settings"});
    from = c.client.size();
    // The very same record goes out again, so the change from 1024 to 1234 in the echo can come
    // only from the removed pin.
    ASSERT_EQ(0, c.client.call(c.lib.set_engine_settings, record.get()));
    echo = c.client.wait_for_slot(1, 30000, from);
    ASSERT_GE(echo, 0);
    EXPECT_EQ(sent.ap_max_scan_file_size, c.client.events()[echo].settings.ap_max_scan_file_size);
}

TEST(engine_echo, scripted_result_codes)
{
    connected c;
    engine_library& lib = c.lib;
    settings_holder settings(sample_settings());
    scan_options_value options;
    // Names a path that this test does not create, so a scan that does start has none of its files
    // to read.
    options.paths = {c.host.data_folder() + L"nothing-here"};
    scan_options_holder scan(options);
    std::string bytes = "clean";
    // Pairs an entry's name, without the DULM_ prefix, with a call to that same entry. A new row
    // needs both to match, or the scripted code lands on a different function.
    struct row {
        const wchar_t* entry;
        std::function<INT32()> call;
    };
    // The lambdas capture by reference, so the settings, the scan options and the bytes must be
    // declared before this table and outlive it.
    std::vector<row> rows = {
        {L"activate_protection", [&] { return c.client.call(lib.activate_protection); }},
        {L"set_engine_settings", [&] { return c.client.call(lib.set_engine_settings, settings.get()); }},
        {L"get_quarantine_items", [&] { return c.client.call(lib.get_quarantine_items); }},
        {L"start_scanning", [&] { return c.client.call(lib.start_scanning, scan.get()); }},
        {L"scan_object",
         [&] {
             return c.client.call(lib.scan_object, L"::mail::a.txt", reinterpret_cast<INT_PTR>(bytes.data()),
                                  static_cast<INT_PTR>(bytes.size()));
         }},
        {L"start_updating", [&] { return c.client.call(lib.start_updating); }},
        {L"delete_log_file", [&] { return c.client.call(lib.delete_log_file, L"none.log"); }},
        {L"stop_watch_service", [&] { return c.client.call(lib.stop_watch_service); }},
        {L"set_default_exts", [&] { return c.client.call(lib.set_default_exts); }},
    };
    for (const auto& r : rows) {
        // Narrows the name character by character, which works because the entry names are plain
        // ASCII.
        SCOPED_TRACE(std::string(r.entry, r.entry + wcslen(r.entry)));
        // Each code replaces the one before it: after 1 the next call must give 2, not 1 again.
        for (uint32_t code : {1u, 2u, 3u}) {
            c.host.control({L"result", r.entry, std::to_wstring(code)});
            EXPECT_EQ(static_cast<INT32>(code), r.call());
        }
        // Clears the script so that a later call to this entry does its normal work.
        c.host.control({L"result", r.entry, L"0"});
    }
    // A failure does nothing; another code does the work and answers with that code.
    c.host.control({L"result", L"DULM_set_engine_settings", L"2"});
    // One start index spans both calls. Code 2 must leave no echo and code 42 must leave one, so
    // the count below is 1; an echo from the first call would bring it to 2.
    size_t from = c.client.size();
    EXPECT_EQ(2, c.client.call(lib.set_engine_settings, settings.get()));
    c.host.control({L"result", L"DULM_set_engine_settings", L"42"});
    EXPECT_EQ(42, c.client.call(lib.set_engine_settings, settings.get()));
    ASSERT_GE(c.client.wait_for_slot(1, 30000, from), 0);
    EXPECT_EQ(1u, c.client.count(1, from));
    // The name "all" also reaches the entry scripted with 42 just above, as the plain 0 from the
    // next call shows.
    c.host.control({L"result", L"all", L"0"});
    EXPECT_EQ(0, c.client.call(lib.set_engine_settings, settings.get()));

    std::string trace = c.host.trace_file_text();
    EXPECT_NE(std::string::npos, trace.find("DULM_activate_protection() = 2")) << trace;
    // The search text ends at 0x because the address of the bytes differs from run to run.
    EXPECT_NE(std::string::npos, trace.find("DULM_scan_object(object=\"::mail::a.txt\", value1=0x")) << trace;
}

TEST(engine_echo, the_watch_service_stops_after_the_scripted_delay_or_never)
{
    connected c;
    c.host.control({L"stop-watch-delay", L"1500"});
    size_t from = c.client.size();
    // Read before the call, so that time spent in the call cannot make the measured delay look
    // shorter.
    ULONGLONG asked = GetTickCount64();
    ASSERT_EQ(0, c.client.call(c.lib.stop_watch_service));
    int stopped = c.client.wait_for_slot(14, 30000, from);
    ASSERT_GE(stopped, 0);
    // The bound is 1400 for a delay of 1500, which leaves room for the coarse steps of the tick
    // counter.
    EXPECT_GE(c.client.events()[stopped].tick - asked, 1400u);

    c.host.control({L"stop-watch-delay", L"never"});
    from = c.client.size();
    ASSERT_EQ(0, c.client.call(c.lib.stop_watch_service));
    // Here the negative result is the pass. The wait runs for twice the earlier delay, so a stop
    // sent on the old schedule would still be caught.
    EXPECT_LT(c.client.wait_for_slot(14, 3000, from), 0);
}

TEST(engine_echo, log_files_are_deleted_in_the_engines_log_folder_only)
{
    connected c;
    std::wstring file = c.host.log_folder() + L"Update.log";
    write_file(file, "log text");
    EXPECT_EQ(0, c.client.call(c.lib.delete_log_file, L"Update.log"));
    EXPECT_FALSE(file_exists(file));
    // The name is well formed but the file is gone, so the answer is a failure and not a bad
    // parameter.
    EXPECT_EQ(DULM_RESULT_FAILED, c.client.call(c.lib.delete_log_file, L"Update.log"));
    write_file(c.host.data_folder() + L"outside.log", "x");
    // A step to the parent, an absolute path, an empty name and a subfolder with a forward slash:
    // each is refused for its form, before it matters whether such a file exists.
    for (const wchar_t* bad : {L"..\\outside.log", L"C:\\outside.log", L"", L"sub/outside.log"})
        EXPECT_EQ(DULM_RESULT_BAD_PARAMETERS, c.client.call(c.lib.delete_log_file, bad));
    EXPECT_EQ(DULM_RESULT_BAD_PARAMETERS,
              c.client.call(c.lib.delete_log_file, static_cast<const WCHAR*>(nullptr)));
    // The file placed outside the log folder must have survived every refused call.
    EXPECT_TRUE(file_exists(c.host.data_folder() + L"outside.log"));
}

TEST(engine_echo, raw_states_reach_the_clients_and_the_state_query)
{
    connected c;
    UINT32 state = 7;
    EXPECT_EQ(0, c.client.call(c.lib.get_engine_state, &state));
    EXPECT_EQ(uint32_t(DULM_STATE_IDLE), state);
    EXPECT_EQ(DULM_RESULT_BAD_PARAMETERS,
              c.client.call(c.lib.get_engine_state, static_cast<UINT32*>(nullptr)));
    // The values include 0 and the largest 32-bit number, so a range check or a signed conversion
    // on the way would change the result. The query comes after the event, when the host is known
    // to have taken the new state.
    for (uint32_t raw : {0u, 0xFFFFFFFFu, 9u, 1u}) {
        size_t from = c.client.size();
        c.host.control({L"fire", L"state", std::to_wstring(raw)});
        EXPECT_GE(c.client.wait_for_state(raw, 30000, from), 0) << raw;
        EXPECT_EQ(0, c.client.call(c.lib.get_engine_state, &state));
        EXPECT_EQ(raw, state);
    }
}
