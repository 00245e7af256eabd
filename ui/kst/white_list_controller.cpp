#include "kst/white_list_controller.h"

#include <shlobj.h>

#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>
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
    : root_(root), main_window_(main_window), rows_ready_(std::move(rows_ready))
{
    list_.set_host(this);
    if (root_)
        if (htmlayout::element table = root_.find_first("#white-list-table")) list_.attach(table);
}

void white_list_controller::on_exclusions_changed(std::shared_ptr<const av::exclusions> exclusions)
{
    ++generation_;
    if (!exclusions || exclusions->folders.size() + exclusions->files.size() >= sorted_on_thread_from) {
        // The thread starts with the first long list: most white lists never need it.
        if (!sorter_) sorter_ = std::make_unique<white_list_sorter>(rows_ready_);
        sorter_->sort(std::move(exclusions), generation_);
        return;
    }
    // A short list is sorted at once; the sorter gives up a long one it may be sorting.
    if (sorter_) sorter_->sort(nullptr, generation_);
    white_list_sorter::rows made;
    made.generation = generation_;
    white_list_sorter::make_order(*exclusions, made.order, nullptr);
    made.source = std::move(exclusions);
    show(std::move(made));
}

void white_list_controller::on_exclusions_changed(const av::exclusions& exclusions)
{
    on_exclusions_changed(std::make_shared<const av::exclusions>(exclusions));
}

void white_list_controller::take_sorted_rows()
{
    white_list_sorter::rows made;
    if (!sorter_ || !sorter_->take(made)) return;
    if (made.generation == generation_)
        show(std::move(made));
    else
        sorter_->discard(std::move(made)); // freed off this thread
}

void white_list_controller::show(white_list_sorter::rows made)
{
    std::swap(rows_, made);
    selected_.assign(rows_.size(), false);
    // The button before the list, so the list's redraw lays the page out once for both; set
    // only when it changes, as each set restyles the page.
    if (htmlayout::element button =
            root_ ? root_.find_first("[id=remove-from-white-list-button]") : htmlayout::element()) {
        const bool disable = rows_.size() == 0;
        if (((button.get_state() & QLH_STATE_DISABLED) != 0) != disable)
            button.set_state(disable ? QLH_STATE_DISABLED : 0, disable ? 0 : QLH_STATE_DISABLED, true);
    }
    redraw_list(made);
    // The rows shown so far are freed on the sorting thread when there is one (without it,
    // only short lists were ever shown).
    if (sorter_) sorter_->discard(std::move(made));
}

// Only the entries the list can show are compared: when the new ones there are the old
// ones with one run of entries added or removed, the rows of the others stay.
void white_list_controller::redraw_list(const white_list_sorter::rows& old)
{
    const auto same = [&](size_t now, size_t before) {
        return rows_.shown(now) == old.shown(before) && rows_.key(now) == old.key(before);
    };
    const size_t count = rows_.size();
    const size_t old_count = old.size();
    // The row above the first kept for parity, and one more below (the list may move up
    // when it gets shorter, but only to entries it has rows for or makes anew).
    const size_t seen_from = static_cast<size_t>(std::max(0, list_.first() - 1));
    const size_t seen_to = static_cast<size_t>(list_.first() + list_.visible_count()) + 2;
    size_t first_changed = seen_from;
    while (first_changed < std::min({count, old_count, seen_to}) && same(first_changed, first_changed))
        ++first_changed;
    const bool shorter = count < old_count;
    const size_t run = shorter ? old_count - count : count - old_count;
    bool one_run = run != 0 && first_changed < seen_to;
    for (size_t now = first_changed + (shorter ? 0 : run); one_run && now < std::min(count, seen_to); ++now)
        one_run = same(now, shorter ? now + run : now - run);
    if (!one_run)
        list_.set_item_count(static_cast<int>(count), static_cast<int>(std::min(first_changed, count)));
    else if (shorter)
        list_.remove_items(static_cast<int>(first_changed), static_cast<int>(run));
    else
        list_.insert_items(static_cast<int>(first_changed), static_cast<int>(run));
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
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (!selected_[i]) continue;
        const std::wstring& key = rows_.key(i);
        const std::wstring& shown = rows_.shown(i);
        if (!key.empty())
            files.insert(key);
        else if (!shown.empty())
            folders.insert(shown);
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
    const size_t row = checked_row(index);
    htmlayout::element option = htmlayout::element::create("option");
    option.set_attribute("class", L"contextmenu_whitelist");
    htmlayout::element cell = htmlayout::element::create("div");
    cell.set_attribute("class", L"col1");
    cell.set_attribute("name", L"path");
    cell.set_attribute("key", rows_.key(row));
    cell.set_value(rows_.shown(row));
    option.append(cell);
    out = option;
}

void white_list_controller::set_selected(int index, bool selected)
{
    selected_[checked_row(index)] = selected;
}

bool white_list_controller::is_selected(int index)
{
    return selected_[checked_row(index)];
}

size_t white_list_controller::checked_row(int index) const
{
    if (index < 0 || static_cast<size_t>(index) >= rows_.size()) throw std::out_of_range("white list row");
    return static_cast<size_t>(index);
}

void white_list_controller::clear_selection(int count)
{
    for (int i = 0; i < count; ++i) set_selected(i, false);
}

} // namespace kst
