// The main view built in this test's process, which runs from the anti-virus edition's
// installed program folder (its pages, languages and HTML engine), against a private
// engine host: how work reaches the view's thread, and what it does when it cannot.
#include <windows.h>
#include <shlobj.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "av/message.h"
#include "client/qlhtml_test_client.h"
#include "config/folders.h"
#include "engine/tests/support/engine_host.h"
#include "kst/behavior_dialog.h"
#include "kst/main_view.h"
#include "kst/message_lightbox.h"
#include "kst/opposite_product_name.h"
#include "kst/percent_text.h"
#include "kst/registered_messages.h"
#include "kst/support_log_collection.h"
#include "kst/library_translator.h"
#include "log_files/log_files_collector.h"
#include "replay/registry2_key.h"
#include "tests/support/captured_log.h"
#include "tests/support/file_contents.h"
#include "tests/support/recording_launcher.h"
#include "tests/support/installed_tray.h"
#include "tests/support/navigation.h"

namespace {

constexpr DWORD wait_ms = 30000;
const wchar_t frame_class[] = L"main view test frame";
const wchar_t brand_key[] = L"SOFTWARE\\NorvikAntiVirus\\CNPRO";

// Runs this thread's messages until the condition holds; false after the time.
bool pump_until(const std::function<bool()>& condition, DWORD timeout_ms = wait_ms)
{
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        if (condition()) return true;
        if (GetTickCount64() - start >= timeout_ms) return false;
        Sleep(10);
    }
}

const qlhtml_test::dumped_element& element(const std::vector<qlhtml_test::dumped_element>& document,
                                           const wchar_t* id)
{
    static const qlhtml_test::dumped_element none;
    const auto* found = qlhtml_test::find_by_id(document, id);
    EXPECT_NE(nullptr, found) << tray_test::utf8(id);
    return found ? *found : none;
}

// The names of the navigation entries marked current.
std::vector<std::wstring> current_pages(HWND view)
{
    return ui_test::current_pages(qlhtml_test::snapshot(view));
}

class throwing_message : public av::message {
public:
    void dispatch(av::message_handler&) const override { throw std::runtime_error("a message that fails"); }
};

// An engine message whose handling brings the next one, as threats come while the view
// handles the ones before.
class chained_message : public av::message {
public:
    chained_message(kst::main_view& view, int left, std::atomic<int>& dispatched)
        : view_(view), left_(left), dispatched_(dispatched)
    {}
    void dispatch(av::message_handler&) const override
    {
        ++dispatched_;
        if (left_ > 0) view_.take(av::message_ptr(new chained_message(view_, left_ - 1, dispatched_)));
    }

private:
    kst::main_view& view_;
    int left_;
    std::atomic<int>& dispatched_;
};

// A background message that counts its dispatches and tells when it is gone.
class counted_message : public kst::bw_message {
public:
    counted_message(std::atomic<int>& dispatched, std::atomic<int>& released)
        : dispatched_(dispatched), released_(released)
    {}
    ~counted_message() override { ++released_; }
    void dispatch(kst::bw_message_handler&) const override { ++dispatched_; }

private:
    std::atomic<int>& dispatched_;
    std::atomic<int>& released_;
};

// An engine message that tells when it is gone.
class released_message : public av::write_to_log_message {
public:
    explicit released_message(std::atomic<int>& released)
        : av::write_to_log_message(L"never logged"), released_(released)
    {}
    ~released_message() override { ++released_; }

private:
    std::atomic<int>& released_;
};

class main_view_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        tray_test::reset_user_state();
        config::init_module(GetModuleHandleW(nullptr));
        WNDCLASSEXW description = {};
        description.cbSize = sizeof(description);
        description.lpfnWndProc = DefWindowProcW;
        description.hInstance = GetModuleHandleW(nullptr);
        description.lpszClassName = frame_class;
        RegisterClassExW(&description);
        frame_ = CreateWindowExW(0, frame_class, L"", WS_OVERLAPPEDWINDOW, 0, 0, 900, 660, nullptr, nullptr,
                                 GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(nullptr, frame_);
    }
    void TearDown() override
    {
        view_.reset();
        DestroyWindow(frame_);
        tray_test::reset_user_state();
    }

    // Builds the view and waits for the engine's first data to show the overview.
    HWND open_view()
    {
        view_ = std::make_unique<kst::main_view>();
        HWND window = view_->create_view(frame_);
        EXPECT_NE(nullptr, window) << log_.dump();
        if (!window) return nullptr;
        MoveWindow(window, 0, 0, 900, 620, FALSE);
        EXPECT_TRUE(pump_until([&] {
            return current_pages(window) == std::vector<std::wstring>{L"overview"};
        })) << log_.dump();
        return window;
    }

    test_support::captured_log log_;
    standins::engine::tests::engine_host engine_;
    HWND frame_ = nullptr;
    std::unique_ptr<kst::main_view> view_;
};

} // namespace

// The first view of this process: nothing before it loaded the common controls or the
// rich edit control; the view loads them once the page is shown, at its first commit tick.
TEST_F(main_view_test, the_first_view_loads_the_rich_edit_control)
{
    EXPECT_EQ(nullptr, GetModuleHandleW(L"comctl32.dll"));
    EXPECT_EQ(nullptr, GetModuleHandleW(L"riched20.dll"));
    ASSERT_NE(nullptr, open_view());
    EXPECT_TRUE(pump_until([] { return GetModuleHandleW(L"riched20.dll") != nullptr; }));
    EXPECT_NE(nullptr, GetModuleHandleW(L"comctl32.dll"));
}

TEST_F(main_view_test, a_failing_engine_message_is_logged_and_the_ones_behind_it_still_run)
{
    HWND window = open_view();
    ASSERT_NE(nullptr, window);
    view_->take(av::message_ptr(new throwing_message()));
    view_->take(av::message_ptr(new av::write_to_log_message(L"the message after the failing one")));
    EXPECT_TRUE(pump_until([&] { return log_.has_line("the message after the failing one"); }))
        << log_.dump();
    EXPECT_TRUE(log_.has_line("main_view::on_message: exception: a message that fails")) << log_.dump();
}

// A scan reports its threats one at a time: the ones that come while the view runs a turn
// join it instead of each waking the view; once they stop, one message wakes it again.
TEST_F(main_view_test, engine_messages_that_come_during_a_turn_wake_the_view_no_more)
{
    HWND window = open_view();
    ASSERT_NE(nullptr, window);
    constexpr int chain = 300;
    std::atomic<int> dispatched{0};
    view_->take(av::message_ptr(new chained_message(*view_, chain, dispatched)));
    int wake_ups = 0;
    const ULONGLONG start = GetTickCount64();
    while (dispatched <= chain && GetTickCount64() - start < wait_ms) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.hwnd == window && msg.message == WM_APP + 1) ++wake_ups;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        Sleep(1);
    }
    EXPECT_EQ(chain + 1, dispatched.load());
    // One for the first, or none when the view was still looking after the engine's last data.
    EXPECT_LE(wake_ups, 1);
    view_->take(av::message_ptr(new av::write_to_log_message(L"after the stream")));
    EXPECT_TRUE(pump_until([&] { return log_.has_line("after the stream"); })) << log_.dump();
}

TEST_F(main_view_test, wake_up_messages_carry_nothing_the_view_would_use)
{
    HWND window = open_view();
    ASSERT_NE(nullptr, window);
    const kst::registered_messages& ids = kst::view_messages();
    // What another program could post: the registered messages with an address of its choosing.
    const LPARAM forged = static_cast<LPARAM>(0x7FF712345678LL);
    PostMessageW(window, ids.bw_msg, 0, forged);
    PostMessageW(window, ids.switch_to_page, 2, forged);
    pump_until([] { return false; }, 300);
    EXPECT_EQ(std::vector<std::wstring>{L"overview"}, current_pages(window));

    std::atomic<int> dispatched{0}, released{0};
    view_->take(kst::bw_message_ptr(new counted_message(dispatched, released)));
    PostMessageW(window, ids.bw_msg, 0, 0); // a second wake-up finds nothing more
    EXPECT_TRUE(pump_until([&] { return released == 1; }));
    EXPECT_EQ(1, dispatched.load());

    view_->request_page(L"settings");
    EXPECT_TRUE(pump_until([&] { return current_pages(window) == std::vector<std::wstring>{L"settings"}; }));
    view_->request_page(L"no such page");
    EXPECT_TRUE(pump_until([&] { return current_pages(window).empty(); }));
}

TEST_F(main_view_test, what_can_no_longer_reach_the_window_is_released_unrun)
{
    HWND window = open_view();
    ASSERT_NE(nullptr, window);
    DestroyWindow(window);

    std::atomic<int> dispatched{0}, released{0};
    view_->take(kst::bw_message_ptr(new counted_message(dispatched, released)));
    EXPECT_EQ(1, released.load());
    view_->take(av::message_ptr(new released_message(released)));
    // An engine message arriving at the same time may be the one whose failed wake-up
    // releases what is queued.
    EXPECT_TRUE(pump_until([&] { return released == 2; }, 2000));
    EXPECT_EQ(0, dispatched.load());
    EXPECT_TRUE(log_.has_line_containing("failed to wake the main view")) << log_.dump();
}

TEST_F(main_view_test, a_page_switch_leaves_the_lists_inside_the_pages_alone)
{
    HWND window = open_view();
    ASSERT_NE(nullptr, window);
    // A page's own list whose current item comes before the navigation's current entry.
    htmlayout::element item = htmlayout::element::create("li", L"sub-page");
    htmlayout::element::root_element(window).find_element_by_id(L"scan_page").append(item);
    view_->switch_to_page(L"help");
    item.set_attribute("current", L"");
    view_->switch_to_page(L"settings");
    EXPECT_TRUE(item.has_attribute("current"));
    EXPECT_EQ(std::vector<std::wstring>{L"settings"}, current_pages(window));
}

TEST_F(main_view_test, the_other_editions_name_comes_from_the_registry_else_from_the_folder_of_its_suite_file)
{
    const struct {
        const wchar_t* path;
        const wchar_t* name;
    } paths[] = {
        {L"C:\\ProgramData\\NorvikAntiVirus\\Norvik Anti-Virus qvx\\suite.cfg", L"Norvik Anti-Virus qvx"},
        {L"Norvik Anti-Virus qvx\\suite.cfg", L""},
        {L"a\\b\\c", L"b"},
        {L"suite.cfg", L""},
        {L"", L""},
    };
    for (const auto& p : paths) EXPECT_EQ(p.name, kst::opposite_name_from_suite_file(p.path)) << p.path;

    // The installer's product_sys.cfg names the anti-spyware edition's suite file.
    EXPECT_EQ(L"Norvik Anti-Virus qvx", kst::opposite_product_name());
    {
        const replay::registry2_key root = replay::registry2_key::open_handle(HKEY_LOCAL_MACHINE);
        replay::registry2_key::open_subkey(root, brand_key, true)
            .set_string(L"OppositeProductForTranslations", L"Tarnwick Plus");
    }
    EXPECT_EQ(L"Tarnwick Plus", kst::opposite_product_name());
    HWND window = open_view();
    ASSERT_NE(nullptr, window);
    const auto elements = qlhtml_test::snapshot(window);
    const auto* text = qlhtml_test::find_by_id(elements, L"opposite_product_text");
    ASSERT_NE(nullptr, text);
    EXPECT_NE(std::wstring::npos, text->text.find(L"Tarnwick Plus")) << tray_test::utf8(text->text);
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, brand_key, L"OppositeProductForTranslations");
}

TEST(percent_text, puts_the_number_in_place_of_its_placeholder_and_takes_nothing_else_as_a_format)
{
    const struct {
        const wchar_t* pattern;
        const wchar_t* text;
    } cases[] = {
        {L"Downloading updates: %d%%", L"Downloading updates: 42%"},
        {L"%d%% geladen", L"42% geladen"},
        // What a translation could hold that a printf format would read as arguments.
        {L"%s %d%% %n", L"%s 42% %n"},
        {L"100%", L"100%"},
        {L"%d and %d", L"42 and 42"},
        {L"", L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.text, kst::percent_text(c.pattern, 42)) << tray_test::utf8(c.pattern);
}

// The HTML engine has no "show" or "hide" of its own: the two dialogs open and close
// through their behaviours, and a method that no behaviour implements is logged.
TEST_F(main_view_test, the_dialogs_open_and_close_through_their_behaviours_and_other_methods_are_logged)
{
    HWND window = open_view();
    ASSERT_NE(nullptr, window);
    const htmlayout::element root = htmlayout::element::root_element(window);
    for (const char* form : {"#update-form", "#msg_dyn_lightbox_form"}) {
        EXPECT_TRUE(kst::call_dialog_method(root, form, "show")) << form;
        EXPECT_TRUE(root.find_first(form).visible()) << form;
        EXPECT_TRUE(kst::call_dialog_method(root, form, "hide")) << form;
        EXPECT_FALSE(root.find_first(form).visible()) << form;
    }
    EXPECT_FALSE(kst::call_dialog_method(root, "#update-in-progress", "show"));
    EXPECT_FALSE(kst::call_dialog_method(root, "#update-form", "open"));
    EXPECT_TRUE(log_.has_line("#update-in-progress: the method \"show\" is not handled")) << log_.dump();
    EXPECT_TRUE(log_.has_line("#update-form: the method \"open\" is not handled")) << log_.dump();
    EXPECT_FALSE(root.find_first("#update-form").visible());
}

TEST_F(main_view_test, the_message_lightbox_asks_and_records_the_answer_of_the_question_shown_last)
{
    HWND window = open_view();
    ASSERT_NE(nullptr, window);
    const kst::message_lightbox_record& record = kst::message_lightbox();

    kst::show_message_lightbox(L"Delete the items?", L"They cannot be restored.", kst::lightbox_ok_cancel);
    auto document = qlhtml_test::snapshot(window);
    EXPECT_TRUE(element(document, L"msg_dyn_lightbox_form").visible);
    EXPECT_EQ(L"Delete the items?", element(document, L"msg_dyn_lightbox_title").text);
    EXPECT_EQ(L"They cannot be restored.", element(document, L"msg_dyn_lightbox_text").text);
    EXPECT_EQ(L"OK", element(document, L"msg_dyn_lightbox_ok_btn").text);
    EXPECT_TRUE(element(document, L"msg_dyn_lightbox_ok_btn").visible);
    EXPECT_EQ(L"Cancel", element(document, L"msg_dyn_lightbox_cancel_btn").text);
    EXPECT_TRUE(element(document, L"msg_dyn_lightbox_cancel_btn").visible);
    // The form closes itself; the view records the answer.
    ASSERT_TRUE(qlhtml_test::click(window, L"#msg_dyn_lightbox_ok_btn"));
    EXPECT_EQ(kst::lightbox_ok, record.answer);
    EXPECT_FALSE(element(qlhtml_test::snapshot(window), L"msg_dyn_lightbox_form").visible);

    kst::show_message_lightbox(L"Restore the file?", L"It goes back.", kst::lightbox_ok_only);
    document = qlhtml_test::snapshot(window);
    EXPECT_TRUE(element(document, L"msg_dyn_lightbox_form").visible);
    EXPECT_TRUE(element(document, L"msg_dyn_lightbox_ok_btn").visible);
    EXPECT_FALSE(element(document, L"msg_dyn_lightbox_cancel_btn").visible);

    // A second question before the first was answered takes its place.
    kst::show_message_lightbox(L"Stop the scan?", L"What was found stays.", kst::lightbox_ok_cancel);
    EXPECT_EQ(L"Stop the scan?", record.title);
    EXPECT_EQ(L"What was found stays.", record.text);
    document = qlhtml_test::snapshot(window);
    EXPECT_EQ(L"Stop the scan?", element(document, L"msg_dyn_lightbox_title").text);
    EXPECT_EQ(L"What was found stays.", element(document, L"msg_dyn_lightbox_text").text);
    EXPECT_TRUE(element(document, L"msg_dyn_lightbox_cancel_btn").visible);
    ASSERT_TRUE(qlhtml_test::click(window, L"#msg_dyn_lightbox_cancel_btn"));
    EXPECT_EQ(kst::lightbox_cancel, record.answer);
    EXPECT_FALSE(element(qlhtml_test::snapshot(window), L"msg_dyn_lightbox_form").visible);
}

TEST_F(main_view_test, only_the_update_that_was_asked_for_with_a_scan_and_ended_starts_the_scan)
{
    // The engine's own update stays at its first step: the states come from the test.
    engine_.control({L"update", L"finished", L"step-ms=600000"});
    HWND window = open_view();
    ASSERT_NE(nullptr, window);
    htmlayout::element form = htmlayout::element::root_element(window).find_element_by_id(L"update-form");
    auto status = [&] { return element(qlhtml_test::snapshot(window), L"update-in-progress"); };

    // The scan that follows the update closes the form.
    view_->on_start_update_definitions(false, 0, true, true);
    EXPECT_TRUE(form.visible());
    view_->on_update_state_changed(av::update_finished);
    EXPECT_FALSE(form.visible());

    // A cancelled update asked for no scan any more, whatever update ends next.
    view_->on_start_update_definitions(false, 0, true, true);
    view_->on_update_state_changed(av::update_cancelled);
    EXPECT_FALSE(form.visible());
    form.call_method("show");
    view_->on_update_state_changed(av::update_finished);
    EXPECT_TRUE(form.visible());
    EXPECT_EQ(L"Your threat definitions are up to date.", status().text);

    // Progress without a total, and progress that shows no other text, change nothing.
    view_->on_update_state_changed(av::update_downloading);
    view_->on_update_progress(10, 1000);
    EXPECT_EQ(L"Downloading updates: 1%", status().text);
    form.find_first("#update_progress_bar").set_value(L"50");
    view_->on_update_progress(15, 1000);
    view_->on_update_progress(15, 0);
    EXPECT_EQ(L"Downloading updates: 1%", status().text);
    EXPECT_EQ(L"50", element(qlhtml_test::snapshot(window), L"update_progress_bar").value);

    // More done than the total shows 100 %.
    view_->on_update_progress(1500, 1000);
    EXPECT_EQ(L"Downloading updates: 100%", status().text);
    EXPECT_EQ(L"100", element(qlhtml_test::snapshot(window), L"update_progress_bar").value);
}

// A delayed update request shows nothing; timer 2 starts the update, the form untouched.
TEST_F(main_view_test, a_delayed_update_starts_with_timer_2_and_leaves_the_form_alone)
{
    HWND window = open_view();
    ASSERT_NE(nullptr, window);
    const std::string call = " pid " + std::to_string(GetCurrentProcessId()) + "] DULM_start_updating(";
    const auto updates = [&] {
        const std::string text = engine_.trace_file_text();
        size_t count = 0;
        for (size_t at = text.find(call); at != std::string::npos; at = text.find(call, at + 1)) ++count;
        return count;
    };
    const size_t before = updates();
    const auto form_shown = [&] { return element(qlhtml_test::snapshot(window), L"update-form").visible; };
    ASSERT_FALSE(form_shown());
    view_->on_start_update_definitions(false, 1, true, false);
    pump_until([] { return false; }, 500);
    EXPECT_EQ(before, updates());
    EXPECT_FALSE(form_shown());

    PostMessageW(window, WM_TIMER, kst::main_view::update_timer, 0); // what 60 s would bring
    EXPECT_TRUE(pump_until([&] { return updates() == before + 1; })) << engine_.trace_file_text();
    EXPECT_FALSE(form_shown());
}

TEST_F(main_view_test, an_update_asked_for_before_the_window_exists_starts_once_it_does)
{
    view_ = std::make_unique<kst::main_view>();
    view_->handle_command_line(L"CNPRO /UPDATE");
    EXPECT_TRUE(log_.has_line("main_view::handle_command_line: /update")) << log_.dump();
    HWND window = view_->create_view(frame_);
    ASSERT_NE(nullptr, window) << log_.dump();
    const std::string call = " pid " + std::to_string(GetCurrentProcessId()) + "] DULM_start_updating(";
    EXPECT_TRUE(pump_until([&] { return engine_.trace_file_text().find(call) != std::string::npos; }))
        << engine_.trace_file_text();
}

// A second create_view that fails takes the first view's pages with it: what arrives
// later is logged and dropped, and a third one builds the view again.
TEST_F(main_view_test, a_failed_second_view_leaves_no_page_behind_and_a_later_one_works)
{
    HWND first = open_view();
    ASSERT_NE(nullptr, first);
    const std::wstring page = config::module_folder() + L"html\\framework.html";
    const std::wstring away = page + L".away";
    ASSERT_TRUE(MoveFileW(page.c_str(), away.c_str()));
    HWND second = view_->create_view(frame_);
    MoveFileW(away.c_str(), page.c_str());
    EXPECT_EQ(nullptr, second);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_TRUE(log_.has_line_containing("create_view: exception")) << log_.dump();

    std::atomic<int> dispatched{0}, released{0};
    view_->take(av::message_ptr(new released_message(released)));
    view_->take(kst::bw_message_ptr(new counted_message(dispatched, released)));
    EXPECT_TRUE(pump_until([&] { return released == 2; }, 5000));
    EXPECT_EQ(0, dispatched.load());
    EXPECT_TRUE(log_.has_line_containing("engine messages dropped, the pages are not complete"))
        << log_.dump();
    EXPECT_TRUE(log_.has_line_containing("background messages dropped, the pages are not complete"))
        << log_.dump();

    HWND third = view_->create_view(frame_);
    ASSERT_NE(nullptr, third) << log_.dump();
    EXPECT_TRUE(pump_until([&] { return current_pages(third) == std::vector<std::wstring>{L"overview"}; }))
        << log_.dump();
}

TEST_F(main_view_test, the_pages_log_collection_tells_its_end_or_its_failure_in_the_lightbox)
{
    HWND window = open_view();
    ASSERT_NE(nullptr, window);
    const kst::message_lightbox_record& record = kst::message_lightbox();
    wchar_t common[MAX_PATH] = L"", desktop[MAX_PATH] = L"";
    SHGetFolderPathW(nullptr, CSIDL_COMMON_APPDATA, nullptr, SHGFP_TYPE_CURRENT, common);
    SHGetFolderPathW(nullptr, CSIDL_DESKTOP, nullptr, SHGFP_TYPE_CURRENT, desktop);
    const std::wstring junk = std::wstring(common) + L"\\NorvikAntiVirus\\junk.cfg";
    const std::wstring zip = std::wstring(desktop) + L"\\NorvikAntiVirusLogs.zip";
    test_support::write_all(junk, "copied from another computer");
    test_support::recording_launcher launcher; // Warnings.txt is opened through it
    log_files::log_files_collector collector;
    collector.set_brand(L"NorvikAntiVirus");

    kst::show_log_collection_outcome(kst::collect_support_logs(collector), *kst::library_translator());
    DeleteFileW(junk.c_str());
    EXPECT_EQ(L"Log files collected", record.title);
    EXPECT_EQ(
        L"The log files were saved in an archive on your desktop. Please review Warnings.txt file stored in "
        L"your temp folder.",
        record.text);
    EXPECT_EQ(1u, launcher.opened.size());
    EXPECT_TRUE(element(qlhtml_test::snapshot(window), L"msg_dyn_lightbox_form").visible);
    EXPECT_FALSE(element(qlhtml_test::snapshot(window), L"msg_dyn_lightbox_cancel_btn").visible);
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesW(zip.c_str()));

    // An archive that cannot be written ends the collection.
    DeleteFileW(zip.c_str());
    ASSERT_TRUE(CreateDirectoryW(zip.c_str(), nullptr));
    kst::show_log_collection_outcome(kst::collect_support_logs(collector), *kst::library_translator());
    RemoveDirectoryW(zip.c_str());
    EXPECT_EQ(L"Error Collecting Log Files", record.title);
    EXPECT_EQ(L"Failed to collect log files. Internal error: failed to create output file " + zip,
              record.text);
}
