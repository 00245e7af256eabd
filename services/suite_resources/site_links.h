#pragma once
// Addresses of the maker's web site with the product's query, and the suite launcher's
// command that opens a product of the family at such a page. GUI thread.
#include <string>

#include "config/suite_impl.h"

namespace suite_resources {

// The suite's community address followed, without any escaping, by "Login_Product=",
// the product id, "&Login_Lang=", the last used language, "&Login_PartnerID=", the
// partner id, "&Goto_Page=" and the page name.
std::wstring append_site_query(const std::wstring& page, const config::suite_impl& suite,
                               const std::wstring& product_id);

// append_site_query over this edition's suite.cfg and its product id; an unreadable
// file throws the settings error.
std::wstring build_site_url(const std::wstring& page);

// Runs the suite launcher with "/suite /pcode=<code> /url=<build_site_url(page)>";
// nothing when either is empty. The settings error of build_site_url is not caught.
void open_suite_link(const std::wstring& product_code, const std::wstring& page);

} // namespace suite_resources
