// OutlookHost.exe: plays Outlook for the mail add-in. It keeps an in-memory mail store,
// plays Outlook's and the security library's objects over it, loads the add-in through
// COM and drives it as Outlook does, on its single-threaded apartment main thread.
// Usage: OutlookHost.exe [--script FILE]
#include <windows.h>
#include <commctrl.h>
#include <objbase.h>
#include <shellapi.h>

#include <fstream>
#include <string>
#include <vector>

#include "commands.h"
#include "host_window.h"
#include "objects.h"
#include "text.h"
#include "trace.h"

// The security library's stand-in DLL creates its objects here (the one lookup it makes).
extern "C" __declspec(dllexport) HRESULT
    __cdecl OutlookHostCreateLibraryObject(const wchar_t* progid, IUnknown* outer, REFIID iid, void** object)
{
    if (!object) return E_POINTER;
    *object = nullptr;
    HRESULT hr = CLASS_E_CLASSNOTAVAILABLE;
    if (outer) {
        hr = CLASS_E_NOAGGREGATION;
    } else if (IDispatchPtr created = outlook_host::make_library_object(progid ? progid : L"")) {
        hr = created->QueryInterface(iid, object);
    }
    outlook_host::trace(std::wstring(L"create ") + (progid ? progid : L"") + L" -> " +
                        outlook_host::hresult_text(hr));
    return hr;
}

namespace {

std::vector<std::wstring> read_script(const std::wstring& path)
{
    std::ifstream in(path.c_str(), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::wstring text = outlook_host::from_utf8(bytes);
    std::vector<std::wstring> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        lines.push_back(line);
        start = end + 1;
    }
    return lines;
}

// COM for the main thread, single-threaded apartment, as Outlook's is.
class apartment {
public:
    apartment() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~apartment()
    {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    apartment(const apartment&) = delete;
    apartment& operator=(const apartment&) = delete;

private:
    HRESULT result_;
};

} // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    apartment com;
    INITCOMMONCONTROLSEX controls{sizeof(controls), ICC_LISTVIEW_CLASSES};
    InitCommonControlsEx(&controls);

    int count = 0;
    wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
    std::wstring script;
    for (int i = 1; i + 1 < count; ++i)
        if (std::wstring(arguments[i]) == L"--script") script = arguments[i + 1];
    LocalFree(arguments);

    outlook_host::trace(L"host started");
    int exit_code = 0;
    {
        outlook_host::command_runner commands;
        outlook_host::host_window window(commands);
        if (!script.empty()) window.start_script(read_script(script));

        LARGE_INTEGER frequency{};
        QueryPerformanceFrequency(&frequency);
        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            LARGE_INTEGER before{};
            LARGE_INTEGER after{};
            QueryPerformanceCounter(&before);
            TranslateMessage(&message);
            DispatchMessageW(&message);
            QueryPerformanceCounter(&after);
            commands.record_dispatch(1000.0 * static_cast<double>(after.QuadPart - before.QuadPart) /
                                     static_cast<double>(frequency.QuadPart));
        }
        exit_code = static_cast<int>(message.wParam);
    }
    outlook_host::trace(L"host ended");
    return exit_code;
}
