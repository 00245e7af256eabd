#pragma once
// Pages of the maker's web site opened in the user's browser: by the maintenance
// commands and the main view's links. GUI thread (or the host's thread).
#include <string>

namespace kst {

// Opens build_site_url(key) (the suite's community address with the product's query);
// logs "open url: <address>". Throws std::runtime_error "Could not open the url in the
// browser" when the browser cannot be started, the settings error when suite.cfg
// cannot be read.
void open_web_link(const std::wstring& key);

// Opens the maker's privacy statement: "<site>Info_Privacy_Statement.asp", with
// "Lang_<code>/" before the page when the product language is not "EN".
void open_privacy_statement_page();

} // namespace kst
