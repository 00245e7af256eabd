#pragma once
// The main window's header: the version text and the links of the header.
#include <windows.h>

#include "htmlayout/element.h"

namespace kst {

class header_links {
public:
    // Sets the text of "version_number" to the suite's version. Throws the element
    // error when the document has no such element, the settings error when the suite
    // cannot be read.
    header_links(const htmlayout::element& root, HWND view_window);

    // True when the element is one of the header's links (by its "name"): help, support
    // and about open the site's page in the browser, "close" closes the host's window.
    // Throws what open_web_link throws.
    bool handle_click(const htmlayout::element& he);

private:
    htmlayout::element root_;
    HWND view_window_;
};

} // namespace kst
