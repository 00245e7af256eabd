#pragma once
// Opening web pages in the user's browser.
#include <string>

namespace util {

// The default value of HKEY_CLASSES_ROOT\http\shell\open\command; empty when the key or
// value is missing or longer than 260 bytes.
std::wstring read_default_browser_command();

// Opens an http or https address: through the registered browser command when that is
// Internet Explorer's, else through url.dll's protocol handler. Any other text (a file,
// another scheme, an address with blanks or quotes) is refused. True when started.
bool open_url_in_browser(const std::wstring& address);

} // namespace util
