#pragma once
// The data protection wrapped around every settings file: the whole archive text is
// one CryptProtectData block, readable by any account of the same computer.
#include <iosfwd>
#include <string>

namespace config {

// Reads the whole input and writes it encrypted (true) or decrypted (false). Failures
// throw replay::exception "failed to encrypt data (0x%08X)" / "failed to decrypt data (0x%08X)".
void protect_data(std::istream& input, std::ostream& output, bool encrypt);

std::string protect_data(const std::string& input, bool encrypt);

} // namespace config
