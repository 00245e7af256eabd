#pragma once
// The add-in's localisation: the language files of the product installation the add-in
// belongs to, read from its "Languages\" folder (the add-in lies in its "Clients"
// sub-folder), in the language of the user's product settings. One per process between a
// connection and its disconnection.
#include <string>

#include "Product/Localization.h"

class localization : public Product::Localization {
public:
    localization() = default;
    ~localization() override = default;
};

// The process's localisation, created and loaded on the first call. A load that fails
// throws and leaves the object in place without a current language (every lookup then
// throws) until release_localization.
Product::Localization& get_localization();
// Destroys it; the next get_localization creates a new one.
void release_localization();

// The language folder for an add-in in `module_folder` (ending with a backslash): cut just
// before the first folder named "Clients" (exact case) when there is one, then
// "Languages\".
std::wstring language_folder(const std::wstring& module_folder);
