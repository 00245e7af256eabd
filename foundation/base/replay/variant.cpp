/*
 * Reads a tagged value as a 32-bit integer, choosing the conversion by the type held.
 */
#include "replay/variant.h"

#include <cstdlib>

namespace replay {

int32_t variant::as_integer() const
{
    switch (type()) {
    case empty:
        return 0;
    case integer:
        return std::get<int32_t>(value_);
    case floating_point: {
        // Converting a value outside the integer's range (or NaN) would be undefined.
        const float value = std::get<float>(value_);
        // The upper bound is exclusive because a float cannot hold 2147483647; NaN fails both
        // comparisons and reaches the throw below.
        if (value >= -2147483648.0f && value < 2147483648.0f) return static_cast<int32_t>(value);
        break;
    }
    case narrow_string:
        return static_cast<int32_t>(std::atoi(std::get<std::string>(value_).c_str()));
    case wide_string:
        return static_cast<int32_t>(_wtoi(std::get<std::wstring>(value_).c_str()));
    }
    throw generic("as_integer() failed");
}

} // namespace replay
