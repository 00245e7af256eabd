#pragma once
// COM strings (BSTR) and the product's strings. An owned BSTR is freed by its holder.
#include <windows.h>
#include <oleauto.h>

#include <string>

namespace replay {

class bstr {
public:
    bstr() = default;
    explicit bstr(BSTR owned) : value_(owned) {}
    bstr(bstr&& other) noexcept : value_(other.release()) {}
    bstr& operator=(bstr&& other) noexcept;
    bstr(const bstr&) = delete;
    bstr& operator=(const bstr&) = delete;
    ~bstr() { SysFreeString(value_); }

    BSTR get() const { return value_; }
    // Hands the string over (for a VARIANT or an out-parameter).
    BSTR release() noexcept;

private:
    BSTR value_ = nullptr;
};

// The whole string, embedded zeros included; throws E_OUTOFMEMORY as a _com_error.
bstr to_bstr(const std::wstring& text);
// Narrow text in a code page (replay::unicode::to_wide), then to_bstr.
bstr to_bstr(const std::string& text, unsigned int codepage);
// A null BSTR gives an empty string.
std::wstring to_wstring(BSTR text);
// Strict conversion into the code page; a null BSTR gives an empty string.
std::string to_string(BSTR text, unsigned int codepage);

} // namespace replay
