// Each engine message calls exactly one handler operation with its own copy of the payload.
#include "av/message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Turns each call into one line with a telling part of its payload, so that comparing a single
// list checks which operation ran, how often, in what order and with what data.
class recording_handler : public av::message_handler {
public:
    std::vector<std::string> calls;

    void on_engine_state_changed(av::engine_state s) override
    {
        // The enum is printed as its number, so the expected texts depend on the enum's values:
        // scanning_files appears as 3.
        calls.push_back("state " + std::to_string(s));
    }
    void on_engine_settings_changed(const av::engine_settings& s) override
    {
        // One field stands for the whole structure; the tests set it to a value of their own to
        // recognise the payload.
        calls.push_back("settings " + std::to_string(s.ap_max_scan_file_size));
    }
    void on_exclusions_changed(const av::exclusions& e) override
    {
        calls.push_back("exclusions " + std::to_string(e.folders.size()));
    }
    void on_ap_state_changed(bool on) override { calls.push_back(std::string("ap ") + (on ? "on" : "off")); }
    void on_ap_infection_found(const av::infection& i) override
    {
        // The prefix "ap " sets this apart from on_infection_found, which takes the same type and
        // gets the same object in the test.
        calls.push_back("ap infection " + narrow(i.name));
    }
    void on_object_scanned(const std::wstring& o, int32_t n) override
    {
        calls.push_back("scanned " + narrow(o) + " " + std::to_string(n));
    }
    void on_infection_found(const av::infection& i) override
    {
        calls.push_back("infection " + narrow(i.name));
    }
    void on_running_scan(const av::scan_settings& s, int32_t e, int32_t n, const std::wstring& l) override
    {
        // Both numbers are written in parameter order; the test passes 5 and 6, so a swap would
        // show.
        calls.push_back("running " + std::to_string(s.paths.size()) + " " + std::to_string(e) + " " +
                        std::to_string(n) + " " + narrow(l));
    }
    void on_quarantine_changed(av::quarantine_operation op,
                               const std::vector<av::quarantine_item>& items) override
    {
        // Only the number of items is kept, which is enough to see that the list arrived whole.
        calls.push_back("quarantine " + std::to_string(op) + " " + std::to_string(items.size()));
    }
    void on_update_state_changed(av::update_state s) override
    {
        calls.push_back("update " + std::to_string(s));
    }
    void on_update_progress(uint64_t d, uint64_t t) override
    {
        calls.push_back("progress " + std::to_string(d) + "/" + std::to_string(t));
    }
    void on_schedule_settings_changed(const av::schedule_settings& s) override
    {
        calls.push_back("schedule " + std::to_string(s.day_of_month));
    }
    void on_write_to_log(const std::wstring& t) override { calls.push_back("log " + narrow(t)); }
    void on_watch_service_stopped() override { calls.push_back("watch stopped"); }

private:
    // Good for ASCII only, as each wide character is cut to one char.
    static std::string narrow(const std::wstring& w) { return std::string(w.begin(), w.end()); }
};

// Builds the messages in the order of the expected list below. A new kind of message needs an
// entry in both places, or it goes untested.
std::vector<av::message_ptr> one_of_each()
{
    av::engine_settings settings;
    settings.ap_max_scan_file_size = 77;
    av::exclusions exclusions;
    exclusions.folders = {L"a", L"b"};
    av::infection found;
    found.name = L"EICAR";
    av::scan_settings scan;
    scan.paths = {L"C:\\"};
    av::schedule_settings schedule;
    schedule.day_of_month = 9;
    // Holds the messages by their base type, so the test can reach the handler only through the
    // virtual dispatch.
    std::vector<av::message_ptr> all;
    all.emplace_back(new av::engine_state_message(av::scanning_files));
    all.emplace_back(new av::engine_settings_message(settings));
    all.emplace_back(new av::exclusions_message(exclusions));
    all.emplace_back(new av::ap_state_message(true));
    all.emplace_back(new av::ap_infection_found_message(found));
    all.emplace_back(new av::object_scanned_message(L"C:\\f", 12));
    all.emplace_back(new av::infection_found_message(found));
    all.emplace_back(new av::running_scan_message(scan, 5, 6, L"C:\\last"));
    // Three default-built items: the count is all that the handler records.
    all.emplace_back(
        new av::quarntine_changed_message(av::quarantine_delete, std::vector<av::quarantine_item>(3)));
    all.emplace_back(new av::update_state_message(av::update_downloading));
    all.emplace_back(new av::update_progress_message(10, 1000));
    all.emplace_back(new av::scheduled_settings_message(schedule));
    all.emplace_back(new av::write_to_log_message(L"hello"));
    all.emplace_back(new av::stop_watch_service_message());
    return all;
}

} // namespace

TEST(engine_messages, each_kind_reaches_its_own_handler_operation)
{
    recording_handler handler;
    // The temporary list lives until the loop ends, so each message is still there when it is
    // dispatched.
    for (const av::message_ptr& m : one_of_each()) m->dispatch(handler);
    // The whole list is compared at once, so a message that called a second operation, or none,
    // would shift the lines and fail.
    EXPECT_EQ((std::vector<std::string>{"state 3", "settings 77", "exclusions 2", "ap on",
                                        "ap infection EICAR", "scanned C:\\f 12", "infection EICAR",
                                        "running 1 5 6 C:\\last", "quarantine 2 3", "update 4",
                                        "progress 10/1000", "schedule 9", "log hello", "watch stopped"}),
              handler.calls);
}

TEST(engine_messages, a_payload_is_a_copy_taken_when_the_message_is_built)
{
    av::engine_settings settings;
    settings.ap_max_scan_file_size = 1;
    // Built while the field is 1; the change to 2 below touches only the caller's object.
    av::message_ptr m(new av::engine_settings_message(settings));
    settings.ap_max_scan_file_size = 2;
    recording_handler handler;
    m->dispatch(handler);
    // A message that kept a reference to the caller's settings would give "settings 2" here.
    EXPECT_EQ(std::vector<std::string>{"settings 1"}, handler.calls);
}
