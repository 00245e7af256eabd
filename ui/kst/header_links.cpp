/*
 * Shows the version when constructed and turns clicks on the header's named elements into a web
 * page or a request to close. The close message is posted, not sent, so handle_click returns
 * before the host acts on it. Its result tells the caller whether the click was used.
 */
#include "kst/header_links.h"

#include "config/folders.h"
#include "config/suite.h"
#include "kst/web_links.h"
#include "qlhtml/find_element_or_throw.h"

namespace kst {

header_links::header_links(const htmlayout::element& root, HWND view_window)
    : root_(root), view_window_(view_window)
{
    qlhtml::find_element_or_throw(root_, "#version_number")
        .set_text(config::suite(config::suite_cfg_path()).version());
}

bool header_links::handle_click(const htmlayout::element& he)
{
    const std::wstring name = he.get_attribute("name");
    if (name == L"help_link") {
        open_web_link(L"Help");
    } else if (name == L"support_link") {
        open_web_link(L"Support");
    } else if (name == L"about_link") {
        open_web_link(L"CONTACTUS");
    } else if (name == L"close") {
        // The host's window: the view is only its child.
        PostMessageW(GetParent(view_window_), WM_CLOSE, 0, 0);
    } else {
        return false;
    }
    return true;
}

} // namespace kst
