/*
 * Builds one line from the module's file name and the text, converts it to UTF-8 and appends it to
 * the file named by the environment. The variable is read and the file opened and closed on each
 * call, so nothing is kept between calls and a changed variable takes effect at once. A missing
 * variable or a file that can't be opened drops the line silently.
 */
#include "trace.h"

#include <cwchar>
#include <vector>

namespace mapi_standin {
namespace {

// The first call returns the size with the terminator, the second the length without it: "abc"
// gives 4, then 3. A length not below size means the value grew between the calls, and it is then
// treated as unset.
std::wstring environment_value(const wchar_t* name)
{
    const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
    if (size == 0) return std::wstring();
    std::vector<wchar_t> buffer(size);
    const DWORD length = GetEnvironmentVariableW(name, buffer.data(), size);
    return length < size ? std::wstring(buffer.data(), length) : std::wstring();
}

std::string utf8(const std::wstring& text)
{
    if (text.empty()) return std::string();
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                         nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), &bytes[0], size, nullptr,
                        nullptr);
    return bytes;
}

std::wstring module_name(HMODULE module)
{
    wchar_t path[MAX_PATH] = {};
    // A result of MAX_PATH means the path was cut short, so the name is left empty.
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    const std::wstring full(path, length < MAX_PATH ? length : 0);
    const size_t slash = full.find_last_of(L"\\/");
    return slash == std::wstring::npos ? full : full.substr(slash + 1);
}

} // namespace

void trace(HMODULE module, const std::wstring& text)
{
    const std::wstring path = environment_value(L"MAPI_STANDIN_TRACE");
    if (path.empty()) return;
    const std::string line = utf8(module_name(module) + L": " + text) + "\n";
    // Append-only access keeps each line whole when several processes write.
    HANDLE file =
        CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(file, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
    CloseHandle(file);
}

std::wstring hresult_text(HRESULT result)
{
    if (result == S_OK) return L"S_OK";
    wchar_t text[16];
    // E_FAIL, for instance, gives 0x80004005: ten characters, well within the 16.
    swprintf(text, 16, L"0x%08lX", static_cast<unsigned long>(result));
    return text;
}

} // namespace mapi_standin
