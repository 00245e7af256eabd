/*
 * Formats a selector, searches under the root and turns a null root and a fruitless search into
 * the same exception.
 */
#include "qlhtml/find_element_or_throw.h"

#include <cstdarg>
#include <stdexcept>
#include <string>

#include "util/string_format.h"

namespace qlhtml {

htmlayout::element find_element_or_throw(const htmlayout::element& root, const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string selector = util::vstring_printf(format, args);
    va_end(args);

    htmlayout::element found;
    // A null root is not searched; found stays null and the throw follows.
    if (root) found = root.find_first(selector.c_str());
    if (!found) throw std::runtime_error("Unable to find element using: " + selector);
    return found;
}

} // namespace qlhtml
