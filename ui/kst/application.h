#pragma once
// The application object handed to the host by create_application: it owns the main
// view and the command-line object, each made on first use.
#include <memory>
#include <string>

#include "av/engine.h"
#include "av/engine_settings.h"
#include "av/schedule_settings.h"
#include "config/crypto_provider_hold.h"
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

    // The engine settings a restore gives, with the 80 default file extensions and the
    // default update address.
    static av::engine_settings default_engine_settings();
    // Weekly on Wednesday ("0000100") at 19:00 local time today, enabled.
    static av::schedule_settings default_schedule_settings();
    // "DefUpdateUrl" of HKLM\Software\<brand>, else (missing, unreadable, empty) the
    // built-in address.
    static std::wstring default_update_address();
    // Turns real-time protection on (a failure is only logged) and sends the default
    // settings and schedule, each committed at once.
    static void set_default_engine_settings(av::engine& engine);
    // The same with defaults the caller built (and compares the engine's echo with).
    static void set_default_engine_settings(av::engine& engine, const av::engine_settings& settings,
                                            const av::schedule_settings& schedule);
    // The user's restore (settings and help pages): the defaults to the engine, the
    // service's update mode for automatic updates, and network drives and game mode off
    // with automatic updates on in the product files (game mode in both editions).
    static void restore_default_settings(av::engine& engine);

private:
    // First: the settings are read and written from the constructor on.
    config::crypto_provider_hold crypto_provider_;
    std::unique_ptr<main_view> main_view_;
    std::unique_ptr<command_line> command_line_;
};

} // namespace kst
