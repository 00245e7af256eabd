/*
 * Acquires a provider context without stored keys; a failed acquire leaves provider_ at 0, and the
 * destructor then releases nothing.
 */
#include "config/crypto_provider_hold.h"

#include <windows.h>
#include <wincrypt.h>

namespace config {

crypto_provider_hold::crypto_provider_hold()
{
    HCRYPTPROV provider = 0;
    if (CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT))
        provider_ = provider;
}

crypto_provider_hold::~crypto_provider_hold()
{
    if (provider_) CryptReleaseContext(static_cast<HCRYPTPROV>(provider_), 0);
}

} // namespace config
