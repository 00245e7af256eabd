#pragma once
// "section": a heading that opens and closes the block after its parent. A click toggles
// the attribute "expanded" on the heading and on that block; the attribute
// "keyboard-focus" marks a heading that got the focus from the keyboard, so that style
// sheets draw a focus mark for keyboard users only.
#include "htmlayout/behavior.h"

namespace kst {

class behavior_section : public htmlayout::behavior {
public:
    behavior_section();
    bool handle_event(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params) override;
    bool handle_focus(const htmlayout::element& he, QLH_FOCUS_PARAMS& params) override;
};

} // namespace kst
