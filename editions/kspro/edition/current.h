#pragma once
#include "edition/parameters.h"

namespace edition {
// The edition this deliverable is built as, and the other one it knows of.
inline constexpr const parameters& current = anti_spyware;
inline constexpr const parameters& opposite = anti_virus;
} // namespace edition
