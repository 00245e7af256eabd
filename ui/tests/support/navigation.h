#pragma once
// Reading the main window's document as the HTML engine's test channel dumps it.
#include <string>
#include <vector>

#include "client/qlhtml_test_client.h"

namespace ui_test {

// The names of the entries of "navigation_panel" marked current (its own entries, not
// the lists inside its pages).
inline std::vector<std::wstring> current_pages(const std::vector<qlhtml_test::dumped_element>& document)
{
    std::vector<std::wstring> names;
    int panel_depth = -1;
    for (const auto& e : document) {
        if (e.attribute("id") == L"navigation_panel") {
            panel_depth = e.depth;
            continue;
        }
        if (panel_depth >= 0 && e.depth <= panel_depth) panel_depth = -1;
        if (panel_depth >= 0 && e.depth == panel_depth + 1 && e.has_attribute("current"))
            names.push_back(e.attribute("name"));
    }
    return names;
}

} // namespace ui_test
