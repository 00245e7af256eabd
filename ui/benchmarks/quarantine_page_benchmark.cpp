// The quarantine page taking the engine's list: a message of 10,000 items against one of
// 100, each into a freshly loaded page that shows none yet. Timed: the merge and sort, the
// list's count, the rows it makes for what is visible, and a repaint. Run from the installed program folder:
//   tray/tests/run_installed --in cnpro build/x86_64
//   build/x86_64/ui/benchmarks/ui_quarantine_page_benchmark.exe
// Prints min, median and max per message of each size, the ratio of the medians and the
// rows each message made.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "av/engine.h"
#include "config/folders.h"
#include "engine/tests/support/engine_host.h"
#include "htmlayout/element.h"
#include "htmlayout/qlhtml_api.h"
#include "kst/quarantine_page_controller.h"
#include "tests/support/samples.h"

namespace {

// Timed runs for each size. measure() makes one more, numbered -1, so a size costs ten page loads
// and yields nine times.
constexpr int runs = 9;

// The engine sees each message first. `handled` starts as FALSE, so a message it leaves alone
// still gets the default treatment.
LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    BOOL handled = FALSE;
    const LRESULT result = QlhProcessMessage(hwnd, message, wparam, lparam, &handled);
    return handled ? result : DefWindowProcW(hwnd, message, wparam, lparam);
}

// Empties this thread's queue and returns at once when nothing is left, so it can stand inside a
// timed span without waiting for input.
void pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

// The engine client needs a consumer, but what arrives through it must not reach the page: the one
// list the page gets is the one measure() hands over directly.
class discarded_messages : public av::message_consumer {
public:
    void take(replay::reference_counting::strong_ptr<av::message>) override {}
};

// The page's list and controls as framework.html lays them out.
const char page[] =
    "<html><head><style>body{margin:0} #box{position:relative;height:260px}"
    " .list{height:260px;overflow:hidden;margin-right:17px} .head{height:24px}"
    " option{display:flex;height:22px} .col2{width:300px}</style></head><body>"
    "<div id=\"quarantine-page\"><div id=\"quarantine-table\" class=\"box\"><div class=\"list\" "
    "fixedrows=\"1\">"
    "<div class=\"head\">head</div></div><input type=\"vscrollbar\"></div>"
    "<div id=\"quarantine_list_info\"><span id=\"quarantine_item_path\"></span></div>"
    "<button id=\"restore-quarantine-items\">r</button><button id=\"remove-quarantine-items\">d</button>"
    "<button id=\"move-to-white-list-quarantine_items\">w</button></div></body></html>";

// The same count gives the same list each time, so all runs do equal work. The products are
// computed in int: `i * 104729` fits up to i = 20505, so a count above 20506 would overflow.
std::vector<av::quarantine_item> items(int count)
{
    std::vector<av::quarantine_item> list;
    for (int i = 0; i < count; ++i) {
        av::quarantine_item item;
        item.folder = L"C:\\users\\someone\\Downloads\\folder " + std::to_wstring(i % 97);
        item.file_name = L"file " + std::to_wstring(i) + L".exe";
        item.infection_name = L"Threat." + std::to_wstring(i % 13);
        item.number = static_cast<uint64_t>(i);
        // For example, item 12 gets 1700095028 and item 13 wraps round to 1700002947, so a later
        // item can be older. No two times are equal up to 100,000 items.
        item.time = 1700000000 + (i * 7919) % 100000; // not in order
        // The factor and the modulus share no divisor, so names do not repeat within the counts
        // used here.
        item.unique_name = L"q-" + std::to_wstring((i * 104729) % 1000003);
        list.push_back(item);
    }
    return list;
}

struct result {
    test_support::spread per_message;
    size_t rows_made = 0;
};

// Needs a window whose procedure passes messages to the engine. Each run loads the page anew, and
// the controller of the run before is gone by then, as it dies at the end of the loop body.
result measure(HWND hwnd, av::engine& engine, int count)
{
    const std::vector<av::quarantine_item> message = items(count);
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    // Made from the screen's context, not from `dc`: a new memory context holds a monochrome
    // bitmap, and one compatible with it would be monochrome too.
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 800, 400);
    HGDIOBJ old = SelectObject(dc, bitmap);
    ReleaseDC(nullptr, screen);
    size_t rows = 0;
    std::vector<double> times;
    for (int run = -1; run < runs; ++run) { // the first run warms up
        // The size leaves out the string's closing zero.
        QlhLoadHtml(hwnd, reinterpret_cast<const BYTE*>(page), sizeof page - 1, nullptr);
        htmlayout::element root = htmlayout::element::root_element(hwnd);
        auto controller = std::make_unique<kst::quarantine_page_controller>(engine, root);
        // Work queued by the load and the controller's construction is finished here, before the
        // clock starts.
        pump();
        const double start = test_support::now_us();
        controller->on_quarantine_changed(av::quarantine_list_or_add, message);
        // Sent, not posted: the window procedure has returned before the next line runs, so the
        // drawing it does falls inside the measured time.
        SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
        pump();
        if (run >= 0) times.push_back((test_support::now_us() - start) / 1000.0);
        // Counted after the clock has been read. Each run overwrites the value, so the result
        // carries the last run's count.
        rows = root.find_all("#quarantine-table option").size();
    }
    // A bitmap cannot be deleted properly while it is selected into a context, so the old one goes
    // back first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return {test_support::spread_of(times), rows};
}

} // namespace

int main()
{
    config::init_module(GetModuleHandleW(nullptr));
    standins::engine::tests::engine_host host;
    discarded_messages consumer;
    // Declared after the host and the consumer, so this reference is released before either of
    // them is destroyed.
    av::engine_ptr engine(new av::engine(&consumer));

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"quarantine page benchmark";
    RegisterClassExW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"benchmark", WS_OVERLAPPEDWINDOW, 0, 0, 800, 400,
                                nullptr, nullptr, wc.hInstance, nullptr);
    if (!hwnd) {
        std::printf("no window: an X display is needed\n");
        return 1;
    }
    ShowWindow(hwnd, SW_SHOWNOACTIVATE);

    const result small = measure(hwnd, *engine, 100);
    const result large = measure(hwnd, *engine, 10000);
    std::printf("quarantine page: one list message into an empty page, %d runs each\n", runs);
    test_support::print_spread("100 items (per message)", small.per_message, "ms");
    test_support::print_spread("10000 items (per message)", large.per_message, "ms");
    // The list is 100 times longer, so 100.00 would mean time growing in proportion and 1.00 no
    // growth at all. A zero median prints 0.00 instead of dividing by it.
    std::printf("ratio of the medians (10000 / 100): %.2f\n",
                small.per_message.median > 0 ? large.per_message.median / small.per_message.median : 0.0);
    std::printf("rows made: %zu for 100 items, %zu for 10000 items\n", small.rows_made, large.rows_made);
    DestroyWindow(hwnd);
    return 0;
}
