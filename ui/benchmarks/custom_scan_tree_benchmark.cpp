// Expanding a node of the scan page's custom scan tree that holds 5,000 sub-folders (half
// of them with a sub-folder of their own), through the page's tree in an HTML document,
// against the bare file-system work it cannot avoid: one FindFirstFileW listing of the
// folder plus one probe per sub-folder for sub-folders of its own. Run beside qlhtml.dll:
//   ui_custom_scan_tree_benchmark.exe [runs]
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "htmlayout/element.h"
#include "htmlayout/qlhtml_api.h"
#include "kst/custom_scan_tree.h"
#include "tests/support/samples.h"

namespace {

// Odd-numbered folders get a sub-folder, so 2,500 of the 5,000 have one.
constexpr int folders = 5000;

// The HTML library sees each message first; the default procedure runs only for those it does not
// mark as handled.
LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam)
{
    BOOL handled = FALSE;
    LRESULT result = QlhProcessMessage(hwnd, message, wparam, lparam, &handled);
    return handled ? result : DefWindowProcW(hwnd, message, wparam, lparam);
}

// The run finds its elements by these two ids: the tree receives the node to expand, and the
// options element is passed to the expansion.
const char page[] = "<html><body><widget type=\"select\" multiple=\"checks\"><div id=\"custom-scan-options\">"
                    "<div id=\"custom_scan_tree\"></div></div></widget></body></html>";

// Whether the folder holds a folder; stops at the first.
bool probe(const std::wstring& path)
{
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((path + L"\\*.*").c_str(), &found);
    // A folder that cannot be listed counts as having no sub-folders.
    if (find == INVALID_HANDLE_VALUE) return false;
    bool any = false;
    do {
        const std::wstring name = found.cFileName;
        // The listing reports "." and ".." as directories too; without the name tests a folder
        // holding nothing else would count as having a sub-folder.
        any = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != L"." && name != L"..";
    } while (!any && FindNextFileW(find, &found));
    FindClose(find);
    return any;
}

// The baseline: one listing of the root and one probe for each folder in it. It returns how many
// probes found a sub-folder, 2,500 for the tree that wmain builds.
int bare_listing(const std::wstring& root)
{
    int with_sub_folders = 0;
    WIN32_FIND_DATAW found;
    HANDLE find = FindFirstFileW((root + L"\\*.*").c_str(), &found);
    if (find == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::wstring name = found.cFileName;
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) || name == L"." || name == L"..") continue;
        if (probe(root + L"\\" + name)) ++with_sub_folders;
    } while (FindNextFileW(find, &found));
    FindClose(find);
    return with_sub_folders;
}

} // namespace

int wmain(int argc, wchar_t** argv)
{
    const int runs = argc > 1 ? _wtoi(argv[1]) : 5;
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    // The process id in the name keeps benchmarks running at the same time out of each other's
    // folders.
    const std::filesystem::path root =
        std::filesystem::path(temp) / (L"scan_tree_benchmark_" + std::to_wstring(GetCurrentProcessId()));
    for (int i = 0; i < folders; ++i) {
        const std::filesystem::path folder = root / (L"folder " + std::to_wstring(i));
        // Missing parents are created as well, so the first pass also makes the root: "folder 0"
        // stays empty, "folder 1" gets "inner".
        std::filesystem::create_directories(i % 2 ? folder / L"inner" : folder);
    }

    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"custom scan tree benchmark";
    RegisterClassExW(&wc);
    // Only a host for the document: it is created without WS_VISIBLE and never shown, and no
    // message loop runs.
    HWND hwnd = CreateWindowExW(0, wc.lpszClassName, L"benchmark", WS_OVERLAPPEDWINDOW, 0, 0, 600, 400,
                                nullptr, nullptr, wc.hInstance, nullptr);
    // The length leaves out the array's terminating null.
    QlhLoadHtml(hwnd, reinterpret_cast<const BYTE*>(page), sizeof page - 1, nullptr);
    {
        // The elements live in this inner block so that they are released before DestroyWindow
        // ends the window that holds their document.
        const htmlayout::element document = htmlayout::element::root_element(hwnd);
        htmlayout::element tree = document.find_first("#custom_scan_tree");
        const htmlayout::element options = document.find_first("#custom-scan-options");

        unsigned children = 0;
        const auto through_page = test_support::time_runs(runs, 1, [&](int) {
            // Emptying the tree drops the previous run's node, so each run expands a fresh one and
            // its time includes building that node.
            tree.set_text(std::wstring());
            htmlayout::element node = htmlayout::element::create("options");
            node.set_attribute("path", root.wstring());
            node.append(htmlayout::element::create("caption", L"root"));
            tree.append(node);
            node.set_state(QLH_STATE_EXPANDED);
            kst::expand_tree_node(node, options);
            // The caption is the node's one child before the expansion and is not counted: 5,001
            // children give 5,000 nodes made.
            children = node.children_count() - 1;
        });
        int with_sub_folders = 0;
        // Runs over the same folders as the page did, and keeps the count for the line printed
        // below.
        const auto bare =
            test_support::time_runs(runs, 1, [&](int) { with_sub_folders = bare_listing(root.wstring()); });

        std::printf("expanding a node with %d sub-folders (%d with sub-folders; %u nodes made), %d runs\n",
                    folders, with_sub_folders, children, runs);
        const test_support::spread page_ms = test_support::spread_of(through_page);
        const test_support::spread bare_ms = test_support::spread_of(bare);
        test_support::print_spread("through the page's tree (us)", page_ms, "us");
        test_support::print_spread("bare listing and one probe per sub-folder (us)", bare_ms, "us");
        // A median of zero would make the division meaningless, so 0.00 is printed then; 300
        // against 150 microseconds prints 2.00.
        std::printf("ratio of the medians: %.2f\n",
                    bare_ms.median > 0 ? page_ms.median / bare_ms.median : 0.0);
    }

    DestroyWindow(hwnd);
    std::error_code ignored;
    // The error_code overload reports a failed removal through its argument instead of throwing,
    // so leftover folders do not change the exit code.
    std::filesystem::remove_all(root, ignored);
    return 0;
}
