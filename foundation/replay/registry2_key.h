#pragma once
// Registry access with exact type and size checks. Every failure throws one of the
// registry2 errors below, naming the key or value in the message.
#include <windows.h>

#include <string>

#include "replay/exception.h"

namespace replay {
namespace registry2 {

class generic : public replay::exception {
public:
    explicit generic(const std::string& message) : replay::exception(message)
    {
        append_category("registry2");
    }
};
class key_error : public generic {
public:
    explicit key_error(const std::string& message) : generic(message) { append_category("key_error"); }
};
class value_error : public generic {
public:
    explicit value_error(const std::string& message) : generic(message) { append_category("value_error"); }
};
class type_mismatch : public generic {
public:
    explicit type_mismatch(const std::string& message) : generic(message)
    {
        append_category("type_mismatch");
    }
};
class size_mismatch : public generic {
public:
    explicit size_mismatch(const std::string& message) : generic(message)
    {
        append_category("size_mismatch");
    }
};

} // namespace registry2

// One open registry key, closed by the destructor.
class registry2_key {
public:
    // A new handle to a predefined root (HKEY_LOCAL_MACHINE ...), with write rights
    // where the caller has them and read rights otherwise.
    static registry2_key open_handle(HKEY root);
    // With create the key is made when missing; without, it must exist.
    static registry2_key open_subkey(const registry2_key& parent, const std::wstring& path, bool create);

    registry2_key(registry2_key&& other) noexcept;
    registry2_key& operator=(registry2_key&& other) noexcept;
    registry2_key(const registry2_key&) = delete;
    registry2_key& operator=(const registry2_key&) = delete;
    ~registry2_key();

    HKEY handle() const { return key_; }

    // Type and size in bytes of a value; a missing value gives type 0 and false.
    bool query_type(const std::wstring& name, DWORD& type, DWORD& size) const;
    // REG_EXPAND_SZ passes for REG_SZ; type 0 means not found.
    static void check_type(const std::wstring& name, DWORD found, DWORD expected);
    // Reads exactly expected_size bytes; any other stored size is a size_mismatch.
    void query_value(const std::wstring& name, void* buffer, DWORD expected_size) const;

    // REG_SZ or REG_EXPAND_SZ (expanded); one trailing NUL is dropped.
    std::wstring get_string(const std::wstring& name) const;
    DWORD get_dword(const std::wstring& name) const;

    void set_value(const std::wstring& name, DWORD type, const void* data, DWORD size);
    void set_string(const std::wstring& name, const std::wstring& value);
    void set_dword(const std::wstring& name, DWORD value);

private:
    explicit registry2_key(HKEY key) : key_(key) {}

    HKEY key_ = nullptr;
};

} // namespace replay
