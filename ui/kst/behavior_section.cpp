/*
 * Toggles a page block from its heading and marks the heading while it holds focus not gained by
 * mouse. Both handlers skip the sinking phase and events aimed at other elements, keep their state
 * in element attributes rather than in the object, and answer false even after acting or failing.
 */
#include "kst/behavior_section.h"

#include "replay/log.h"

namespace kst {

behavior_section::behavior_section() : behavior("section", QLH_HANDLE_BEHAVIOR_EVENT | QLH_HANDLE_FOCUS) {}

bool behavior_section::handle_event(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params)
{
    if ((params.cmd & QLH_SINKING) || QLH_EVENT_CODE(params.cmd) != QLH_BUTTON_CLICK ||
        params.target != he.handle())
        return false;
    try {
        htmlayout::element section = he;
        const htmlayout::element parent = he.parent();
        htmlayout::element block = parent ? parent.next_sibling() : htmlayout::element();
        // The heading's attribute alone decides the direction and the block follows it, so a pair
        // that got out of step agrees again after one click. Without a block only the heading
        // changes.
        if (section.has_attribute("expanded")) {
            section.remove_attribute("expanded");
            if (block && block.has_attribute("expanded")) block.remove_attribute("expanded");
        } else {
            section.set_attribute("expanded", L"true");
            if (block) block.set_attribute("expanded", L"true");
        }
        if (block) {
            // Updated before the scroll, because the changed attribute can alter the block's size.
            if (const htmlayout::element holder = block.parent()) holder.update(true);
            block.scroll_to_view();
        }
        const htmlayout::element root = htmlayout::element::root_element(he.get_element_hwnd());
        if (htmlayout::element focused = root ? root.find_first("[focus]") : htmlayout::element())
            focused.set_state(QLH_STATE_FOCUS);
    } catch (...) {
        replay::log_exception("behavior_section::handle_event");
    }
    return false;
}

bool behavior_section::handle_focus(const htmlayout::element& he, QLH_FOCUS_PARAMS& params)
{
    if ((params.cmd & QLH_SINKING) || params.target != he.handle()) return false;
    try {
        htmlayout::element section = he;
        const unsigned code = QLH_EVENT_CODE(params.cmd);
        if (code == QLH_FOCUS_LOST) {
            if (section.has_attribute("keyboard-focus")) section.remove_attribute("keyboard-focus");
        } else if (code == QLH_FOCUS_GOT && !params.by_mouse_click) {
            // A mouse click does not set the mark, but one already set stays until the focus is
            // lost.
            section.set_attribute("keyboard-focus", std::wstring());
        }
    } catch (...) {
        replay::log_exception("behavior_section::handle_focus");
    }
    return false;
}

} // namespace kst
