#pragma once
// Holds the system's cryptographic provider while it lives. Under Wine each settings
// file's encryption or decryption (config::protect_data) otherwise loads and unloads the
// provider's library: 5 to 25 ms a call where it takes 0.5 ms while one is held. A
// program that reads and writes several settings files while it starts holds one.
#include <cstdint>

namespace config {

class crypto_provider_hold {
public:
    // A provider that cannot be had is no error: the settings calls work without it.
    crypto_provider_hold();
    ~crypto_provider_hold();
    crypto_provider_hold(const crypto_provider_hold&) = delete;
    crypto_provider_hold& operator=(const crypto_provider_hold&) = delete;

private:
    std::uintptr_t provider_ = 0; // HCRYPTPROV
};

} // namespace config
