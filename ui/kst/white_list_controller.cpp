#include "kst/white_list_controller.h"

namespace kst {

white_list_controller::white_list_controller(const htmlayout::element& root, HWND main_window)
    : root_(root), main_window_(main_window)
{}

void white_list_controller::on_exclusions_changed(const av::exclusions&) {}

bool white_list_controller::on_button_click(av::engine&, const htmlayout::element&)
{
    return false;
}

void white_list_controller::on_context_menu_item(av::engine&, const htmlayout::element&) {}

} // namespace kst
