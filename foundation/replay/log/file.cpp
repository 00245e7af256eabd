#include "replay/log/file.h"

#include "util/system_error.h"

#include "replay/coding/md5.h"
#include "replay/scope.h"
#include "replay/unicode.h"
#include "util/string_format.h"
#include "util/strings.h"

namespace replay {
namespace log {
namespace {

const char byte_order_mark[] = "\xEF\xBB\xBF";

// Attempts at making the numbered copy before the log is emptied without it.
constexpr int copy_attempts = 3;
constexpr DWORD copy_retry_pause_ms = 10;

HANDLE open_log(const std::wstring& path)
{
    HANDLE h =
        CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        h = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                        FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throw generic("CreateFile failed: " + util::system_error_text(GetLastError()));
    return h;
}

bool size_of(HANDLE h, std::uint64_t& size)
{
    LARGE_INTEGER value;
    if (!GetFileSizeEx(h, &value)) return false;
    size = static_cast<std::uint64_t>(value.QuadPart);
    return true;
}

void write_all(HANDLE h, const std::string& bytes)
{
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

} // namespace

std::string file::mutex_name(const std::string& base_path)
{
    return "log-" + util::replace_all_copy(base_path, "\\", "_");
}

std::string file::file_name(const std::string& base_path)
{
    return util::string_printf("%s.log.txt", base_path.c_str());
}

std::string file::copy_name(const std::string& base_path, int number)
{
    return util::string_printf("%s.%i.log.txt", base_path.c_str(), number);
}

std::string file::mutex_name(const std::wstring& base_path)
{
    try {
        return mutex_name(unicode::to_multibyte(base_path, CP_ACP, true));
    } catch (const unicode::generic&) {
        return "log-" + coding::md5(unicode::to_multibyte(base_path, CP_UTF8, false)).hex_digest();
    }
}

std::wstring file::file_name(const std::wstring& base_path)
{
    return base_path + L".log.txt";
}

std::wstring file::copy_name(const std::wstring& base_path, int number)
{
    return base_path + L"." + std::to_wstring(number) + L".log.txt";
}

file::file(const std::string& base_path, std::uint64_t max_size, int copies)
    : file(unicode::to_wide(base_path, CP_ACP), max_size, copies)
{}

file::file(const std::wstring& base_path, std::uint64_t max_size, int copies)
    : mutex_(mutex_name(base_path)), base_path_(base_path), max_size_(max_size),
      copies_(copies < 0 ? 0 : copies)
{
    // Under the mutex, so a process that opens the log while another starts it
    // cannot put a mark in the middle of it.
    scope guard(mutex_);
    handle_ = checked_handle(open_log(file_name(base_path_)));
    std::uint64_t size = 0;
    if (size_of(handle_, size) && size == 0) restart();
}

void file::write(int, const std::string& prefix, const std::string& text)
{
    scope guard(mutex_);
    std::uint64_t size = 0;
    if (size_of(handle_, size) && size >= max_size_) rotate();
    LARGE_INTEGER zero{};
    SetFilePointerEx(handle_, zero, nullptr, FILE_END);
    write_all(handle_, prefix + text + "\r\n");
}

void file::write_lines(const std::vector<line>& lines)
{
    scope guard(mutex_); // also keeps the kept buffer to one thread
    size_t length = 0;
    for (const line& l : lines) length += l.prefix.size() + l.text.size() + 2;
    std::string& bytes = batch_bytes_;
    bytes.clear();
    bytes.reserve(length);
    for (const line& l : lines) bytes.append(l.prefix).append(l.text).append("\r\n");
    std::uint64_t size = 0;
    if (size_of(handle_, size) && size >= max_size_) rotate();
    LARGE_INTEGER zero{};
    SetFilePointerEx(handle_, zero, nullptr, FILE_END);
    write_all(handle_, bytes);
}

void file::rotate()
{
    if (copies_ > 0) copy_aside();
    restart();
}

// Copies the log to the first free number from 1 upward; when every number is taken
// the last one is replaced. A copy that cannot be made after a few attempts is given
// up, so a log whose copy is locked still keeps its size limit.
void file::copy_aside()
{
    int number = copies_;
    for (int n = 1; n <= copies_; ++n) {
        if (GetFileAttributesW(copy_name(base_path_, n).c_str()) == INVALID_FILE_ATTRIBUTES) {
            number = n;
            break;
        }
    }
    const std::wstring source = file_name(base_path_);
    const std::wstring target = copy_name(base_path_, number);
    for (int attempt = 0; attempt < copy_attempts; ++attempt) {
        if (attempt > 0) Sleep(copy_retry_pause_ms);
        DeleteFileW(target.c_str());
        if (CopyFileW(source.c_str(), target.c_str(), TRUE)) return;
    }
}

void file::restart()
{
    LARGE_INTEGER zero{};
    SetFilePointerEx(handle_, zero, nullptr, FILE_BEGIN);
    SetEndOfFile(handle_);
    write_all(handle_, byte_order_mark);
}

} // namespace log
} // namespace replay
