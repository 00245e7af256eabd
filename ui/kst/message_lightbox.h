#pragma once
// The message lightbox: a question form of the main window's page that the scan and
// settings pages use. One record per process: the page that asked recognises the answer
// by the title it used, since a second question replaces the first. The form hides
// itself when one of its buttons is clicked (the "message-lightbox" behaviour); the click
// then reaches the main view, which records the answer. GUI thread only.
#include <string>

#include "htmlayout/element.h"
#include "kst/behavior_dialog.h"

namespace kst {

enum lightbox_mode : int {
    lightbox_ok_cancel = 0,
    lightbox_ok_only = 1,
};

enum lightbox_answer_value : int {
    lightbox_ok = 0,
    lightbox_cancel = 1,
};

struct message_lightbox_record {
    int answer = lightbox_ok;
    std::wstring title;
    std::wstring text;
};

// The process's record.
message_lightbox_record& message_lightbox();

// Shows the question in the current document (htmlaux::document_root): title, text, the
// buttons' texts from the library's translator, Cancel only in mode 0. Throws the
// element error when the document has no lightbox form.
void show_message_lightbox(const std::wstring& title, const std::wstring& text, int mode);

// Records the answer when the element is one of the lightbox's buttons; false for any
// other element.
bool lightbox_answer(const htmlayout::element& he);

// "message-lightbox", given by the style sheet to the form: the methods "show" and
// "hide"; a click on a button inside it hides the form and goes on to the view. One
// instance for the process, registered when the library loads.
class message_lightbox_form : public behavior_dialog {
public:
    message_lightbox_form();
    bool on_button_click(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS& params) override;
};

} // namespace kst
