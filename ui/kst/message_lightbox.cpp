/*
 * Puts a question into the page's lightbox form and keeps its answer for the page that asked.
 * Showing stores title and text in the one shared record, fills the form's elements and calls its
 * "show" method. A click hides the form and is passed on, and lightbox_answer then writes the
 * chosen button into the same record.
 */
#include "kst/message_lightbox.h"

#include "htmlaux/htmlaux.h"
#include "kst/library_translator.h"
#include "replay/log.h"
#include "translator/translator.h"

namespace kst {
namespace {

// No code here uses this object by name, yet it must stay: its constructor gives the
// "message-lightbox" behaviour its name and its event subscription.
message_lightbox_form form_behavior;

} // namespace

message_lightbox_record& message_lightbox()
{
    // Created on the first call, with lightbox_ok as the answer. The reference stays valid
    // afterwards, but the fields have no lock.
    static message_lightbox_record record;
    return record;
}

void show_message_lightbox(const std::wstring& title, const std::wstring& text, int mode)
{
    // The answer is not reset here: after a cancelled question it remains lightbox_cancel until
    // the next button click, so it has meaning only once a click has been recorded.
    message_lightbox_record& record = message_lightbox();
    record.title = title;
    record.text = text;

    htmlaux::set_text(title.c_str(), "#msg_dyn_lightbox_title");
    htmlaux::set_text(text.c_str(), "#msg_dyn_lightbox_text");
    // With no translator the two buttons keep the texts they already have in the page.
    if (translator* texts = library_translator()) {
        htmlaux::set_text(texts->translate(L"OK").c_str(), "#msg_dyn_lightbox_ok_btn");
        htmlaux::set_text(texts->translate(L"CANCEL").c_str(), "#msg_dyn_lightbox_cancel_btn");
    }
    const htmlayout::element root = htmlaux::document_root();
    if (mode == lightbox_ok_cancel)
        htmlaux::show(root, "#msg_dyn_lightbox_cancel_btn");
    else
        htmlaux::hide(root, "#msg_dyn_lightbox_cancel_btn");
    call_dialog_method(root, "#msg_dyn_lightbox_form", "show");
}

bool lightbox_answer(const htmlayout::element& he)
{
    const std::wstring id = he.get_attribute("id");
    if (id == L"msg_dyn_lightbox_cancel_btn") {
        message_lightbox().answer = lightbox_cancel;
        return true;
    }
    if (id == L"msg_dyn_lightbox_ok_btn") {
        message_lightbox().answer = lightbox_ok;
        return true;
    }
    return false;
}

message_lightbox_form::message_lightbox_form()
    : behavior_dialog("message-lightbox", QLH_HANDLE_BEHAVIOR_EVENT)
{}

bool message_lightbox_form::on_button_click(const htmlayout::element& he, QLH_BEHAVIOR_EVENT_PARAMS&)
{
    try {
        // A failure to hide is only logged, so the click still goes on and the answer is not lost.
        htmlaux::hide_element(he);
    } catch (...) {
        replay::log_exception("message_lightbox_form::on_button_click");
    }
    return false; // the view records the answer
}

} // namespace kst
