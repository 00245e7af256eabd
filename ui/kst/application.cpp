/*
 * Creates the two interfaces the host asks for on demand and keeps ownership of both, so the plain
 * pointers it returns stay usable only while the application object lives. The catch blocks turn a
 * failed creation into null.
 */
#include "kst/application.h"

#include "config/folders.h"
#include "config/product.h"
#include "config/product_sys.h"
#include "config/suite.h"
#include "kst/command_line.h"
#include "kst/exception_reporter.h"
#include "kst/main_view.h"

namespace kst {

application::application()
{
    // The values read are dropped; the calls matter for the exceptions they may throw, which the
    // constructor lets through.
    config::suite(config::suite_cfg_path()).product_id();
    config::product product(config::product_cfg_path());
    product.set_language(product.language());
    config::product_sys(config::product_sys_cfg_path()).suite_opposite_file_name();
}

application::~application()
{
    command_line_.reset();
    main_view_.reset();
}

htmlayout_product::command_interface* application::get_command_interface()
{
    try {
        if (!command_line_) command_line_ = std::make_unique<command_line>();
        return command_line_.get();
    } catch (...) {
        report_exception("get_command_interface");
        return nullptr;
    }
}

htmlayout_product::gui_interface* application::get_gui_interface()
{
    try {
        if (!main_view_) main_view_ = std::make_unique<main_view>();
        return main_view_.get();
    } catch (...) {
        report_exception("get_gui_interface");
        return nullptr;
    }
}

} // namespace kst
