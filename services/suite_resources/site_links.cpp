/*
 * Joins the launcher's settings into a web address by plain concatenation and hands it to the
 * suite program as the last argument. The settings are read again for each link built, so a
 * changed suite.cfg takes effect without a restart.
 */
#include "suite_resources/site_links.h"

#include "config/folders.h"
#include "config/suite.h"
#include "config/update_scope.h"

namespace suite_resources {

std::wstring append_site_query(const std::wstring& page, const config::suite_impl& suite,
                               const std::wstring& product_id)
{
    return suite.m_community_url + L"Login_Product=" + product_id + L"&Login_Lang=" +
           suite.m_last_used_language + L"&Login_PartnerID=" + suite.m_partner_id + L"&Goto_Page=" + page;
}

std::wstring build_site_url(const std::wstring& page)
{
    config::suite settings(config::suite_cfg_path());
    config::update_scope<config::suite_impl> scope(settings);
    return append_site_query(page, scope.data(), scope.data().m_product_id);
}

void open_suite_link(const std::wstring& product_code, const std::wstring& page)
{
    // Checked before the address is built, so an empty argument never opens suite.cfg.
    if (product_code.empty() || page.empty()) return;
    config::launch_suite_program(L"/suite /pcode=" + product_code + L" /url=" + build_site_url(page));
}

} // namespace suite_resources
