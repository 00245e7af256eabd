/*
 * Prepares the help page when it is attached and then sorts the clicks on its links. on_link tries
 * the element's name first, as a page switch, the restore of the defaults or a help tab, and its
 * id last, as a download link; the first match ends the search. Page switches become requests to
 * the view, while the restore goes to the application code with the view's engine.
 */
#include "kst/help_page_controller.h"

#include "config/folders.h"
#include "config/product.h"
#include "edition/current.h"
#include "kst/application.h"
#include "kst/exception_reporter.h"
#include "kst/main_view.h"
#include "kst/web_links.h"

namespace kst {
namespace {

// Link name -> the page it switches to.
const wchar_t* page_of_link(const std::wstring& name)
{
    static const struct {
        const wchar_t* link;
        const wchar_t* page;
    } pages[] = {{L"go_to_overview", L"overview"},
                 {L"go_to_scan", L"scan"},
                 {L"go_to_quarantine", L"quarantine"},
                 {L"go_to_settings", L"settings"}};
    for (const auto& entry : pages)
        if (name == entry.link) return entry.page;
    // Null lets on_link go on to its next kind of link.
    return nullptr;
}

// Install link id -> the product whose download page it opens.
const wchar_t* product_of_install_link(const std::wstring& id)
{
    static const struct {
        const wchar_t* id;
        const wchar_t* product;
    } products[] = {{L"ql_install_now", L"QLPRO"},
                    {L"kst_install_now", L"KSPRO"},
                    {L"cn_install_now", L"CNPRO"},
                    {L"tm_install_now", L"TMPRO"},
                    {L"hl_install_now", L"HLPRO"}};
    for (const auto& entry : products)
        if (id == entry.id) return entry.product;
    return nullptr;
}

// The brand whose own help the header's help link opens.
const wchar_t own_help_brand[] = L"Vantors";

} // namespace

// Both references are kept, so the view and the engine must outlive this object.
help_page_controller::help_page_controller(main_view& view, av::engine& engine)
    : behavior("help-page", QLH_HANDLE_FOCUS | QLH_HANDLE_BEHAVIOR_EVENT), view_(view), engine_(engine)
{}

void help_page_controller::attached(const htmlayout::element& he)
{
    try {
        // The first element attached is kept; later ones do not replace it.
        if (!page_) page_ = he;
        const htmlayout::element root = htmlayout::element::root_element(view_.handle());
        if (!root) return;
        const htmlayout::element own_tab = root.find_element_by_id(edition::current.help_tab_header_id);
        if (own_tab) own_tab.send_event(QLH_ACTIVATE_CHILD, 0, own_tab);
        if (config::brand_folder_name() != own_help_brand) {
            htmlayout::element help_link = root.find_element_by_id(L"li_topbar_help");
            if (help_link) help_link.set_style_attribute("display", L"none");
        }
    } catch (...) {
        // The engine makes this call, so a failure is logged here and not thrown back through it.
        report_exception("help_page_controller::attached");
    }
}

bool help_page_controller::on_link(const htmlayout::element& he)
{
    const std::wstring name = he.get_attribute("name");
    const std::wstring id = he.get_attribute("id");
    const std::wstring href = he.get_attribute("href");
    if (const wchar_t* page = page_of_link(name)) {
        view_.request_page(page);
        return true;
    }
    if (name == L"hp_default_setttings") {
        restore_defaults();
        return true;
    }
    if (name == L"help_tab_link") {
        std::wstring url = href;
        const std::wstring language = config::product(config::product_cfg_path()).language();
        // With language "DE", "/Lang_DE" is added to the link's address; for "EN" the address is
        // used as it stands.
        if (language != L"EN") url += L"/Lang_" + language;
        open_url(url);
        return true;
    }
    if (const wchar_t* product = product_of_install_link(id)) {
        // The query is simply appended, so product_download_url has to return an address without
        // one.
        open_url(product_download_url(product) + L"?cid=kstablinks");
        return true;
    }
    return false;
}

// Nothing is caught here: a failed restore passes through on_link to its caller.
void help_page_controller::restore_defaults()
{
    // The settings page's restore: engine, service, both editions' product files agree.
    application::restore_default_settings(engine_);
}

void help_page_controller::on_element_expanded(const htmlayout::element&) {}

} // namespace kst
