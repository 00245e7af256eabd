#pragma once
// The application object handed to the host by create_application: it owns the main
// view and the command-line object, each made on first use.
#include <memory>

#include "htmlayout_product/application.h"

namespace kst {

class command_line;
class main_view;

class application : public htmlayout_product::application {
public:
    // Touches the settings once, so that a broken installation fails here: reads the
    // suite's product id, reads the product language and writes it back (an unreadable
    // product file is replaced by defaults), reads product_sys. Throws the settings error.
    application();
    // The command-line object goes first, then the main view.
    ~application() override;

    // Failures are reported and give null; the next call tries again.
    htmlayout_product::command_interface* get_command_interface() override;
    htmlayout_product::gui_interface* get_gui_interface() override;

private:
    std::unique_ptr<main_view> main_view_;
    std::unique_ptr<command_line> command_line_;
};

} // namespace kst
