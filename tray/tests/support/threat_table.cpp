/*
 * Rebuilds table rows from the pop-up's flat element snapshot by comparing depths, which relies on
 * each element coming before its descendants.
 */
#include "tests/support/threat_table.h"

#include "client/qlhtml_test_client.h"

namespace tray_test {

std::vector<threat_row> threat_rows(HWND popup)
{
    std::vector<threat_row> rows;
    int list_depth = -1;
    for (const auto& e : qlhtml_test::snapshot(popup)) {
        if (list_depth < 0) {
            if (e.attribute("id") == L"threats-table-list") list_depth = e.depth;
            continue;
        }
        // With the list at depth 4, an element at 5 starts a row, a deeper one adds a cell to the
        // latest row, and one at 4 or less ends the table.
        if (e.depth <= list_depth) break;
        if (e.depth == list_depth + 1) {
            rows.push_back({e.tag, e.attribute("class"), e.attribute("path"), {}, {}});
        } else if (!rows.empty()) {
            rows.back().cells.push_back(e.text);
            rows.back().cell_classes.push_back(e.attribute("class"));
        }
    }
    return rows;
}

std::vector<std::wstring> threat_paths(HWND popup)
{
    std::vector<std::wstring> paths;
    for (const auto& row : threat_rows(popup)) paths.push_back(row.path);
    return paths;
}

} // namespace tray_test
