// A "qlhtml.dll" that has only the first of the engine's entry points, for the test of
// the library's engine check.
#include <windows.h>

extern "C" __declspec(dllexport) LRESULT QlhProcessMessage(HWND, UINT, WPARAM, LPARAM, BOOL* handled)
{
    if (handled) *handled = FALSE;
    return 0;
}
