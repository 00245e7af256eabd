/*
 * Gives an element the focus state when the engine reports that its visibility changed, and lets
 * the event go on to other handlers.
 */
#include "qlhtml/behavior_auto_focus.h"

#include <string>

#include "replay/log.h"

namespace qlhtml {

behavior_auto_focus::behavior_auto_focus() : behavior("focus", QLH_HANDLE_BEHAVIOR_EVENT) {}

behavior_auto_focus& behavior_auto_focus::instance()
{
    static behavior_auto_focus focus;
    return focus;
}

bool behavior_auto_focus::on_visual_status_changed(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    // The notice also comes when the element is hidden; one that already has the focus is left
    // alone.
    if (he.visible() && !he.get_state(QLH_STATE_FOCUS)) {
        std::string tag = he.get_element_type();
        std::wstring cls = he.get_attribute("class");
        std::wstring id = he.get_attribute("id");
        replay::log_info("Autofocusing <%s .%S #%S>", tag.c_str(), cls.c_str(), id.c_str());
        // The element arrives const, so the state is set through a copy that refers to the same
        // element.
        htmlayout::element(he).set_state(QLH_STATE_FOCUS, 0, true);
    }
    return false;
}

} // namespace qlhtml
