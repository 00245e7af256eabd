/*
 * Writes files into a new ZIP archive through minizip. The constructor opens the archive, each
 * add_file streams one source file into one entry, and close finishes the archive; the shared
 * archive_ pointer is null before a successful open and after close, which add_file and close
 * answer with ZIP_PARAMERROR. Errors come back as minizip codes, not exceptions.
 */
#include "log_files/zip_writer.h"

#include <windows.h>

#include <vector>

// zip.h first: iowin32.h uses the declarations it brings.
#include <zip.h>

#include <iowin32.h>

#include "replay/unicode.h"

namespace log_files {
namespace {

// The general-purpose flag bit that marks entry names as UTF-8.
constexpr unsigned long utf8_names_flag = 0x800;
// Made by an NTFS host (attributes in DOS form) with ZIP64 support (4.5): unzip reads
// names of an MS-DOS host as OEM text even with the UTF-8 flag set.
constexpr unsigned long made_by_ntfs = (11ul << 8) | 45ul;
constexpr int default_memory_level = 8;
constexpr DWORD chunk_size = 64 * 1024;
// From this size on an entry needs ZIP64 records.
constexpr ULONGLONG zip64_size = 0xFFFFFFFFull;

zipFile as_zip(void* archive)
{
    return static_cast<zipFile>(archive);
}

class source_file {
public:
    // Sharing read, write and delete lets a log be opened while another program still has it open
    // for writing.
    explicit source_file(const std::wstring& path)
        : handle_(CreateFileW(path.c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr))
    {}
    ~source_file()
    {
        if (valid()) CloseHandle(handle_);
    }
    source_file(const source_file&) = delete;
    source_file& operator=(const source_file&) = delete;
    bool valid() const { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// The entry's header fields from the file: local modification time and attributes.
zip_fileinfo entry_info(HANDLE file)
{
    zip_fileinfo info{};
    BY_HANDLE_FILE_INFORMATION details{};
    // A file whose details cannot be read is still added, with zeroed date and attributes.
    if (!GetFileInformationByHandle(file, &details)) return info;
    FILETIME local{};
    WORD date = 0, time = 0;
    // The DOS date fills the high word and the time the low one: 5 March 2024, 10:30:00 gives
    // 0x5865 and 0x53C0, together 0x586553C0.
    if (FileTimeToLocalFileTime(&details.ftLastWriteTime, &local) &&
        FileTimeToDosDateTime(&local, &date, &time))
        info.dosDate = (static_cast<uLong>(date) << 16) | time;
    // The low byte holds the DOS attributes; 0x2020 (archive, not content indexed) becomes 0x20.
    info.external_fa = details.dwFileAttributes & 0xFF;
    return info;
}

std::string entry_name_utf8(std::wstring name)
{
    for (wchar_t& c : name)
        if (c == L'\\') c = L'/';
    return replay::unicode::to_multibyte(name, CP_UTF8, false);
}

} // namespace

zip_writer::zip_writer(const std::wstring& path)
{
    zlib_filefunc64_def functions;
    // Makes minizip take the path as wide characters, so names outside the ANSI code page work.
    fill_win32_filefunc64W(&functions);
    archive_ = zipOpen2_64(path.c_str(), APPEND_STATUS_CREATE, nullptr, &functions);
}

zip_writer::~zip_writer()
{
    if (archive_) zipClose(as_zip(archive_), nullptr);
}

int zip_writer::add_file(const std::wstring& source, const std::wstring& entry_name)
{
    if (!archive_) return ZIP_PARAMERROR;
    source_file file(source);
    if (!file.valid()) return ZIP_ERRNO;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file.get(), &size)) return ZIP_ERRNO;
    const zip_fileinfo info = entry_info(file.get());
    // 0xFFFFFFFF itself is the ZIP marker for "see the ZIP64 record", so a file of exactly that
    // size needs one too.
    const int zip64 = static_cast<ULONGLONG>(size.QuadPart) >= zip64_size ? 1 : 0;
    // The negative window bits select raw deflate without a zlib header, as ZIP entries require.
    int result = zipOpenNewFileInZip4_64(as_zip(archive_), entry_name_utf8(entry_name).c_str(), &info,
                                         nullptr, 0, nullptr, 0, nullptr, Z_DEFLATED, Z_DEFAULT_COMPRESSION,
                                         0, -MAX_WBITS, default_memory_level, Z_DEFAULT_STRATEGY, nullptr, 0,
                                         made_by_ntfs, utf8_names_flag, zip64);
    if (result != ZIP_OK) return result;
    std::vector<char> buffer(chunk_size);
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), buffer.data(), chunk_size, &read, nullptr)) {
            result = ZIP_ERRNO;
            break;
        }
        // A successful read of 0 bytes is the end of the file; an empty file thus gives an empty
        // entry.
        if (read == 0) break;
        result = zipWriteInFileInZip(as_zip(archive_), buffer.data(), read);
        if (result != ZIP_OK) break;
    }
    // Runs after a failed read or write too, so the entry does not stay open; the earlier error
    // then takes precedence over this result.
    const int closed = zipCloseFileInZip(as_zip(archive_));
    return result != ZIP_OK ? result : closed;
}

int zip_writer::close()
{
    if (!archive_) return ZIP_PARAMERROR;
    const int result = zipClose(as_zip(archive_), nullptr);
    // Cleared even when zipClose fails, so the destructor does not close the archive a second
    // time.
    archive_ = nullptr;
    return result;
}

} // namespace log_files
