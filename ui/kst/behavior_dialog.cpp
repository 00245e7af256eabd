/*
 * Shows or hides an element in answer to its "show" and "hide" methods, and gives the view a
 * checked way to call them.
 */
#include "kst/behavior_dialog.h"

#include <cstring>

#include "htmlaux/htmlaux.h"
#include "qlhtml/find_element_or_throw.h"
#include "replay/log.h"

namespace kst {

// The method-call flag is added to whatever the caller subscribes to, because handle_method_call()
// depends on it.
behavior_dialog::behavior_dialog(const char* name, unsigned subscription)
    : behavior(name, subscription | QLH_HANDLE_METHOD_CALL)
{}

bool behavior_dialog::handle_method_call(const htmlayout::element& he, QLH_METHOD_PARAMS& params)
{
    if (!params.name) return false;
    try {
        if (std::strcmp(params.name, "show") == 0) {
            htmlaux::show_element(he);
            return true;
        }
        if (std::strcmp(params.name, "hide") == 0) {
            htmlaux::hide_element(he);
            return true;
        }
    } catch (...) {
        // A failure ends in false like an unknown method does, so the caller cannot take it for
        // done.
        replay::log_exception("behavior_dialog::handle_method_call");
    }
    return false;
}

bool call_dialog_method(const htmlayout::element& root, const char* selector, const char* method)
{
    if (qlhtml::find_element_or_throw(root, selector).call_method(method)) return true;
    replay::log_error("%s: the method \"%s\" is not handled", selector, method);
    return false;
}

} // namespace kst
