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

    // True when the element is one of the header's links.
    bool handle_click(const htmlayout::element& he);

private:
    htmlayout::element root_;
    HWND view_window_;
};

} // namespace kst
