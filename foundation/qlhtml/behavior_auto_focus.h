#pragma once
// The "focus" behaviour: an element whose style names it takes the keyboard focus each
// time it becomes visible, unless it already has it.
#include "htmlayout/behavior.h"

namespace qlhtml {

class behavior_auto_focus : public htmlayout::behavior {
public:
    // The process's one instance, registered under "focus" on the first call (every
    // html_base makes that call).
    static behavior_auto_focus& instance();

    bool on_visual_status_changed(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params) override;

private:
    behavior_auto_focus();
};

} // namespace qlhtml
