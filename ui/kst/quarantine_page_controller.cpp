#include "kst/quarantine_page_controller.h"

namespace kst {

quarantine_page_controller::quarantine_page_controller(av::engine& engine, const htmlayout::element& root)
    : engine_(engine), root_(root)
{}

void quarantine_page_controller::on_quarantine_changed(av::quarantine_operation,
                                                       const std::vector<av::quarantine_item>&)
{}

void quarantine_page_controller::set_engine_settings(const av::engine_settings& settings)
{
    settings_ = settings;
}

void quarantine_page_controller::on_selection_changed(const htmlayout::element&) {}

bool quarantine_page_controller::handle_click(const htmlayout::element&)
{
    return false;
}

void quarantine_page_controller::on_context_menu_item(const htmlayout::element&) {}

} // namespace kst
