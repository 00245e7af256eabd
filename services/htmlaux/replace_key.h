#pragma once
// Moves the first element that matches a selector to another translation key, through
// the process's "value" behaviour (the translator), which re-renders its text. A
// failure is logged under "htmlaux::replace_key" and the page goes on unchanged.
// GUI thread only.
#include <string>

#include "htmlayout/element.h"

namespace htmlaux {

void replace_key(const htmlayout::element& root, const char* selector, const std::wstring& key);

} // namespace htmlaux
