#include "util/browser.h"

#include <windows.h>

#include "util/launcher.h"
#include "util/process.h"
#include "util/strings.h"

namespace util {

namespace {

class registry_key {
public:
    ~registry_key()
    {
        if (key_) RegCloseKey(key_);
    }
    HKEY* out() { return &key_; }
    HKEY get() const { return key_; }

private:
    HKEY key_ = nullptr;
};

bool starts_with_i(const std::wstring& text, const std::wstring& prefix)
{
    return text.size() > prefix.size() && iequals_w(text.substr(0, prefix.size()), prefix);
}

// The address as one command-line argument. It holds no quote, so only backslashes
// before the closing quote need doubling.
std::wstring quoted_address(const std::wstring& address)
{
    size_t trailing = address.size() - (address.find_last_not_of(L'\\') + 1);
    return L"\"" + address + std::wstring(trailing, L'\\') + L"\"";
}

// The registered command with its program path in quotes: a path with a blank given
// without them would make CreateProcessW try its first word as a program.
std::wstring quoted_browser_command(const std::wstring& command, const std::wstring& program_end)
{
    if (!command.empty() && command.front() == L'"') return command;
    size_t end = command.find(program_end) + program_end.size();
    size_t rest = command.find_first_not_of(L" \t", end);
    return make_command_line(command.substr(0, end),
                             rest == std::wstring::npos ? std::wstring() : command.substr(rest));
}

} // namespace

// Only web addresses reach the shell or a command line: no other scheme, no file path,
// and nothing that could end the address inside a command line.
bool is_web_address(const std::wstring& address)
{
    if (!starts_with_i(address, L"http://") && !starts_with_i(address, L"https://")) return false;
    for (wchar_t c : address)
        if (c <= L' ' || c == L'"' || c == 0x7F) return false;
    return true;
}

std::wstring read_default_browser_command()
{
    registry_key key;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, L"http\\shell\\open\\command", 0, KEY_READ, key.out()) !=
        ERROR_SUCCESS)
        return std::wstring();
    wchar_t buffer[260 / sizeof(wchar_t)];
    DWORD size = sizeof(buffer);
    DWORD type = 0;
    if (RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) !=
        ERROR_SUCCESS)
        return std::wstring();
    if (type != REG_SZ && type != REG_EXPAND_SZ) return std::wstring();
    std::wstring command(buffer, size / sizeof(wchar_t));
    while (!command.empty() && command.back() == L'\0') command.pop_back();
    return command;
}

bool open_url_in_browser(const std::wstring& address)
{
    if (!is_web_address(address)) return false;
    const std::wstring internet_explorer = L"iexplore.exe";
    std::wstring command = read_default_browser_command();
    if (command.find(internet_explorer) != std::wstring::npos)
        return run_command_line(quoted_browser_command(command, internet_explorer) + L" " +
                                quoted_address(address));
    return current_launcher().shell_open(L"rundll32.exe", L"url.dll,FileProtocolHandler " + address);
}

} // namespace util
