// Update notices: the parser's table of message texts, the writer's number forms, and
// notices that stay as they were read.
#include "CommonUpdate/notice_parser.h"

#include <windows.h>
#include <oleauto.h>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <sstream>
#include <string>

#include "tests/support/exception_message.h"
#include "replay/exception.h"

namespace {

using CommonUpdate::notice_ptr;
using CommonUpdate::update_task;

// Every observer operation as one line of text.
class recording_observer : public CommonUpdate::Observer {
public:
    // Each call-back replaces the whole text, so this holds the last operation only, and stays
    // empty when a dispatch reaches none of them. The leading word names the call-back that ran,
    // so a notice sent to the wrong one fails the comparison even when its fields are right.
    std::wstring record;

    void on_idle(const update_task& task) override { record = L"idle " + text(task); }
    void on_working(const update_task& task) override { record = L"working " + text(task); }
    void on_progress(const update_task& task, uint64_t downloaded, uint64_t total) override
    {
        record =
            L"progress " + text(task) + L" " + std::to_wstring(downloaded) + L" " + std::to_wstring(total);
    }
    void on_check_complete(const update_task& task, const CommonUpdate::ole_date& date,
                           const std::wstring& version) override
    {
        // The stream's default of six significant digits would turn 42185.75 into 42185.8 and hide
        // a date that was read wrongly. Ten digits keep the whole value.
        std::wostringstream value;
        value.precision(10);
        value << date.value;
        // The version comes last, so an empty one leaves a space at the end of the record, which
        // the expected texts must keep, as in "0 valid ".
        record = L"check complete " + text(task) + L" " + value.str() +
                 (date.valid ? L" valid " : L" invalid ") + version;
    }
    void on_download_complete(const update_task& task, const std::wstring& local_path) override
    {
        record = L"download complete " + text(task) + L" " + local_path;
    }
    void on_error(const update_task& task, int code) override
    {
        record = L"error " + text(task) + L" " + std::to_wstring(code);
    }

private:
    // The brackets and the bar are written even around empty names: a task with neither product
    // nor path gives [|], and one without a path gives [CNPRO|].
    static std::wstring text(const update_task& task)
    {
        return L"[" + task.product + L"|" + task.path + L"]";
    }
};

// Notices are compared through this text, which covers the kind, the task and the fields handed to
// the observer. The observer is new for each call, so nothing carries over from an earlier notice.
std::wstring dispatched(const notice_ptr& notice)
{
    recording_observer observer;
    notice->dispatch(observer);
    return observer.record;
}

TEST(notice_parser, reads_each_kind_with_its_task_and_fields)
{
    struct parse_case {
        const wchar_t* text;
        const wchar_t* record;
    };
    // The children may come in any order, as the DownloadComplete case shows with its LocalPath
    // before the Task and its Path before the Product. A missing or empty element reads as empty
    // text or 0, and so does a Code that is no number: "many" gives 0. A missing Date is still a
    // valid date, with the value 0.
    const parse_case cases[] = {
        {L"<Progress><Task><Product>CNPRO</Product><Path>Definitions</Path></Task>"
         L"<Downloaded>5242880</Downloaded><Total>10485760</Total></Progress>",
         L"progress [CNPRO|Definitions] 5242880 10485760"},
        {L"<DownloadComplete><LocalPath>C:\\Pkg\\setup.msi</LocalPath>"
         L"<Task><Path>Installer</Path><Product>CNPRO</Product></Task></DownloadComplete>",
         L"download complete [CNPRO|Installer] C:\\Pkg\\setup.msi"},
        {L"<?xml version=\"1.0\" "
         L"encoding=\"utf-8\"?><Idle><Task><Product>KSPRO</Product><Path>Definitions</Path>"
         L"</Task></Idle>",
         L"idle [KSPRO|Definitions]"},
        {L"<Working/>", L"working [|]"},
        {L"<Error><Task/><Code>-5</Code></Error>", L"error [|] -5"},
        {L"<Error><Task/></Error>", L"error [|] 0"},
        {L"<Error><Code>many</Code></Error>", L"error [|] 0"},
        {L"<Progress><Downloaded/></Progress>", L"progress [|] 0 0"},
        {L"<CheckComplete><Task><Product>CNPRO</Product></Task><Date>42185.75</Date><Version>7.5.150</"
         L"Version>"
         L"</CheckComplete>",
         L"check complete [CNPRO|] 42185.75 valid 7.5.150"},
        {L"<CheckComplete/>", L"check complete [|] 0 valid "},
    };
    // One parser reads all the cases in turn, so a value left from an earlier message would show.
    // The Progress without numbers must give 0 0 although the first case read 5242880 and
    // 10485760.
    CommonUpdate::notice_parser parser;
    for (const auto& c : cases) EXPECT_EQ(c.record, dispatched(parser.parse(c.text))) << c.text;
}

TEST(notice_parser, reads_the_date_as_an_ole_automation_date)
{
    CommonUpdate::notice_parser parser;
    notice_ptr notice = parser.parse(L"<CheckComplete><Date>42185.75</Date></CheckComplete>");
    // A cast to a reference throws when the notice is of another kind, which fails the test here.
    // The reference points into the object that notice holds, so notice must outlive it.
    auto& check = dynamic_cast<CommonUpdate::CheckCompleteNotice&>(*notice);
    SYSTEMTIME time{};
    // An OLE date counts days from 30 December 1899, with the time of day as the fraction. Day
    // 42185 is 30 June 2015, and 0.75 of 24 hours is 18:00.
    ASSERT_TRUE(VariantTimeToSystemTime(check.date().value, &time));
    EXPECT_EQ(2015, time.wYear);
    EXPECT_EQ(6, time.wMonth);
    EXPECT_EQ(30, time.wDay);
    EXPECT_EQ(18, time.wHour);
    EXPECT_EQ(0, time.wMinute);
}

TEST(notice_parser, refuses_an_unknown_or_missing_top_element_with_its_name)
{
    CommonUpdate::notice_parser parser;
    // Element names are matched with their case, so "progress" is unknown although "Progress" is a
    // kind. Text without an element, and empty text, leave the name after the colon blank.
    const std::pair<const wchar_t*, const char*> cases[] = {
        {L"<Finished/>", "Bad input data, unknown tag: Finished"},
        {L"<progress/>", "Bad input data, unknown tag: progress"},
        {L"not a notice", "Bad input data, unknown tag: "},
        {L"", "Bad input data, unknown tag: "},
    };
    for (const auto& c : cases) EXPECT_EQ(c.second, test_support::message_of([&] { parser.parse(c.first); }));
    // A notice cut short is not acted on, whatever could be read of it.
    const std::pair<const wchar_t*, const char*> cut[] = {
        {L"<DownloadComplete><Task><Product>CNPRO</Product><Path>Installer</Path></Task>"
         L"<LocalPath>C:\\Pkg\\setup.msi</LocalPath>",
         "Bad input data, incomplete notice: DownloadComplete ("},
        {L"<Progress><Downloaded>5</Downloaded><Total>1", "Bad input data, incomplete notice: Progress ("},
    };
    // Position 0 means that the message begins with the expected text; what follows the opening
    // parenthesis is left open. The first case has all its fields complete and lacks only the
    // closing tag, yet it must be refused too.
    for (const auto& c : cut)
        EXPECT_EQ(0u, test_support::message_of([&] { parser.parse(c.first); }).find(c.second)) << c.second;
    // The parser is as good as before.
    EXPECT_EQ(L"working [|]", dispatched(parser.parse(L"<Working/>")));
}

TEST(notice_parser, hands_out_copies_that_the_next_message_leaves_as_they_were)
{
    CommonUpdate::notice_parser parser;
    notice_ptr first = parser.parse(L"<Progress><Downloaded>1</Downloaded><Total>2</Total></Progress>");
    // The second message is parsed before the first notice is looked at. If both shared one
    // object, the first would also report 3 4.
    notice_ptr second = parser.parse(L"<Progress><Downloaded>3</Downloaded><Total>4</Total></Progress>");
    EXPECT_EQ(L"progress [|] 1 2", dispatched(first));
    EXPECT_EQ(L"progress [|] 3 4", dispatched(second));
}

// The kind's element as the service writes it: the task, then the kind's own children.
std::wstring written(const CommonUpdate::Notice& notice)
{
    pugi::xml_document document;
    pugi::xml_node top = document.append_child(notice.tag().c_str());
    pugi::xml_node task = top.append_child(L"Task");
    task.append_child(L"Product").append_child(pugi::node_pcdata).set_value(notice.task().product.c_str());
    task.append_child(L"Path").append_child(pugi::node_pcdata).set_value(notice.task().path.c_str());
    notice.write_fields(top);
    std::wostringstream text;
    // Raw format adds no indentation or line breaks, and the flag keeps out the XML declaration,
    // so the result can be compared character by character.
    document.save(text, L"", pugi::format_raw | pugi::format_no_declaration);
    return text.str();
}

TEST(notice_writer, writes_what_the_parser_reads_and_the_date_with_six_digits)
{
    const update_task task{L"CNPRO", L"Installer"};
    // Six significant digits cut 42185.53 to 42185.5, so part of the time of day is lost in
    // writing. The empty version is still written, as an empty element.
    CommonUpdate::CheckCompleteNotice check(task, {42185.53, true}, L"");
    EXPECT_EQ(L"<CheckComplete><Task><Product>CNPRO</Product><Path>Installer</Path></Task>"
              L"<Date>42185.5</Date><Version/></CheckComplete>",
              written(check));

    // The total in the Progress notice is the largest 64-bit unsigned number, which a signed type
    // or a double on the way would change.
    const notice_ptr notices[] = {
        notice_ptr(new CommonUpdate::IdleNotice(task)),
        notice_ptr(new CommonUpdate::WorkingNotice(task)),
        notice_ptr(new CommonUpdate::ProgressNotice(task, 5242880, 18446744073709551615ull)),
        // Six digits survive the writer.
        notice_ptr(new CommonUpdate::CheckCompleteNotice(task, {42185.5, true}, L"7.5.150")),
        notice_ptr(new CommonUpdate::DownloadCompleteNotice(task, L"C:\\Pkg\\setup.msi")),
        notice_ptr(new CommonUpdate::ErrorNotice(task, -5)),
    };
    CommonUpdate::notice_parser parser;
    for (const notice_ptr& notice : notices) {
        // What is written must read back to the same record, so a change to the writer's element
        // names or number forms needs the same change in the parser.
        EXPECT_EQ(dispatched(notice), dispatched(parser.parse(written(*notice))));
        EXPECT_EQ(dispatched(notice), dispatched(notice->clone()));
    }
}

} // namespace
