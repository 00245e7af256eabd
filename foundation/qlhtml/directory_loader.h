#pragma once
// Serves resources from one folder: the URL is the file's path relative to the folder
// ("img/a.png" is read from its img sub-folder). "res:" URLs are left to the engine.
#include <string>
#include <vector>

#include "qlhtml/loader.h"

namespace qlhtml {

class directory_loader : public loader {
public:
    // A "\" is appended to a folder that does not end with one.
    explicit directory_loader(const std::wstring& folder);

    const std::wstring& folder() const { return folder_; }

    // Throws replay::exception_w "failed to open html resource: '<url>'" when the file
    // cannot be opened, and without touching the disk for a URL that would leave the
    // folder (a ".." segment, a rooted, drive, UNC or stream form).
    int load(const std::wstring& url, std::vector<unsigned char>& bytes) override;

private:
    std::wstring folder_;
};

// The folder loader of the main view and the tray pop-ups: "<module folder>\html".
directory_loader make_html_directory_loader(const std::wstring& module_folder);

} // namespace qlhtml
