/*
 * Opens registry keys and reads and writes their values, turning Windows error codes into typed
 * exceptions. A key comes from open_handle() or open_subkey(), and the object owns its handle
 * until it is moved from or destroyed. Reading takes three steps: query_type() finds type and
 * size, check_type() rejects a wrong or missing value, and query_value() fetches exactly that many
 * bytes. Writing goes through set_value(), which needs a key that was opened with write rights.
 */
#include "replay/registry2_key.h"

#include <cwchar>
#include <cstdint>
#include <vector>

#include "replay/unicode.h"
#include "util/string_format.h"

namespace replay {
namespace {

const REGSAM write_rights = KEY_READ | KEY_CREATE_SUB_KEY | KEY_SET_VALUE;
const DWORD expand_buffer_characters = 32768;

// Names go into messages in the ANSI code page, strictly converted.
std::string ansi(const std::wstring& name)
{
    return unicode::to_multibyte(name, CP_ACP, true);
}

std::wstring expand_environment(const std::wstring& text)
{
    std::vector<wchar_t> buffer(expand_buffer_characters);
    const DWORD needed =
        ExpandEnvironmentStringsW(text.c_str(), buffer.data(), static_cast<DWORD>(buffer.size()));
    // A failed expansion gives the text back with its variables unexpanded instead of throwing.
    if (needed == 0) return text;
    // The system expands at most 32K characters; a longer result is cut at its zero.
    return std::wstring(buffer.data(), wcsnlen(buffer.data(), buffer.size()));
}

} // namespace

registry2_key registry2_key::open_handle(HKEY root)
{
    HKEY key = nullptr;
    // A null subkey yields a new handle to the root itself, so the destructor can close it like
    // that of any other key.
    LONG result = RegOpenKeyExW(root, nullptr, 0, write_rights, &key);
    // Only a refusal of access leads to the read-only attempt; other errors are reported at once.
    // Writing through a read-only key fails later, in set_value().
    if (result == ERROR_ACCESS_DENIED) result = RegOpenKeyExW(root, nullptr, 0, KEY_READ, &key);
    if (result != ERROR_SUCCESS)
        throw registry2::key_error(util::string_printf("RegOpenKeyEx() failed: handle %i (%i)",
                                                       static_cast<int>(reinterpret_cast<intptr_t>(root)),
                                                       static_cast<int>(result)));
    return registry2_key(key);
}

registry2_key registry2_key::open_subkey(const registry2_key& parent, const std::wstring& path, bool create)
{
    HKEY key = nullptr;
    if (create) {
        // This call also opens a key that already exists. There is no read-only fallback here, so
        // with create set the caller gets a writable key or an exception.
        LONG result = RegCreateKeyExW(parent.key_, path.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                      write_rights, nullptr, &key, nullptr);
        if (result != ERROR_SUCCESS)
            throw registry2::key_error(util::string_printf("RegCreateKeyEx() failed: key \"%s\" (%i)",
                                                           ansi(path).c_str(), static_cast<int>(result)));
        return registry2_key(key);
    }
    LONG result = RegOpenKeyExW(parent.key_, path.c_str(), 0, write_rights, &key);
    if (result == ERROR_ACCESS_DENIED) result = RegOpenKeyExW(parent.key_, path.c_str(), 0, KEY_READ, &key);
    if (result != ERROR_SUCCESS)
        throw registry2::key_error(util::string_printf("RegOpenKeyEx() failed: key \"%s\" (%i)",
                                                       ansi(path).c_str(), static_cast<int>(result)));
    return registry2_key(key);
}

registry2_key::registry2_key(registry2_key&& other) noexcept : key_(other.key_)
{
    // Leaves the source without a handle, so that only one destructor closes it.
    other.key_ = nullptr;
}

registry2_key& registry2_key::operator=(registry2_key&& other) noexcept
{
    // Without this test a move onto itself would close the handle and then keep it.
    if (this != &other) {
        if (key_) RegCloseKey(key_);
        key_ = other.key_;
        other.key_ = nullptr;
    }
    return *this;
}

registry2_key::~registry2_key()
{
    if (key_) RegCloseKey(key_);
}

bool registry2_key::query_type(const std::wstring& name, DWORD& type, DWORD& size) const
{
    type = 0;
    size = 0;
    if (RegQueryValueExW(key_, name.c_str(), nullptr, &type, nullptr, &size) == ERROR_SUCCESS) return true;
    // Clears whatever the failed call left behind, because check_type() takes type 0 as the sign
    // of a missing value.
    type = 0;
    size = 0;
    return false;
}

void registry2_key::check_type(const std::wstring& name, DWORD found, DWORD expected)
{
    if (found == expected) return;
    // Only this direction is let through: expecting REG_EXPAND_SZ and finding REG_SZ is a
    // mismatch.
    if (found == REG_EXPAND_SZ && expected == REG_SZ) return;
    if (found == 0)
        throw registry2::value_error(util::string_printf("Not found: value \"%s\"", ansi(name).c_str()));
    throw registry2::type_mismatch(util::string_printf("Type mismatch: value \"%s\" expected %i found %i",
                                                       ansi(name).c_str(), static_cast<int>(expected),
                                                       static_cast<int>(found)));
}

void registry2_key::query_value(const std::wstring& name, void* buffer, DWORD expected_size) const
{
    DWORD size = expected_size;
    LONG result = RegQueryValueExW(key_, name.c_str(), nullptr, nullptr, static_cast<BYTE*>(buffer), &size);
    // Checked before the result, because a value too large for the buffer makes the call fail and
    // report the size it needs. With 4 bytes expected and 8 stored, the caller gets a
    // size_mismatch rather than a general value_error. It also catches a value that grew since
    // query_type().
    if (size != expected_size)
        throw registry2::size_mismatch(
            util::string_printf("Size mismatch: value \"%s\" expected %i found %i", ansi(name).c_str(),
                                static_cast<int>(expected_size), static_cast<int>(size)));
    if (result != ERROR_SUCCESS)
        throw registry2::value_error(util::string_printf("RegQueryValueEx() failed: value \"%s\" (%i)",
                                                         ansi(name).c_str(), static_cast<int>(result)));
}

std::wstring registry2_key::get_string(const std::wstring& name) const
{
    DWORD type = 0, size = 0;
    // The return value can be ignored: a failed query leaves type 0, which check_type() turns into
    // an exception.
    query_type(name, type, size);
    check_type(name, type, REG_SZ);
    // An odd byte count is no whole number of characters; reading it would also
    // overrun a buffer sized in characters.
    if (size % 2 != 0)
        throw registry2::size_mismatch(util::string_printf("Size mismatch: value \"%s\" expected %i found %i",
                                                           ansi(name).c_str(), static_cast<int>(size - 1),
                                                           static_cast<int>(size)));
    // "ab" stored with its terminator has 6 bytes, hence 3 characters and a buffer of 4; the text
    // is cut to "ab" below. A value of 0 bytes gives an empty string.
    const size_t characters = size / 2;
    std::vector<wchar_t> buffer(characters + 1); // never empty, so data() is a real buffer
    query_value(name, buffer.data(), size);
    std::wstring text(buffer.data(), characters);
    // The registry does not insist on a terminator, so text stored without one must keep its last
    // character.
    if (!text.empty() && text.back() == L'\0') text.pop_back();
    if (type == REG_EXPAND_SZ) return expand_environment(text);
    return text;
}

DWORD registry2_key::get_dword(const std::wstring& name) const
{
    DWORD type = 0, size = 0;
    query_type(name, type, size);
    check_type(name, type, REG_DWORD);
    DWORD value = 0;
    // The type alone does not fix the size: data marked REG_DWORD that is not 4 bytes long ends as
    // a size_mismatch.
    query_value(name, &value, sizeof(value));
    return value;
}

void registry2_key::set_value(const std::wstring& name, DWORD type, const void* data, DWORD size)
{
    LONG result = RegSetValueExW(key_, name.c_str(), 0, type, static_cast<const BYTE*>(data), size);
    if (result != ERROR_SUCCESS)
        throw registry2::value_error(util::string_printf("RegSetValueEx() failed: value \"%s\" (%i)",
                                                         ansi(name).c_str(), static_cast<int>(result)));
}

void registry2_key::set_string(const std::wstring& name, const std::wstring& value)
{
    // The size is in bytes and includes the terminator: "ab" is written as 6 bytes, an empty
    // string as 2.
    set_value(name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

void registry2_key::set_dword(const std::wstring& name, DWORD value)
{
    set_value(name, REG_DWORD, &value, sizeof(value));
}

} // namespace replay
