#pragma once
// Error of the XML wrapper and of the readers built on it.
#include <string>

#include "replay/exception.h"

namespace xml {

class BadXml : public replay::exception_w {
public:
    explicit BadXml(const std::wstring& message) : replay::exception_w(message) {}
};

} // namespace xml
