#pragma once
#include <string>

#include "replay/exception.h"

namespace Product {

// Every error of the language files and the localisation. Its category stays
// empty: what() is the bracketed text alone.
class BadLanguage : public replay::exception_w {
public:
    explicit BadLanguage(const std::wstring& message) : replay::exception_w(message) {}
    template <class First, class... Rest>
    BadLanguage(const wchar_t* format, First first, Rest... rest)
        : replay::exception_w(format, first, rest...)
    {}
};

} // namespace Product
