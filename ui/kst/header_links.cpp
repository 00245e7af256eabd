#include "kst/header_links.h"

#include "config/folders.h"
#include "config/suite.h"
#include "qlhtml/find_element_or_throw.h"

namespace kst {

header_links::header_links(const htmlayout::element& root, HWND view_window)
    : root_(root), view_window_(view_window)
{
    qlhtml::find_element_or_throw(root_, "#version_number")
        .set_text(config::suite(config::suite_cfg_path()).version());
}

bool header_links::handle_click(const htmlayout::element&)
{
    return false;
}

} // namespace kst
