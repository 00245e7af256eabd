// The controller built in this process, on a thread of its own as the tray's GUI thread,
// and driven through its window as other threads and processes drive it. The program
// runs from the anti-virus edition's program folder (run_installed --in cnpro), so the
// controller finds the installed language files and settings.
#include "main_controller.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/captured_log.h"
#include "config/folders.h"
#include "engine/tests/support/engine_host.h"
#include "tests/support/installed_tray.h"
#include "tests/support/child_process.h"
#include "replay/exception.h"
#include "replay/log.h"
#include "SystemTrayIcon.h"
#include "window_driver.h"

namespace {

constexpr DWORD long_wait = 60000;

class call_action : public main_controller::Action {
public:
    explicit call_action(std::function<void(main_controller&)> call) : call_(std::move(call)) {}
    void execute(main_controller& controller) override { call_(controller); }

private:
    std::function<void(main_controller&)> call_;
};

main_controller::action_ptr action(std::function<void(main_controller&)> call)
{
    return main_controller::action_ptr(new call_action(std::move(call)));
}

// An engine message that notes the thread it is dispatched on.
class noted_message : public av::message {
public:
    noted_message(std::wstring text, std::atomic<DWORD>& thread) : text_(std::move(text)), thread_(thread) {}
    void dispatch(av::message_handler& handler) const override
    {
        thread_ = GetCurrentThreadId();
        handler.on_write_to_log(text_);
    }

private:
    std::wstring text_;
    std::atomic<DWORD>& thread_;
};

// What the GUI thread takes from its queue for one window, in order: a thread hook of
// this process (WH_GETMESSAGE), on while the object lives.
class message_watch {
public:
    message_watch(DWORD thread, HWND window) : window_(window)
    {
        current_ = this;
        hook_ = SetWindowsHookExW(WH_GETMESSAGE, &message_watch::hook, nullptr, thread);
    }
    ~message_watch()
    {
        if (hook_) UnhookWindowsHookEx(hook_);
        current_ = nullptr;
    }
    message_watch(const message_watch&) = delete;
    message_watch& operator=(const message_watch&) = delete;

    bool hooked() const { return hook_ != nullptr; }
    // How many messages of that kind (and timer id, for WM_TIMER) were taken so far.
    int count(UINT message, WPARAM timer = 0) const
    {
        std::lock_guard<std::mutex> guard(lock_);
        return static_cast<int>(std::count_if(taken_.begin(), taken_.end(), [&](const MSG& m) {
            return m.message == message && (message != WM_TIMER || m.wParam == timer);
        }));
    }
    std::vector<UINT> messages() const
    {
        std::lock_guard<std::mutex> guard(lock_);
        std::vector<UINT> out;
        for (const auto& m : taken_) out.push_back(m.message);
        return out;
    }

private:
    static LRESULT CALLBACK hook(int code, WPARAM removal, LPARAM message)
    {
        message_watch* self = current_;
        const MSG* taken = reinterpret_cast<const MSG*>(message);
        if (code == HC_ACTION && removal == PM_REMOVE && self && taken->hwnd == self->window_) {
            std::lock_guard<std::mutex> guard(self->lock_);
            self->taken_.push_back(*taken);
        }
        return CallNextHookEx(nullptr, code, removal, message);
    }

    static inline std::atomic<message_watch*> current_{nullptr};
    HWND window_;
    HHOOK hook_ = nullptr;
    mutable std::mutex lock_;
    std::vector<MSG> taken_;
};

// An engine message whose handler queues a bound call, as the controller's handlers do;
// the call notes how many ticks of the bound-call timer had come when it ran.
class bound_message : public av::message {
public:
    bound_message(const message_watch& watch, std::atomic<int>& ticks) : watch_(watch), ticks_(ticks) {}
    void dispatch(av::message_handler& handler) const override
    {
        const message_watch* watch = &watch_;
        std::atomic<int>* ticks = &ticks_;
        static_cast<main_controller&>(handler).push_bound_call(
            [watch, ticks] { *ticks = watch->count(WM_TIMER, main_controller::bound_call_timer); });
    }

private:
    const message_watch& watch_;
    std::atomic<int>& ticks_;
};

class controller_test : public ::testing::Test {
protected:
    static void SetUpTestSuite() { config::init_module(GetModuleHandleW(nullptr)); }

    void SetUp() override { tray_test::reset_user_state(); }

    void TearDown() override
    {
        if (gui_.joinable()) stop();
    }

    void start()
    {
        gui_ = std::thread([this] {
            gui_thread_ = GetCurrentThreadId();
            try {
                main_controller controller(GetModuleHandleW(nullptr), L"");
            } catch (...) {
                replay::log_exception("controller");
            }
        });
        window_ = window_driver::wait_for_window(tray_test::anti_virus().window_class, GetCurrentProcessId(),
                                                 long_wait);
        ASSERT_NE(nullptr, window_) << log_.dump();
        ASSERT_TRUE(wait_for("DBG. is_cnk=0"));
    }

    void stop()
    {
        window_driver::send_copydata(window_, L"/quit");
        gui_.join();
    }

    // The controller itself: the object its window is bound to (same process).
    main_controller& controller()
    {
        auto* object = reinterpret_cast<replay::gui::window*>(GetWindowLongPtrW(window_, GWLP_USERDATA));
        if (!object) throw std::runtime_error("the window has no controller");
        return static_cast<main_controller&>(*object);
    }

    // From this thread, as the engine's and the listener's threads hand work over.
    void post(main_controller::action_ptr posted) { controller().post_action(std::move(posted)); }

    bool wait_for(const std::string& line)
    {
        for (int i = 0; i < 1200; ++i) {
            if (log_.has_line(line)) return true;
            Sleep(50);
        }
        return false;
    }

    int index_of(const std::string& line) const
    {
        const auto lines = log_.lines();
        auto found = std::find(lines.begin(), lines.end(), line);
        return found == lines.end() ? -1 : static_cast<int>(found - lines.begin());
    }

    int index_starting(const std::string& start) const
    {
        const auto lines = log_.lines();
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].compare(0, start.size(), start) == 0) return static_cast<int>(i);
        return -1;
    }

    int count_starting(const std::string& start) const
    {
        const auto lines = log_.lines();
        return static_cast<int>(std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
            return line.compare(0, start.size(), start) == 0;
        }));
    }

    test_support::captured_log log_;
    std::thread gui_;
    std::atomic<DWORD> gui_thread_{0};
    HWND window_ = nullptr;
};

TEST_F(controller_test, a_bound_call_that_throws_is_logged_and_the_calls_after_it_still_run)
{
    start();
    post(action([](main_controller& c) {
        c.push_bound_call([] { replay::log_info("first call"); });
        c.push_bound_call([] { throw replay::exception("broken call"); });
        c.push_bound_call([] { replay::log_info("third call"); });
    }));
    ASSERT_TRUE(wait_for("third call")) << log_.dump();
    const int first = index_of("first call");
    const int error = index_starting("Action error.");
    ASSERT_GE(first, 0);
    ASSERT_GT(error, first) << log_.dump();
    EXPECT_NE(std::string::npos, log_.lines()[error].find("broken call"));
    EXPECT_LT(error, index_of("third call"));
}

TEST_F(controller_test, bound_calls_queued_in_a_steady_stream_run_while_the_stream_goes_on)
{
    start();
    struct counts {
        std::atomic<int> ran{0};
    };
    auto shared = std::make_shared<counts>();
    // One call queued every 2 ms, as a busy engine's messages queue them, until one has
    // run. A timer armed again by every call would wait for the end of the stream.
    int queued = 0;
    const ULONGLONG begin = GetTickCount64();
    while (shared->ran == 0 && GetTickCount64() - begin < 20000) {
        post(action([shared](main_controller& c) { c.push_bound_call([shared] { ++shared->ran; }); }));
        ++queued;
        Sleep(2);
    }
    EXPECT_GT(shared->ran.load(), 0) << "nothing ran while " << queued << " calls were queued";
    // None is lost: the rest run too.
    for (int i = 0; i < 1200 && shared->ran < queued; ++i) Sleep(50);
    EXPECT_EQ(queued, shared->ran.load());
}

TEST_F(controller_test, an_action_that_throws_is_logged_and_the_window_goes_on)
{
    start();
    post(action([](main_controller&) { throw replay::exception("broken action"); }));
    post(action([](main_controller&) { replay::log_info("next action"); }));
    ASSERT_TRUE(wait_for("next action")) << log_.dump();
    const int error = index_starting("Tray window:");
    ASSERT_GE(error, 0) << log_.dump();
    EXPECT_NE(std::string::npos, log_.lines()[error].find("broken action"));
}

TEST_F(controller_test, posted_actions_run_in_order_behind_a_single_wake_up_that_carries_nothing)
{
    start();
    const UINT wake = RegisterWindowMessageW(L"TRAY_ACTION_MSG");
    HANDLE blocked = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE filled = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::atomic<int> pending_wake_ups{-1};
    // Holds the GUI thread while the others queue, then counts the wake-ups waiting for it.
    post(action([&](main_controller& c) {
        SetEvent(blocked);
        WaitForSingleObject(filled, long_wait);
        int pending = 0;
        MSG message;
        while (PeekMessageW(&message, c.handle(), wake, wake, PM_REMOVE)) ++pending;
        pending_wake_ups = pending;
        if (pending) PostMessageW(c.handle(), wake, 0, 0); // put it back
    }));
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(blocked, long_wait));

    constexpr int per_thread = 500;
    std::mutex lock;
    std::vector<int> ran[2];
    std::atomic<DWORD> wrong_thread{0};
    std::vector<std::thread> producers;
    for (int t = 0; t < 2; ++t)
        producers.emplace_back([&, t] {
            for (int i = 0; i < per_thread; ++i)
                post(action([&, t, i](main_controller&) {
                    if (GetCurrentThreadId() != gui_thread_) wrong_thread = GetCurrentThreadId();
                    std::lock_guard<std::mutex> guard(lock);
                    ran[t].push_back(i);
                }));
        });
    for (auto& producer : producers) producer.join();
    SetEvent(filled);
    post(action([](main_controller&) { replay::log_info("last action"); }));
    ASSERT_TRUE(wait_for("last action")) << log_.dump();
    // The window looks again after the turn that ran the first action: the thousand
    // actions queued meanwhile need no wake-up of their own.
    EXPECT_GE(pending_wake_ups.load(), 0);
    EXPECT_LE(pending_wake_ups.load(), 1);

    // What another process can post: a wake-up whose parameter looks like an action.
    call_action forged([](main_controller&) { replay::log_info("forged action ran"); });
    PostMessageW(window_, wake, 0, reinterpret_cast<LPARAM>(&forged));
    post(action([](main_controller&) { replay::log_info("after the forged one"); }));
    ASSERT_TRUE(wait_for("after the forged one")) << log_.dump();
    EXPECT_EQ(0u, wrong_thread.load());
    for (const auto& one_thread : ran) {
        ASSERT_EQ(static_cast<size_t>(per_thread), one_thread.size());
        EXPECT_TRUE(std::is_sorted(one_thread.begin(), one_thread.end()));
    }
    EXPECT_FALSE(log_.has_line("forged action ran"));
    CloseHandle(blocked);
    CloseHandle(filled);
}

TEST_F(controller_test, engine_messages_taken_on_another_thread_are_handled_on_the_gui_thread)
{
    start();
    main_controller& c = controller();
    std::atomic<DWORD> handled_on{0};
    std::thread engine_thread(
        [&] { c.take(av::message_ptr(new noted_message(L"from the engine's thread", handled_on))); });
    engine_thread.join();
    ASSERT_TRUE(wait_for("from the engine's thread")) << log_.dump();
    EXPECT_EQ(gui_thread_.load(), handled_on.load());
}

// Nothing wakes an idle tray: the scan queue's timer runs only while "/scan" paths wait.
// An engine message taken on the engine's thread wakes the window once, which arms the
// bound-call timer on its own thread; the message is handled at the timer's first tick.
// The turn that ran it looks once more for actions that followed, and then rests.
TEST_F(controller_test, an_idle_controller_is_not_woken_and_a_bound_message_runs_at_the_first_tick)
{
    standins::engine::tests::engine_host engine;
    start();
    ASSERT_TRUE(wait_for("Scanning service connection established, entering working mode")) << log_.dump();
    // The engine's first messages are handled before the watch begins.
    const std::string idle = "Scanning service state changed: idle";
    const int idle_lines = count_starting(idle);
    engine.control({L"fire", L"state", L"1"});
    for (int i = 0; i < 1200 && count_starting(idle) == idle_lines; ++i) Sleep(50);
    ASSERT_GT(count_starting(idle), idle_lines) << log_.dump();
    message_watch watch(gui_thread_, window_);
    ASSERT_TRUE(watch.hooked());
    Sleep(3000);
    EXPECT_EQ(0, watch.count(WM_TIMER, main_controller::scan_queue_timer));

    std::atomic<int> ticks{-1};
    std::thread engine_thread([&] { controller().take(av::message_ptr(new bound_message(watch, ticks))); });
    engine_thread.join();
    for (int i = 0; i < 1200 && ticks < 0; ++i) Sleep(50);
    EXPECT_EQ(1, ticks.load());
    Sleep(1000);
    const UINT wake = RegisterWindowMessageW(L"TRAY_ACTION_MSG");
    EXPECT_EQ((std::vector<UINT>{wake, WM_TIMER, WM_TIMER}), watch.messages());
    EXPECT_EQ(1, watch.count(WM_TIMER, main_controller::bound_call_timer));
    EXPECT_EQ(1, watch.count(WM_TIMER, main_controller::posted_actions_timer));

    // Paths arm the scan queue's timer until they are scanned.
    test_support::temp_folder folder;
    standins::engine::tests::write_file(folder.file(L"a.txt"), "clean");
    ASSERT_TRUE(window_driver::send_copydata(window_, L"/scan " + folder.file(L"a.txt")));
    ASSERT_TRUE(tray_test::wait_for_engine_calls(engine, "DULM_start_scanning", 1)) << log_.dump();
    const int ticks_while_queued = watch.count(WM_TIMER, main_controller::scan_queue_timer);
    EXPECT_GE(ticks_while_queued, 1);
    Sleep(2500);
    EXPECT_EQ(ticks_while_queued, watch.count(WM_TIMER, main_controller::scan_queue_timer));
}

TEST_F(controller_test, scheduled_actions_wait_for_the_engine_and_one_that_throws_is_dropped)
{
    standins::engine::tests::engine_host engine(false);
    start();
    post(action([](main_controller& c) {
        c.schedule_action(action([](main_controller&) { replay::log_info("scheduled 1"); }));
        c.schedule_action(action([](main_controller&) { throw replay::exception("broken command"); }));
        c.schedule_action(action([](main_controller&) { replay::log_info("scheduled 3"); }));
    }));
    ASSERT_TRUE(window_driver::send_copydata(window_, L"/before"));
    ASSERT_TRUE(wait_for("processing command line: /before"));
    EXPECT_EQ(-1, index_of("scheduled 1")) << "ran before the engine was connected";

    engine.start();
    ASSERT_TRUE(wait_for("scheduled 3")) << log_.dump();
    const int connected = index_of("Scanning service connection established, entering working mode");
    const int first = index_of("scheduled 1");
    const int error = index_starting("scheduled actions:");
    ASSERT_GE(connected, 0);
    EXPECT_LT(connected, first);
    EXPECT_LT(first, error);
    EXPECT_LT(error, index_of("scheduled 3"));

    // Connected: a forwarded command runs what waits at once; the failed one is gone.
    post(action([](main_controller& c) {
        c.schedule_action(action([](main_controller&) { replay::log_info("scheduled 4"); }));
        replay::log_info("queued 4");
    }));
    // A sent message overtakes a posted one: let the action queue first.
    ASSERT_TRUE(wait_for("queued 4")) << log_.dump();
    ASSERT_TRUE(window_driver::send_copydata(window_, L"/after"));
    ASSERT_TRUE(wait_for("scheduled 4")) << log_.dump();
    EXPECT_EQ(1, count_starting("scheduled actions:")) << log_.dump();
    EXPECT_EQ(1, count_starting("scheduled 1"));
}

TEST_F(controller_test, volume_arrival_and_removal_are_logged_with_each_drive_letter)
{
    start();
    ASSERT_TRUE(window_driver::send_volume_change(window_, window_driver::volume_change::arrival, 0x8));
    ASSERT_TRUE(wait_for("Volume D inserted")) << log_.dump();
    // Every drive of the mask, the lowest first.
    ASSERT_TRUE(window_driver::send_volume_change(window_, window_driver::volume_change::removal, 0x18));
    ASSERT_TRUE(wait_for("Volume E removed")) << log_.dump();
    EXPECT_LT(index_of("Volume D removed"), index_of("Volume E removed"));
    EXPECT_GE(index_of("Volume D removed"), 0);

    // Arrivals of other devices are left to the system.
    DEV_BROADCAST_HDR port = {};
    port.dbch_size = sizeof(port);
    port.dbch_devicetype = DBT_DEVTYP_PORT;
    SendMessageW(window_, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&port));
    // A volume header too short to hold a unit mask is not read past its end.
    DEV_BROADCAST_HDR short_volume = {};
    short_volume.dbch_size = sizeof(short_volume);
    short_volume.dbch_devicetype = DBT_DEVTYP_VOLUME;
    SendMessageW(window_, WM_DEVICECHANGE, DBT_DEVICEARRIVAL, reinterpret_cast<LPARAM>(&short_volume));
    ASSERT_TRUE(window_driver::send_copydata(window_, L"/marker"));
    ASSERT_TRUE(wait_for("processing command line: /marker"));
    EXPECT_EQ(3, count_starting("Volume ")) << log_.dump();
    EXPECT_EQ(1, count_starting("Device change ignored: volume record of 12 bytes is too short"))
        << log_.dump();
}

TEST_F(controller_test, a_copied_command_line_is_taken_as_whole_characters)
{
    start();
    // Nine bytes: four characters and a stray byte, which is not taken.
    const wchar_t text[] = L"/odd\x4100";
    COPYDATASTRUCT data = {};
    data.cbData = 9;
    data.lpData = const_cast<wchar_t*>(text);
    SendMessageW(window_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data));
    // No data at all is an empty command line, which does nothing.
    COPYDATASTRUCT empty = {};
    SendMessageW(window_, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&empty));
    // Control characters cannot forge a log line: they are logged escaped.
    ASSERT_TRUE(window_driver::send_copydata(window_, L"/a\r\n2026/01/01 00:00:00 !  forged\t\x01"));
    ASSERT_TRUE(window_driver::send_copydata(window_, L"/marker"));
    ASSERT_TRUE(wait_for("processing command line: /marker"));
    EXPECT_TRUE(log_.has_line("processing command line: /odd")) << log_.dump();
    EXPECT_TRUE(log_.has_line("processing command line: /a\\r\\n2026/01/01 00:00:00 !  forged\\t\\x01"))
        << log_.dump();
    EXPECT_EQ(3, count_starting("processing command line:")) << log_.dump();
}

TEST_F(controller_test, a_blinking_icon_goes_on_blinking_while_its_state_is_refreshed)
{
    standins::engine::tests::engine_host engine;
    start();
    ASSERT_TRUE(wait_for("Scanning service connection established, entering working mode")) << log_.dump();
    HWND icon_window = window_driver::find_window(L"SystemTrayIconWindowClass", GetCurrentProcessId());
    ASSERT_NE(nullptr, icon_window);
    auto& icon = static_cast<SystemTrayIcon&>(
        *reinterpret_cast<replay::gui::window*>(GetWindowLongPtrW(icon_window, GWLP_USERDATA)));
    const HICON normal = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(107));

    engine.control({L"fire", L"protection", L"0"});
    // Refreshed five times a second, as download progress does; the pictures it shows.
    std::mutex lock;
    std::vector<HICON> shown;
    bool blinking = false;
    for (int i = 0; i < 200; ++i) {
        post(action([&](main_controller& c) {
            c.update_icon_state();
            std::lock_guard<std::mutex> guard(lock);
            shown.push_back(icon.icon());
        }));
        Sleep(200);
        std::lock_guard<std::mutex> guard(lock);
        const auto started = std::find_if(shown.begin(), shown.end(), [&](HICON h) { return h != normal; });
        // Once it blinks, the normal picture comes back between the refreshes.
        if (started != shown.end() && std::find(started, shown.end(), normal) != shown.end()) {
            blinking = true;
            break;
        }
    }
    EXPECT_TRUE(blinking) << log_.dump();
    EXPECT_TRUE(log_.has_line(
        "Icon state: animated 130,107, tip [Real-time protection is off. Your computer is not protected.]"))
        << log_.dump();
}

} // namespace
