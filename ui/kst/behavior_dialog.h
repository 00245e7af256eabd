#pragma once
// A dialog over the main window's pages ("update-form", and the message lightbox's form
// through its own behaviour): the view opens and closes it with the methods "show" and
// "hide". `call_dialog_method` is how the view calls them: a method that no behaviour of
// the element implements is logged, never taken for done.
#include "htmlayout/behavior.h"
#include "htmlayout/element.h"

namespace kst {

class behavior_dialog : public htmlayout::behavior {
public:
    explicit behavior_dialog(const char* name, unsigned subscription = 0);
    // "show": display block; "hide": display none; any other method is not handled.
    bool handle_method_call(const htmlayout::element& he, QLH_METHOD_PARAMS& params) override;
};

// Calls the method on the first element under `root` matching the selector (the element
// wrapper's error when there is none); false, and a log line, when it was not handled.
bool call_dialog_method(const htmlayout::element& root, const char* selector, const char* method);

} // namespace kst
