// The settings page's log files: the table of the product's logs, opening and deleting
// them, the log folder and the support archive. The table is not built yet: the page's
// controls that reach it do nothing, except the keys that belong to the extension table.
#include "kst/settings_page_controller.h"

namespace kst {

void settings_page_controller::refresh_log_list(bool /*force*/) {}
void settings_page_controller::confirm_delete_log() {}
void settings_page_controller::delete_checked_logs() {}
void settings_page_controller::open_current_logs() {}
void settings_page_controller::on_log_selection_changed() {}
void settings_page_controller::show_log_folder() {}
void settings_page_controller::collect_logs() {}
void settings_page_controller::on_row_double_click() {}

void settings_page_controller::on_key(UINT virtual_key)
{
    if (virtual_key != VK_RETURN || !extensions_table_ || !extensions_table_.visible()) return;
    add_file_extension();
}

} // namespace kst
