#include "kst/quarantine_page_controller.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

#include "htmlaux/htmlaux.h"
#include "kst/detail_log.h"
#include "kst/exception_reporter.h"
#include "util/date.h"
#include "util/string_format.h"

namespace kst {
namespace {

const char* const action_buttons[] = {"[id=move-to-white-list-quarantine_items]",
                                      "[id=restore-quarantine-items]", "[id=remove-quarantine-items]"};

std::wstring path_of(const av::quarantine_item& item)
{
    return item.folder + L"\\" + item.file_name;
}

std::wstring local_time_text(int64_t time)
{
    try {
        return util::format_date(util::local_date_from_time(time), 0);
    } catch (const util::BadDate&) {
        return std::wstring();
    }
}

// The element's id, else the id of the nearest element above it that has one.
std::wstring id_of(htmlayout::element he)
{
    for (; he; he = he.parent()) {
        std::wstring id = he.get_attribute("id");
        if (!id.empty()) return id;
    }
    return std::wstring();
}

class clipboard {
public:
    explicit clipboard(HWND owner) : open_(OpenClipboard(owner) != 0) {}
    ~clipboard()
    {
        if (open_) CloseClipboard();
    }
    clipboard(const clipboard&) = delete;
    clipboard& operator=(const clipboard&) = delete;
    bool is_open() const { return open_; }

private:
    bool open_;
};

class global_block {
public:
    explicit global_block(size_t bytes) : block_(GlobalAlloc(GMEM_MOVEABLE, bytes)) {}
    ~global_block()
    {
        if (block_) GlobalFree(block_);
    }
    global_block(const global_block&) = delete;
    global_block& operator=(const global_block&) = delete;
    HGLOBAL get() const { return block_; }
    // The clipboard owns it from now on.
    void hand_over() { block_ = nullptr; }

private:
    HGLOBAL block_;
};

// As CF_UNICODETEXT: the text and its terminating zero in one movable block.
void put_on_clipboard(HWND owner, const std::wstring& text)
{
    clipboard board(owner);
    if (!board.is_open()) return;
    EmptyClipboard();
    const size_t bytes = (text.size() + 1) * sizeof(wchar_t);
    global_block block(bytes);
    if (!block.get()) return;
    void* memory = GlobalLock(block.get());
    if (!memory) return;
    std::memcpy(memory, text.c_str(), bytes);
    GlobalUnlock(block.get());
    if (SetClipboardData(CF_UNICODETEXT, block.get())) block.hand_over();
}

} // namespace

quarantine_page_controller::quarantine_page_controller(av::engine& engine, const htmlayout::element& root)
    : engine_(engine), root_(root)
{
    if (root_) {
        page_ = root_.find_first("[id=quarantine-page]");
        table_ = root_.find_first("#quarantine-table");
        item_path_ = root_.find_first("[id=quarantine_item_path]");
    }
    list_.set_host(this);
    if (table_) list_.attach(table_);
    refresh_controls();
}

void quarantine_page_controller::on_quarantine_changed(av::quarantine_operation operation,
                                                       const std::vector<av::quarantine_item>& items)
{
    log_detail(util::wstring_printf(L"quarantine changed: %d, %d items", static_cast<int>(operation),
                                    static_cast<int>(items.size())));
    // The rows stay newest first (equal times by unique name), one per unique name: new
    // items are sorted among themselves and merged in; a name already shown keeps its row.
    // Rows live on the heap, so reordering moves pointers and the set can view the names.
    const auto newer_first = [](const row_ptr& a, const row_ptr& b) {
        return a->item.time != b->item.time ? a->item.time > b->item.time
                                            : a->item.unique_name < b->item.unique_name;
    };
    if (operation == av::quarantine_list_or_add) {
        std::vector<row_ptr> added;
        for (const av::quarantine_item& item : items) {
            if (unique_names_.count(item.unique_name) != 0) continue;
            added.push_back(std::make_unique<row>(row{item, false}));
            unique_names_.insert(added.back()->item.unique_name);
        }
        if (!added.empty()) {
            std::sort(added.begin(), added.end(), newer_first);
            const auto old_count = static_cast<std::ptrdiff_t>(rows_.size());
            rows_.insert(rows_.end(), std::make_move_iterator(added.begin()),
                         std::make_move_iterator(added.end()));
            std::inplace_merge(rows_.begin(), rows_.begin() + old_count, rows_.end(), newer_first);
        }
    } else if (operation == av::quarantine_restore || operation == av::quarantine_delete) {
        std::unordered_set<std::wstring_view> gone;
        for (const av::quarantine_item& item : items)
            if (unique_names_.count(item.unique_name) != 0) gone.insert(item.unique_name);
        if (!gone.empty()) {
            for (const std::wstring_view name : gone) unique_names_.erase(name);
            rows_.erase(
                std::remove_if(rows_.begin(), rows_.end(),
                               [&](const row_ptr& r) { return gone.count(r->item.unique_name) != 0; }),
                rows_.end());
        }
    }

    list_.set_item_count(static_cast<int>(rows_.size()));
    refresh_controls();
}

void quarantine_page_controller::set_engine_settings(const av::engine_settings& settings)
{
    settings_ = settings;
}

void quarantine_page_controller::refresh_controls()
{
    const bool any = !rows_.empty();
    if (item_path_) {
        const bool has_current = current >= 0 && static_cast<size_t>(current) < rows_.size();
        item_path_.set_text(has_current ? path_of(rows_[static_cast<size_t>(current)]->item)
                                        : std::wstring());
    }
    for (const char* button : action_buttons) {
        if (any)
            htmlaux::enable(root_, button);
        else
            htmlaux::disable(root_, button);
    }
    if (any)
        htmlaux::show(root_, "[id=quarantine_list_info]");
    else
        htmlaux::hide(root_, "[id=quarantine_list_info]");
}

void quarantine_page_controller::on_selection_changed(const htmlayout::element&)
{
    refresh_controls();
}

bool quarantine_page_controller::handle_click(const htmlayout::element& he)
{
    const std::wstring id = id_of(he);
    if (id == L"restore-quarantine-items") {
        restore_selected();
        return true;
    }
    if (id == L"remove-quarantine-items") {
        remove_selected();
        return true;
    }
    if (id == L"move-to-white-list-quarantine_items") {
        add_selected_to_white_list();
        return true;
    }
    return false;
}

void quarantine_page_controller::on_context_menu_item(const htmlayout::element& item)
{
    const std::wstring name = item.get_attribute("name");
    if (name == L"quarantine_table_restore")
        restore_selected();
    else if (name == L"quarantine_table_remove")
        remove_selected();
    else if (name == L"quarantine_table_add_to_white_list")
        add_selected_to_white_list();
    else if (name == L"copy_path_to_clipboard")
        copy_selected_path_to_clipboard();
}

std::vector<av::quarantine_item> quarantine_page_controller::selected_items() const
{
    std::vector<av::quarantine_item> items;
    for (const row_ptr& r : rows_)
        if (r->selected) items.push_back(r->item);
    return items;
}

void quarantine_page_controller::restore_selected()
{
    const std::vector<av::quarantine_item> items = selected_items();
    log_detail(util::wstring_printf(L"restore %d quarantine items", static_cast<int>(items.size())));
    engine_.restore_quarantine_items(items);
}

void quarantine_page_controller::remove_selected()
{
    const std::vector<av::quarantine_item> items = selected_items();
    log_detail(util::wstring_printf(L"remove %d quarantine items", static_cast<int>(items.size())));
    engine_.delete_quarantine_items(items);
}

void quarantine_page_controller::add_selected_to_white_list()
{
    try {
        engine_.restore_and_exclude_quarantine_items(selected_items());
    } catch (...) {
        report_exception("quarantine_page_controller::add_to_white_list_selected_quarantine_items");
    }
}

void quarantine_page_controller::copy_selected_path_to_clipboard()
{
    for (const row_ptr& r : rows_) {
        if (!r->selected) continue;
        put_on_clipboard(root_ ? root_.get_element_hwnd() : nullptr, path_of(r->item));
        return;
    }
}

void quarantine_page_controller::make_row(htmlayout::element& out, int index)
{
    const av::quarantine_item& item = rows_.at(static_cast<size_t>(index))->item;
    htmlayout::element option = htmlayout::element::create("option");
    option.set_attribute("unique_name", item.unique_name);
    option.set_attribute("class", L"contextmenu_stdlist");
    option.set_attribute("time", std::to_wstring(item.time));
    const std::wstring texts[] = {item.infection_name, path_of(item), std::to_wstring(item.number),
                                  local_time_text(item.time)};
    const wchar_t* const classes[] = {L"col1", L"col2", L"col3", L"col4"};
    for (size_t i = 0; i < 4; ++i) {
        htmlayout::element cell = htmlayout::element::create("div", texts[i]);
        cell.set_attribute("class", classes[i]);
        option.append(cell);
    }
    out = option;
}

void quarantine_page_controller::selection_changed()
{
    if (page_)
        page_.post_event(QLH_SELECT_SELECTION_CHANGED, static_cast<UINT_PTR>(current),
                         table_ ? table_ : page_);
}

void quarantine_page_controller::set_selected(int index, bool selected)
{
    rows_.at(static_cast<size_t>(index))->selected = selected;
}

bool quarantine_page_controller::is_selected(int index)
{
    return rows_.at(static_cast<size_t>(index))->selected;
}

void quarantine_page_controller::clear_selection(int count)
{
    for (int i = 0; i < count && static_cast<size_t>(i) < rows_.size(); ++i)
        rows_[static_cast<size_t>(i)]->selected = false;
}

} // namespace kst
