#pragma once
#include <cstdint>
#include <string>

#include "replay/checked_handle.h"
#include "replay/log.h"
#include "replay/real_mutex.h"

namespace replay {
namespace log {

// A UTF-8 log file "<base path>.log.txt" with a byte-order mark, shared by every
// process that writes it under the named mutex "log-<base path>" ("\" as "_").
// At its size limit the file is copied to "<base path>.<n>.log.txt" (when copies
// are kept) and started afresh.
// The path stays wide down to the file: a user folder the ANSI code page cannot name
// must not cost the process its log.
class file : public listener {
public:
    static constexpr std::uint64_t default_max_size = 1024 * 1024;

    // Throws log::generic "CreateFile failed: ..." when the file cannot be opened.
    explicit file(const std::wstring& base_path, std::uint64_t max_size = default_max_size, int copies = 1);
    // A narrow base path is in the ANSI code page.
    explicit file(const std::string& base_path, std::uint64_t max_size = default_max_size, int copies = 1);

    void write(int level, const std::string& prefix, const std::string& text) override;
    // The lines in one write under the mutex; the size limit is checked once before them.
    void write_lines(const std::vector<line>& lines) override;

    static std::string mutex_name(const std::string& base_path);
    // The same name for a path the ANSI code page can carry; else "log-" and the MD5
    // of the path's UTF-8 form, since a mutex name cannot hold what the code page cannot.
    static std::string mutex_name(const std::wstring& base_path);
    // "<base path>.log.txt" and "<base path>.<number>.log.txt".
    static std::string file_name(const std::string& base_path);
    static std::string copy_name(const std::string& base_path, int number);
    static std::wstring file_name(const std::wstring& base_path);
    static std::wstring copy_name(const std::wstring& base_path, int number);

private:
    void rotate();
    void copy_aside();
    void restart();

    real_mutex mutex_;
    std::wstring base_path_;
    std::uint64_t max_size_;
    int copies_;
    checked_handle handle_;
    // A batch's bytes; kept, so that a burst of batches does not allocate (and map) a
    // large block for each.
    std::string batch_bytes_;
};

} // namespace log
} // namespace replay
