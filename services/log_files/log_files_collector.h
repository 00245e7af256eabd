#pragma once
// The support archive: every log and settings file the product family leaves on the
// computer, copied into a staging folder under the temporary folder ("VantorLogs", one
// sub-folder per origin), the settings files replaced by decrypted XML copies, zipped to
// "<brand>Logs.zip" on the desktop. What does not stop the collection is kept as
// warnings for the user.
#include <string>
#include <vector>

namespace log_files {

class log_files_collector {
public:
    log_files_collector();

    // The folder name under the application-data folders; names the archive too.
    void set_brand(const std::wstring& brand);
    // Throws replay::exception_w when a special folder is unknown, the old staging folder
    // cannot be deleted, or the archive cannot be written.
    void collect();
    // Without the folder.
    std::wstring zip_file_name() const;
    // Each entry begins with a line break; empty when there was nothing to report.
    std::wstring warnings() const { return warnings_; }

private:
    std::wstring zip_path() const;
    // The files (pattern, with sub-folders or not) of a source folder, copied below the
    // target; their full paths.
    std::vector<std::wstring> stage(const std::wstring& source, const std::wstring& pattern, bool subfolders,
                                    const std::wstring& target);
    void decrypt_staged_settings(const std::vector<std::wstring>& folders);
    void write_archive(const std::wstring& staging);

    std::wstring warnings_;
    std::wstring zip_file_name_;
    std::wstring brand_;
};

// Copies each file named relative to `source` to the same relative place below
// `target`, never over a file already there (a free name is chosen). A file that cannot
// be copied is logged and added to `warnings`.
void copy_specific_files(const std::vector<std::wstring>& names, const std::wstring& source,
                         const std::wstring& target, std::wstring& warnings);

// The files matching the pattern in the folder, as full paths, then (with sub-folders)
// those of each sub-folder in turn. Folder links are not entered.
std::vector<std::wstring> list_files(const std::wstring& folder, const std::wstring& pattern,
                                     bool subfolders);

} // namespace log_files
