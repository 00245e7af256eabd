/*
 * One attribute query fills the whole identity.
 */
#include "file_identity.h"

namespace {

ULONGLONG combined(DWORD high, DWORD low)
{
    // Widened before the shift, as a 32-bit value cannot be shifted by 32: high 1, low 2 give
    // 0x100000002.
    return (static_cast<ULONGLONG>(high) << 32) | low;
}

} // namespace

file_identity file_identity::of(const std::wstring& path)
{
    file_identity identity;
    WIN32_FILE_ATTRIBUTE_DATA attributes = {};
    // Two failed queries compare equal, so callers must also test known.
    if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &attributes)) return identity;
    identity.known = true;
    identity.size = combined(attributes.nFileSizeHigh, attributes.nFileSizeLow);
    identity.written =
        combined(attributes.ftLastWriteTime.dwHighDateTime, attributes.ftLastWriteTime.dwLowDateTime);
    identity.created =
        combined(attributes.ftCreationTime.dwHighDateTime, attributes.ftCreationTime.dwLowDateTime);
    return identity;
}
