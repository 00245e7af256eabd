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

// A family product's download page, by product code ("KSPRO", "CNPRO", "TMPRO", "HLPRO";
// any other code gets the site's own page): the family site, the product's folder,
// "/Lang_<code>" when the product language is not "EN", then "/Download_Download.asp".
std::wstring product_download_url(const std::wstring& product_code);

// Opens an address in the browser; logs "open url: <address>". Throws std::runtime_error
// "Could not open the url in the browser" when the browser cannot be started.
void open_url(const std::wstring& url);

} // namespace kst
