#include "localization.h"

#include <memory>

namespace {

std::unique_ptr<Product::Localization>& current()
{
    static std::unique_ptr<Product::Localization> localization;
    return localization;
}

} // namespace

// The language files are not read yet: lookups find no current language and throw, so
// every translated text falls back to its built-in form.
Product::Localization& get_localization()
{
    auto& localization = current();
    if (!localization) localization = std::make_unique<Product::Localization>();
    return *localization;
}

void release_localization()
{
    current().reset();
}
