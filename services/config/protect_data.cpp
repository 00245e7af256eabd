#include "config/protect_data.h"

#include <windows.h>
#include <wincrypt.h>

#include <istream>
#include <iterator>
#include <memory>
#include <ostream>

#include "replay/exception.h"

namespace config {
namespace {

// Configuration, not a secret: the optional entropy of every settings file. The
// installer and every deliverable must use the same value, or they cannot read each
// other's files; changing it makes existing files unreadable.
constexpr char settings_entropy[] = "Qa7rTzk";

constexpr DWORD protect_flags = CRYPTPROTECT_UI_FORBIDDEN | CRYPTPROTECT_LOCAL_MACHINE;

struct local_free {
    void operator()(BYTE* p) const { LocalFree(p); }
};

} // namespace

std::string protect_data(const std::string& input, bool encrypt)
{
    DATA_BLOB in{static_cast<DWORD>(input.size()), reinterpret_cast<BYTE*>(const_cast<char*>(input.data()))};
    DATA_BLOB entropy{static_cast<DWORD>(sizeof(settings_entropy) - 1),
                      reinterpret_cast<BYTE*>(const_cast<char*>(settings_entropy))};
    DATA_BLOB out{0, nullptr};
    if (encrypt) {
        if (!CryptProtectData(&in, L"Configuration data", &entropy, nullptr, nullptr, protect_flags, &out))
            throw replay::exception("failed to encrypt data (0x%08X)", static_cast<unsigned>(GetLastError()));
    } else {
        if (!CryptUnprotectData(&in, nullptr, &entropy, nullptr, nullptr, protect_flags, &out))
            throw replay::exception("failed to decrypt data (0x%08X)", static_cast<unsigned>(GetLastError()));
    }
    std::unique_ptr<BYTE, local_free> holder(out.pbData);
    return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

void protect_data(std::istream& input, std::ostream& output, bool encrypt)
{
    const std::string data((std::istreambuf_iterator<char>(input)), std::istreambuf_iterator<char>());
    const std::string result = protect_data(data, encrypt);
    output.write(result.data(), static_cast<std::streamsize>(result.size()));
}

} // namespace config
