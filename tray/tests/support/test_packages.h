#pragma once
// Installer packages for the tray's tests: a Windows Installer package made with the
// installer's API, and where the build keeps the packages sign_packages signed.
#include <string>

namespace tray_test {

// A package whose Property table holds ProductVersion (and ProductName); false when the
// installer's API failed.
bool make_msi(const std::wstring& path, const std::wstring& version);

// The folder sign_packages filled (<build>\tray\tests\signed_packages\, ending with a
// backslash): setup.exe is the recorder built as a setup program (ProductVersion
// "7.5.150.0  "), setup.msi a package of ProductVersion 7.5.150.0, both signed with a
// throw-away key; unsigned.exe and unsigned.msi are the same packages unsigned.
std::wstring signed_packages_folder();

// The byte at `offset` of the file inverted in place; false when it cannot be changed.
// At setup_code_offset, setup.exe changes inside its code, which its signature covers.
constexpr long setup_code_offset = 0x400;
bool flip_byte(const std::wstring& path, long offset);

} // namespace tray_test
