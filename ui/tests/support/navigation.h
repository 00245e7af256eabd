#pragma once
// Reading the main window's document as the HTML engine's test channel dumps it.
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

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

// The first element of a dump with the id; a failure of the test, and an empty element,
// when there is none.
inline const qlhtml_test::dumped_element& by_id(const std::vector<qlhtml_test::dumped_element>& document,
                                                const wchar_t* id)
{
    static const qlhtml_test::dumped_element none;
    const auto* found = qlhtml_test::find_by_id(document, id);
    EXPECT_NE(nullptr, found) << std::string(id, id + wcslen(id));
    return found ? *found : none;
}

} // namespace ui_test
