#pragma once
// The add-in's localisation: one per process between a connection and its disconnection.
#include "Product/Localization.h"

// The process's localisation, created on the first call.
Product::Localization& get_localization();
// Destroys it; the next get_localization creates a new one.
void release_localization();
