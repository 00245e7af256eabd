// Layout and paint of a full repaint through the engine stand-in, against a plain GDI
// program that draws as many text runs and rectangles, side by side in one run: the demo
// gallery and a page with a table of 200 rows. Run beside qlhtml.dll and the demo folder:
//   qlhtml_paint_benchmark.exe [repaints]
#include <windows.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "htmlayout/behavior.h"
#include "htmlayout/element.h"
#include "htmlayout/qlhtml_api.h"
#include "qlhtml/virtual_list.h"
#include "replay/stopwatch.h"

namespace {

// wmain fills this once, trailing backslash included, before a page is loaded. It is a global
// because notify builds its file paths from it and is registered with a null context.
std::wstring folder;

// Binary mode keeps the bytes as they are in the file, with no line-end translation. On false the
// caller's string is left unchanged; an empty file is a success with no bytes.
bool read_file(const std::wstring& path, std::string& bytes)
{
    std::ifstream file(path.c_str(), std::ios::binary);
    if (!file) return false;
    bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return true;
}

// Answers the page's requests for images and style sheets from the demo folder, within the call
// itself: the data goes in through QlhDataReady before the return. The buffer is a local, so its
// pointer ends with this function. A file that cannot be read is reported as discarded.
UINT QLHCALL notify(QLH_NOTIFICATION* notification, void*)
{
    if (notification->code != QLN_LOAD_DATA) return 0;
    auto* request = reinterpret_cast<QLH_LOAD_DATA_NOTIFICATION*>(notification);
    std::string bytes;
    if (!read_file(folder + L"demo\\" + request->uri, bytes)) return QLH_LOAD_DISCARD;
    QlhDataReady(notification->hwnd, request->uri, reinterpret_cast<const BYTE*>(bytes.data()),
                 static_cast<UINT>(bytes.size()));
    return 0;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    BOOL handled = FALSE;
    // The engine sees a message before Windows does, and its result counts only when it sets
    // handled; the rest takes the default path.
    LRESULT result = QlhProcessMessage(hwnd, message, wparam, lparam, &handled);
    return handled ? result : DefWindowProcW(hwnd, message, wparam, lparam);
}

class rows : public qlhtml::virtual_list::single_selection_host {
public:
    // Puts a new element into the caller's handle. Items count from zero here, so the first row
    // reads "Item 0".
    void make_row(htmlayout::element& row, int item) override
    {
        row = htmlayout::element::create("div", L"Item " + std::to_wstring(item));
        row.set_attribute("class", L"vrow");
    }
};

// A memory device context with its own bitmap, so that the engine and plain GDI draw on the same
// surface and neither waits for the screen.
struct canvas {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    canvas(int w, int h)
    {
        HDC screen = GetDC(nullptr);
        dc = CreateCompatibleDC(screen);
        // The bitmap is made from the screen's context, not from dc: a new memory context holds a
        // monochrome bitmap, and one made compatible with it would have no colours.
        bitmap = CreateCompatibleBitmap(screen, w, h);
        old = SelectObject(dc, bitmap);
        ReleaseDC(nullptr, screen);
    }
    ~canvas()
    {
        // GDI does not delete a bitmap that is still selected, so the old one goes back in first.
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
    }
};

// Microseconds per full repaint: a new layout (the width changes by a pixel) and a paint.
double engine_repaint(HWND hwnd, HDC dc, int repaints)
{
    replay::stopwatch watch;
    for (int i = 0; i < repaints; ++i) {
        // i & 1 gives widths 1000, 1001, 1000 and so on, so that successive passes cannot reuse a
        // layout. These are outer sizes with the frame, and SWP_NOMOVE makes the two zeros count
        // for nothing.
        SetWindowPos(hwnd, nullptr, 0, 0, 1000 + (i & 1), 760, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
        // SendMessage returns after the window has dealt with the message, so the painting falls
        // inside the measured time. Waiting for WM_PAINT would bring in the message queue and the
        // screen.
        SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT);
    }
    // Milliseconds to microseconds per pass: 25 ms for 50 repaints gives 500. The count is a
    // divisor, so it has to be above zero.
    return watch.elapsed_ms() * 1000.0 / repaints;
}

// The same number of text runs and rectangles with plain GDI.
double gdi_repaint(HDC dc, long texts, long rectangles, int repaints)
{
    // The font is made and selected before the stopwatch starts, so the figure holds drawing and
    // not set-up.
    HFONT font =
        CreateFontW(-13, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, 0, 0, 0, 0, L"Tahoma");
    HGDIOBJ old = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    const wchar_t word[] = L"sample";
    replay::stopwatch watch;
    for (int i = 0; i < repaints; ++i) {
        for (long r = 0; r < rectangles; ++r) {
            // Boxes of 60 by 20 pixels on a grid of 40 columns, set 20 by 12 apart so that they
            // overlap. For r = 45 the column is 5 and the row 1: left 100, top 12, right 160,
            // bottom 32.
            RECT box{static_cast<LONG>(r % 40) * 20, static_cast<LONG>(r / 40) * 12,
                     static_cast<LONG>(r % 40) * 20 + 60, static_cast<LONG>(r / 40) * 12 + 20};
            // Recolouring the stock brush gives each box its own colour without making and
            // deleting a brush per box, which would add to the GDI time.
            SetDCBrushColor(dc, RGB(r & 0xFF, 128, 200));
            FillRect(dc, &box, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
        }
        for (long t = 0; t < texts; ++t)
            ExtTextOutW(dc, static_cast<int>(t % 12) * 80, static_cast<int>(t / 12) * 16 % 740, 0, nullptr,
                        word, 6, nullptr);
    }
    double us = watch.elapsed_ms() * 1000.0 / repaints;
    // The font must leave the context before it can be deleted.
    SelectObject(dc, old);
    DeleteObject(font);
    return us;
}

void run(const char* name, HWND hwnd, const std::string& html, int repaints, bool list)
{
    // The callback has to be in place before the load, which can already ask for the page's files.
    QlhSetCallback(hwnd, notify, nullptr);
    QlhLoadHtml(hwnd, reinterpret_cast<const BYTE*>(html.data()), static_cast<UINT>(html.size()), nullptr);
    // The list is given a pointer to host. Locals are destroyed in reverse order, so host is
    // declared first and outlives the list.
    rows host;
    qlhtml::virtual_list vlist;
    if (list)
        if (htmlayout::element box = htmlayout::element::root_element(hwnd).find_first("#vlist-box")) {
            vlist.set_host(&host);
            vlist.attach(box);
            vlist.set_item_count(100000);
        }
    canvas c(1000, 760);
    engine_repaint(hwnd, c.dc, 3); // warm: fonts, images, word widths
    double engine = engine_repaint(hwnd, c.dc, repaints);
    // Read after the engine has painted, since these numbers set the amount of work for the GDI
    // side. Without the export both stay 0 and the GDI loops draw nothing.
    LONG texts = 0, rectangles = 0;
    using counts_function = BOOL(QLHCALL*)(HWND, LONG*, LONG*);
    auto counts = reinterpret_cast<counts_function>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"qlhtml.dll"), "QlhTestPaintCounts")));
    if (counts) counts(hwnd, &texts, &rectangles);
    double gdi = gdi_repaint(c.dc, texts, rectangles, repaints);
    std::printf("%-22s %5ld text runs %5ld rectangles  engine %9.1f us  plain GDI %8.1f us  ratio %6.1f\n",
                name, texts, rectangles, engine, gdi, gdi > 0 ? engine / gdi : 0.0);
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    // Text that is not a number comes out of _wtoi as 0.
    int repaints = argc > 1 ? _wtoi(argv[1]) : 50;
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    folder = module;
    // The + 1 keeps the backslash: C:\bin\x.exe gives C:\bin\, and file names can be added
    // directly.
    folder = folder.substr(0, folder.find_last_of(L'\\') + 1);

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"qlhtml paint benchmark";
    RegisterClassExW(&wc);

    std::string gallery;
    if (!read_file(folder + L"demo\\demo.html", gallery)) {
        std::printf("demo\\demo.html is missing beside the program\n");
        return 1;
    }
    std::string table = "<html><head><style>body{margin:0} table{border-collapse:collapse;width:100%}"
                        "td{border-bottom:1px solid #ddd;padding:2px 6px} tr.odd td{background-color:#f4f4f4}"
                        "</style></head><body><table><tr><th>Object</th><th>Threat</th><th>Status</th></tr>";
    // Row 9 gets class "odd" and Sample.Threat.2, as 9 % 7 is 2. The brackets round the
    // conditional are needed because + binds tighter than ?:.
    for (int i = 0; i < 200; ++i)
        table += std::string("<tr") + (i % 2 ? " class=\"odd\"" : "") + "><td>C:\\Data\\file" +
                 std::to_string(i) + ".exe</td><td>Sample.Threat." + std::to_string(i % 7) +
                 "</td><td>Quarantined</td></tr>";
    table += "</table></body></html>";

    std::printf("per full repaint (layout and paint), %d repaints, 1000x760 window\n", repaints);
    // A fresh window per page keeps one page's state out of the other's figures. It is created
    // without WS_VISIBLE and not shown, as the drawing goes to the memory bitmap.
    for (int page = 0; page < 2; ++page) {
        HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"benchmark", WS_OVERLAPPEDWINDOW, 0, 0, 1000, 760,
                                    nullptr, nullptr, wc.hInstance, nullptr);
        if (page == 0)
            run("demo gallery", hwnd, gallery, repaints, true);
        else
            run("table of 200 rows", hwnd, table, repaints, false);
        DestroyWindow(hwnd);
    }
    return 0;
}
