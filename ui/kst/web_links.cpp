/*
 * Builds web addresses from the edition's site, a language part and a page name, and hands them to
 * the browser. Every address opened here ends in open_in_browser, which turns a failed start into
 * an exception. product_download_url only returns its address and leaves the opening to the
 * caller.
 */
#include "kst/web_links.h"

#include <stdexcept>

#include "config/folders.h"
#include "config/product.h"
#include "edition/current.h"
#include "replay/log.h"
#include "suite_resources/site_links.h"
#include "util/browser.h"

namespace kst {
namespace {

void open_in_browser(const std::wstring& url)
{
    if (!util::open_url_in_browser(url)) throw std::runtime_error("Could not open the url in the browser");
}

const wchar_t* product_folder(const std::wstring& code)
{
    static const struct {
        const wchar_t* code;
        const wchar_t* folder;
    } folders[] = {{L"KSPRO", L"/Tarnwick"},
                   {L"CNPRO", L"/Corvane"},
                   {L"TMPRO", L"/Tidemark"},
                   {L"HLPRO", L"/Brimvale"}};
    for (const auto& entry : folders)
        if (code == entry.code) return entry.folder;
    return L"";
}

} // namespace

void open_url(const std::wstring& url)
{
    replay::log_info_w(L"open url: %s", url.c_str());
    open_in_browser(url);
}

void open_web_link(const std::wstring& key)
{
    open_url(suite_resources::build_site_url(key));
}

std::wstring product_download_url(const std::wstring& product_code)
{
    // The family site has to come without a closing slash, as each part added brings its own: for
    // language "DE" the address ends in "/Lang_DE/Download_Download.asp".
    std::wstring url = std::wstring(edition::current.family_site_url) + product_folder(product_code);
    const std::wstring language = config::product(config::product_cfg_path()).language();
    if (language != L"EN") url += L"/Lang_" + language;
    return url + L"/Download_Download.asp";
}

void open_privacy_statement_page()
{
    std::wstring url = edition::current.maker_site_url;
    const std::wstring language = config::product(config::product_cfg_path()).language();
    // Here the slash follows the part, so maker_site_url has to end with one.
    if (language != L"EN") url += L"Lang_" + language + L"/";
    url += L"Info_Privacy_Statement.asp";
    replay::log_info_w(L"open_privacy_statement_page: %s", url.c_str());
    open_in_browser(url);
}

} // namespace kst
