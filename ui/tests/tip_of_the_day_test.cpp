// The tip of the day on tip files of the test's own; the update request for a missing
// language, made once per process, in child processes of their own.
#include "kst/tip_of_the_day.h"

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/captured_log.h"
#include "tests/support/child_process.h"
#include "tests/support/exception_message.h"
#include "tests/support/file_contents.h"

namespace {

// The worker's queue: what the tip asked for.
class recorded_commands : public kst::background_worker::command_queue {
public:
    // Keeps just the command's name and does not run the command, so asking for an update changes
    // nothing in the test's folder.
    void take(kst::background_worker::command_ptr command) override { names.push_back(command->name()); }
    std::vector<std::wstring> names;
};

class ignored_messages : public kst::bw_message_consumer {
public:
    void take(kst::bw_message_ptr) override {}
};

// "<tips><tip no="1"><Text>prefix 1</Text><URL>...</URL></tip>...</tips>" for the numbers.
std::string tip_file(const std::string& text_prefix, const std::vector<int>& numbers)
{
    std::string xml = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<tips>\n";
    // The numbers are written in the order given and are not checked for duplicates; {20, 21}
    // gives two tips whose texts end in 20 and 21.
    for (int n : numbers)
        xml += "  <tip no=\"" + std::to_string(n) + "\"><Text>" + text_prefix + " " + std::to_string(n) +
               "</Text><URL>http://www.example.com/tip/" + std::to_string(n) + "</URL></tip>\n";
    return xml + "</tips>\n";
}

class tip_folder {
public:
    // CreateDirectoryW makes one level only. The temporary folder is there already, because
    // members are constructed before this body runs.
    tip_folder() { CreateDirectoryW(folder_.file(L"Tips").c_str(), nullptr); }
    void write(const wchar_t* language, const std::string& contents)
    {
        test_support::write_all(folder_.file(L"Tips\\TipofDay_") + language + L".xml", contents);
    }
    // Ends with a backslash, as callers append "Tips\\..." to it directly.
    const std::wstring& path() const { return folder_.path(); }

private:
    test_support::temp_folder folder_;
};

// Reaches 10 so that the order as texts differs from the order as numbers: "10" comes before "2".
const std::vector<int> one_to_ten = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};

} // namespace

TEST(tip_of_the_day, a_language_change_keeps_the_tip_and_a_missing_number_picks_one_at_random)
{
    tip_folder folder;
    folder.write(L"EN", tip_file("English tip", one_to_ten));
    folder.write(L"DE", tip_file("Deutscher Tipp", one_to_ten));
    // Shares no number with the other two files, so whichever tip was picked before cannot be
    // kept.
    folder.write(L"FR", tip_file("Astuce", {20, 21}));
    kst::tip_of_the_day tip(folder.path());
    recorded_commands worker;
    ignored_messages view;
    test_support::captured_log log;

    tip.load(L"EN", worker, view);
    // The pick is random, so the expectations below are built from the number it gave.
    const std::wstring no = tip.no();
    EXPECT_EQ(L"English tip " + no, tip.text());
    EXPECT_EQ(L"http://www.example.com/tip/" + no, tip.url());
    // The position counts in the order of the numbers as texts: 1, 10, 2, 3 ...
    const std::vector<std::wstring> in_order = {L"1", L"10", L"2", L"3", L"4", L"5", L"6", L"7", L"8", L"9"};
    // For tip "10" this is 1, for tip "2" it is 2. A number outside the list would give 10, and
    // the log check below would fail.
    const size_t position = std::find(in_order.begin(), in_order.end(), no) - in_order.begin();
    EXPECT_TRUE(log.has_line("displaying tip #" + std::to_string(position))) << log.dump();

    tip.load(L"DE", worker, view);
    EXPECT_EQ(no, tip.no());
    EXPECT_EQ(L"Deutscher Tipp " + no, tip.text());
    // The one line is still that of the first load, so the change to German logged nothing.
    EXPECT_EQ(1u, log.lines().size()) << "no new pick: " << log.dump();

    tip.load(L"FR", worker, view);
    EXPECT_TRUE(tip.no() == L"20" || tip.no() == L"21");
    EXPECT_EQ(L"Astuce " + tip.no(), tip.text());
    EXPECT_TRUE(log.has_line("displaying tip #" + std::string(tip.no() == L"20" ? "0" : "1"))) << log.dump();
    // Each of the three languages had its own file, so there was nothing to ask the worker for.
    EXPECT_TRUE(worker.names.empty());
}

TEST(tip_of_the_day, a_later_tip_of_the_same_number_replaces_the_earlier_one)
{
    tip_folder folder;
    folder.write(L"EN", "<tips><tip no=\"1\"><Text>first</Text><URL/></tip>"
                        "<tip no=\"1\"><Text>second</Text><URL/></tip></tips>");
    kst::tip_of_the_day tip(folder.path());
    recorded_commands worker;
    ignored_messages view;
    tip.load(L"EN", worker, view);
    EXPECT_EQ(L"1", tip.no());
    EXPECT_EQ(L"second", tip.text());
    EXPECT_EQ(L"", tip.url());
}

TEST(tip_of_the_day, a_file_that_cannot_be_used_throws_and_the_previous_tip_stays)
{
    struct row {
        const char* name;
        std::string file; // the language's file; none when empty
        bool english_too; // an English file to fall back to
        std::string error;
    };
    // The first three rows keep a good English file beside the bad one: a file that exists but
    // cannot be used is an error, not a reason to fall back to English.
    const row rows[] = {
        {"tip without a text", "<tips><tip no=\"1\"><URL/></tip></tips>", true, "Couldn't select node"},
        {"tip with two addresses", "<tips><tip no=\"1\"><Text>t</Text><URL/><URL/></tip></tips>", true,
         "Couldn't select node"},
        {"no tips", "<tips>\n</tips>", true, "tip file is empty"},
        {"neither file", "", false, "failed to open tip of the day file"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.name);
        tip_folder folder;
        // A single tip makes the random pick certain, so the checks after the failure can name
        // number 7.
        folder.write(L"EN", tip_file("English tip", {7}));
        kst::tip_of_the_day tip(folder.path());
        recorded_commands worker;
        ignored_messages view;
        tip.load(L"EN", worker, view);
        ASSERT_EQ(L"7", tip.no());

        // Deleted only after the first load, so that tip 7 is already held when neither file is
        // left.
        if (!r.english_too) DeleteFileW((folder.path() + L"Tips\\TipofDay_EN.xml").c_str());
        if (!r.file.empty()) folder.write(L"XX", r.file);
        EXPECT_EQ(r.error, test_support::message_of([&] { tip.load(L"XX", worker, view); }));
        EXPECT_EQ(L"7", tip.no());
        EXPECT_EQ(L"English tip 7", tip.text());
    }
}

// Two languages without tip files: one update request, and the English tips for both.
TEST_CHILD(two_missing_languages)
{
    (void)args;
    tip_folder folder;
    folder.write(L"EN", tip_file("English tip", {5}));
    kst::tip_of_the_day tip(folder.path());
    recorded_commands worker;
    ignored_messages view;
    test_support::captured_log log;
    tip.load(L"FR", worker, view);
    // Kept as a flag because the child reports to its parent through its exit code; each kind of
    // failure below has a code of its own.
    const bool french = tip.text() == L"English tip 5";
    tip.load(L"IT", worker, view);
    const bool italian = tip.text() == L"English tip 5";
    const auto lines = log.lines();
    // Matches the part of the message before the language, so a second request, for IT, would be
    // counted too.
    const auto requests = std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
        return line.find("no tip of the day for the user's language") != std::string::npos;
    });
    if (!french || !italian) return 2;
    if (requests != 1 || !log.has_line("no tip of the day for the user's language: FR, updating")) return 3;
    // Compares the whole list, so a second command fails as well as a wrong name.
    if (worker.names != std::vector<std::wstring>{L"load_tip"}) return 4;
    return 0;
}

// The request is made once per process, so a load in another test of this process could have used
// it up; a fresh child starts without that state. The name must match the TEST_CHILD above.
TEST(tip_of_the_day, two_languages_without_tip_files_ask_for_an_update_once_per_process)
{
    test_support::child_process child("two_missing_languages");
    EXPECT_EQ(0, child.wait());
}
