#pragma once
// The support archive's writer: a ZIP file with deflated entries, written by minizip.
// Entry names are UTF-8 with the language-encoding flag set; files of 4 GiB and more get
// ZIP64 records.
#include <string>

namespace log_files {

class zip_writer {
public:
    // Creates the archive file (an existing one is replaced); is_open() tells whether
    // that worked.
    explicit zip_writer(const std::wstring& path);
    // Closes an archive still open; its result is lost, so callers close it themselves.
    ~zip_writer();
    zip_writer(const zip_writer&) = delete;
    zip_writer& operator=(const zip_writer&) = delete;

    bool is_open() const { return archive_ != nullptr; }
    // Adds the file's bytes under the entry name ("\" becomes "/"); 0 on success.
    int add_file(const std::wstring& source, const std::wstring& entry_name);
    // Writes the central directory and closes the file; 0 on success.
    int close();

private:
    void* archive_ = nullptr;
};

} // namespace log_files
