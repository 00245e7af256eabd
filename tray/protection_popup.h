#pragma once
// The real-time protection pop-up. For now only its place in the controller: it is
// made with the texts, the engine and the controller's quarantine mirror, takes the
// threats and settings the controller hands it, and shows nothing yet.
#include <vector>

#include "av/engine.h"
#include "av/engine_settings.h"
#include "av/infection.h"
#include "av/quarantine_item.h"
#include "translator/translator.h"

class protection_popup {
public:
    protection_popup(translator& texts, av::engine& engine,
                     std::vector<av::quarantine_item>& quarantine_items)
        : texts_(texts), engine_(engine), quarantine_items_(quarantine_items)
    {}
    protection_popup(const protection_popup&) = delete;
    protection_popup& operator=(const protection_popup&) = delete;

    // A threat real-time protection found, for the pop-up's table.
    void add_infection(const av::infection& /*found*/) {}
    // The engine's new settings (whether real-time protection only reports).
    void on_engine_settings(const av::engine_settings& /*settings*/) {}

private:
    translator& texts_;
    av::engine& engine_;
    std::vector<av::quarantine_item>& quarantine_items_;
};
