#pragma once
// The first element under a root that matches a CSS selector, or an error that names
// the selector.
#include "htmlayout/element.h"

namespace qlhtml {

// The selector is formatted printf style (Microsoft conventions). Throws
// std::runtime_error "Unable to find element using: <selector>" when nothing matches
// or the root is null.
htmlayout::element find_element_or_throw(const htmlayout::element& root, const char* format, ...)
    __attribute__((format(ms_printf, 2, 3)));

} // namespace qlhtml
