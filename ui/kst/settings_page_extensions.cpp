// The settings page's file extensions: every file or only the listed extensions, the
// table of extensions, adding and removing them, and the restore of the defaults. Every
// change of the list goes to the engine at once; the table follows the engine's echo.
#include <algorithm>
#include <cwctype>

#include "kst/application.h"
#include "kst/file_type_description.h"
#include "kst/message_lightbox.h"
#include "kst/settings_page_controller.h"
#include "replay/log.h"

namespace kst {
namespace {

std::wstring lower(std::wstring text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

} // namespace

std::wstring extension_row_id(const std::wstring& extension)
{
    return L"extension-" + extension;
}

htmlayout::element settings_page_controller::table_cell(const wchar_t* css_class, const std::wstring& text)
{
    htmlayout::element div = htmlayout::element::create("div", text);
    div.set_attribute("class", css_class);
    div.set_attribute("custom", std::wstring());
    return div;
}

void settings_page_controller::on_extension_mode(const std::wstring& value)
{
    enable_extension_controls(true);
    // "1": every file is scanned.
    settings_.use_extensions = value != L"1";
    hand_over_settings(true);
}

void settings_page_controller::update_extension_mode()
{
    set_checked("settings_use_exts", !settings_.use_extensions);
    set_checked("settings_dont_use_exts", settings_.use_extensions);
}

void settings_page_controller::enable_extension_controls(bool enable)
{
    set_disabled("files-extensions-table", !enable);
    set_disabled("files-extensions-buttons", !enable);
}

void settings_page_controller::update_file_extensions_table(const av::engine_settings& settings)
{
    replay::log_info("settings_page_controller::update_file_extensions_table");
    htmlayout::element table = extensions_table_ ? extensions_table_ : by_id("files-extensions-table");
    while (htmlayout::element row = table.first_child()) row.destroy();
    for (const std::wstring& entry : settings.extensions) {
        const std::wstring ext = lower(entry);
        const std::wstring description = file_type_description(ext);
        htmlayout::element row = htmlayout::element::create("option");
        table.append(row);
        row.set_attribute("unique_name", ext);
        row.set_attribute("class", L"contextmenu_filetypelist");
        row.set_attribute("title", description);
        // Prefixed: an extension may be typed as any control's id ("proxy_host"), and the
        // page finds its controls by the first element with the id.
        row.set_attribute("id", extension_row_id(ext));
        row.append(table_cell(L"col1", ext));
        row.append(table_cell(L"col2", description));
        if (ext == last_added_extension_) {
            row.set_state(QLH_STATE_CHECKED | QLH_STATE_CURRENT | QLH_STATE_ANCHOR, 0);
            row.scroll_to_view();
        }
    }
}

void settings_page_controller::add_file_extension()
{
    htmlayout::element area = by_id("new_file_extension_text_area");
    // The extension list's rules: trimmed, never blank, never twice (in any letter case).
    const std::wstring text = trimmed_extension(area.get_value());
    if (text.empty()) {
        area.set_value(std::wstring());
        return;
    }
    const std::wstring wanted = lower(text);
    const auto& extensions = settings_.extensions;
    const bool known = std::any_of(extensions.begin(), extensions.end(),
                                   [&](const std::wstring& entry) { return lower(entry) == wanted; });
    area.set_value(std::wstring());
    if (known) {
        // The row that holds it is marked as if just added; nothing goes to the engine.
        last_added_extension_ = wanted;
        update_file_extensions_table(settings_);
        return;
    }
    settings_.extensions.push_back(text);
    hand_over_settings(true);
    last_added_extension_ = text;
}

void settings_page_controller::confirm_remove_extensions()
{
    replay::log_info("Removing file extension(s)");
    htmlayout::element table = extensions_table_ ? extensions_table_ : by_id("files-extensions-table");
    if (!table.find_first("option:current")) return;
    extension_removal_pending_ = true;
    show_message_lightbox(delete_extension_title_, delete_extension_text_, lightbox_ok_cancel);
}

void settings_page_controller::remove_checked_extensions()
{
    htmlayout::element table = extensions_table_ ? extensions_table_ : by_id("files-extensions-table");
    for (const htmlayout::element& row : table.find_all("option:checked")) {
        const std::wstring name = row.get_attribute("unique_name");
        replay::log_info_w(L"Gonna try removing extension %s", name.c_str());
        const std::wstring wanted = lower(name);
        auto& extensions = settings_.extensions;
        const auto found = std::find_if(extensions.begin(), extensions.end(),
                                        [&](const std::wstring& e) { return lower(e) == wanted; });
        if (found != extensions.end()) extensions.erase(found);
        hand_over_settings(true);
    }
}

void settings_page_controller::restore_default_settings()
{
    application::restore_default_settings(engine_);
}

} // namespace kst
