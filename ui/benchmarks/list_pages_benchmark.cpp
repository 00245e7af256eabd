// The white list page and the quarantine page with 10, 1,000 and 100,000 rows, against the
// engine client alone, in one run and against a private engine host. Run from the installed
// program folder:
//   tray/tests/run_installed --in cnpro build/x86_64
//   build/x86_64/ui/benchmarks/ui_list_pages_benchmark.exe [largest]
// For each size, a start and one change:
// - white list: the host holds the exclusions (half folders, half files); start: a new engine
//   client until its first exclusions message; change: a folder added through the client
//   until the engine's echo with it; through the page, until the rows are shown and the
//   window repainted (a long list's rows come back from the page's sorting thread in a
//   posted message);
// - quarantine: start: the host sends a list message of that many items; change: it sends
//   one new item; then (for the longest step only) the same list once more. The control
//   commands go from a thread of their own, so the GUI thread is free to take the message
//   while the host answers the command.
// The reference is the engine client alone (until the message reached its consumer). Through
// the page, the message then crosses to the GUI thread as in the main view (a locked queue
// and a posted wake-up), the page takes it and the window repaints; the quarantine page's
// long lists go to a background worker, whose answer crosses back the same way and is
// repainted. The longest of those GUI steps is the longest stall. Prints min, median and max of each, the
// ratios of the medians and of the extremes, and the rows each page made.
#include <windows.h>

#include <condition_variable>
#include <cstdio>
#include <cwchar>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "av/engine.h"
#include "av/message.h"
#include "av/message_handler.h"
#include "config/folders.h"
#include "Dulmaric/entry_points.h"
#include "Dulmaric/records.h"
#include "engine/tests/support/engine_host.h"
#include "htmlayout/element.h"
#include "htmlayout/qlhtml_api.h"
#include "kst/background_worker.h"
#include "kst/bw_message.h"
#include "kst/quarantine_page_controller.h"
#include "kst/white_list_controller.h"
#include "tests/support/samples.h"

namespace {

constexpr UINT messages_waiting = WM_APP + 1;
constexpr UINT answers_waiting = WM_APP + 2;
constexpr UINT white_list_rows_waiting = WM_APP + 3;
constexpr DWORD give_up_ms = 300000;

double now_ms()
{
    return test_support::now_us() / 1000.0;
}

// Both pages' lists and controls as framework.html lays them out.
const char page[] =
    "<html><head><style>body{margin:0} .list{height:200px;overflow:hidden;margin-right:17px}"
    " .head{height:24px} option{display:flex;height:22px} .col2{width:300px}</style></head><body>"
    "<div id=\"white-list-page\"><div id=\"white-list-table\"><div class=\"list\" fixedrows=\"1\">"
    "<div class=\"head\">path</div></div><input type=\"vscrollbar\"></div>"
    "<button id=\"remove-from-white-list-button\">r</button></div>"
    "<div id=\"quarantine-page\"><div id=\"quarantine-table\"><div class=\"list\" fixedrows=\"1\">"
    "<div class=\"head\">head</div></div><input type=\"vscrollbar\"></div>"
    "<div id=\"quarantine_list_info\"><span id=\"quarantine_item_path\"></span></div>"
    "<button id=\"restore-quarantine-items\">r</button><button id=\"remove-quarantine-items\">d</button>"
    "<button id=\"move-to-white-list-quarantine_items\">w</button></div></body></html>";

void pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// What arrived, by kind: the size of the last exclusions and quarantine messages.
struct arrivals {
    size_t exclusions = 0;
    size_t quarantine_items = 0;
    int exclusions_messages = 0;
    int quarantine_messages = 0;
    double at = 0;
};

// The engine client alone: notes each message's arrival on the engine's thread.
class stopwatch_consumer : public av::message_consumer, private av::message_handler {
public:
    void take(replay::reference_counting::strong_ptr<av::message> message) override
    {
        message->dispatch(*this);
    }
    arrivals seen()
    {
        std::lock_guard<std::mutex> guard(lock_);
        return seen_;
    }

private:
    void on_exclusions_changed(const av::exclusions& exclusions) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.exclusions = exclusions.folders.size() + exclusions.files.size();
        ++seen_.exclusions_messages;
        seen_.at = now_ms();
    }
    void on_quarantine_changed(av::quarantine_operation,
                               const std::vector<av::quarantine_item>& items) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        seen_.quarantine_items = items.size();
        ++seen_.quarantine_messages;
        seen_.at = now_ms();
    }
    std::mutex lock_;
    arrivals seen_;
};

// Through the pages: the messages cross to the GUI thread, which hands them to the pages
// and repaints.
class page_consumer : public av::message_consumer, private av::message_handler {
public:
    explicit page_consumer(HWND window) : window_(window) {}

    void take(replay::reference_counting::strong_ptr<av::message> message) override
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            wake = queue_.empty();
            queue_.push_back(std::move(message));
        }
        if (wake) PostMessageW(window_, messages_waiting, 0, 0);
    }

    // GUI thread: the queued messages, then a repaint.
    void run(HDC dc)
    {
        const double start = now_ms();
        std::vector<replay::reference_counting::strong_ptr<av::message>> batch;
        {
            std::lock_guard<std::mutex> guard(lock_);
            batch.swap(queue_);
        }
        for (auto& message : batch) {
            dispatching_ = message;
            message->dispatch(*this);
            dispatching_ = nullptr;
        }
        repaint(dc, start);
    }

    // GUI thread: the window repainted after a step that began at start.
    void repaint(HDC dc, double start)
    {
        const double taken = now_ms();
        SendMessageW(window_, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        seen.at = now_ms();
        note_step(start, taken, seen.at);
        // A short white list is shown by the message's own step, a long one by the step
        // that takes its sorted rows.
        if (white_list && white_list->row_count() != white_list_rows_) {
            white_list_rows_ = white_list->row_count();
            white_list_shown_at = seen.at;
        }
    }

    // GUI thread: the white list's sorted rows, then a repaint.
    void take_white_list_rows(HDC dc)
    {
        if (!white_list) return;
        const double start = now_ms();
        white_list->take_sorted_rows();
        repaint(dc, start);
    }

    kst::white_list_controller* white_list = nullptr;
    kst::quarantine_page_controller* quarantine = nullptr;
    arrivals seen;
    double white_list_shown_at = 0;
    double longest_step = 0;
    double longest_step_paint = 0; // of it, the repaint

private:
    void note_step(double start, double taken, double end)
    {
        if (end - start <= longest_step) return;
        longest_step = end - start;
        longest_step_paint = end - taken;
    }

    void on_exclusions_changed(const av::exclusions& exclusions) override
    {
        // As the main view: the sorting thread reads the message's own list.
        if (white_list)
            white_list->on_exclusions_changed(std::shared_ptr<const av::exclusions>(
                &exclusions, [keep = dispatching_](const av::exclusions*) {}));
        seen.exclusions = exclusions.folders.size() + exclusions.files.size();
        ++seen.exclusions_messages;
    }
    void on_quarantine_changed(av::quarantine_operation operation,
                               const std::vector<av::quarantine_item>& items) override
    {
        // As the main view: the page may keep the message instead of copying its items.
        if (quarantine) quarantine->on_quarantine_changed(operation, items, dispatching_);
        seen.quarantine_items = items.size();
        ++seen.quarantine_messages;
    }

    HWND window_;
    std::mutex lock_;
    std::vector<replay::reference_counting::strong_ptr<av::message>> queue_;
    av::message_ptr dispatching_;
    size_t white_list_rows_ = 0;
};

// The background worker's answers to the quarantine page, carried to the GUI thread as the
// main view carries them; each step is timed and repainted with the page's.
class quarantine_answers : public kst::bw_message_consumer, private kst::bw_message_handler {
public:
    quarantine_answers(HWND window, page_consumer& through) : window_(window), through_(through) {}

    void take(kst::bw_message_ptr message) override
    {
        bool wake = false;
        {
            std::lock_guard<std::mutex> guard(lock_);
            wake = queue_.empty();
            queue_.push_back(std::move(message));
        }
        if (wake) PostMessageW(window_, answers_waiting, 0, 0);
    }

    kst::quarantine_page_controller* page = nullptr;

    void run(HDC dc)
    {
        const double start = now_ms();
        std::vector<kst::bw_message_ptr> batch;
        {
            std::lock_guard<std::mutex> guard(lock_);
            batch.swap(queue_);
        }
        for (auto& message : batch) message->dispatch(*this);
        through_.repaint(dc, start);
    }

private:
    void on_product_config_changed() override {}
    void on_start_scan(int, bool, bool) override {}
    void on_language_changed(const std::wstring&) override {}
    void on_start_update_definitions(bool, int, bool, bool) override {}
    void on_logs_collected(const std::wstring&, const std::wstring&) override {}
    void on_quarantine_rows_sorted(const std::shared_ptr<kst::sorted_quarantine_rows>& sorted) override
    {
        if (page) page->on_rows_sorted(sorted);
    }
    void on_white_list_sorted() override {}

    HWND window_;
    page_consumer& through_;
    std::mutex lock_;
    std::vector<kst::bw_message_ptr> queue_;
};

page_consumer* current_page = nullptr;
quarantine_answers* current_answers = nullptr;
HDC paint_dc = nullptr;

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    if (message == messages_waiting) {
        if (current_page) current_page->run(paint_dc);
        return 0;
    }
    if (message == answers_waiting) {
        if (current_answers) current_answers->run(paint_dc);
        return 0;
    }
    if (message == white_list_rows_waiting) {
        if (current_page) current_page->take_white_list_rows(paint_dc);
        return 0;
    }
    BOOL handled = FALSE;
    const LRESULT result = QlhProcessMessage(hwnd, message, wparam, lparam, &handled);
    return handled ? result : DefWindowProcW(hwnd, message, wparam, lparam);
}

// Pumps the GUI thread (or just waits) until the condition holds; false after the give-up time.
template <class Condition> bool wait_until(Condition condition)
{
    const double start = now_ms();
    while (!condition()) {
        if (now_ms() - start > give_up_ms) return false;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_ALLINPUT);
        pump();
    }
    return true;
}

// Half folders, half files (each file keyed by a name of its own).
av::exclusions exclusions_of(int count)
{
    av::exclusions list;
    for (int i = 0; i < count; ++i) {
        const std::wstring path = L"C:\\Users\\someone\\Folder " + std::to_wstring((i * 7919) % 100003);
        if (i % 2 == 0)
            list.folders.push_back(path);
        else
            list.files.emplace_back(path + L"\\File.exe", L"key-" + std::to_wstring(i));
    }
    return list;
}

// The control program's words of a quarantine list message.
std::vector<std::wstring> quarantine_message(int count, int first)
{
    std::vector<std::wstring> words{L"fire", L"quarantine", L"0"};
    for (int i = first; i < first + count; ++i)
        words.push_back(L"item=C:\\users\\someone\\Downloads\\folder " + std::to_wstring(i % 97) + L"|file " +
                        std::to_wstring(i) + L".exe|Threat." + std::to_wstring(i % 13) + L"|" +
                        std::to_wstring(i) + L"|" + std::to_wstring(1700000000 + (i * 7919) % 100000) +
                        L"|q-" + std::to_wstring(i));
    return words;
}

// Control commands sent from a thread of its own, for the client and the page alike: the
// host may fire the message before it answers the command, and the GUI thread must be
// free to take it meanwhile, as in the main window.
class control_sender {
public:
    explicit control_sender(const standins::engine::tests::engine_host& host)
        : host_(host), thread_([this] { run(); })
    {}
    ~control_sender()
    {
        {
            std::lock_guard<std::mutex> guard(lock_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }
    control_sender(const control_sender&) = delete;
    control_sender& operator=(const control_sender&) = delete;

    // Returns at once, once the command before it has been answered.
    void send(std::vector<std::wstring> words)
    {
        std::unique_lock<std::mutex> guard(lock_);
        idle_.wait(guard, [this] { return !pending_; });
        words_ = std::move(words);
        pending_ = true;
        wake_.notify_one();
    }
    // Waits until the command sent has been answered.
    void finish()
    {
        std::unique_lock<std::mutex> guard(lock_);
        idle_.wait(guard, [this] { return !pending_; });
    }

private:
    void run()
    {
        std::unique_lock<std::mutex> guard(lock_);
        for (;;) {
            wake_.wait(guard, [this] { return pending_ || stopping_; });
            if (stopping_) return;
            const std::vector<std::wstring> words = words_;
            guard.unlock();
            host_.try_control(words);
            guard.lock();
            pending_ = false;
            idle_.notify_all();
        }
    }

    const standins::engine::tests::engine_host& host_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::vector<std::wstring> words_;
    bool pending_ = false;
    bool stopping_ = false;
    std::thread thread_; // last: it runs on everything above
};

struct figures {
    std::vector<double> client_start, page_start, client_change, page_change;
    double longest_step = 0;
    double longest_step_paint = 0;
    size_t rows_made = 0;
};

class bench {
public:
    bench(HWND window, const standins::engine::tests::engine_host& host)
        : window_(window), host_(host), sender_(host)
    {}

    figures white_list(int count, int runs)
    {
        figures f;
        {
            // The host keeps what it was sent.
            stopwatch_consumer ignored;
            av::engine_ptr setter(new av::engine(&ignored));
            wait_until([&] { return ignored.seen().exclusions_messages > 0; });
            const Dulmaric::exclusions_record record(exclusions_of(count));
            Dulmaric::invoke(&Dulmaric::entry_points::DULM_set_exclusions, "DULM_set_exclusions",
                             setter->handle(), record.get());
            wait_until([&] { return ignored.seen().exclusions == static_cast<size_t>(count); });
        }
        for (int run = 0; run < runs; ++run) {
            const std::wstring added = L"C:\\Added " + std::to_wstring(run);
            {
                stopwatch_consumer client;
                double start = now_ms();
                av::engine_ptr engine(new av::engine(&client));
                wait_until([&] { return client.seen().exclusions_messages > 0; });
                f.client_start.push_back(client.seen().at - start);
                start = now_ms();
                engine->add_excluded_directory(added);
                wait_until([&] { return client.seen().exclusions == static_cast<size_t>(count + 1); });
                f.client_change.push_back(client.seen().at - start);
                engine->remove_excluded_directories({added});
                wait_until([&] { return client.seen().exclusions == static_cast<size_t>(count); });
            }
            {
                load_page();
                page_consumer through(window_);
                current_page = &through;
                double start = now_ms();
                av::engine_ptr engine(new av::engine(&through));
                const HWND window = window_;
                kst::white_list_controller page(
                    root(), window_, [window] { PostMessageW(window, white_list_rows_waiting, 0, 0); });
                through.white_list = &page;
                wait_until([&] { return page.row_count() == static_cast<size_t>(count); });
                f.page_start.push_back(through.white_list_shown_at - start);
                start = now_ms();
                engine->add_excluded_directory(added);
                wait_until([&] { return page.row_count() == static_cast<size_t>(count + 1); });
                f.page_change.push_back(through.white_list_shown_at - start);
                f.rows_made = root().find_all("#white-list-table option").size();
                engine->remove_excluded_directories({added});
                wait_until([&] { return page.row_count() == static_cast<size_t>(count); });
                if (through.longest_step > f.longest_step) {
                    f.longest_step = through.longest_step;
                    f.longest_step_paint = through.longest_step_paint;
                }
                current_page = nullptr;
            }
        }
        return f;
    }

    figures quarantine(int count, int runs)
    {
        figures f;
        const std::vector<std::wstring> list = quarantine_message(count, 0);
        for (int run = 0; run < runs; ++run) {
            const std::vector<std::wstring> addition = quarantine_message(1, count + run);
            {
                stopwatch_consumer client;
                av::engine_ptr engine(new av::engine(&client));
                if (!host_.wait_for_clients(1)) return f;
                Sleep(300); // the first data
                double start = now_ms();
                sender_.send(list);
                wait_until([&] { return client.seen().quarantine_items == static_cast<size_t>(count); });
                sender_.finish();
                f.client_start.push_back(client.seen().at - start);
                start = now_ms();
                sender_.send(addition);
                wait_until([&] { return client.seen().quarantine_messages == 2; });
                sender_.finish();
                f.client_change.push_back(client.seen().at - start);
            }
            {
                load_page();
                page_consumer through(window_);
                current_page = &through;
                av::engine_ptr engine(new av::engine(&through));
                quarantine_answers answers(window_, through);
                current_answers = &answers;
                kst::background_worker worker;
                kst::quarantine_page_controller page(*engine, root(), worker.queue(), answers);
                answers.page = &page;
                through.quarantine = &page;
                if (!host_.wait_for_clients(1)) return f;
                wait_until([&] { return through.seen.exclusions_messages > 0; }); // the first data
                through.longest_step = 0;
                double start = now_ms();
                sender_.send(list);
                wait_until([&] { return page.row_count() == static_cast<size_t>(count); });
                sender_.finish();
                f.page_start.push_back(through.seen.at - start);
                start = now_ms();
                sender_.send(addition);
                wait_until([&] { return page.row_count() == static_cast<size_t>(count + 1); });
                sender_.finish();
                f.page_change.push_back(through.seen.at - start);
                f.rows_made = root().find_all("#quarantine-table option").size();
                // The list once more (the engine ready again): nothing changes, but it
                // counts for the longest step.
                sender_.send(list);
                wait_until([&] { return through.seen.quarantine_messages == 3 && !page.sorting(); });
                sender_.finish();
                if (through.longest_step > f.longest_step) {
                    f.longest_step = through.longest_step;
                    f.longest_step_paint = through.longest_step_paint;
                }
                current_page = nullptr;
                current_answers = nullptr;
            }
        }
        return f;
    }

private:
    void load_page()
    {
        QlhLoadHtml(window_, reinterpret_cast<const BYTE*>(page), sizeof page - 1, nullptr);
        pump();
    }
    htmlayout::element root() const { return htmlayout::element::root_element(window_); }

    HWND window_;
    const standins::engine::tests::engine_host& host_;
    control_sender sender_;
};

void print_ratio(const char* what, const std::vector<double>& page, const std::vector<double>& client)
{
    const test_support::spread p = test_support::spread_of(page);
    const test_support::spread c = test_support::spread_of(client);
    std::printf("  %-12s page  min %9.1f  median %9.1f  max %9.1f ms\n", what, p.min, p.median, p.max);
    std::printf("  %-12s client min %9.1f  median %9.1f  max %9.1f ms\n", "", c.min, c.median, c.max);
    std::printf("  %-12s ratio page / client: min %.2f  median %.2f  max %.2f\n", "",
                c.min > 0 ? p.min / c.min : 0.0, c.median > 0 ? p.median / c.median : 0.0,
                c.max > 0 ? p.max / c.max : 0.0);
}

void print(const char* page_name, int count, int runs, const figures& f)
{
    std::printf("%s, %d rows, %d runs\n", page_name, count, runs);
    print_ratio("start", f.page_start, f.client_start);
    print_ratio("one change", f.page_change, f.client_change);
    std::printf("  longest GUI step %.1f ms (the repaint %.1f ms of it); rows made %zu\n", f.longest_step,
                f.longest_step_paint, f.rows_made);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    config::init_module(GetModuleHandleW(nullptr));
    const int largest = argc > 1 ? _wtoi(argv[1]) : 100000;
    standins::engine::tests::engine_host host;

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"list pages benchmark";
    RegisterClassExW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"benchmark", WS_OVERLAPPEDWINDOW, 0, 0, 800, 600,
                                nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) {
        std::printf("no window: an X display is needed\n");
        return 1;
    }
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);
    HDC screen = GetDC(nullptr);
    paint_dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 800, 600);
    HGDIOBJ old = SelectObject(paint_dc, bitmap);
    ReleaseDC(nullptr, screen);

    bench b(hwnd, host);
    for (int count : {10, 1000, 100000}) {
        if (count > largest) break;
        const int runs = count >= 100000 ? 3 : 5;
        print("white list", count, runs, b.white_list(count, runs));
        print("quarantine", count, runs, b.quarantine(count, runs));
        std::fflush(stdout);
    }
    SelectObject(paint_dc, old);
    DeleteObject(bitmap);
    DeleteDC(paint_dc);
    DestroyWindow(hwnd);
    return 0;
}
