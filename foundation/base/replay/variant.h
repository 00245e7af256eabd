#pragma once
// A small tagged value: empty, a 32-bit integer, a 32-bit floating-point number, or an
// owned narrow or wide string.
#include <cstdint>
#include <string>
#include <variant>

#include "replay/exception.h"

namespace replay {

class variant {
public:
    class generic : public replay::exception {
    public:
        explicit generic(const std::string& message) : replay::exception(message)
        {
            append_category("variant");
        }
    };

    enum kind { empty = 0, integer = 1, floating_point = 2, narrow_string = 3, wide_string = 4 };

    variant() = default;
    explicit variant(int32_t value) : value_(value) {}
    explicit variant(float value) : value_(value) {}
    explicit variant(std::string value) : value_(std::move(value)) {}
    explicit variant(const char* value) : value_(std::string(value ? value : "")) {}
    explicit variant(std::wstring value) : value_(std::move(value)) {}

    kind type() const { return static_cast<kind>(value_.index()); }

    // Empty 0; an integer as it is; a floating-point number truncated; a string by its
    // leading decimal digits (atoi), 0 when there are none.
    int32_t as_integer() const;

private:
    std::variant<std::monostate, int32_t, float, std::string, std::wstring> value_;
};

} // namespace replay
