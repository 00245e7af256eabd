#pragma once
// The main window's pages: the "li" children of the element "navigation_panel", each
// holding its tab and its page; the entry with the attribute "current" is the page shown.
#include <string>

#include "htmlayout/behavior.h"
#include "htmlayout/element.h"

namespace kst {

// Makes the entry named `name` the only current one (no entry when none has the name)
// and redraws it; "quarantine" also activates "li_quarantine_section". Throws the
// element error when the document has no "navigation_panel".
void select_page(const htmlayout::element& root, const std::wstring& name);

// "navigation-tab", given by the style sheet to the tab inside each entry: a click on
// it shows the entry's page, as select_page does, unless the navigation is disabled.
// One instance for the process, registered when the library loads.
class navigation_tab : public htmlayout::behavior {
public:
    navigation_tab();
    bool handle_mouse(const htmlayout::element& he, QLH_MOUSE_PARAMS& params) override;
};

} // namespace kst
