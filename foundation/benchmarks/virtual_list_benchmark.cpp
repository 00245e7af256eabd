// The virtual list over the engine stand-in: the cost of a Page Down and of a full render
// with 100 and with 100,000 items (both with ten visible rows). The list renders only the
// visible rows, so the two should cost about the same. Run beside qlhtml.dll:
//   foundation_virtual_list_benchmark.exe [operations]
#include <windows.h>

#include <cstdio>
#include <string>

#include "htmlayout/element.h"
#include "htmlayout/qlhtml_api.h"
#include "qlhtml/virtual_list.h"
#include "replay/stopwatch.h"

namespace {

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    BOOL handled = FALSE;
    LRESULT result = QlhProcessMessage(hwnd, message, wparam, lparam, &handled);
    return handled ? result : DefWindowProcW(hwnd, message, wparam, lparam);
}

class rows : public qlhtml::virtual_list::single_selection_host {
public:
    void make_row(htmlayout::element& row, int item) override
    {
        row = htmlayout::element::create("div", L"Item " + std::to_wstring(item));
        row.set_attribute("class", L"row");
    }
};

const char page[] = "<html><head><style>body{margin:0} #box{height:200px;overflow:hidden}"
                    " .row{height:20px}</style></head><body><div id=\"box\"></div></body></html>";

void pump()
{
    MSG msg;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
}

struct figures {
    double page_down_us;
    double render_us;
};

figures measure(HWND hwnd, int count, int operations)
{
    QlhLoadHtml(hwnd, reinterpret_cast<const BYTE*>(page), sizeof page - 1, nullptr);
    htmlayout::element box = htmlayout::element::root_element(hwnd).find_first("#box");
    rows host;
    qlhtml::virtual_list list;
    list.set_host(&host);
    list.attach(box);
    list.set_item_count(count);
    pump();
    HDC screen = GetDC(nullptr);
    HDC dc = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateCompatibleBitmap(screen, 400, 300);
    HGDIOBJ old = SelectObject(dc, bitmap);
    ReleaseDC(nullptr, screen);

    // Page Down as the user presses it, with the repaint that shows it; back to the top at the end.
    QLH_KEY_PARAMS page_down{QLH_KEY_DOWN | QLH_SINKING, nullptr, VK_NEXT, 0};
    QLH_KEY_PARAMS home{QLH_KEY_DOWN | QLH_SINKING, nullptr, VK_HOME, 0};
    replay::stopwatch watch;
    for (int i = 0; i < operations; ++i) {
        if (host.current >= count - 1) list.handle_key(box, home);
        list.handle_key(box, page_down);
        SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    }
    figures f{};
    f.page_down_us = watch.elapsed_ms() * 1000.0 / operations;

    // A full render: every visible row made again.
    replay::stopwatch render_watch;
    for (int i = 0; i < operations; ++i) {
        list.set_item_count(count);
        SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    }
    f.render_us = render_watch.elapsed_ms() * 1000.0 / operations;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
    return f;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    int operations = argc > 1 ? _wtoi(argv[1]) : 500;
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"virtual list benchmark";
    RegisterClassExW(&wc);
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"benchmark", WS_OVERLAPPEDWINDOW, 0, 0, 400, 300,
                                nullptr, nullptr, wc.hInstance, nullptr);
    figures small = measure(hwnd, 100, operations);
    figures large = measure(hwnd, 100000, operations);
    std::printf("virtual list, ten visible rows, %d operations each (with a repaint)\n", operations);
    std::printf("%-14s %12s %12s\n", "", "100 items", "100000 items");
    std::printf("%-14s %9.1f us %9.1f us  ratio %.2f\n", "Page Down", small.page_down_us, large.page_down_us,
                small.page_down_us > 0 ? large.page_down_us / small.page_down_us : 0.0);
    std::printf("%-14s %9.1f us %9.1f us  ratio %.2f\n", "full render", small.render_us, large.render_us,
                small.render_us > 0 ? large.render_us / small.render_us : 0.0);
    DestroyWindow(hwnd);
    return 0;
}
