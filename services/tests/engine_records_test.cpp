// Conversions between the engine library's records and the application's records.
#include "Dulmaric/records.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwchar>

#include "av/schedule_settings.h"
#include "replay/exception.h"

namespace {

// Gives each test its own filled copy to change. Neighbouring flags differ (spyware on, viruses
// off), so swapped fields show up, and the scan type 2 and level 1 are values that pass the
// conversion unchanged.
av::engine_settings sample_settings()
{
    av::engine_settings s;
    s.engine_version = L"1.2";
    s.engine_def_version = L"2024.1";
    s.engine_def_date = 1700000000;
    s.detect_spyware = true;
    s.detect_viruses = false;
    s.use_exclusions = true;
    // This text has no place in the outgoing record, where both reserved slots are expected to be
    // 0.
    s.reserved_list = {L"kept locally"};
    s.aux_list = {L"a", L"b"};
    s.use_extensions = true;
    s.extensions = {L"EXE", L"DLL", L"COM"};
    s.ap_scan_archives = true;
    s.ap_max_scan_file_size = 4096;
    s.ap_scan_type = 2;
    s.ap_heu_level = 1;
    s.ap_try_disinfect = true;
    s.ap_detect_only = false;
    s.upd_s.update_url = L"http://updates.example/defs";
    s.upd_s.use_proxy = true;
    s.upd_s.proxy_type = 1;
    s.upd_s.proxy_host = L"proxy.local";
    s.upd_s.proxy_port = 8080;
    s.upd_s.proxy_user = L"alice";
    s.upd_s.proxy_password = L"s3cr3t-P4ss";
    s.upd_s.is_automatic = true;
    return s;
}

} // namespace

// Each table pairs a raw engine number with the value the application sees. The rows sit at the
// edges of the accepted range, and the streamed raw value tells which row failed.
TEST(engine_records, raw_values_convert_as_the_engine_contract_says)
{
    // Raw 0 turns into -1, whereas 7 and the other values above 6 turn into 0, so the two cases
    // stay distinguishable after conversion.
    const struct {
        UINT32 raw;
        int state;
    } states[] = {{0, -1}, {1, 1}, {6, 6}, {7, 0}, {9, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : states) EXPECT_EQ(c.state, Dulmaric::to_engine_state(c.raw)) << c.raw;

    // Here 7 is still accepted and 8 is the first value folded to 0. The same raw 7 is already out
    // of range for the engine state above, so the two limits must not be shared.
    const struct {
        UINT32 raw;
        int value;
    } updates[] = {{0, 0}, {4, 4}, {7, 7}, {8, 0}, {0xFFFFFFFFu, 0}};
    for (const auto& c : updates) EXPECT_EQ(c.value, Dulmaric::to_update_state(c.raw)) << c.raw;

    // The range ends at 3, so 4 gives 0 just as 7 does.
    const struct {
        UINT32 raw;
        int value;
    } operations[] = {{0, 0}, {1, 1}, {3, 3}, {4, 0}, {7, 0}};
    for (const auto& c : operations) EXPECT_EQ(c.value, Dulmaric::to_quarantine_operation(c.raw)) << c.raw;
}

TEST(engine_records, settings_go_out_field_by_field_with_the_fixed_archive_size_and_clamped_levels)
{
    av::engine_settings s = sample_settings();
    // Both numbers lie outside the accepted range, one above and one below. Each must go out as 0:
    // the 7 is not cut down to the nearest valid type.
    s.ap_scan_type = 7;
    s.ap_heu_level = -1;
    Dulmaric::engine_settings_record out(s);
    // The reference points into what the record object hands out, so that object has to stay in
    // scope for all the checks below.
    const DULM_engine_settings& r = *out.get();
    EXPECT_STREQ(L"1.2", r.engine_version);
    EXPECT_EQ(1700000000, r.engine_def_date);
    EXPECT_EQ(1, r.detect_spyware);
    EXPECT_EQ(0, r.detect_viruses);
    EXPECT_EQ(0u, r.reserved[0]);
    EXPECT_EQ(0u, r.reserved[1]);
    // The count is asserted, not just expected, because the next line indexes the second element
    // and must not run on a shorter list.
    ASSERT_EQ(2u, r.aux_list_count);
    EXPECT_STREQ(L"b", r.aux_list[1]);
    ASSERT_EQ(3u, r.extensions_count);
    EXPECT_STREQ(L"EXE", r.extensions[0]);
    EXPECT_STREQ(L"COM", r.extensions[2]);
    EXPECT_EQ(4096u, r.ap_max_scan_file_size);
    // The sample sets no archive size at all; the conversion supplies this 300 by itself.
    EXPECT_EQ(300u, r.ap_max_scan_arc_size);
    EXPECT_EQ(0, r.ap_scan_type);
    EXPECT_EQ(0, r.ap_heu_level);
    EXPECT_EQ(1, r.ap_try_disinfect);
    EXPECT_STREQ(L"proxy.local", r.proxy_host);
    EXPECT_EQ(8080, r.proxy_port);
    EXPECT_STREQ(L"s3cr3t-P4ss", r.proxy_password);
    EXPECT_EQ(1, r.is_automatic);
}

// Checks the inward direction: values are range-checked again on arrival, and application fields
// without a counterpart in the record must survive the copy.
TEST(engine_records, received_settings_fill_only_what_the_record_carries)
{
    av::engine_settings source = sample_settings();
    Dulmaric::engine_settings_record out(source);
    // This copies the structure but not the texts and lists it points to. They still belong to the
    // outgoing record, which therefore has to live until copy_into has finished.
    DULM_engine_settings received = *out.get();
    // The type 7 is out of range and arrives as 0, while the level 2 on the next line is valid and
    // arrives unchanged.
    received.ap_scan_type = 7;
    received.ap_heu_level = 2;
    received.ap_max_scan_arc_size = 5000;
    received.proxy_user = nullptr; // a null text reads as empty

    av::engine_settings target;
    // A value that differs from the sample's own reserved list, so the later comparison shows that
    // copy_into leaves the list alone and neither clears nor replaces it.
    target.reserved_list = {L"mine"};
    target.upd_s.proxy_type = 1;
    Dulmaric::copy_into(received, target);
    EXPECT_EQ(0, target.ap_scan_type);
    EXPECT_EQ(2, target.ap_heu_level);
    EXPECT_EQ(L"", target.upd_s.proxy_user);
    EXPECT_EQ(std::vector<std::wstring>{L"mine"}, target.reserved_list);
    EXPECT_EQ(1, target.upd_s.proxy_type);
    EXPECT_EQ(source.extensions, target.extensions);
    EXPECT_EQ(source.engine_def_date, target.engine_def_date);

    // The received archive size leaves no trace: the next commit sends 300 again.
    Dulmaric::engine_settings_record again(target);
    EXPECT_EQ(300u, again.get()->ap_max_scan_arc_size);
}

// The settings that do not count are changed together and must still compare equal; then fields
// that do count are changed one at a time.
TEST(engine_records, settings_equality_ignores_versions_dates_reserved_list_and_proxy_type)
{
    av::engine_settings a = sample_settings();
    av::engine_settings b = a;
    b.engine_version = L"9";
    b.engine_def_version = L"9";
    b.engine_def_date = 1;
    b.reserved_list.clear();
    b.upd_s.proxy_type = 0;
    EXPECT_TRUE(av::engine_settings_equal(a, b));
    b.upd_s.proxy_password = L"other";
    EXPECT_FALSE(av::engine_settings_equal(a, b));
    // Starts again from an equal copy, so that the next inequality can only come from the
    // extension list and not from the password changed before.
    b = a;
    // Leaves EXE and DLL against EXE, DLL and COM: a list that is merely a prefix of the other is
    // still different.
    b.extensions.pop_back();
    EXPECT_FALSE(av::engine_settings_equal(a, b));
}

TEST(engine_records, settings_log_text_lists_the_fields_in_order_and_masks_the_password)
{
    // The settings are a temporary that is gone after this statement, so the record must keep what
    // its pointers refer to and cannot lean on its argument.
    Dulmaric::engine_settings_record out(sample_settings());
    std::wstring text = Dulmaric::log_text(*out.get());
    // Searches for the first part of the password only, so a text that is cut short or partly
    // masked would be caught as well.
    EXPECT_EQ(std::wstring::npos, text.find(L"s3cr3t")) << text;
    // A find result of 0 pins the expected text to the very start. The literal ends right after
    // the password label because the mask is compared separately through its own constant.
    EXPECT_EQ(0u, text.find(L"engine_def_date: 1700000000 engine_def_version: 2024.1 engine_version: 1.2 "
                            L"detect_spyware: 1 detect_viruses: 0 use_exclusions: 1 use_extensions: 1 "
                            L"ap_heu_level: 1 ap_max_scan_arc_size: 300 ap_max_scan_file_size: 4096 "
                            L"ap_scan_archives: 1 ap_scan_type: 2 ap_try_disinfect: 1 ap_detect_only: 0 "
                            L"upd_s.is_automatic: 1 upd_s.proxy_host: proxy.local upd_s.proxy_port: 8080 "
                            L"upd_s.proxy_password: "))
        << text;
    EXPECT_NE(
        std::wstring::npos,
        text.find(
            std::wstring(L"upd_s.proxy_password: ") + Dulmaric::password_mask +
            L" upd_s.proxy_user: alice upd_s.update_url: http://updates.example/defs upd_s.use_proxy: 1"))
        << text;
    EXPECT_EQ(std::wstring::npos, text.find(L"EXE")) << "the lists are not written";
}

// A text from outside could otherwise start a line of its own in the log and pass for a genuine
// entry, or fill the log with one value.
TEST(engine_records, texts_in_the_log_text_stay_on_one_line_and_are_cut)
{
    // A proxy host given to "/import" with a line break, a huge address, a path with one.
    av::engine_settings s = sample_settings();
    s.upd_s.proxy_host = L"proxy\r\n2026/01/01 00:00:00 !  forged";
    // Seven characters of prefix and 5000 letters make 5007, the length that the cut text must
    // report.
    s.upd_s.update_url = L"http://" + std::wstring(5000, L'u');
    Dulmaric::engine_settings_record settings(s);
    const std::wstring text = Dulmaric::log_text(*settings.get());
    EXPECT_EQ(std::wstring::npos, text.find_first_of(L"\r\n")) << text;
    // The carriage return and line feed are now visible backslash sequences, so the imitation
    // entry remains part of the host value.
    EXPECT_NE(std::wstring::npos, text.find(L"upd_s.proxy_host: proxy\\r\\n2026/01/01 00:00:00 !  forged "));
    // The text is cut after 1024 characters: the 7 of the prefix and 1017 letters. The note with
    // the full length follows, and the next field continues after it on the same line.
    EXPECT_NE(std::wstring::npos, text.find(L"upd_s.update_url: http://" + std::wstring(1017, L'u') +
                                            L" ... (5007 characters) upd_s.use_proxy: 1"))
        << text;

    av::scan_settings scan;
    scan.paths = {L"C:\\a\nb"};
    Dulmaric::scan_options_record options(scan);
    // The line feed inside the path becomes a backslash and an n. The real line break behind it is
    // the formatter's own separator between the path and the options.
    EXPECT_EQ(0u, Dulmaric::log_text(*options.get()).find(L"C:\\a\\nb\r\n  scan_type"));
}

TEST(engine_records, schedule_goes_out_without_the_flags_the_engine_takes_from_its_settings)
{
    av::schedule_settings s;
    // Outside the accepted modes, so it goes out as 0.
    s.mode = 5;
    s.time = 1234567890;
    // The rightmost digit is bit 0, so this string sets bit 2 and the record holds 4.
    s.weekdays = std::bitset<7>("0000100");
    s.day_of_month = 12;
    s.enabled = true;
    // The record goes out with 0 here: the time of the last scan is not sent to the engine.
    s.last_scan_time = 1111;
    s.scan_settings.scan_memory = true;
    s.scan_settings.paths = {L"C:\\a", L"D:\\"};
    s.scan_settings.scan_type = 2;
    s.scan_settings.heu_level = 3;
    s.scan_settings.detect_spyware = true;
    // This flag and the next two are switched on so that the zeros expected in the record prove
    // they are held back, and are not just unset input.
    s.scan_settings.use_extensions = true;
    s.scan_settings.try_disinfect = true;
    s.scan_settings.detect_only = true;
    Dulmaric::schedule_record out(s);
    const DULM_schedule& r = *out.get();
    EXPECT_EQ(0, r.mode);
    EXPECT_EQ(1234567890, r.time);
    EXPECT_EQ(4u, r.weekdays);
    EXPECT_EQ(12, r.day_of_month);
    EXPECT_EQ(1, r.enabled);
    EXPECT_EQ(0, r.last_scan_time);
    EXPECT_EQ(1, r.scan_options.scan_memory);
    ASSERT_EQ(2u, r.scan_options.paths_count);
    EXPECT_STREQ(L"D:\\", r.scan_options.paths[1]);
    EXPECT_EQ(2, r.scan_options.scan_type);
    // The level 3 is out of range and becomes 0, although the scan type 2 passes.
    EXPECT_EQ(0, r.scan_options.heu_level);
    EXPECT_EQ(1, r.scan_options.detect_spyware);
    EXPECT_EQ(0, r.scan_options.use_extensions);
    EXPECT_EQ(0, r.scan_options.try_disinfect);
    EXPECT_EQ(0, r.scan_options.detect_only);
    // The padding bytes carry no value but are part of the structure, so they must be zero and not
    // leftover memory.
    for (unsigned char b : r.padding_52) EXPECT_EQ(0, b);
}

// The inward copy does not mirror the outward one: use_extensions is taken from the record here,
// although schedule_record sends it as 0.
TEST(engine_records, received_schedule_masks_weekdays_and_keeps_the_unread_flags)
{
    DULM_schedule r;
    // Gives the path pointer and its count a defined null and zero, so copy_into finds an empty
    // list and no stray memory.
    std::memset(&r, 0, sizeof(r));
    r.mode = 2;
    r.time = 99;
    // Eight bits are set but a week has seven; the highest one is dropped and 0x7F remains.
    r.weekdays = 0xFFu;
    r.day_of_month = 31;
    r.enabled = 1;
    r.last_scan_time = 77;
    r.scan_options.use_extensions = 1;
    r.scan_options.try_disinfect = 1;
    r.scan_options.scan_type = 9;
    av::schedule_settings s;
    // The record holds 0 for this flag and 1 for try_disinfect. Neither reaches the target, so
    // this one stays true and the other stays false.
    s.scan_settings.detect_only = true;
    Dulmaric::copy_into(r, s);
    EXPECT_EQ(2, s.mode);
    EXPECT_EQ(0x7Fu, s.weekdays.to_ulong());
    EXPECT_EQ(31, s.day_of_month);
    EXPECT_TRUE(s.enabled);
    EXPECT_EQ(77, s.last_scan_time);
    EXPECT_TRUE(s.scan_settings.use_extensions);
    EXPECT_FALSE(s.scan_settings.try_disinfect);
    EXPECT_TRUE(s.scan_settings.detect_only);
    EXPECT_EQ(0, s.scan_settings.scan_type);
    // Mode 2 was accepted above and 3 is the first one folded to 0. The same target is used again,
    // so its old mode 2 must be overwritten.
    r.mode = 3;
    Dulmaric::copy_into(r, s);
    EXPECT_EQ(0, s.mode);
}

// Each of the three numbers has its own range and its own fallback, so a single table runs them
// side by side.
TEST(engine_records, infection_values_outside_the_known_ones_are_folded)
{
    // The null entry must become an empty text and keep its place, so that two details go in and
    // two come out.
    const WCHAR* details[] = {L"first", nullptr};
    DULM_infection r{L"C:\\x.exe", L"EICAR", details, 2, 0, 0, 0};
    // Actions 0 to 5 pass and others become 3; statuses 1 and 2 pass and others become 2; kinds 1
    // to 3 pass and others become 1. The row 4, 5, 4 therefore gives 4, 2, 1.
    const struct {
        INT32 action, status, kind;
        int action_out, status_out, kind_out;
    } cases[] = {{0, 1, 2, 0, 1, 2}, {1, 2, 3, 1, 2, 3}, {2, 0, 1, 2, 2, 1}, {4, 5, 4, 4, 2, 1},
                 {5, 1, 0, 5, 1, 1}, {3, 1, 1, 3, 1, 1}, {6, 1, 1, 3, 1, 1}, {-1, -1, -1, 3, 2, 1}};
    for (const auto& c : cases) {
        r.action = c.action;
        r.status = c.status;
        r.kind = c.kind;
        av::infection i = Dulmaric::to_infection(r);
        EXPECT_EQ(c.action_out, i.action) << c.action;
        EXPECT_EQ(c.status_out, i.status) << c.status;
        EXPECT_EQ(c.kind_out, i.kind) << c.kind;
        EXPECT_EQ(L"C:\\x.exe", i.object);
        EXPECT_EQ((std::vector<std::wstring>{L"first", L""}), i.details);
    }
}

TEST(engine_records, quarantine_items_and_exclusions_round_trip)
{
    std::vector<av::quarantine_item> items(2);
    // The largest unsigned 64-bit number, which would change if any step stored it in a narrower
    // or signed type.
    items[0] = {L"C:\\in", L"bad.exe", L"EICAR", 18446744073709551615ull, 1700000000, L"q-1"};
    // The time of -1 must come back negative, so it may not pass through an unsigned field.
    items[1] = {L"D:\\", L"x.com", L"Other", 5, -1, L"q-2"};
    Dulmaric::quarantine_records out(items);
    ASSERT_EQ(2u, out.count());
    std::vector<av::quarantine_item> back = Dulmaric::to_quarantine_items(out.data(), 2);
    ASSERT_EQ(2u, back.size());
    EXPECT_EQ(items[0].number, back[0].number);
    EXPECT_EQ(L"q-2", back[1].unique_name);
    EXPECT_EQ(-1, back[1].time);
    EXPECT_TRUE(Dulmaric::to_quarantine_items(nullptr, 0).empty());
    // A negative count gives an empty list even though the pointer is valid. Taken as unsigned it
    // would be a huge length.
    EXPECT_TRUE(Dulmaric::to_quarantine_items(out.data(), -3).empty());

    av::exclusions e;
    e.folders = {L"C:\\skip"};
    e.files = {{L"shown", L"key"}};
    Dulmaric::exclusions_record rec(e);
    // The second text of a file entry goes to the key and the first to the name. Both are checked
    // because an exchange on the way out and back would cancel out in the round trip.
    EXPECT_STREQ(L"key", rec.get()->files[0].key);
    EXPECT_STREQ(L"shown", rec.get()->files[0].name);
    av::exclusions back_e = Dulmaric::to_exclusions(*rec.get());
    EXPECT_EQ(e.folders, back_e.folders);
    EXPECT_EQ(e.files, back_e.files);
}

// The same flags that a schedule holds back are sent here, so the two records must not share one
// rule for them.
TEST(engine_records, scan_options_go_out_whole_and_log_one_line_per_path)
{
    av::scan_settings s;
    s.scan_local_machine = true;
    s.paths = {L"C:\\one", L"C:\\two"};
    s.scan_type = 1;
    // Out of range, so it is 0 both in the settings read back and in the log text.
    s.heu_level = 5;
    s.detect_viruses = true;
    s.try_disinfect = true;
    s.detect_only = true;
    s.use_extensions = true;
    Dulmaric::scan_options_record out(s);
    av::scan_settings back = Dulmaric::to_scan_settings(*out.get());
    EXPECT_EQ(s.paths, back.paths);
    EXPECT_EQ(0, back.heu_level);
    EXPECT_TRUE(back.try_disinfect && back.detect_only && back.use_extensions && back.detect_viruses);
    // Each path ends with a line break, the options follow with their labels padded to one width,
    // and the last option has no line break behind it.
    EXPECT_EQ(L"C:\\one\r\nC:\\two\r\n  scan_type         : 1\r\n  scan_local_machine: 1\r\n"
              L"  scan_memory       : 0\r\n  heu_level         : 0\r\n  try_disinfect     : 1\r\n"
              L"  use_extensions    : 1\r\n  detect_only       : 1\r\n  detect_spyware    : 0\r\n"
              L"  detect_viruses    : 1",
              Dulmaric::log_text(*out.get()));
}

// The comparisons stop before the times, whose text depends on the local time zone.
TEST(engine_records, schedule_one_line_text_names_mode_and_times)
{
    av::schedule_settings s;
    s.enabled = true;
    s.mode = 1;
    s.weekdays = std::bitset<7>("0000100");
    std::wstring text = av::format_schedule_settings(s);
    EXPECT_EQ(0u, text.find(L"scheduler is enabled, weekly 0000100, next at ")) << text;
    EXPECT_NE(std::wstring::npos, text.find(L", last at ")) << text;
    // The weekdays stay set while the mode moves on, which shows that each mode prints only its
    // own detail: the day bits for 1, the day number for 2 and nothing for 0.
    s.enabled = false;
    s.mode = 2;
    s.day_of_month = 15;
    EXPECT_EQ(0u, av::format_schedule_settings(s).find(L"scheduler is disabled, monthly 15, next at "));
    s.mode = 0;
    EXPECT_EQ(0u, av::format_schedule_settings(s).find(L"scheduler is disabled, daily, next at "));
}

TEST(engine_records, today_at_a_local_time_reads_back_as_that_time_today)
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    const std::wstring text = av::format_local_time(av::today_at_local_time(19, 0, 0));
    wchar_t expected[32];
    // The text has 19 characters, so 32 leaves ample room for it and its terminator.
    swprintf(expected, 32, L"%04u/%02u/%02u 19:00:00", now.wYear, now.wMonth, now.wDay);
    EXPECT_EQ(expected, text);
    // From 7:30:05 to 19:00:00 is 11 hours 29 minutes 55 seconds, that is 41400 - 5 seconds.
    EXPECT_EQ(av::today_at_local_time(7, 30, 5) + 41400 - 5, av::today_at_local_time(19, 0, 0));
    // 24 and 60 are the first values past the end of their ranges. They must be refused, not
    // carried over into the next day or hour.
    EXPECT_THROW(av::today_at_local_time(24, 0, 0), replay::exception);
    EXPECT_THROW(av::today_at_local_time(7, 60, 0), replay::exception);
}
