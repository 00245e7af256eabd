// The scan page's threat list with 1,000, 10,000 and 100,000 threats, in the installed main
// window, against the engine client alone receiving the same threats in the same run:
//   tray/tests/run_installed build/x86_64 build/x86_64/ui/benchmarks/ui_threat_list_benchmark.exe [largest]
// The main window shows the scan page as its user opens it (the scan tab, once the engine's
// first data enabled the navigation); the engine host fires a running scan, the threats
// (its control program's "fire infections"), then a finished scan. Through the page: from
// the firing until the report says how many threats it shows; meanwhile a thread of this
// program sends the view WM_NULL every few milliseconds, and the longest wait for an answer
// is the longest GUI stall; the host's private memory before and after. Then 200 presses
// (Page Down 100 times, Page Up 100 times) in the report's list and the memory they left.
// The references: an engine client in this program, with the main window closed, until
// every threat has arrived, and the memory of this program holding them; once alone, and
// once beside the tray, as the window always runs (it starts the tray, and the engine
// sends each threat to both). Prints min, median and max of each and the ratios of the
// medians. `largest` (default 100000) caps the sizes.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "av/engine.h"
#include "av/message.h"
#include "av/message_handler.h"
#include "client/qlhtml_test_client.h"
#include "config/folders.h"
#include "engine/tests/support/engine_host.h"
#include "tests/support/child_process.h"
#include "tests/support/file_contents.h"
#include "tests/support/installed_tray.h"
#include "tests/support/main_window.h"
#include "tests/support/navigation.h"
#include "tests/support/samples.h"
#include "window_driver.h"

namespace {

constexpr DWORD give_up_ms = 600000;

double now_ms()
{
    return test_support::now_us() / 1000.0;
}

// The engine client alone: counts the threats and keeps them, as a page would need them.
class threat_counter : public av::message_consumer, private av::message_handler {
public:
    explicit threat_counter(size_t expected)
        : expected_(expected), done_(CreateEventW(nullptr, TRUE, FALSE, nullptr))
    {
        threats_.reserve(expected);
    }
    ~threat_counter() override { CloseHandle(done_); }
    void take(replay::reference_counting::strong_ptr<av::message> message) override
    {
        message->dispatch(*this);
    }
    bool wait(DWORD ms) const { return WaitForSingleObject(done_, ms) == WAIT_OBJECT_0; }
    double done_at = 0;

private:
    void on_infection_found(const av::infection& found) override
    {
        threats_.push_back(found);
        if (threats_.size() == expected_) {
            done_at = now_ms();
            SetEvent(done_);
        }
    }
    size_t expected_;
    HANDLE done_;
    std::vector<av::infection> threats_;
};

// Sends the window WM_NULL until stopped; the longest round trip.
class stall_probe {
public:
    explicit stall_probe(HWND window)
        : thread_([this, window] {
              while (!stop_) {
                  const double start = now_ms();
                  DWORD_PTR result = 0;
                  SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, give_up_ms, &result);
                  const double took = now_ms() - start;
                  if (took > longest_) longest_ = took;
                  Sleep(2);
              }
          })
    {}
    ~stall_probe() { stop(); }
    double stop()
    {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        return longest_;
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> longest_{0};
    std::thread thread_;
};

struct page_sample {
    double show_ms = -1;
    double stall_ms = 0;
    double memory_kib = 0;         // growth while the threats came
    double presses_memory_kib = 0; // growth over the 200 presses
};

struct reference_sample {
    double show_ms = -1;
    double memory_kib = 0;
    double beside_tray_ms = -1;
};

// This program's private memory. Wine reports none (tray_test::private_memory_kib reads
// it from Linux), and Linux knows this program by the path it was started with, which
// need not be its Windows path: the process is found by its file name instead.
double own_private_memory_kib()
{
    static const std::wstring program = [] {
        std::wstring path = test_support::module_path();
        const std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
        std::string wanted(name.begin(), name.end());
        WIN32_FIND_DATAW entry;
        HANDLE find = FindFirstFileW(L"Z:\\proc\\*", &entry);
        if (find == INVALID_HANDLE_VALUE) return std::wstring();
        std::wstring found;
        do {
            const std::wstring folder = std::wstring(L"Z:\\proc\\") + entry.cFileName + L"\\";
            const std::string command = test_support::read_shared(folder + L"cmdline", std::string());
            const std::string first = command.substr(0, command.find('\0'));
            if (first.size() < wanted.size() ||
                first.compare(first.size() - wanted.size(), wanted.size(), wanted) != 0)
                continue;
            found = std::wstring(first.begin(), first.end());
            break;
        } while (FindNextFileW(find, &entry));
        FindClose(find);
        return found;
    }();
    return program.empty() ? 0 : tray_test::private_memory_kib(program);
}

bool failed(const char* why)
{
    std::printf("  failed: %s\n", why);
    return false;
}

void fire(const standins::engine::tests::engine_host& engine, const std::vector<std::wstring>& words)
{
    std::vector<std::wstring> command{L"fire"};
    command.insert(command.end(), words.begin(), words.end());
    engine.control(command);
}

bool report_shows(HWND view, int count)
{
    std::wstring text;
    return qlhtml_test::drawn_text(view, L"#summary-report-header-description", text) &&
           text == std::to_wstring(count);
}

// The window starts the tray (a language announcement); it quits as a user would end it
// (a killed one keeps Wine busy), so that the reference runs with no other engine client.
void quit_tray()
{
    const auto& e = tray_test::anti_virus();
    if (HWND tray = window_driver::find_window(e.window_class)) {
        tray_test::tray_process quit(e.program, L"/quit");
        quit.wait(give_up_ms);
        window_driver::wait_until_gone(tray, give_up_ms);
    }
}

bool run_page(const standins::engine::tests::engine_host& engine, int count, page_sample& s)
{
    const auto& e = tray_test::anti_virus();
    quit_tray();
    tray_test::reset_user_state();
    fire(engine, {L"state", L"1"});
    const std::wstring program = e.program_folder + L"uihost.exe";
    tray_test::tray_process host(program, L"CNPRO", std::map<std::wstring, std::wstring>{});
    HWND view = ui_test::view_in_frame(host, e);
    if (!view) return failed("no main window");
    // The window waits with its navigation off until the engine's first data shows the
    // overview; only then does a click on a tab switch the page.
    const auto shows = [view](const wchar_t* page) {
        return ui_test::current_pages(ui_test::wait_for_document(
                   view, [page](const std::vector<qlhtml_test::dumped_element>& d) {
                       return ui_test::current_pages(d) == std::vector<std::wstring>{page};
                   })) == std::vector<std::wstring>{page};
    };
    if (!shows(L"overview")) return failed("the engine's first data never showed the overview");
    if (!qlhtml_test::click(view, L"li[name=scan] > .tab")) return failed("no scan tab");
    if (!shows(L"scan")) return failed("the scan tab did not show the scan page");
    fire(engine, {L"state", L"3"});
    Sleep(500);
    const double before = tray_test::private_memory_kib(program);
    {
        stall_probe probe(view);
        const double start = now_ms();
        fire(engine, {L"infections", std::to_wstring(count)});
        fire(engine, {L"state", L"6"});
        while (!report_shows(view, count)) {
            if (now_ms() - start > give_up_ms || !host.running())
                return failed("the report never showed them");
            Sleep(20);
        }
        s.show_ms = now_ms() - start;
        s.stall_ms = probe.stop();
    }
    const double after = tray_test::private_memory_kib(program);
    s.memory_kib = after - before;

    // The report's list, focused by a click on its first row, then the presses.
    if (!qlhtml_test::click(view, L"#summary-report-table .row")) return failed("no report row");
    const double before_presses = tray_test::private_memory_kib(program);
    for (int i = 0; i < 200; ++i)
        if (!qlhtml_test::send_key(view, L"", i < 100 ? VK_NEXT : VK_PRIOR)) return failed("a key press");
    s.presses_memory_kib = tray_test::private_memory_kib(program) - before_presses;
    fire(engine, {L"state", L"1"});
    const bool closed = ui_test::close_host(host) == 0;
    quit_tray();
    return closed || failed("the main window did not close cleanly");
}

// The time until every threat reached a client of this program; its memory growth.
bool run_client(const standins::engine::tests::engine_host& engine, int count, size_t clients, double& ms,
                double* memory_kib)
{
    const double before = own_private_memory_kib();
    threat_counter counter(static_cast<size_t>(count));
    av::engine_ptr client(new av::engine(&counter));
    if (!engine.wait_for_clients(clients)) return failed("the engine client did not connect");
    Sleep(500); // the first data
    const double start = now_ms();
    fire(engine, {L"infections", std::to_wstring(count)});
    fire(engine, {L"state", L"6"});
    if (!counter.wait(give_up_ms)) return failed("the threats did not all arrive");
    ms = counter.done_at - start;
    if (memory_kib) *memory_kib = own_private_memory_kib() - before;
    fire(engine, {L"state", L"1"});
    return true;
}

bool run_reference(const standins::engine::tests::engine_host& engine, int count, reference_sample& s)
{
    if (!run_client(engine, count, 1, s.show_ms, &s.memory_kib)) return false;
    const auto& e = tray_test::anti_virus();
    bool ran = false;
    {
        tray_test::tray_process tray(e.program, L"");
        if (!tray_test::wait_until_started(tray, e, true)) return failed("the tray did not start");
        ran = run_client(engine, count, 2, s.beside_tray_ms, nullptr);
        quit_tray();
        tray.wait(give_up_ms);
    }
    return ran;
}

template <class Sample>
test_support::spread spread_of(const std::vector<Sample>& samples, double Sample::*field)
{
    std::vector<double> values;
    for (const auto& s : samples) values.push_back(s.*field);
    return test_support::spread_of(values);
}

void print(const char* what, const test_support::spread& v, const char* unit)
{
    std::printf("  %-40s min %10.1f  median %10.1f  max %10.1f %s\n", what, v.min, v.median, v.max, unit);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    config::init_module(GetModuleHandleW(nullptr));
    const int largest = argc > 1 ? _wtoi(argv[1]) : 100000;
    standins::engine::tests::engine_host engine;
    std::printf("threat list: threats fired by the engine host, then a finished scan\n");
    for (int count : {1000, 10000, 100000}) {
        if (count > largest) break;
        const int runs = count >= 100000 ? 3 : 5;
        std::vector<page_sample> pages;
        std::vector<reference_sample> references;
        for (int run = 0; run < runs; ++run) {
            reference_sample r;
            page_sample p;
            if (!run_reference(engine, count, r) || !run_page(engine, count, p)) {
                std::printf("a run with %d threats failed\n", count);
                return 1;
            }
            references.push_back(r);
            pages.push_back(p);
        }
        const test_support::spread page_show = spread_of(pages, &page_sample::show_ms);
        const test_support::spread client_show = spread_of(references, &reference_sample::show_ms);
        const test_support::spread beside_show = spread_of(references, &reference_sample::beside_tray_ms);
        const test_support::spread page_memory = spread_of(pages, &page_sample::memory_kib);
        const test_support::spread client_memory = spread_of(references, &reference_sample::memory_kib);
        std::printf("%d threats, %d runs\n", count, runs);
        print("page: time to show", page_show, "ms");
        print("engine client alone: all arrived", client_show, "ms");
        print("engine client beside the tray: all arrived", beside_show, "ms");
        print("page: longest GUI stall", spread_of(pages, &page_sample::stall_ms), "ms");
        print("page: memory growth", page_memory, "KiB");
        print("engine client alone: memory holding them", client_memory, "KiB");
        print("page: memory after 200 page presses", spread_of(pages, &page_sample::presses_memory_kib),
              "KiB");
        std::printf("  ratio page / client: time min %.2f median %.2f max %.2f; memory median %.2f\n",
                    client_show.min > 0 ? page_show.min / client_show.min : 0.0,
                    client_show.median > 0 ? page_show.median / client_show.median : 0.0,
                    client_show.max > 0 ? page_show.max / client_show.max : 0.0,
                    client_memory.median > 0 ? page_memory.median / client_memory.median : 0.0);
        std::printf("  ratio page / client beside the tray: time min %.2f median %.2f max %.2f\n",
                    beside_show.min > 0 ? page_show.min / beside_show.min : 0.0,
                    beside_show.median > 0 ? page_show.median / beside_show.median : 0.0,
                    beside_show.max > 0 ? page_show.max / beside_show.max : 0.0);
    }
    tray_test::reset_user_state();
    return 0;
}
