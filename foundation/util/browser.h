#pragma once
// Opening web pages in the user's browser.
#include <string>

namespace util {

// The default value of HKEY_CLASSES_ROOT\http\shell\open\command; empty when the key or
// value is missing or longer than 260 bytes.
std::wstring read_default_browser_command();

// An http or https address with no blank, control character or quote: what may be
// handed to the shell or put on a command line as a web page.
bool is_web_address(const std::wstring& address);

// Opens an http or https address: through the registered browser command when that is
// Internet Explorer's, else through url.dll's protocol handler. Any other text (a file,
// another scheme, an address with blanks or quotes) is refused. True when started.
bool open_url_in_browser(const std::wstring& address);

} // namespace util
