#include "kst/behavior_white_list.h"

#include "replay/log.h"

namespace kst {

behavior_white_list::behavior_white_list() : behavior("kst-white-list", QLH_HANDLE_BEHAVIOR_EVENT) {}

void behavior_white_list::attached(const htmlayout::element& he)
{
    try {
        element_ = he;
    } catch (...) {
        replay::log_exception("behavior_white_list::attached");
    }
}

bool behavior_white_list::handle_event(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params)
{
    if ((params.cmd & QLH_SINKING) || QLH_EVENT_CODE(params.cmd) != QLH_TABLE_ROW_CLICK) return false;
    try {
        // The button may sit outside the list's element: it is looked for in the document.
        const htmlayout::element root = htmlayout::element::root_element(he.get_element_hwnd());
        htmlayout::element button = root.find_first("[id=remove-from-white-list-button]");
        if (!button) return false;
        if (he.find_first("option:checked"))
            button.set_state(0, QLH_STATE_DISABLED);
        else
            button.set_state(QLH_STATE_DISABLED);
    } catch (...) {
        replay::log_exception("behavior_white_list::handle_event");
    }
    return false;
}

void behavior_white_list::detached(const htmlayout::element& he)
{
    // The object lives as long as the library: it holds no element past its document.
    if (he == element_) element_.release();
}

} // namespace kst
