// Black-box tests of the engine-synchronised maintenance commands ("/default", "/check",
// "/import", "/stopwatchservice") through the installed host program, against a private
// engine host: what the engine was asked for (its trace), the library's log, the
// settings files (the settings tool's show).
#include <windows.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "av/schedule_settings.h"
#include "config/folders.h"
#include "engine/tests/support/engine_host.h"
#include "kst/background_worker.h"
#include "kst/tip_of_the_day.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/installed_host.h"
#include "tests/support/installed_tray.h"
#include "tests/support/recorded_lines.h"

namespace {

using tray_test::anti_spyware;
using tray_test::anti_virus;

// Upper bound on each wait for a host to end. It has to exceed the slowest case, where the host
// sends the defaults six times with about two seconds between the tries.
constexpr DWORD long_wait = 120000;
const wchar_t brand_key[] = L"SOFTWARE\\NorvikAntiVirus";
// The address that the settings sent to the engine must carry as long as the brand key holds
// "DefUpdateUrl". The import test also uses its length to cut the address out of the traced text.
const std::string installed_update_address = "http://www.example.com/Update/CNKSDefsV3/";

// The order counts: the test joins these into one bracketed text and looks for it as a whole, so
// an extension that is missing, added or moved makes the check fail.
const char* const default_extensions[] = {
    "386",  "ACCDB", "ADE",  "ADP",  "ANS",  "BAS",  "BAT",  "CHM",  "CMD",  "COM",  "CPL", "CRT",
    "CSC",  "DLL",   "DOC",  "DOCM", "DOCX", "DOT",  "DOTM", "DOTX", "DRV",  "EML",  "EXE", "HLP",
    "HTA",  "INF",   "INS",  "ISP",  "JS",   "JSE",  "MDB",  "MDE",  "MPP",  "MPT",  "MSC", "MSI",
    "MSP",  "NT",    "OCX",  "PCD",  "PHP",  "PIF",  "POT",  "POTM", "POTX", "PPAM", "PPS", "PPSM",
    "PPSX", "PPT",   "PPTM", "PPTX", "PRC",  "PRG",  "REG",  "RTF",  "SCR",  "SCT",  "SHB", "SHS",
    "SWF",  "SYS",   "VB",   "VBE",  "VBS",  "VXD",  "WIZ",  "WSC",  "WSF",  "WSH",  "XLA", "XLAM",
    "XLS",  "XLSB",  "XLSM", "XLSX", "XLT",  "XLTM", "XLTX", "ZL"};

// One entry-point call as the engine host traced it.
struct engine_call {
    int time_ms = 0; // of the day, local
    std::string entry;
    // Raw text between the outer parentheses of the traced call; field_value() picks single
    // numbers out of it.
    std::string arguments;
};

std::string narrow(const std::wstring& text)
{
    return tray_test::utf8(text);
}

// The number after "<field>=" in traced arguments; -1 when absent.
long long field_value(const std::string& arguments, const std::string& field)
{
    // A hit inside a longer name is passed over and the search goes on one character later. For
    // "time" in "{last_scan_time=5 time=7}" the first hit follows '_' and is skipped, the second
    // follows a blank and gives 7. The number ends at the first character that is no digit. The
    // field has to be numeric, because stoll throws on a quoted text.
    for (size_t at = arguments.find(field + "="); at != std::string::npos;
         at = arguments.find(field + "=", at + 1)) {
        // A whole field name, not the end of a longer one ("time" in "last_scan_time").
        if (at == 0 || arguments[at - 1] == ' ' || arguments[at - 1] == '{')
            return std::stoll(arguments.substr(at + field.size() + 1));
    }
    return -1;
}

// "yyyy/mm/dd hh:mm:ss" of a traced schedule's time, local.
std::string scheduled_time(const std::string& schedule_arguments)
{
    return narrow(av::format_local_time(field_value(schedule_arguments, "time")));
}

// The local date in the form scheduled_time() starts with, so that a test can append a blank and a
// time of day and compare the texts directly.
std::string today()
{
    SYSTEMTIME now;
    GetLocalTime(&now);
    char text[16];
    snprintf(text, sizeof text, "%04u/%02u/%02u", now.wYear, now.wMonth, now.wDay);
    return text;
}

// The brand key's "DefUpdateUrl" put aside for the life of the object.
class update_address_aside {
public:
    // The value has to be read before it is deleted, as the copy in value_ is what the destructor
    // writes back.
    update_address_aside()
    {
        wchar_t value[512] = {};
        DWORD size = sizeof(value);
        had_ = RegGetValueW(HKEY_LOCAL_MACHINE, brand_key, L"DefUpdateUrl", RRF_RT_REG_SZ, nullptr, value,
                            &size) == ERROR_SUCCESS;
        value_ = value;
        RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, brand_key, L"DefUpdateUrl");
    }
    ~update_address_aside()
    {
        // Without a value at the start there is nothing to restore, and writing an empty one would
        // leave the key different from before. The size is in bytes and includes the closing null:
        // an address of 41 characters is written as (41 + 1) * 2 = 84 bytes.
        if (had_)
            RegSetKeyValueW(HKEY_LOCAL_MACHINE, brand_key, L"DefUpdateUrl", REG_SZ, value_.c_str(),
                            static_cast<DWORD>((value_.size() + 1) * sizeof(wchar_t)));
    }
    // Not copyable, because each copy would write the value back at the end of its own life,
    // possibly while another one still needs it gone.
    update_address_aside(const update_address_aside&) = delete;
    update_address_aside& operator=(const update_address_aside&) = delete;

private:
    // True when the value was read as a string; it decides whether the destructor writes anything.
    bool had_ = false;
    std::wstring value_;
};

// Fixture that runs the host with a command line and then gathers evidence from three places: the
// host's own trace (was the line handled), the engine host's trace (which calls came in, with what
// arguments) and the program's log. The engine trace and the log can hold lines of several runs in
// one test, so their lines are picked by the process id that run() or start() yields.
class maintenance_commands : public ui_test::installed_host_test {
protected:
    // Starts the host and returns at once, for tests that must change the engine while the host is
    // still working; the others use run(). The old trace is deleted first, otherwise
    // expect_handled() could find the line of an earlier run with the same command.
    std::unique_ptr<tray_test::tray_process> start(const std::wstring& line)
    {
        DeleteFileW(trace_.c_str());
        return std::make_unique<tray_test::tray_process>(
            ui_test::host_program(anti_virus()), line,
            std::map<std::wstring, std::wstring>{{L"UIHOST_TRACE", trace_}});
    }

    // Runs the line to its end; its host's process id.
    DWORD run(const std::wstring& line)
    {
        // The exit code is awaited before the trace is read, so the "execute" line has been
        // written by then. The object goes away on return; the process id alone is enough to look
        // up the calls and log lines later.
        auto host = start(line);
        EXPECT_EQ(0, host->wait(long_wait)) << narrow(line);
        expect_handled(line);
        return host->id();
    }

    // Looks for the exact line, such as "execute(CNPRO /default) -> 1". It says that the command
    // was recognised and run, not that it succeeded: tests in which the engine refuses or fails
    // expect the same 1.
    void expect_handled(const std::wstring& line)
    {
        const auto lines = ui_test::recorded_lines(trace_);
        const std::string handled = "execute(" + narrow(line) + ") -> 1";
        EXPECT_NE(lines.end(), std::find(lines.begin(), lines.end(), handled)) << ui_test::dump(trace_);
    }

    // Parses the engine trace afresh on each call and keeps the calls of one process in the order
    // they were traced. Lines in another form or of other processes are skipped silently.
    std::vector<engine_call> calls_of(DWORD pid) const
    {
        std::vector<engine_call> calls;
        // The blank before "pid" and the bracket after the number make the match exact: for 12 the
        // marker is " pid 12] ", which fits neither 112 nor 123.
        const std::string marker = " pid " + std::to_string(pid) + "] ";
        std::istringstream lines(engine_.trace_file_text());
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const size_t at = line.find(marker);
            // When the marker is missing, this search starts at npos and finds nothing either; the
            // test below catches both before any position is used.
            const size_t open = line.find('(', at);
            // The last ") = " is taken, since the arguments may hold parentheses of their own.
            const size_t close = line.rfind(") = ");
            // Twelve characters are the length of the leading "hh:mm:ss.mmm"; a shorter line would
            // make the substr and stoi calls below fail.
            if (at == std::string::npos || open == std::string::npos || close == std::string::npos ||
                line.size() < 12)
                continue;
            engine_call c;
            // Fixed columns: hours at 0, minutes at 3, seconds at 6, milliseconds at 9.
            // "01:02:03.004" gives ((1 * 60 + 2) * 60 + 3) * 1000 + 4 = 3723004.
            c.time_ms = ((std::stoi(line.substr(0, 2)) * 60 + std::stoi(line.substr(3, 2))) * 60 +
                         std::stoi(line.substr(6, 2))) *
                            1000 +
                        std::stoi(line.substr(9, 3));
            // The name lies between the end of the marker and the opening parenthesis, hence the
            // two subtractions for its length.
            c.entry = line.substr(at + marker.size(), open - at - marker.size());
            c.arguments = line.substr(open + 1, close - open - 1);
            calls.push_back(c);
        }
        return calls;
    }

    // The entry points the host called, in order, leaving out connect and close.
    std::vector<std::string> entries_of(DWORD pid) const
    {
        std::vector<std::string> entries;
        // Connecting and closing frame the work of a host that did nothing else, so leaving them
        // out lets an empty list mean that the engine was asked for nothing.
        for (const auto& c : calls_of(pid))
            if (c.entry != "DULM_connect" && c.entry != "DULM_close") entries.push_back(c.entry);
        return entries;
    }

    // The arguments of the host's last call of the entry point; empty when there is none.
    std::string last_call(DWORD pid, const std::string& entry) const
    {
        std::string arguments;
        // Later calls overwrite earlier ones, so after retries or two commands on one line the
        // result is what the engine was sent last. A call without arguments gives an empty text
        // too, just like no call.
        for (const auto& c : calls_of(pid))
            if (c.entry == entry) arguments = c.arguments;
        return arguments;
    }

    // Streamed after checks, where gtest evaluates it upon a failure, so the trace is read again
    // at that moment and costs nothing when the check holds.
    std::string engine_dump() const { return "engine trace:\n" + engine_.trace_file_text(); }

    // Log lines start with the writing process in brackets, as in "[1234] got engine settings";
    // without it a line left by an earlier run in the same test would satisfy a check.
    static std::string log_text(DWORD pid, const std::string& text)
    {
        return "[" + std::to_string(pid) + "] " + text;
    }
    bool logged(DWORD pid, const std::string& text) const
    {
        return tray_test::has_log_line(log_, log_text(pid, text));
    }
    // The lines appear in this order (others may lie between them).
    void expect_logged_in_order(DWORD pid, const std::vector<std::string>& texts) const
    {
        int previous = -1;
        for (const auto& text : texts) {
            const int at = tray_test::log_line_index(log_, log_text(pid, text));
            EXPECT_GT(at, previous) << text << "\n" << tray_test::log_dump(log_);
            previous = at;
        }
    }

    // Gives the file as the settings tool prints it, with each setting as "<name>value</name>",
    // which is the form the tests search for. A failing tool marks the test as failed but does not
    // stop it.
    std::string show(const std::wstring& settings_file) const
    {
        std::string output;
        EXPECT_EQ(0, tray_test::run_settings_tool({L"show", settings_file}, &output));
        return output;
    }
    // Writes an edition's product.cfg from description lines.
    void write_product(const wchar_t* edition, const std::string& description)
    {
        // The same description file is overwritten by each call. The ASSERT below leaves just this
        // function, so the calling test goes on after a failure here.
        const std::wstring file = folder_.file(L"description.txt");
        test_support::write_all(file, description);
        ASSERT_EQ(0, tray_test::run_settings_tool({L"product", edition, L"--description", file}));
    }

    standins::engine::tests::engine_host engine_;
    // Must stay above trace_, whose initialiser asks it for a path; members are initialised in the
    // order of their declaration.
    test_support::temp_folder folder_;
    const std::wstring trace_ = folder_.file(L"host.txt");
    // The log lies in the user folder of the installed edition, not in the temporary one, so it is
    // not private to a single run.
    const std::wstring log_ = anti_virus().user_folder + L"Logs\\Configurator.log.txt";
};

} // namespace

TEST_F(maintenance_commands, default_sends_the_default_settings_and_schedule_and_starts_an_update)
{
    const DWORD pid = run(L"CNPRO /default");
    expect_logged_in_order(pid, {"performing default settings command",
                                 "engine created, waiting for the engine settings", "got engine settings",
                                 "application::set_default_engine_settings", "default engine settings set",
                                 "waiting for the engine confirmation",
                                 "the engine confirmed the new settings", "wait for updating"});
    // Compared as a whole list: a further call, another order or a second sending of the settings
    // fails the test, so this also proves that the engine confirmed the first attempt.
    EXPECT_EQ((std::vector<std::string>{"DULM_cancel_updating", "DULM_activate_protection",
                                        "DULM_set_engine_settings", "DULM_set_schedule_settings",
                                        "DULM_start_updating"}),
              entries_of(pid))
        << engine_dump();

    const std::string settings = last_call(pid, "DULM_set_engine_settings");
    std::string extensions;
    // Builds the text as the trace prints it: "386", "ACCDB", "ADE" and so on, with a comma and
    // blank before each name but the first. The closing bracket in the search makes sure that
    // nothing follows the last one.
    for (const char* e : default_extensions)
        extensions += std::string(extensions.empty() ? "" : ", ") + "\"" + e + "\"";
    EXPECT_NE(std::string::npos, settings.find("extensions=[" + extensions + "]")) << settings;
    EXPECT_EQ(61440, field_value(settings, "ap_max_scan_file_size"));
    EXPECT_EQ(1, field_value(settings, "ap_try_disinfect"));
    EXPECT_EQ(1, field_value(settings, "use_extensions"));
    EXPECT_EQ(1, field_value(settings, "is_automatic"));
    EXPECT_NE(std::string::npos, settings.find("update_url=\"" + installed_update_address + "\""))
        << settings;

    const std::string schedule = last_call(pid, "DULM_set_schedule_settings");
    EXPECT_EQ(1, field_value(schedule, "mode"));
    EXPECT_EQ(4, field_value(schedule, "weekdays"));
    EXPECT_EQ(1, field_value(schedule, "enabled"));
    // Date and time are compared in full, so the default schedule has to lie on the current day
    // even when 19:00 has already passed.
    EXPECT_EQ(today() + " 19:00:00", scheduled_time(schedule));
}

TEST_F(maintenance_commands, without_an_installed_update_address_default_uses_the_built_in_one)
{
    // Has to exist before the host starts and outlive it, since the host is a process of its own
    // that finds the registry as it is at that time.
    update_address_aside aside;
    const DWORD pid = run(L"CNPRO /default");
    const std::string settings = last_call(pid, "DULM_set_engine_settings");
    const size_t at = settings.find("update_url=\"");
    ASSERT_NE(std::string::npos, at) << engine_dump();
    // 12 is the length of update_url=" with its quote, so the address starts at + 12 and runs up
    // to the next quote.
    const std::string address = settings.substr(at + 12, settings.find('"', at + 12) - at - 12);
    EXPECT_EQ(0u, address.find("http://")) << address;
    EXPECT_NE(installed_update_address, address);
    // "/Update/CNKSDefsV3/" has 19 characters; finding its last occurrence at size - 19 means the
    // address ends with it. An address of 41 characters must have it at 22.
    EXPECT_EQ(address.size() - 19, address.rfind("/Update/CNKSDefsV3/")) << address;
}

TEST_F(maintenance_commands, default_sends_again_after_two_seconds_until_the_engine_takes_the_defaults)
{
    // While this pin holds the field at 1024, the 61440 that the host sends does not take effect,
    // so the host sees its defaults unconfirmed and tries again.
    engine_.control({L"pin", L"settings", L"ap_max_scan_file_size=1024"});
    // Started without waiting, because the pin has to be lifted while the host is between two
    // tries.
    auto host = start(L"CNPRO /default");
    ASSERT_TRUE(tray_test::wait_for_log_line(
        log_, log_text(host->id(), "failed to set default settings, retrying...")))
        << tray_test::log_dump(log_);
    EXPECT_EQ('!', tray_test::log_line_level(
                       log_, log_text(host->id(), "failed to set default settings, retrying...")));
    // A pin without fields lifts the hold. It comes as soon as the first failure is logged, well
    // before the five retries are used up.
    engine_.control({L"pin", L"settings"});
    EXPECT_EQ(0, host->wait(long_wait));
    expect_handled(L"CNPRO /default");
    EXPECT_TRUE(logged(host->id(), "the engine confirmed the new settings")) << tray_test::log_dump(log_);

    // Just the sendings of the settings matter for the interval; other calls between them are left
    // out.
    std::vector<engine_call> sets;
    for (const auto& c : calls_of(host->id()))
        if (c.entry == "DULM_set_engine_settings") sets.push_back(c);
    // Stops the test here if there was no second sending, as sets[1] is read next.
    ASSERT_GE(sets.size(), 2u) << engine_dump();
    // Ten milliseconds less than two seconds, to leave room for coarse clocks: sendings at
    // 10:00:00.000 and 10:00:01.995 are 1995 apart and pass.
    EXPECT_GE(sets[1].time_ms - sets[0].time_ms, 1990) << engine_dump();
    EXPECT_EQ(61440, field_value(sets.back().arguments, "ap_max_scan_file_size"));
}

TEST_F(maintenance_commands, default_gives_up_after_five_retries_and_the_line_still_counts_as_handled)
{
    engine_.control({L"pin", L"settings", L"ap_max_scan_file_size=1024"});
    // The pin stays for the whole run, so no try can succeed. run() still expects exit code 0 and
    // the "-> 1" line, which is the second half of what the test's name promises.
    const DWORD pid = run(L"CNPRO /default");
    size_t sets = 0;
    for (const auto& c : calls_of(pid)) sets += c.entry == "DULM_set_engine_settings";
    // One first sending and five retries make six.
    EXPECT_EQ(6u, sets) << engine_dump();
    const std::string gave_up = "the engine did not confirm the default settings after 5 retries";
    EXPECT_EQ('!', tray_test::log_line_level(log_, log_text(pid, gave_up))) << tray_test::log_dump(log_);
    // Just the beginning is compared, which leaves the text of the exception open.
    EXPECT_TRUE(
        tray_test::has_log_line_starting(log_, log_text(pid, "command line processing failed: exception: ")));
    EXPECT_FALSE(logged(pid, "the engine confirmed the new settings"));
}

TEST_F(maintenance_commands, default_waits_while_the_engine_reports_a_bad_state)
{
    // Fired before the host starts, so that the bad state is the first one it gets to know.
    engine_.control({L"fire", L"state", L"0xFFFFFFFF"});
    auto host = start(L"CNPRO /default");
    // The quiet time must be counted from the moment the host is connected; otherwise an empty
    // list could merely mean that it had not got that far.
    ASSERT_TRUE(engine_.wait_for_clients(1));
    // Time in which a host that ignored the state would have made its calls. Connecting is not in
    // entries_of(), so the list must be empty although the host is connected.
    Sleep(1500);
    EXPECT_TRUE(entries_of(host->id()).empty()) << engine_dump();
    EXPECT_FALSE(logged(host->id(), "got engine settings"));

    // A good state must be enough to let the same waiting host carry on; it is not started again.
    engine_.control({L"fire", L"state", L"1"});
    EXPECT_EQ(0, host->wait(long_wait));
    expect_handled(L"CNPRO /default");
    EXPECT_EQ(61440, field_value(last_call(host->id(), "DULM_set_engine_settings"), "ap_max_scan_file_size"))
        << engine_dump();
    EXPECT_TRUE(logged(host->id(), "the engine confirmed the new settings")) << tray_test::log_dump(log_);
}

TEST_F(maintenance_commands,
       check_turns_detection_and_automatic_updates_on_and_takes_the_other_editions_game_mode)
{
    // An engine that detects nothing and updates by hand.
    engine_.control({L"pin", L"settings", L"detect_spyware=0", L"detect_viruses=0", L"is_automatic=0"});
    // The first command sets the fields and holds them, this one releases them with their values
    // in place. The engine thus starts with zeros but can accept the ones that "/check" sends;
    // with the hold still on, the new values could not be confirmed. The schedule is prepared in
    // the same way.
    engine_.control({L"pin", L"settings"});
    engine_.control({L"pin", L"schedule", L"detect_spyware=0", L"detect_viruses=0"});
    engine_.control({L"pin", L"schedule"});

    struct row {
        const char* other_edition; // product.cfg of the other edition; none when null
        int game_mode;
    };
    // In the first row the other edition has game mode 1; in the second it has no product.cfg,
    // which must count as 0.
    for (const row& r : {row{"m_game_mode = 1\n", 1}, row{nullptr, 0}}) {
        SCOPED_TRACE(r.game_mode);
        // Clears what the first row left behind, above all the other edition's product.cfg, whose
        // absence is the point of the second row.
        tray_test::reset_user_state();
        // The edition's own game mode starts as the opposite of the expected one (1 - 1 = 0, then
        // 1 - 0 = 1), so a command that leaves it alone fails in both rows. The scanner starts
        // switched off for the same reason.
        write_product(L"cnpro", "m_active_real_time_scanner_enabled = 0\nm_game_mode = " +
                                    std::to_string(1 - r.game_mode) + "\n");
        if (r.other_edition) write_product(L"kspro", r.other_edition);

        const DWORD pid = run(L"CNPRO /check");
        const std::string product = show(anti_virus().user_folder + L"product.cfg");
        EXPECT_NE(std::string::npos,
                  product.find("<m_game_mode>" + std::to_string(r.game_mode) + "</m_game_mode>"))
            << product;
        EXPECT_NE(std::string::npos,
                  product.find("<m_active_real_time_scanner_enabled>1</m_active_real_time_scanner_enabled>"))
            << product;
        EXPECT_TRUE(logged(pid, "reviewing game mode. opposite game mode is " + std::to_string(r.game_mode)))
            << tray_test::log_dump(log_);
        EXPECT_TRUE(logged(pid, "engine confirmed the new schedule settings"));

        // The engine was prepared once, before the loop, yet both rows expect the full settings
        // and schedule to be sent.
        const std::string settings = last_call(pid, "DULM_set_engine_settings");
        EXPECT_EQ(1, field_value(settings, "detect_spyware")) << engine_dump();
        EXPECT_EQ(1, field_value(settings, "detect_viruses"));
        EXPECT_EQ(1, field_value(settings, "is_automatic"));
        EXPECT_NE(std::string::npos, settings.find("update_url=\"" + installed_update_address + "\""));
        const std::string schedule = last_call(pid, "DULM_set_schedule_settings");
        EXPECT_EQ(1, field_value(schedule, "detect_spyware")) << engine_dump();
        EXPECT_EQ(1, field_value(schedule, "detect_viruses"));
        const std::vector<std::string> entries = entries_of(pid);
        // Guards front() and back(), which are undefined on an empty vector.
        ASSERT_FALSE(entries.empty());
        // Just the ends are fixed: updating is cancelled before anything else and started when the
        // rest is done. The calls between them are checked by content above, not by order.
        EXPECT_EQ("DULM_cancel_updating", entries.front());
        EXPECT_EQ("DULM_start_updating", entries.back());
    }
}

TEST_F(maintenance_commands, import_applies_the_files_choices)
{
    struct row {
        const char* name;
        std::vector<std::wstring> engine_before; // control command run first
        std::string file;                        // the file's whole text
        std::vector<std::string> settings;       // "field=value" texts of the settings sent
        std::vector<std::string> schedule;       // of the schedule sent
        std::vector<std::string> product;        // texts of product.cfg
        std::vector<std::string> log;            // lines logged
        // Compared as a beginning, so "19:" accepts any minute of that hour while "07:30" fixes
        // the minute too.
        std::string time_of_day;                 // "hh:mm" of the schedule; empty: not checked
    };
    auto values = [](const std::string& items) {
        return "<?xml version=\"1.0\"?>\n<application>\n" + items + "</application>\n";
    };
    // The rows depend on their order, as they share one engine and its settings carry over. "The
    // same proxy again" needs the proxy of the row before it, and the row with bad values expects
    // port 8080 and is_automatic=0 from earlier rows. The time of day does not carry over: that
    // row expects "19:" again although the second one sent 07:30. In the row with "true" the
    // engine is first given 1, so a 0 can come from the import alone.
    const std::vector<row> rows = {
        {"protection on, manual updates",
         {},
         values("<value id=\"SecuritySetting\">3</value>\n"),
         {"is_automatic=0"},
         {"mode=1", "weekdays=4", "enabled=0"},
         {},
         {},
         "19:"},
        {"scheduled scan at 07:30",
         {},
         values("<value id=\"ScheduleScan\">1,2,07:30</value>\n<value "
                "id=\"EnableScheduledScanning\">1</value>\n"),
         {},
         {"enabled=1"},
         {},
         {},
         "07:30"},
        {"only \"1\" means true",
         {L"pin", L"settings", L"use_extensions=1"},
         values("<value id=\"ScanPredefinedFiles\">true</value>\n"),
         {"use_extensions=0"},
         {},
         {},
         {},
         ""},
        {"proxy",
         {L"pin", L"settings"},
         values("<value id=\"proxySettings\">1</value>\n<value id=\"proxyServer\">proxy.example.com</value>\n"
                "<value id=\"proxyPort\">8080</value>\n"),
         {"use_proxy=1", "proxy_host=\"proxy.example.com\"", "proxy_port=8080"},
         {},
         {},
         {},
         ""},
        {"the same proxy again",
         {},
         values("<value id=\"proxySettings\">1</value>\n<value id=\"proxyServer\">proxy.example.com</value>\n"
                "<value id=\"proxyPort\">8080</value>\n"),
         {"proxy_port=8080"},
         {},
         {},
         {"engine settings are not changed"},
         ""},
        {"values that are no numbers or no time",
         {},
         values("<value id=\"proxyPort\">70000</value>\n<value id=\"SecuritySetting\">four</value>\n"
                "<value id=\"ScheduleScan\">1,2</value>\n"),
         {"proxy_port=8080", "is_automatic=0"},
         {},
         {},
         {"import: proxyPort \"70000\" is no port (0..65535); the setting is ignored",
          "import: SecuritySetting \"four\" is not a number; the setting is ignored",
          "import: ScheduleScan \"1,2\" holds no time of day; the setting is ignored"},
         "19:"},
        {"product settings",
         {},
         values("<value id=\"DrivesToScan\">C:\\;D:\\</value>\n<value id=\"ScanMemory\">0</value>\n"),
         {},
         {},
         {"<m_drives_to_scan>C:\\;D:\\</m_drives_to_scan>", "<m_scan_memory>0</m_scan_memory>"},
         {},
         ""},
    };
    const std::wstring file = folder_.file(L"import.xml");
    // A blank in the temporary path would break the file name into two words of the command line,
    // and each row would then fail for a reason that has nothing to do with importing.
    ASSERT_EQ(std::wstring::npos, file.find(L' ')) << "words are split at blanks";
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // An empty command means that the engine stays as the previous row left it.
        if (!r.engine_before.empty()) engine_.control(r.engine_before);
        test_support::write_all(file, r.file);
        const DWORD pid = run(L"CNPRO /import " + file);
        EXPECT_TRUE(logged(pid, "Importing user settings from " + narrow(file))) << tray_test::log_dump(log_);
        // Settings are expected in each row, even where the log says that they did not change.
        const std::string settings = last_call(pid, "DULM_set_engine_settings");
        const std::string schedule = last_call(pid, "DULM_set_schedule_settings");
        for (const auto& text : r.settings) EXPECT_NE(std::string::npos, settings.find(text)) << settings;
        for (const auto& text : r.schedule) EXPECT_NE(std::string::npos, schedule.find(text)) << schedule;
        // Cuts as many characters as the installed address has from behind the opening quote, and
        // so checks in each row that an import sends that address along.
        EXPECT_EQ(installed_update_address,
                  settings.substr(settings.find("update_url=\"") + 12, installed_update_address.size()));
        if (!r.time_of_day.empty()) {
            // 11 is the length of the date and the blank after it. With "19:" the first 14
            // characters are compared, with "07:30" the first 16.
            EXPECT_EQ(today() + " " + r.time_of_day,
                      scheduled_time(schedule).substr(0, 11 + r.time_of_day.size()));
        }
        const std::string product = show(anti_virus().user_folder + L"product.cfg");
        for (const auto& text : r.product) EXPECT_NE(std::string::npos, product.find(text)) << product;
        for (const auto& text : r.log)
            EXPECT_TRUE(logged(pid, text)) << text << "\n" << tray_test::log_dump(log_);
    }
    // Protection went on with the first file.
    EXPECT_NE(std::string::npos, engine_.trace_file_text().find("DULM_activate_protection()"))
        << engine_dump();
}

// Commands on one line run one after the other, each to its end.
TEST_F(maintenance_commands, two_commands_on_one_line_run_in_their_order)
{
    DWORD pid = run(L"CNPRO /default /check");
    // The confirmation for "/default" must come before the line that opens "/check", which shows
    // that the second command waits for the first to finish.
    expect_logged_in_order(pid, {"performing default settings command",
                                 "the engine confirmed the new settings", "performing check settings command",
                                 "engine confirmed the new schedule settings"});

    const std::wstring file = folder_.file(L"import.xml");
    test_support::write_all(file,
                            "<?xml version=\"1.0\"?>\n<application>\n<value id=\"proxySettings\">1</value>\n"
                            "<value id=\"proxyServer\">relay.example</value>\n</application>\n");
    // The two commands contradict each other: the file switches a proxy on, the defaults switch it
    // off. The last settings sent therefore tell which command ran last.
    pid = run(L"CNPRO /import " + file + L" /default");
    expect_logged_in_order(
        pid, {"Importing user settings from " + narrow(file), "performing default settings command"});
    std::vector<std::string> sent;
    for (const auto& c : calls_of(pid))
        if (c.entry == "DULM_set_engine_settings") sent.push_back(c.arguments);
    // Each command has to send at least once, otherwise the first and the last sending would be
    // the same call and prove nothing about the order.
    ASSERT_LE(2u, sent.size()) << engine_dump();
    EXPECT_NE(std::string::npos, sent.front().find("proxy_host=\"relay.example\"")) << sent.front();
    EXPECT_NE(std::string::npos, sent.back().find("use_proxy=0"))
        << "the defaults come last: " << sent.back();
}

TEST_F(maintenance_commands, import_of_a_file_that_is_no_xml_is_logged_and_changes_nothing)
{
    const std::wstring file = folder_.file(L"not-xml.txt");
    test_support::write_all(file, "this is no XML");
    // The word after "/import" is its file name, whatever it says.
    for (const std::wstring& name : {file, std::wstring(L"/uninstall")}) {
        const DWORD pid = run(L"CNPRO /import " + name);
        EXPECT_EQ('!', tray_test::log_line_level(
                           log_, log_text(pid, "Couldn't parse user settins file " + narrow(name))))
            << tray_test::log_dump(log_);
        EXPECT_FALSE(logged(pid, "uninstall command is executed in easy mode"));
        // A file that cannot be parsed must be turned down before the engine is asked for anything
        // but the connection.
        EXPECT_TRUE(entries_of(pid).empty()) << engine_dump();
    }
}

TEST_F(maintenance_commands, import_refuses_a_value_or_file_beyond_its_bound_and_changes_nothing)
{
    // Each file also holds a valid SecuritySetting, which on its own would lead to engine calls.
    // An empty call list therefore shows that the whole file was refused and not just the
    // oversized value.
    auto values = [](const std::string& items) {
        return "<?xml version=\"1.0\"?>\n<application>\n<value id=\"SecuritySetting\">3</value>\n" + items +
               "</application>\n";
    };
    // Builds a list of count paths of exactly length characters, joined by ";": drives(2, 5) gives
    // "A:\xx;B:\xx". The letters start again after Z, so the 27th path begins with A once more. A
    // length of 3 leaves the bare root.
    auto drives = [](int count, size_t length) {
        std::string list;
        for (int i = 0; i < count; ++i) {
            std::string path = std::string(1, static_cast<char>('A' + i % 26)) + ":\\";
            path.resize(length, 'x');
            list += (i ? ";" : "") + path;
        }
        return list;
    };
    struct row {
        const char* name;
        std::string file;
        std::string refusal; // the error logged; empty: imported
    };
    const std::wstring file = folder_.file(L"import.xml");
    // The largest list that is still allowed, at both bounds at once: 26 paths of 259 characters
    // and 25 separators, 6759 characters in all.
    const std::string longest = drives(26, 259);
    // The path, drive and host rows go one step over their bound: 27 paths against 26, 260
    // characters against 259 (MAX_PATH counts the closing null), 256 against 255. The long path
    // follows a valid "C:\", which must not be stored on its own. The file row exceeds 1048576
    // bytes because its filler alone is that long. The last row stays within the bounds and has to
    // be imported.
    const std::vector<row> rows = {
        {"a drive list with more paths than drive letters",
         values("<value id=\"DrivesToScan\">" + drives(27, 3) + "</value>\n"),
         "import: DrivesToScan holds more than 26 paths; nothing is imported"},
        {"a drive path longer than MAX_PATH allows",
         values("<value id=\"DrivesToScan\">C:\\;" + drives(1, 260) + "</value>\n"),
         "import: DrivesToScan holds a path longer than 259 characters; nothing is imported"},
        {"a long proxy host", values("<value id=\"proxyServer\">" + std::string(256, 'p') + "</value>\n"),
         "import: proxyServer is longer than 255 characters; nothing is imported"},
        {"a long number", values("<value id=\"proxyPort\">" + std::string(300, '8') + "</value>\n"),
         "import: proxyPort is longer than 255 characters; nothing is imported"},
        {"a file larger than 1 MiB",
         values("<value id=\"DrivesToScan\">C:\\</value>\n<!-- " + std::string(1024 * 1024, '-') + " -->\n"),
         "import: the file " + narrow(file) + " is larger than 1048576 bytes; nothing is imported"},
        {"the longest drive list", values("<value id=\"DrivesToScan\">" + longest + "</value>\n"), ""},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        // Gives each row a known drive list, so that a refused import can be told from one that
        // stored something, and the result of one row cannot pass for that of the next.
        write_product(L"cnpro", "m_drives_to_scan = D:\\\n");
        test_support::write_all(file, r.file);
        const DWORD pid = run(L"CNPRO /import " + file);
        const std::string product = show(anti_virus().user_folder + L"product.cfg");
        if (r.refusal.empty()) {
            // The list must arrive uncut; the "<" after it shows that nothing was added either.
            EXPECT_NE(std::string::npos, product.find("<m_drives_to_scan>" + longest + "<")) << product;
            EXPECT_FALSE(entries_of(pid).empty()) << engine_dump();
            continue;
        }
        EXPECT_EQ('!', tray_test::log_line_level(log_, log_text(pid, r.refusal)))
            << tray_test::log_dump(log_);
        // The list written before the run has to be there unchanged.
        EXPECT_NE(std::string::npos, product.find("<m_drives_to_scan>D:\\</m_drives_to_scan>")) << product;
        EXPECT_TRUE(entries_of(pid).empty()) << engine_dump();
    }
}

// An engine failure part-way ends the import: the product setting it stored stays, nothing
// after the failure is sent, the failure is logged and the line still counts as handled.
TEST_F(maintenance_commands, an_import_that_fails_part_way_keeps_what_it_stored_before)
{
    const std::wstring file = folder_.file(L"import.xml");
    // The three values lead to different steps: a product setting, the protection with the engine
    // settings, and the schedule. A failure in the middle thus has something before it that stays
    // and something after it that must not be sent.
    test_support::write_all(file, "<?xml version=\"1.0\"?>\n<application>\n"
                                  "<value id=\"DrivesToScan\">D:\\</value>\n"
                                  "<value id=\"SecuritySetting\">3</value>\n"
                                  "<value id=\"EnableScheduledScanning\">1</value>\n</application>\n");
    // Each list ends with the entry point that fails: the call itself is traced, and no call may
    // follow it. DULM_set_schedule_settings is in neither list although the file asks for a
    // schedule.
    const struct {
        const wchar_t* failing;
        std::vector<std::string> called; // by the host, in order
    } cases[] = {
        {L"DULM_activate_protection", {"DULM_activate_protection"}},
        {L"DULM_set_engine_settings", {"DULM_activate_protection", "DULM_set_engine_settings"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(narrow(c.failing));
        // Removes the product.cfg stored in the previous case, which would otherwise satisfy the
        // check for the drive list.
        tray_test::reset_user_state();
        engine_.control({L"result", c.failing, L"3"});
        const DWORD pid = run(L"CNPRO /import " + file);
        // The failure has to be withdrawn before the next case, where DULM_activate_protection
        // must succeed for the host to reach the settings.
        engine_.control({L"result", c.failing, L"0"});
        EXPECT_EQ(c.called, entries_of(pid)) << engine_dump();
        const std::string product = show(anti_virus().user_folder + L"product.cfg");
        EXPECT_NE(std::string::npos, product.find("<m_drives_to_scan>D:\\</m_drives_to_scan>")) << product;
        EXPECT_EQ('!', tray_test::log_line_level(log_, log_text(pid, "The engine fails the operation")))
            << tray_test::log_dump(log_);
    }
}

TEST_F(maintenance_commands, stopwatchservice_reports_the_stop_or_its_time_out_and_is_handled)
{
    // A stop that is delayed but still comes within the limit of three seconds, so the command has
    // to wait for it and report success.
    engine_.control({L"stop-watch-delay", L"500"});
    DWORD pid = run(L"CNPRO /stopwatchservice");
    EXPECT_TRUE(logged(pid, "stop_watch_service: AV Engine Watch Service stopped successfull"))
        << tray_test::log_dump(log_);

    engine_.control({L"stop-watch-delay", L"never"});
    pid = run(L"CNPRO /stopwatchservice");
    // The closing blank is part of the text: it is compared as a whole line here and again as the
    // end of the longer line below.
    const std::string timed_out =
        "Service stop request was made, but the service did not go down within 3 seconds. ";
    EXPECT_EQ('!', tray_test::log_line_level(log_, log_text(pid, timed_out))) << tray_test::log_dump(log_);
    EXPECT_EQ('!', tray_test::log_line_level(
                       log_, log_text(pid, "stop_watch_service: Failed to stop AV Engine Watch Service. " +
                                               timed_out)));
    // Asked with the second run's process id; the success line of the first run is still in the
    // log and does not count.
    EXPECT_FALSE(logged(pid, "stop_watch_service: AV Engine Watch Service stopped successfull"));
}

// In this test's process: the installed English tips stand in for a language without
// any, and the worker asks the installed service to update the product once.
TEST_F(maintenance_commands,
       a_language_without_tips_shows_the_english_ones_and_asks_the_service_for_an_update)
{
    // Receives what the worker reports and drops it, since the test looks at the tip and at the
    // service's trace. It is declared before the worker and so outlives it, which matters as long
    // as messages can still arrive.
    class ignored_messages : public kst::bw_message_consumer {
    public:
        void take(kst::bw_message_ptr) override {}
    } view;
    kst::background_worker worker;
    kst::tip_of_the_day tip(config::common_data_folder());
    // There are no tips for "FR". Text and number are checked straight after this call, so the
    // English ones have to be in place when it returns; the request for an update travels through
    // the worker's queue.
    tip.load(L"FR", worker.queue(), view);
    EXPECT_FALSE(tip.text().empty());
    EXPECT_FALSE(tip.no().empty());

    wchar_t trace[MAX_PATH] = {};
    // Without the variable there is no path to read from, and the wait below could not find the
    // service's line.
    ASSERT_NE(0u, GetEnvironmentVariableW(L"NORVIK_SERVICE_TRACE", trace, MAX_PATH));
    // The service's trace ends its lines with CR LF.
    EXPECT_EQ("start CNPRO\r", ui_test::wait_for_line_containing(trace, "start ")) << ui_test::dump(trace);
}
