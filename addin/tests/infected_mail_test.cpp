// An infected mail through the installed add-in under the Outlook host, with the stand-in
// engine: its infected attachments deleted (the recorder stands in the tray program's place
// and records what the add-in tells the tray), the warning banner inserted with the
// recipients kept, the subject prefixed.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/support/file_contents.h"
#include "tests/support/installed_addin.h"

namespace {

using addin_test::line_index;
using addin_test::line_index_starting;
using addin_test::log_dump;
using addin_test::wait_for_line;
using addin_test::wait_for_line_starting;

const char banner_added[] = "[qlol_hlp] Forehead successfully added to infected message.";
// Logged at the end of the removal even if a deletion failed on the way, so tests can wait for it
// in both cases.
const char attachments_removed[] = "[rdmn_mng] Infected attachments successfully removed.";
// Where the add-in addresses the anti-virus tray: the 32-bit program files folder.
const char tray_program[] = "\"C:\\Program Files (x86)\\Vantors\\Corvane\\cnproTray.exe\"";

// Asked of the system, whereas tray_program above is spelled out because it is compared with
// logged text. The two name the same file only where this folder is C:\Program Files (x86).
std::wstring program_files_x86()
{
    wchar_t path[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILESX86, nullptr, SHGFP_TYPE_CURRENT, path);
    return path;
}

// The whole command line expected for one deleted attachment. The file name goes in as given, so a
// caller passes it already escaped, as in told_tray("my&#32;file.com").
std::string told_tray(const std::string& file)
{
    return std::string(tray_program) + " /attach_deleted <r><file>" + file +
           "</file><infection>EICAR-Test-File</infection></r>";
}

// SetUp gives each test the same ground: no renovation method, empty product settings and no tray
// program. A test that needs one of these puts it in place itself before it calls start().
class infected_mail : public addin_test::installed_addin {
protected:
    void SetUp() override
    {
        installed_addin::SetUp();
        // The registry value outlives a test, so one set by an earlier test would otherwise still
        // count here.
        set_renovation_method(-1);
        write_product_settings("");
        // The result is ignored because the file is often not there. A recorder left by an earlier
        // test would spoil the test that needs the tray program to be missing.
        DeleteFileW(tray_program_path().c_str());
    }

    static std::wstring tray_program_path()
    {
        return program_files_x86() + L"\\Vantors\\Corvane\\cnproTray.exe";
    }

    // The recorder (installed as the common tray) where the tray program belongs.
    static void put_recorder_in_tray_place()
    {
        const std::wstring recorder = program_files_x86() + L"\\NorvikAntiVirus\\Tray\\VantorsTray.exe";
        // CreateDirectoryW makes one level at a time, so the parent comes first. Its results are
        // ignored since the folders may exist already; a folder that is really missing makes the
        // copy below fail.
        CreateDirectoryW((program_files_x86() + L"\\Vantors").c_str(), nullptr);
        CreateDirectoryW((program_files_x86() + L"\\Vantors\\Corvane").c_str(), nullptr);
        // FALSE lets the copy replace an existing file. A failed assertion leaves only this
        // helper: the test is marked as failed but goes on.
        ASSERT_TRUE(CopyFileW(recorder.c_str(), tray_program_path().c_str(), FALSE)) << GetLastError();
    }

    // What the recorder in the tray's place recorded, once it holds `count` lines (the
    // add-in does not wait for the programs it starts), or as it is after the time; sorted,
    // since programs started together record in any order.
    std::vector<std::string> records(size_t count)
    {
        std::vector<std::string> lines;
        // The lines are read before each comparison, at most 200 times 25 ms apart, about five
        // seconds. With a count of 0 the loop ends at once and only the wait below remains.
        for (int i = 0; i < 200 && (lines = host_->records()).size() < count; ++i) Sleep(25);
        Sleep(200); // no more come
        // Read again after the extra wait, so that a record too many shows up when a test compares
        // the whole list.
        lines = host_->records();
        std::sort(lines.begin(), lines.end());
        return lines;
    }

    // The tray program started with these messages, in this order.
    static void expect_started(const std::vector<std::string>& command_lines)
    {
        // Checks the add-in's log, which keeps the order of the starts; records() can't show it
        // because it sorts.
        std::vector<std::string> lines;
        for (const auto& line : command_lines) lines.push_back("Executing command: " + line);
        expect_in_order(lines);
    }

    // HKCU "SOFTWARE\Marrowby\CNPRO" "RecipientRenovationMethod"; -1 removes it.
    static void set_renovation_method(int method)
    {
        HKEY key = nullptr;
        // Opens the key or creates it if it is missing. The right to set values is enough for both
        // writing and deleting one.
        ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Marrowby\\CNPRO", 0, nullptr,
                                                 0, KEY_SET_VALUE, nullptr, &key, nullptr));
        if (method < 0) {
            // The result is ignored: having no such value yet is the usual case for -1.
            RegDeleteValueW(key, L"RecipientRenovationMethod");
        } else {
            const DWORD value = static_cast<DWORD>(method);
            RegSetValueExW(key, L"RecipientRenovationMethod", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&value), sizeof(value));
        }
        RegCloseKey(key);
    }

    // The add-in's product.cfg written with the description's values.
    void write_product_settings(const std::string& description)
    {
        const std::wstring path = folder_.file(L"product.txt");
        // CREATE_ALWAYS empties an existing file, so a test can replace the description that SetUp
        // wrote. The share mode 0 keeps others from opening the file while this handle is open.
        HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(INVALID_HANDLE_VALUE, file);
        DWORD written = 0;
        WriteFile(file, description.data(), static_cast<DWORD>(description.size()), &written, nullptr);
        // Must come before the settings tool runs, which could not open the file otherwise.
        CloseHandle(file);
        std::string output;
        ASSERT_EQ(0, tray_test::run_settings_tool({L"product", L"addin", L"--description", path}, &output))
            << output;
    }

    // Lines in this order in the add-in's log.
    static void expect_in_order(const std::vector<std::string>& lines)
    {
        // Each search starts one past the last match, so other lines may stand between the
        // expected ones, and a line listed twice must be logged twice. After a match at 4 the next
        // search starts at 5. A line not found leaves the position where it was, and the rest is
        // still checked from there.
        int previous = -1;
        for (const auto& line : lines) {
            const int at = line_index(line, previous + 1);
            EXPECT_GT(at, previous) << line << "\n" << log_dump();
            if (at > previous) previous = at;
        }
    }

    // Counts occurrences, not lines: two in one line count as two. The search moves on by one
    // character, so overlapping ones count too, "aa" being found twice in "aaa".
    static int count(const std::vector<std::string>& lines, const std::string& part)
    {
        int found = 0;
        for (const auto& line : lines)
            for (size_t at = line.find(part); at != std::string::npos; at = line.find(part, at + 1)) ++found;
        return found;
    }

    // The "entry=..." line of a mail's dump.
    std::string summary(const std::wstring& id)
    {
        const auto lines = host_->dump(id);
        // An empty dump gives an empty text, which fails a test's contains() check instead of
        // reading the front of an empty list.
        return lines.empty() ? std::string() : lines.front();
    }

    // The summary once it holds the text (the subject is prefixed last), or as it is after
    // the time.
    std::string summary_with(const std::wstring& id, const std::string& part)
    {
        // Gives up after about five seconds and returns the last summary read, so the caller has
        // to check the text again and can print what was there instead.
        std::string line;
        for (int i = 0; i < 200 && (line = summary(id)).find(part) == std::string::npos; ++i) Sleep(25);
        return line;
    }

    // Holds product.txt, from which the settings tool makes the product settings.
    test_support::temp_folder folder_;
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

TEST_F(infected_mail, loses_its_infected_attachment_and_gets_the_german_banner_and_subject_prefix)
{
    put_recorder_in_tray_place();
    write_product_settings("m_language = DE\n");
    start();
    connect_with_pop3_store();
    run({L"mail POP <inv@t> subject=Invoice body=both attach=a.txt:text:hello attach=eicar.com:eicar"});
    ASSERT_TRUE(wait_for_line(banner_added)) << log_dump();
    // The numbers run downwards: attachment 2 is dealt with before attachment 1, so a deletion
    // does not shift the number of one still to come.
    expect_in_order(
        {"[INFECTED] <inv@t> email has 2 attachments.",
         "[rdmn_mng] Attachment 2 \"eicar.com\" is infected by \"EICAR-Test-File\" and will be deleted.",
         "[rdmn_mng] Attachment 2 \"eicar.com\" successfully deleted.",
         "[rdmn_mng] Attachment 1 \"a.txt\" is Ok.", attachments_removed, banner_added});

    // The banner's log line comes before the subject is prefixed, so the subject has to be polled
    // for.
    const std::string line = summary_with(L"<inv@t>", "subject=\"*** INFIZIERT *** Invoice\"");
    EXPECT_TRUE(contains(line, "subject=\"*** INFIZIERT *** Invoice\"")) << line;
    // The 5 is the length of "hello". The blank after it ends the list, so a second attachment
    // left behind would not match.
    EXPECT_TRUE(contains(line, " attachments=a.txt(5) ")) << line;
    const auto dump = host_->dump(L"<inv@t>");
    // The mail has both kinds of body. This marker must be there once, and the plain text title
    // counted below once as well, so a banner inserted twice fails.
    EXPECT_EQ(1, count(dump, "<!-- Corvane Signature -->")) << host_->trace_dump();
    int plain_title = 0;
    // compare gives 0 on a match, and the 16 is the length of the text compared, so the sum is the
    // number of lines that begin with it. Changing the text means changing the length too.
    for (const auto& line : dump) plain_title += line.compare(0, 16, "| Infizierte Anh") == 0;
    EXPECT_EQ(1, plain_title) << host_->trace_dump();
    EXPECT_FALSE(contains(host_->trace_dump(), "filename=\"eicar.com\"")) << host_->trace_dump();
    // One record in all: the clean a.txt is not reported to the tray.
    EXPECT_EQ(std::vector<std::string>{told_tray("eicar.com")}, records(1));
}

TEST_F(infected_mail, loses_the_last_infected_attachment_first_and_tells_the_tray_after_each_deletion)
{
    put_recorder_in_tray_place();
    start();
    connect_with_pop3_store();
    run({L"mail POP <two@t> subject=Two attach=x1.com:eicar attach=b.txt:text:b attach=x3.com:eicar"});
    ASSERT_TRUE(wait_for_line(attachments_removed)) << log_dump();
    // From the last to the first: deleting number 3 leaves 1 and 2 where they were. In the other
    // order, deleting x1.com would move x3.com to position 2 and the scan's numbers would no
    // longer fit.
    expect_in_order({"[rdmn_mng] Attachment 3 \"x3.com\" successfully deleted.",
                     "[rdmn_mng] Attachment 2 \"b.txt\" is Ok.",
                     "[rdmn_mng] Attachment 1 \"x1.com\" successfully deleted."});
    expect_started({told_tray("x3.com"), told_tray("x1.com")});
    // Sorted by records(), so x1.com comes first here although x3.com was reported first.
    EXPECT_EQ((std::vector<std::string>{told_tray("x1.com"), told_tray("x3.com")}), records(2));
    EXPECT_TRUE(contains(summary(L"<two@t>"), " attachments=b.txt(1) ")) << host_->trace_dump();
}

TEST_F(infected_mail, tells_the_tray_file_names_escaped_so_that_each_arrives_as_one_word)
{
    put_recorder_in_tray_place();
    start();
    connect_with_pop3_store();
    // The second attach is quoted as a whole because its file name holds a blank.
    run({L"mail POP <esc@t> subject=Names attach=a&b<c>.com:eicar \"attach=my file.com:eicar\""});
    ASSERT_TRUE(wait_for_line(attachments_removed)) << log_dump();
    // The log has the second attachment first, as it is deleted first. The blank becomes &#32;
    // because a bare one would split the argument in two, and &, < and > are escaped because the
    // name stands inside an XML element.
    expect_started({told_tray("my&#32;file.com"), told_tray("a&amp;b&lt;c&gt;.com")});
    EXPECT_EQ((std::vector<std::string>{told_tray("a&amp;b&lt;c&gt;.com"), told_tray("my&#32;file.com")}),
              records(2));
}

TEST_F(infected_mail, tells_the_tray_a_name_too_long_for_a_command_line_cut_with_an_ellipsis)
{
    put_recorder_in_tray_place();
    start();
    connect_with_pop3_store();
    // Each blank is written as five characters: the whole name would not fit.
    const std::wstring name = L"long" + std::wstring(8000, L' ') + L"end.com";
    run({L"mail POP <long@t> subject=Long \"attach=" + name + L":eicar\""});
    ASSERT_TRUE(wait_for_line(attachments_removed)) << log_dump();
    const auto recorded = records(1);
    ASSERT_EQ(1u, recorded.size());
    const std::string& line = recorded[0];
    // Everything up to the closing tag of the file name: the program, the option and the first two
    // escaped blanks. The rest of the name is left out because the cut falls somewhere in it.
    const std::string start =
        told_tray("long&#32;&#32;").substr(0, told_tray("long&#32;&#32;").find("</file>"));
    EXPECT_EQ(0u, line.find(start)) << line.substr(0, 200);
    // The cut must fall behind a whole &#32;, not inside one, and the ellipsis (three bytes in
    // UTF-8) must still be followed by the closing tags and the infection's name.
    const std::string end = "&#32;\xE2\x80\xA6</file><infection>EICAR-Test-File</infection></r>";
    // The last match has to begin exactly its own length before the end, so nothing may follow it.
    EXPECT_EQ(line.size() - end.size(), line.rfind(end)) << line.substr(line.size() - 200);
    // What CreateProcess takes (UTF-8 here: the ellipsis is three bytes, one character).
    EXPECT_LE(line.size() - 2, 32766u);
    // The lower bound makes sure that the name is cut only as far as needed: one shortened to a
    // few characters would pass all the checks above.
    EXPECT_GT(line.size(), 30000u);
}

// The subject's literal is split after \x202E because a hexadecimal escape takes in every hex
// digit that follows, and "annual" begins with one. Joined up, it would be another character.
TEST_F(infected_mail, logs_names_from_the_mail_on_one_line_as_text)
{
    put_recorder_in_tray_place();
    start();
    connect_with_pop3_store();
    // A line break that would forge a line, and a right-to-left override that would turn the
    // rest of a line around.
    run({L"mail POP <n@t> \"subject=\x202E"
         L"annual report\" \"attach=x\r\nforged.com:eicar\" "
         L"\"attach=\x202Etxt.exe:text:a\""});
    ASSERT_TRUE(wait_for_line(attachments_removed)) << log_dump();
    // The log shows the characters as visible text, a backslash and letters, while the tray's
    // command line carries the same line break as &#13;&#10;.
    expect_in_order({"New email <n@t>, subject: \"\\x202eannual report\" in folder Inbox",
                     "DBG: sync_scan_object::run(<n@t>::x\\r\\nforged.com)",
                     "DBG: sync_scan_object::run(<n@t>::\\x202etxt.exe)",
                     "[rdmn_mng] Attachment 2 \"\\x202etxt.exe\" is Ok.",
                     "[rdmn_mng] Attachment 1 \"x\\r\\nforged.com\" successfully deleted.",
                     "Executing command: " + told_tray("x&#13;&#10;forged.com")});
    // The raw bytes of the log are searched as well, since the checks above only show that the
    // escaped lines are there, not that the bare characters are absent.
    const std::string text = test_support::read_shared(addin_test::addin_log_path(), std::string());
    EXPECT_EQ(std::string::npos, text.find("\nforged")) << log_dump();
    // The three bytes are the right-to-left override U+202E in UTF-8.
    EXPECT_EQ(std::string::npos, text.find("\xE2\x80\xAE")) << log_dump();
}

TEST_F(infected_mail, without_the_tray_program_is_still_cleaned_and_the_missing_program_logged)
{
    // No recorder is put in place here, and SetUp has deleted any earlier one.
    start();
    connect_with_pop3_store();
    run({L"mail POP <notray@t> subject=Invoice attach=eicar.com:eicar"});
    ASSERT_TRUE(wait_for_line(attachments_removed)) << log_dump();
    const std::string error =
        "ERROR: tray::exec: tray executable C:\\Program Files (x86)\\Vantors\\Corvane\\cnproTray.exe "
        "doesn't exist or isn't accessible";
    const int at = line_index(error);
    ASSERT_GE(at, 0) << log_dump();
    EXPECT_EQ('!', addin_test::addin_log()[at].level);
    // The error comes after the deletion, so the missing program can't have kept the attachment in
    // the mail.
    EXPECT_GT(at, line_index("[rdmn_mng] Attachment 1 \"eicar.com\" successfully deleted.")) << log_dump();
    EXPECT_TRUE(contains(summary(L"<notray@t>"), " attachments= ")) << host_->trace_dump();
}

TEST_F(infected_mail, whose_subject_reads_back_changed_gets_the_english_prefix)
{
    write_product_settings("m_language = DE\n");
    start();
    connect_with_pop3_store();
    run({L"alter-subject 1", L"mail POP <alt@t> subject=Invoice attach=eicar.com:eicar"});
    ASSERT_TRUE(wait_for_line(banner_added)) << log_dump();
    // The settings are German, as in the first test, yet the prefix is the English fallback: that
    // is what tells this path from the usual one, which gives "*** INFIZIERT ***".
    const std::string line = summary_with(L"<alt@t>", "subject=\"*** INFECTED *** Invoice\"");
    EXPECT_TRUE(contains(line, "subject=\"*** INFECTED *** Invoice\"")) << line;
}

TEST_F(infected_mail, keeps_an_attachment_whose_deletion_failed_and_does_not_tell_the_tray_of_it)
{
    put_recorder_in_tray_place();
    start();
    connect_with_pop3_store();
    // The failure hits x3.com, as the last attachment is deleted first. The deletion of x1.com
    // after it succeeds, which shows that one failure does not end the removal.
    run({L"fail Attachment.Delete 0x80004005 1",
         L"mail POP <fail@t> subject=Two attach=x1.com:eicar attach=x3.com:eicar"});
    ASSERT_TRUE(wait_for_line(attachments_removed)) << log_dump();
    EXPECT_GE(line_index_starting("[rdmn_mng] Failed to delete infected attachment. "), 0) << log_dump();
    EXPECT_LT(line_index("[rdmn_mng] Attachment 2 \"x3.com\" successfully deleted."), 0) << log_dump();
    EXPECT_GE(line_index("[rdmn_mng] Attachment 1 \"x1.com\" successfully deleted."), 0) << log_dump();
    EXPECT_EQ(std::vector<std::string>{told_tray("x1.com")}, records(1));
    // The text stops at the bracket, so the size is left open. x3.com directly after the equals
    // sign means that x1.com is gone from the front of the list.
    EXPECT_TRUE(contains(summary(L"<fail@t>"), " attachments=x3.com(")) << host_->trace_dump();
}

TEST_F(infected_mail, that_changed_during_the_scan_keeps_what_now_stands_at_the_infected_position)
{
    // With the recorder in place, the empty records at the end mean that the tray was told
    // nothing, not that there was no program to start.
    put_recorder_in_tray_place();
    start();
    connect_with_pop3_store();
    // Holds up the engine so that the detach below can get in before the scan's result is acted
    // on.
    engine_->control({L"scan-delay", L"1500"});
    // The first attachment goes while the engine scans: the infected one's position then
    // holds the clean one (first mail) or is past the end (second mail).
    const struct {
        const wchar_t* id;
        const wchar_t* attachments;
        // The mail's id and the name of its first attachment, in the form in which
        // scanned_objects() lists them.
        const char* scanned;
        const char* logged;
        const char* left;
    } cases[] = {
        {L"<moved@t>", L"attach=x.com:eicar attach=b.txt:text:b", "<moved@t>::x.com",
         "[rdmn_mng] Attachment 1 \"x.com\" changed since the scan, not deleted.", " attachments=b.txt(1) "},
        {L"<gone@t>", L"attach=b.txt:text:b attach=x.com:eicar", "<gone@t>::b.txt",
         "[rdmn_mng] Can't remove attachment \"x.com\", infected by \"EICAR-Test-File\", because it's number "
         "(2) is "
         "out of email summary attachments count (1)",
         " attachments=x.com("},
    };
    for (const auto& c : cases) {
        run({L"mail POP " + std::wstring(c.id) + L" subject=Changing " + c.attachments});
        // Waits up to about five seconds for the scan to reach the mail's first attachment.
        // Detaching earlier would change the mail before the scan, which is not the case meant
        // here.
        for (int i = 0; i < 200; ++i) {
            const auto scanned = scanned_objects();
            if (std::find(scanned.begin(), scanned.end(), c.scanned) != scanned.end()) break;
            Sleep(25);
        }
        // Takes away the first attachment. In the first mail b.txt moves to position 1, where
        // x.com was found infected, and must be kept. In the second x.com was number 2 and only
        // one attachment is left.
        run({L"detach " + std::wstring(c.id) + L" 1"});
        ASSERT_TRUE(wait_for_line(c.logged)) << log_dump();
        EXPECT_TRUE(contains(summary(c.id), c.left)) << host_->trace_dump();
    }
    EXPECT_EQ('!', addin_test::addin_log()[line_index(cases[0].logged)].level);
    // Nothing was deleted in either mail, so nothing may be reported. A count of 0 skips the
    // polling but still waits a moment for late records.
    EXPECT_TRUE(records(0).empty());
}

TEST_F(infected_mail, keeps_its_recipients_across_the_banner_by_the_renovation_method)
{
    const struct {
        int method; // -1: no value
        const wchar_t* version;
        // A null pointer here means that no storing or renewing may be logged at all, and the
        // second branch in the loop checks that.
        const char* stored;
        const char* renewed;
        const char* recipients; // in the dump after the banner
    } cases[] = {
        {-1, L"12.0.0.6000", "[rdmn_mng] store RDOAddressEntries",
         "[rdmn_mng] RDOAddressEntries was successfully renovated.",
         " recipients=Ann<ann@example.test>:SMTP:1:resolved,Bob<bob@example.test>:SMTP:2:resolved"},
        {2, L"12.0.0.6000", "[rdmn_mng] store SafeRecipients",
         "[rdmn_mng] SafeRecipients was successfully renovated.",
         " recipients=Ann<ann@example.test>:SMTP:1:resolved,Bob<bob@example.test>:SMTP:2:resolved"},
        // Method 1 without the library's session (its log-on failed): kept as the safe recipients.
        {-1, L"9.0.0.2711", "[rdmn_mng] store SafeRecipients",
         "[rdmn_mng] SafeRecipients was successfully renovated.",
         " recipients=Ann<ann@example.test>:SMTP:1:resolved,Bob<bob@example.test>:SMTP:2:resolved"},
        // Nothing kept: the import loses them.
        {0, L"12.0.0.6000", nullptr, nullptr, " recipients="},
    };
    for (const auto& c : cases) {
        set_renovation_method(c.method);
        // Without this the wait for the banner could be met by the line of the case before.
        addin_test::remove_addin_log();
        start();
        // Sent in every case, but only the row with version 9.0.0.2711 falls back to the safe
        // recipients; with version 12 and no value set, the address entries are still used.
        run({L"logon fail"});
        connect_with_pop3_store(c.version);
        // The mail is put in quietly, then gets its recipients, and only then is announced, so
        // that the add-in finds both of them when it handles the mail.
        run({L"mail POP <r@t> subject=Invoice attach=eicar.com:eicar quiet",
             L"recipient <r@t> Ann ann@example.test type=to", L"recipient <r@t> Bob bob@example.test type=cc",
             L"fire new-mail <r@t>"});
        ASSERT_TRUE(wait_for_line(banner_added)) << c.method << "\n" << log_dump();
        if (c.stored) {
            expect_in_order({c.stored, "[rdmn_mng] addresses count: 2", c.renewed, banner_added});
        } else {
            EXPECT_LT(line_index_starting("[rdmn_mng] store "), 0) << log_dump();
            EXPECT_LT(line_index_starting("[rdmn_mng] renew "), 0) << log_dump();
        }
        const std::string line = summary(L"<r@t>");
        // The expected text must also end the line. For method 0 it is just " recipients=", 12
        // characters, which would be found in front of a filled list too; there more than 12
        // characters would remain and the check fails.
        EXPECT_TRUE(contains(line, c.recipients) &&
                    line.size() - line.find(c.recipients) == strlen(c.recipients))
            << c.method << ": " << line;
        // Ends this case's host, so that the next one starts afresh with its own method and
        // version.
        host_.reset();
    }
}

TEST_F(infected_mail, with_a_distribution_list_under_method_2_gets_no_banner_but_is_cleaned_and_marked)
{
    set_renovation_method(2);
    start();
    connect_with_pop3_store();
    // MAPIPDL is the address type that MAPI gives to a private distribution list.
    run({L"mail POP <dl@t> subject=Invoice attach=eicar.com:eicar quiet",
         L"recipient <dl@t> Team team@example.test address-type=MAPIPDL", L"fire new-mail <dl@t>"});
    // Only the beginning is waited for, because the reason follows on the same line and is checked
    // on its own below.
    ASSERT_TRUE(wait_for_line_starting("[rdmn_mng] Can't store RecipList - skip footer")) << log_dump();
    const int refused = line_index_starting("[rdmn_mng] Can't store RecipList - skip footer");
    EXPECT_TRUE(contains(addin_test::addin_log()[refused].text, "Can't support distribution list in OL2000"))
        << log_dump();
    const std::string line = summary_with(L"<dl@t>", "subject=\"*** INFECTED *** Invoice\"");
    EXPECT_TRUE(contains(line, "subject=\"*** INFECTED *** Invoice\"")) << line;
    EXPECT_TRUE(contains(line, " attachments= ")) << line;
    EXPECT_EQ(0, count(host_->dump(L"<dl@t>"), "Corvane Signature")) << host_->trace_dump();
    // Checked after the wait for the subject, which is prefixed last, so a banner line that was
    // merely late can't be missed.
    EXPECT_LT(line_index(banner_added), 0) << log_dump();
}
