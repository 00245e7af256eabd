// The installed add-in loaded by the Outlook host stand-in, with the stand-in engine:
// what it logs, what it asks of Outlook and the security library (the host's trace) and
// what it has the engine scan (the engine's trace).
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/installed_addin.h"

namespace {

using addin_test::line_index;
using addin_test::line_index_starting;
using addin_test::log_dump;
using addin_test::wait_for_line;
using addin_test::wait_for_line_starting;

// The fixture adds nothing to its base; it only gives the tests their suite name. The calls start,
// connect_with_pop3_store, run and scanned_objects and the members host_ and engine_ used below
// are inherited.
class outlook_addin : public addin_test::installed_addin {};

} // namespace

TEST_F(outlook_addin, connects_and_disconnects_in_order_and_its_dll_can_then_be_unloaded)
{
    start();
    connect_with_pop3_store();
    run({L"disconnect", L"release", L"unload"});
    // The awaited line is also the last of the expected ones, so the whole sequence should be in
    // the log before the comparison begins.
    ASSERT_TRUE(wait_for_line("library detached")) << log_dump();

    const char* expected[] = {"--------------------------4.5.154.1----------------------------",
                              "library loaded",
                              "outlook version: 12.0.0.6000",
                              "current profile: Outlook",
                              "Advising on Stores events",
                              "OutlookEventsHandler object created",
                              "connected",
                              "[background] [worker00] stopped",
                              "disconnected",
                              "library detached"};
    // Starting at -1 makes the first search begin at index 0. Each later search begins just after
    // the last match, so other lines may stand in between but an expected line found only earlier
    // does not count. After a miss the position stays where it was, and the remaining lines are
    // still checked.
    int previous = -1;
    for (const char* line : expected) {
        const int at = line_index(line, previous + 1);
        EXPECT_GT(at, previous) << line << "\n" << log_dump();
        if (at > previous) previous = at;
    }
    EXPECT_TRUE(host_->has_trace_line("addin DllCanUnloadNow -> S_OK")) << host_->trace_dump();
    EXPECT_TRUE(host_->has_trace_line("addin module unloaded")) << host_->trace_dump();
}

TEST_F(outlook_addin, lets_go_of_outlooks_namespace_and_the_library_session_when_disconnected)
{
    start();
    connect_with_pop3_store();
    // The same probes run before and after the disconnection, so the trace gets two lines for each
    // kind: lines[0] while connected, lines[1] afterwards.
    const std::vector<std::wstring> probes = {L"live RDOSession", L"live MAPIUtils", L"live NameSpace"};
    run(probes);
    run({L"disconnect"});
    run(probes);
    // While connected the add-in holds the library's session and utilities and a reference
    // on the namespace; afterwards only the application's own reference is left.
    const struct {
        const char* kind;
        const char* after; // the line after the disconnection
    } held[] = {{"RDOSession", "objects=0 references=0"},
                {"MAPIUtils", "objects=0 references=0"},
                {"NameSpace", "objects=1 references=1"}};
    for (const auto& h : held) {
        const auto lines = host_->trace_lines_containing(std::string("live ") + h.kind + " objects=");
        // This must stop the test on a mismatch, because both elements are indexed next.
        ASSERT_EQ(2u, lines.size()) << host_->trace_dump();
        EXPECT_EQ(std::string("live ") + h.kind + " " + h.after, lines[1]);
        // The counts while connected are not pinned, only that they differ from those after the
        // disconnection. Without this check an add-in that never held the object would pass.
        EXPECT_NE(lines[1], lines[0]) << "held while connected";
    }
    // The next connection starts afresh.
    run({L"connect"});
    ASSERT_TRUE(wait_for_line_starting("OutlookEventsHandler object created")) << log_dump();
    run({L"mail POP <again@t> subject=Again attach=a.txt:text:a"});
    EXPECT_TRUE(wait_for_line("[OK] <again@t> email has 1 attachments.")) << log_dump();
}

TEST_F(outlook_addin, watches_pop3_and_account_less_stores_but_never_an_imap_one)
{
    start();
    // The four stores cover a watched POP3 store, the skipped IMAP one, one without an account and
    // one whose kind number has no name. They are set up before the connection, so the add-in
    // meets them while connecting.
    run({L"version 12.0.0.6000", L"store POP kind=skPstUnicode account=pop3",
         L"store IMAP kind=skPstUnicode account=imap", L"store Local kind=skPstAnsi account=none",
         L"store Odd kind=9 account=pop3", L"load", L"connect"});
    ASSERT_TRUE(wait_for_line("connected")) << log_dump();
    for (const char* line :
         {"Store kind: skPstUnicode, account type: atPOP3", "Store belong to IMAP account, skipped.",
          "Store has no account.", "Store kind: skPstAnsi, account type: atOther",
          "Store kind: unknown (9), account type: atPOP3"})
        EXPECT_GE(line_index(line), 0) << line << "\n" << log_dump();

    // The IMAP mail is sent first and the Local one serves as a marker: once the later mail has
    // its result, the missing line for the earlier one means that it was passed over, not that it
    // is still to come.
    run({L"mail IMAP <i@t> subject=imap attach=a.txt:text:a", L"mail Local <l@t> subject=local"});
    ASSERT_TRUE(wait_for_line("[OK] <l@t> email has 0 attachments.")) << log_dump();
    EXPECT_LT(line_index_starting("New email <i@t>"), 0) << log_dump();
}

TEST_F(outlook_addin, scans_a_clean_mail_attachment_by_attachment_and_reports_it_ok)
{
    start();
    connect_with_pop3_store();
    run({L"mail POP <m1@t> subject=Hi folder=Inbox attach=a.txt:text:hello attach=b.txt:text:b"});
    // Waiting for the last line of the report, not for the verdict, means that the indexes below
    // are taken when the mail's lines have been written.
    ASSERT_TRUE(wait_for_line("Attachment 2 \"b.txt\" is Ok.")) << log_dump();
    const int arrived = line_index("New email <m1@t>, subject: \"Hi\" in folder Inbox");
    const int result = line_index("[OK] <m1@t> email has 2 attachments.");
    EXPECT_GE(arrived, 0) << log_dump();
    EXPECT_GT(result, arrived) << log_dump();
    // The attachment lines follow the verdict directly: with the verdict at index 12, attachment 1
    // has to be at 13.
    EXPECT_EQ(result + 1, line_index("Attachment 1 \"a.txt\" is Ok.", result)) << log_dump();
    // Scanned under the message id and the file name.
    EXPECT_EQ((std::vector<std::string>{"<m1@t>::a.txt", "<m1@t>::b.txt"}), scanned_objects())
        << engine_->trace_file_text();
    // The scan needs the attachments only: the whole message is not exported.
    EXPECT_TRUE(host_->trace_lines_containing(".Export(").empty()) << host_->trace_dump();
    // The item is saved before its attachments are read.
    EXPECT_TRUE(host_->command(L"dump <m1@t>"));
    bool saved = false;
    // A later dump line overwrites the result of an earlier one, so the newest counts. The space
    // after saves=1 keeps a count such as 10 from matching: the item must have been saved exactly
    // once.
    for (const auto& line : host_->trace())
        if (line.find("dump <m1@t> entry=") == 0) saved = line.find("saves=1 ") != std::string::npos;
    EXPECT_TRUE(saved) << host_->trace_dump();
}

TEST_F(outlook_addin, finds_eicar_in_the_second_of_three_attachments_after_scanning_all_three_in_order)
{
    start();
    connect_with_pop3_store();
    // The two literals join into one command, so the space at the end of the first is needed to
    // separate the attachments. With the infected file in the middle, a scan that stopped at the
    // first finding would leave three.txt out of the engine's trace.
    run({L"mail POP <m2@t> subject=Three attach=one.txt:text:one attach=eicar.com:eicar "
         L"attach=three.txt:text:three"});
    ASSERT_TRUE(wait_for_line("[INFECTED] <m2@t> email has 3 attachments.")) << log_dump();
    EXPECT_EQ((std::vector<std::string>{"<m2@t>::one.txt", "<m2@t>::eicar.com", "<m2@t>::three.txt"}),
              scanned_objects())
        << engine_->trace_file_text();
    EXPECT_LT(line_index_starting("[OK] <m2@t>"), 0) << log_dump();
}

TEST_F(outlook_addin, does_not_scan_an_item_that_is_no_mail)
{
    start();
    connect_with_pop3_store();
    // The ordinary mail comes second, so its result shows both that the meeting item has had its
    // turn and that the error it caused did not stop the handling of new mail.
    run({L"mail POP <meet@t> subject=Meeting meeting", L"mail POP <after@t> subject=After"});
    ASSERT_TRUE(wait_for_line("[OK] <after@t> email has 0 attachments.")) << log_dump();
    EXPECT_GE(line_index_starting("new mail processing failed _com_error: "), 0) << log_dump();
    EXPECT_LT(line_index_starting("New email <meet@t>"), 0) << log_dump();
    EXPECT_LT(line_index_starting("[OK] <meet@t>"), 0) << log_dump();
}

TEST_F(outlook_addin, reports_attachments_left_unscanned_by_a_failing_scan_as_not_scanned)
{
    start();
    connect_with_pop3_store();
    // The engine's answer has to be set before the mail is sent, otherwise the scan could run with
    // the usual result.
    engine_->control({L"result", L"scan_object", L"3"});
    run({L"mail POP <m3@t> subject=Two attach=a.txt:text:a attach=b.txt:text:b"});
    ASSERT_TRUE(wait_for_line("[NOT SCANNED] <m3@t> email has 2 attachments.")) << log_dump();
    EXPECT_GE(line_index_starting("[background] [worker00] score failed on <m3@t> "), 0) << log_dump();
    const auto lines = addin_test::addin_log();
    for (const char* text :
         {"[NOT SCANNED] <m3@t> email has 2 attachments.", "Attachment 1 \"a.txt\" was not scanned.",
          "Attachment 2 \"b.txt\" was not scanned."}) {
        const int at = line_index(text);
        ASSERT_GE(at, 0) << text << "\n" << log_dump();
        // Lines about something left unscanned are logged at level '!', while an attachment that
        // is Ok gets '#', as the next test checks for both.
        EXPECT_EQ('!', lines[at].level) << text;
    }
    EXPECT_LT(line_index_starting("Attachment 1 \"a.txt\" is Ok."), 0) << log_dump();
    EXPECT_LT(line_index_starting("[OK] <m3@t>"), 0) << log_dump();
}

TEST_F(outlook_addin, counts_attachments_it_cannot_read_or_scan_as_not_scanned_and_the_mail_not_clean)
{
    start();
    connect_with_pop3_store();
    // Each case puts the troublesome attachment second of three, which shows whether the third is
    // still reached. The failure is null where the attachment's own type is the cause. The scanned
    // names and the unscanned positions, counted from 1, complement each other: in the memory case
    // only a.txt is scanned, so 2 and 3 are not.
    const struct {
        const wchar_t* mail;
        const wchar_t* failure; // of the host, before the mail arrives
        const char* id;
        std::vector<std::string> scanned;
        std::vector<int> not_scanned; // of three attachments
    } cases[] = {
        // Bytes without bounds (the library answers with no array), one attachment.
        {L"mail POP <bounds@t> subject=S attach=a.txt:text:a attach=b1.bin:text:b attach=c.txt:text:c",
         L"fail Attachment[b1.bin].AsArray 0x1",
         "<bounds@t>",
         {"<bounds@t>::a.txt", "<bounds@t>::c.txt"},
         {2}},
        // The library runs out of memory: that attachment and the rest of the list.
        {L"mail POP <memory@t> subject=S attach=a.txt:text:a attach=b2.bin:text:b attach=c.txt:text:c",
         L"fail Attachment[b2.bin].AsArray 0x8007000E",
         "<memory@t>",
         {"<memory@t>::a.txt"},
         {2, 3}},
        // A forwarded mail, attached as an item.
        {L"mail POP <item@t> subject=S attach=a.txt:text:a attach=fw.msg:embedded attach=c.txt:text:c",
         nullptr,
         "<item@t>",
         {"<item@t>::a.txt", "<item@t>::c.txt"},
         {2}},
        // An embedded OLE object.
        {L"mail POP <ole@t> subject=S attach=a.txt:text:a attach=chart.xls:ole attach=c.txt:text:c",
         nullptr,
         "<ole@t>",
         {"<ole@t>::a.txt", "<ole@t>::c.txt"},
         {2}},
    };
    // The engine's trace keeps growing over the cases, so this remembers how many objects earlier
    // ones account for. The first case scans two, so the second compares from index 2 on and
    // expects one name there.
    size_t scans = 0;
    for (const auto& c : cases) {
        if (c.failure) run({c.failure});
        run({c.mail});
        const std::string id = c.id;
        // The mail's line, then one line per attachment, all read from one copy of the log.
        const std::string verdict = "[NOT SCANNED] " + id + " email has 3 attachments.";
        std::vector<addin_test::log_line> lines;
        int result = -1;
        const ULONGLONG start_time = GetTickCount64();
        for (;;) {
            lines = addin_test::addin_log();
            const auto at = std::find_if(lines.begin(), lines.end(),
                                         [&](const addin_test::log_line& l) { return l.text == verdict; });
            result = at == lines.end() ? -1 : static_cast<int>(at - lines.begin());
            // The verdict and its three attachment lines make four: with the verdict at index 10
            // the copy needs at least 14 lines. The loop also ends after 60 seconds, which is why
            // the assertion below repeats the condition.
            if ((result >= 0 && lines.size() >= static_cast<size_t>(result) + 4) ||
                GetTickCount64() - start_time >= 60000)
                break;
            Sleep(50);
        }
        ASSERT_TRUE(result >= 0 && lines.size() >= static_cast<size_t>(result) + 4) << id << "\n"
                                                                                    << log_dump();
        EXPECT_EQ('!', lines[result].level) << id;
        for (int n = 1; n <= 3; ++n) {
            const bool unscanned =
                std::find(c.not_scanned.begin(), c.not_scanned.end(), n) != c.not_scanned.end();
            // Cuts the line before the quoted file name, so that 'Attachment 2 "b1.bin" was not
            // scanned.' becomes 'Attachment 2'. The name itself is not compared, only the number
            // and, below, the ending.
            const std::string name =
                std::string(lines[result + n].text, 0, lines[result + n].text.find(" \""));
            EXPECT_EQ("Attachment " + std::to_string(n), name) << id << "\n" << log_dump();
            const std::string end = unscanned ? "\" was not scanned." : "\" is Ok.";
            EXPECT_EQ(end, lines[result + n].text.substr(lines[result + n].text.size() - end.size()))
                << id << " " << n << "\n"
                << log_dump();
            EXPECT_EQ(unscanned ? '!' : '#', lines[result + n].level) << id << " " << n;
        }
        const auto all = scanned_objects();
        // Compares only what this case added to the trace, in order. An unreadable attachment must
        // not reach the engine at all, not even as an empty object.
        EXPECT_EQ(c.scanned,
                  std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(scans), all.end()))
            << id << "\n"
            << engine_->trace_file_text();
        scans = all.size();
        // Removes the injected failure so that it cannot affect the next case, two of which set
        // none of their own.
        run({L"fail clear"});
    }
    // These last checks cover the log of all four cases together: the causes were logged, and none
    // of the mails was reported as OK.
    EXPECT_GE(line_index_starting("Can't get attachment 2 size (u_bound)."), 0) << log_dump();
    EXPECT_GE(line_index_starting("[rdmn_mng] Failed to get attachments. "), 0) << log_dump();
    EXPECT_LT(line_index_starting("[OK] "), 0) << log_dump();
}

TEST_F(outlook_addin, without_the_engine_host_gives_up_on_a_mail_after_ten_seconds)
{
    start(false);
    connect_with_pop3_store();
    // The clock starts before the mail is sent, so the measured time includes the add-in's whole
    // wait. The lower limit of 9500 ms leaves half a second of tolerance under the ten seconds;
    // the upper limit is only the 60-second wait for the line.
    const ULONGLONG sent = GetTickCount64();
    run({L"mail POP <m4@t> subject=Waiting attach=a.txt:text:a"});
    ASSERT_TRUE(wait_for_line_starting("[background] [worker00] score failed on <m4@t> ", 60000))
        << log_dump();
    const ULONGLONG waited = GetTickCount64() - sent;
    EXPECT_GE(waited, 9500u);
    const auto lines = addin_test::addin_log();
    const int failed = line_index_starting("[background] [worker00] score failed on <m4@t> ");
    // The time alone would not tell why the scan failed, so the line must also name the wait that
    // ended without success.
    EXPECT_NE(std::string::npos, lines[failed].text.find("wait_settings returned 258")) << lines[failed].text;
    EXPECT_TRUE(wait_for_line("Attachment 1 \"a.txt\" was not scanned.")) << log_dump();
}

TEST_F(outlook_addin, connected_twice_handles_a_later_mail_once)
{
    start();
    connect_with_pop3_store();
    // Connects again with no disconnection in between, so a subscription left over from the first
    // connection would handle the mail a second time.
    run({L"connect"});
    ASSERT_TRUE(wait_for_line_starting("OutlookEventsHandler object created")) << log_dump();
    run({L"mail POP <m5@t> subject=Once attach=a.txt:text:a"});
    ASSERT_TRUE(wait_for_line("[OK] <m5@t> email has 1 attachments.")) << log_dump();
    // A second handler could log its lines after the first result, so the test gives it half a
    // second before counting.
    Sleep(500);
    // Only lines that begin with the word are counted, so "disconnected" would not add to the two.
    EXPECT_EQ(2, addin_test::count_lines_starting("connected")) << log_dump();
    EXPECT_EQ(1, addin_test::count_lines_starting("New email <m5@t>")) << log_dump();
    EXPECT_EQ(1, addin_test::count_lines_starting("[OK] <m5@t>")) << log_dump();
}

TEST_F(outlook_addin, watches_stores_added_later_when_their_kind_is_a_personal_folder_file)
{
    start();
    connect_with_pop3_store();
    // Both stores arrive after the connection, and the mail goes into the new personal folder
    // file, so a result for it requires that the add-in subscribed to that store on its arrival.
    run({L"store Added kind=skPstAnsi account=pop3 added",
         L"store Mailbox kind=skPrimaryExchangeMailbox account=exchange added",
         L"mail Added <m6@t> subject=Added"});
    ASSERT_TRUE(wait_for_line("[OK] <m6@t> email has 0 attachments.")) << log_dump();
    // The position after "connected" ties the line to the added store and not to those read while
    // connecting. A missing line gives a negative index and fails as well.
    EXPECT_GT(line_index("Store kind: skPstAnsi, account type: atPOP3"), line_index("connected"))
        << log_dump();
    EXPECT_LT(line_index_starting("Store kind: skPrimaryExchangeMailbox"), 0) << log_dump();
}

TEST_F(outlook_addin, under_outlook_11_with_an_imap_store_does_not_watch_stores_added_later)
{
    start();
    run({L"version 11.0.0.8000", L"store POP kind=skPstUnicode account=pop3",
         L"store IMAP kind=skPstUnicode account=imap", L"load", L"connect"});
    ASSERT_TRUE(wait_for_line("connected")) << log_dump();
    // Checked from both sides: the add-in's log must not announce the subscription, and the host's
    // trace must not show one made without a log line.
    EXPECT_LT(line_index("Advising on StoreAdd event"), 0) << log_dump();
    EXPECT_FALSE(host_->has_trace_line("advise RDOStores RDOStoresEvents -> S_OK")) << host_->trace_dump();
}

TEST_F(outlook_addin, under_outlook_9_without_a_library_log_on_listens_to_the_utilities_new_mail_event)
{
    // A log-on that fails, and one that answers S_FALSE: only S_OK is a log-on.
    for (const wchar_t* logon : {L"logon fail", L"fail RDOSession.Logon 0x1"}) {
        // The log is removed before each round, so that lines of the first cannot satisfy the
        // waits and checks of the second.
        addin_test::remove_addin_log();
        start();
        run({L"version 9.0.0.2711", logon, L"store POP kind=skPstUnicode account=pop3", L"load", L"connect"});
        ASSERT_TRUE(wait_for_line("connected")) << log_dump();
        // S_FALSE is a success code with the value 1, so a plain SUCCEEDED test would take the
        // second round's answer for a log-on and this line would be missing.
        EXPECT_GE(line_index_starting("[rdmn_mng] Can't establish RDOLogon - use MAPIUtils instead."), 0)
            << log_dump();
        EXPECT_GE(line_index("Advising on IMAPIUtilsEvents newMail event"), 0) << log_dump();
        run({L"mail POP <m7@t> subject=Utilities attach=a.txt:text:a"});
        EXPECT_TRUE(wait_for_line("Attachment 1 \"a.txt\" is Ok.")) << log_dump();
        // Lets go of this round's host before the next one removes the log and starts again, so
        // the second log-on is tried by a new host.
        host_.reset();
    }
}

TEST_F(outlook_addin, watches_the_other_stores_when_one_cannot_be_read)
{
    start();
    // The unreadable store stands between two good ones, so the add-in must get past it to reach
    // Last. The failure is set before the stores are loaded and read.
    run({L"version 12.0.0.6000", L"store POP kind=skPstUnicode account=pop3", L"store Broken account=pop3",
         L"store Last account=none", L"fail RDOStore[Broken].Name", L"load", L"connect"});
    ASSERT_TRUE(wait_for_line("connected")) << log_dump();
    // With the name unreadable, the log identifies the store by its position, here the second.
    EXPECT_GE(line_index_starting("Can't access to Store: \"(2)\" to advise on OnNewMail event "), 0)
        << log_dump();
    EXPECT_GE(line_index("Advising on OnNewMail event for Store: \"(Last)\""), 0) << log_dump();
    run({L"mail Last <last@t> subject=Last", L"mail POP <pop@t> subject=Pop"});
    EXPECT_TRUE(wait_for_line("[OK] <last@t> email has 0 attachments.")) << log_dump();
    EXPECT_TRUE(wait_for_line("[OK] <pop@t> email has 0 attachments.")) << log_dump();
}

TEST_F(outlook_addin, does_not_scan_a_mail_it_cannot_save_and_goes_on_with_the_next)
{
    start();
    connect_with_pop3_store();
    // The failure is tied to the id of the first mail, so the second can be saved and its result
    // shows that processing went on.
    run({L"fail MailItem[<m8@t>].Save 0x80004005", L"mail POP <m8@t> subject=Broken attach=a.txt:text:a",
         L"mail POP <m9@t> subject=Fine attach=b.txt:text:b"});
    ASSERT_TRUE(wait_for_line("[OK] <m9@t> email has 1 attachments.")) << log_dump();
    const int failed = line_index_starting("Filter::process_mail_item ");
    ASSERT_GE(failed, 0) << log_dump();
    EXPECT_NE(std::string::npos, addin_test::addin_log()[failed].text.find(" _com_error: ")) << log_dump();
    EXPECT_LT(line_index_starting("[OK] <m8@t>"), 0) << log_dump();
    // Only the second mail's attachment may reach the engine: the failed save ends the handling of
    // the first before anything of it is scanned.
    EXPECT_EQ(std::vector<std::string>{"<m9@t>::b.txt"}, scanned_objects()) << engine_->trace_file_text();
}
