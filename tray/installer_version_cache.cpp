#include "installer_version_cache.h"

#include <utility>

#include "installer_version.h"

installer_version_cache::installer_version_cache(reader read) : read_(std::move(read))
{
    if (!read_)
        read_ = [](const std::wstring& path) { return installer_package_version(path, L"ProductVersion"); };
}

std::wstring installer_version_cache::version(const std::wstring& path)
{
    const file_identity identity = file_identity::of(path);
    const auto known = versions_.find(path);
    if (identity.known && known != versions_.end() && known->second.identity == identity)
        return known->second.version;
    std::wstring version = read_(path);
    // The identity was taken before the read: a package rewritten meanwhile no longer
    // matches it and is read again at the next call.
    versions_[path] = known_version{identity, version};
    return version;
}
