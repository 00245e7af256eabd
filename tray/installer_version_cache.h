#pragma once
// The product version of an installer package, read once per state of its file: the
// tray asks at every icon refresh (during a download, at every progress message), and
// reading an MSI package opens it through Windows Installer automation on the GUI
// thread. A package whose attributes cannot be read is read every time. GUI thread.
#include <functional>
#include <map>
#include <string>

#include "file_identity.h"

class installer_version_cache {
public:
    // Reads a package's version; the default is installer_package_version's
    // "ProductVersion".
    using reader = std::function<std::wstring(const std::wstring& path)>;

    explicit installer_version_cache(reader read = reader());
    installer_version_cache(const installer_version_cache&) = delete;
    installer_version_cache& operator=(const installer_version_cache&) = delete;

    std::wstring version(const std::wstring& path);

private:
    struct known_version {
        file_identity identity;
        std::wstring version;
    };

    reader read_;
    std::map<std::wstring, known_version> versions_;
};
