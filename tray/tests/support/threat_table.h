#pragma once
// The protection pop-up's threats table as a test reads it through the HTML engine's
// test channel (any process).
#include <windows.h>

#include <string>
#include <vector>

namespace tray_test {

struct threat_row {
    std::string tag;
    std::wstring row_class;
    std::wstring path;
    std::vector<std::wstring> cells;        // the text of each cell, in order
    std::vector<std::wstring> cell_classes; // and its class
};

// The children of "threats-table-list" in order; empty when the window does not answer.
std::vector<threat_row> threat_rows(HWND popup);
// Their paths.
std::vector<std::wstring> threat_paths(HWND popup);

} // namespace tray_test
