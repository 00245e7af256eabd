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

} // namespace

white_list_controller::white_list_controller(const htmlayout::element& root, HWND main_window,
                                             std::function<void()> rows_ready)
    : root_(root), main_window_(main_window), sorter_(std::move(rows_ready))
{
    list_.set_host(this);
    if (root_)
        if (htmlayout::element table = root_.find_first("#white-list-table")) list_.attach(table);
}

void white_list_controller::on_exclusions_changed(std::shared_ptr<const av::exclusions> exclusions)
{
    sorter_.sort(std::move(exclusions), ++generation_);
}

void white_list_controller::on_exclusions_changed(const av::exclusions& exclusions)
{
    on_exclusions_changed(std::make_shared<const av::exclusions>(exclusions));
}

void white_list_controller::take_sorted_rows()
{
    white_list_sorter::sorted made;
    if (!sorter_.take(made)) return;
    if (made.generation == generation_) entries_.swap(made.entries);
    // What is not shown (any more) is freed off this thread.
    sorter_.discard(std::move(made.entries));
    if (made.generation != generation_) return;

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
