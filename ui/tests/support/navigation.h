#pragma once
// Reading the main window's document as the HTML engine's test channel dumps it.
#include <cwchar>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/qlhtml_test_client.h"

namespace ui_test {

// The children of the first element with the id, in document order.
inline std::vector<qlhtml_test::dumped_element>
children_of(const std::vector<qlhtml_test::dumped_element>& document, const std::wstring& id)
{
    std::vector<qlhtml_test::dumped_element> children;
    int parent_depth = -1;
    for (const auto& e : document) {
        if (parent_depth < 0) {
            if (e.attribute("id") == id) parent_depth = e.depth;
            continue;
        }
        if (e.depth <= parent_depth) break;
        if (e.depth == parent_depth + 1) children.push_back(e);
    }
    return children;
}

// The names of the children of the element with the id marked current.
inline std::vector<std::wstring> current_entries(const std::vector<qlhtml_test::dumped_element>& document,
                                                 const std::wstring& id)
{
    std::vector<std::wstring> names;
    for (const auto& e : children_of(document, id))
        if (e.has_attribute("current")) names.push_back(e.attribute("name"));
    return names;
}

// The names of the entries of "navigation_panel" marked current (its own entries, not
// the lists inside its pages).
inline std::vector<std::wstring> current_pages(const std::vector<qlhtml_test::dumped_element>& document)
{
    return current_entries(document, L"navigation_panel");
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
