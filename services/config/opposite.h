#pragma once
// The other edition's settings files, named by this edition's product_sys.cfg.
#include "config/product.h"
#include "config/suite.h"

namespace config {

// Bound to the other edition's suite.cfg, or to "nul" (every load then fails) when
// product_sys.cfg names none.
suite open_opposite_suite();

// This edition's product path with the own display-name folder exchanged for the
// other edition's; "nul" when product_sys.cfg names no usable path.
product open_opposite_product();

} // namespace config
