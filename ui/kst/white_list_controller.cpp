#include "kst/white_list_controller.h"

#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <set>
#include <utility>

#include "replay/com_apartment.h"

namespace kst {
namespace {

struct task_memory_free {
    void operator()(ITEMIDLIST* list) const { CoTaskMemFree(list); }
};

// The text's sort key in the user's locale without case: keys compare byte by byte as
// CompareStringW with NORM_IGNORECASE compares the texts, at a fraction of its cost.
std::string sort_key(const std::wstring& text)
{
    const DWORD flags = LCMAP_SORTKEY | NORM_IGNORECASE;
    const int size = LCMapStringW(LOCALE_USER_DEFAULT, flags, text.c_str(), -1, nullptr, 0);
    if (size <= 0) return std::string();
    std::string key(static_cast<size_t>(size), '\0');
    // With LCMAP_SORTKEY the output is bytes, counted in bytes.
    const int made =
        LCMapStringW(LOCALE_USER_DEFAULT, flags, text.c_str(), -1, reinterpret_cast<LPWSTR>(&key[0]), size);
    key.resize(made > 0 ? static_cast<size_t>(made) : 0);
    return key;
}

} // namespace

void white_list_controller::sort_by_shown_text(std::vector<entry>::iterator first,
                                               std::vector<entry>::iterator last)
{
    // One key per text, made once; equal keys keep their order.
    std::vector<std::pair<std::string, size_t>> keys;
    keys.reserve(static_cast<size_t>(last - first));
    for (auto at = first; at != last; ++at)
        keys.emplace_back(sort_key(at->shown), static_cast<size_t>(at - first));
    std::sort(keys.begin(), keys.end());
    std::vector<entry> sorted;
    sorted.reserve(keys.size());
    for (const auto& key : keys) sorted.push_back(std::move(first[static_cast<std::ptrdiff_t>(key.second)]));
    std::move(sorted.begin(), sorted.end(), first);
}

white_list_controller::white_list_controller(const htmlayout::element& root, HWND main_window)
    : root_(root), main_window_(main_window)
{
    list_.set_host(this);
    if (root_)
        if (htmlayout::element table = root_.find_first("#white-list-table")) list_.attach(table);
}

void white_list_controller::on_exclusions_changed(const av::exclusions& exclusions)
{
    entries_.clear();
    entries_.reserve(exclusions.folders.size() + exclusions.files.size());
    for (const std::wstring& folder : exclusions.folders)
        entries_.push_back(entry{folder, std::wstring(), false});
    for (const auto& file : exclusions.files) entries_.push_back(entry{file.first, file.second, false});
    const auto files = entries_.begin() + static_cast<std::ptrdiff_t>(exclusions.folders.size());
    sort_by_shown_text(entries_.begin(), files);
    sort_by_shown_text(files, entries_.end());

    list_.set_item_count(static_cast<int>(entries_.size()));
    if (!root_) return;
    if (htmlayout::element button = root_.find_first("[id=remove-from-white-list-button]")) {
        if (entries_.empty())
            button.set_state(QLH_STATE_DISABLED, 0, true);
        else
            button.set_state(0, QLH_STATE_DISABLED, true);
    }
}

bool white_list_controller::on_button_click(av::engine& engine, const htmlayout::element& he)
{
    std::wstring id = he.get_attribute("id");
    if (id.empty())
        if (htmlayout::element inner = he.find_first("[id]")) id = inner.get_attribute("id");
    if (id == L"remove-from-white-list-button") {
        remove_selected(engine);
        return true;
    }
    if (id == L"add-to-white-list-button") {
        add_folder(engine);
        return true;
    }
    return false;
}

void white_list_controller::on_context_menu_item(av::engine& engine, const htmlayout::element& item)
{
    if (item.get_attribute("name") == L"remove-from-white-list") remove_selected(engine);
}

void white_list_controller::remove_selected(av::engine& engine)
{
    std::set<std::wstring> folders;
    std::set<std::wstring> files;
    for (const entry& e : entries_) {
        if (!e.selected) continue;
        if (!e.key.empty())
            files.insert(e.key);
        else if (!e.shown.empty())
            folders.insert(e.shown);
    }
    engine.remove_excluded_directories(folders);
    engine.remove_excluded_files(files);
}

void white_list_controller::add_folder(av::engine& engine)
{
    // The picker needs COM on this thread; the host may not have started it.
    const replay::com_apartment com;
    BROWSEINFOW info{};
    info.hwndOwner = main_window_;
    info.ulFlags = BIF_RETURNONLYFSDIRS;
    const std::unique_ptr<ITEMIDLIST, task_memory_free> chosen(SHBrowseForFolderW(&info));
    if (!chosen) return;
    wchar_t path[MAX_PATH] = {};
    // A virtual location has no file-system path.
    if (!SHGetPathFromIDListW(chosen.get(), path) || path[0] == L'\0') return;
    engine.add_excluded_directory(path);
}

void white_list_controller::make_row(htmlayout::element& out, int index)
{
    const entry& e = entries_.at(static_cast<size_t>(index));
    htmlayout::element option = htmlayout::element::create("option");
    option.set_attribute("class", L"contextmenu_whitelist");
    htmlayout::element cell = htmlayout::element::create("div");
    cell.set_attribute("class", L"col1");
    cell.set_attribute("name", L"path");
    cell.set_attribute("key", e.key);
    cell.set_value(e.shown);
    option.append(cell);
    out = option;
}

void white_list_controller::set_selected(int index, bool selected)
{
    entries_.at(static_cast<size_t>(index)).selected = selected;
}

bool white_list_controller::is_selected(int index)
{
    return entries_.at(static_cast<size_t>(index)).selected;
}

void white_list_controller::clear_selection(int count)
{
    for (int i = 0; i < count; ++i) set_selected(i, false);
}

} // namespace kst
