#pragma once
// Small operations of the page controllers on the first element that matches a CSS
// selector. A failure (no element matches, the engine refuses) is logged under the
// helper's own name, "htmlaux::<name>", and the page goes on unchanged.
// GUI thread only.
#include <string>

#include "htmlayout/element.h"

namespace htmlaux {

// Style display "block" / "none".
void show(const htmlayout::element& root, const char* selector);
void hide(const htmlayout::element& root, const char* selector);
// Clears / sets the disabled state and repaints.
void enable(const htmlayout::element& root, const char* selector);
void disable(const htmlayout::element& root, const char* selector);

// The process's current document root, set by the view that builds its document;
// set_text searches under it. A null element clears it.
void set_document_root(const htmlayout::element& root);
htmlayout::element document_root();

// The text as the first match's inner text; a null text changes nothing.
void set_text(const wchar_t* text, const char* selector);

// Without a lookup; a display the element has already is not written again.
void show_element(htmlayout::element he);
void hide_element(htmlayout::element he);

} // namespace htmlaux
