// Test exports of the stand-in, not part of the engine's boundary: the count of handles
// handed out and the test channel without a window message.
// No exception leaves an export: a failure is reported as QLH_FAILED.
#include <windows.h>

#include <vector>

#include "export_support.h"
#include "test_channel.h"
#include "view.h"

using namespace htmlengine;
using namespace htmlengine::exports;

extern "C" {

// Test exports of the stand-in: not part of the engine's boundary.
__declspec(dllexport) LONG QLHCALL QlhTestLiveElementReferences()
{
    return node::live_references();
}

__declspec(dllexport) LRESULT QLHCALL QlhTestCommand(HWND hwnd, const wchar_t* command)
{
    try {
        ref<view> v(view::find(hwnd));
        if (!v || !command) return 0;
        return test_channel::run(*v, command);
    } catch (...) {
        return 0;
    }
}

// What the last paint of the window drew: text runs and filled rectangles (the benchmark
// draws as many with plain GDI).
__declspec(dllexport) BOOL QLHCALL QlhTestPaintCounts(HWND hwnd, LONG* texts, LONG* rectangles)
{
    try {
        view* v = view::find(hwnd);
        if (!v || !texts || !rectangles) return FALSE;
        *texts = v->last_paint().texts;
        *rectangles = v->last_paint().rectangles;
        return TRUE;
    } catch (...) {
        return FALSE;
    }
}

} // extern "C"
