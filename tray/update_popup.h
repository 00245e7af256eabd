#pragma once
// The definitions-update pop-up. For now only its place in the controller: it is
// made with the engine and the texts and shows nothing yet.
#include "av/engine.h"
#include "translator/translator.h"

class update_popup {
public:
    update_popup(av::engine& engine, translator& texts) : engine_(engine), texts_(texts) {}
    update_popup(const update_popup&) = delete;
    update_popup& operator=(const update_popup&) = delete;

private:
    av::engine& engine_;
    translator& texts_;
};
