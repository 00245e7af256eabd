/*
 * Holds the process's one localisation object, loading it on first use with the language from the
 * product settings.
 */
#include "localization.h"

#include <memory>

#include "config/folders.h"
#include "config/product.h"

namespace {

std::unique_ptr<localization>& current()
{
    static std::unique_ptr<localization> object;
    return object;
}

} // namespace

std::wstring language_folder(const std::wstring& module_folder)
{
    // "Clients" as a folder of its own, never inside another name ("MailClients").
    const size_t clients = module_folder.find(L"\\Clients\\");
    // The cut keeps the backslash before "Clients": "C:\App\Clients\Outlook\" gives
    // "C:\App\Languages\".
    return (clients == std::wstring::npos ? module_folder : module_folder.substr(0, clients + 1)) +
           L"Languages\\";
}

Product::Localization& get_localization()
{
    auto& object = current();
    if (object) return *object;
    object = std::make_unique<localization>();
    const std::wstring code = config::product(config::product_cfg_path()).language();
    object->load(language_folder(config::module_folder()), code);
    return *object;
}

void release_localization()
{
    // References from get_localization end here; forehead keeps copies of its texts and is
    // unaffected.
    current().reset();
}
