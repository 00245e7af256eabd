#include "kst/help_page_controller.h"

namespace kst {

help_page_controller::help_page_controller(HWND main_window)
    : behavior("help-page", QLH_HANDLE_FOCUS | QLH_HANDLE_BEHAVIOR_EVENT), main_window_(main_window)
{}

bool help_page_controller::on_link(const htmlayout::element&)
{
    return false;
}

void help_page_controller::on_element_expanded(const htmlayout::element&) {}

} // namespace kst
