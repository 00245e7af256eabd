#pragma once
// Exceptions of the base library: a message and a dotted category path that each
// derived class extends with its own short name, so a logged what() such as
// "registry2.key_error[...]" tells where an error came from.
#include <exception>
#include <string>
#include <utility>

#include "util/string_format.h"

namespace replay {

class exception : public std::exception {
public:
    explicit exception(const char* message) : message_(message ? message : "") {}
    explicit exception(std::string message) : message_(std::move(message)) {}
    // printf-style (Microsoft conventions: %s of the format's width, %S the other).
    template <class First, class... Rest>
    exception(const char* format, First first, Rest... rest)
        : message_(util::string_printf(format, first, rest...))
    {}
    exception(const exception&) = default;
    exception& operator=(const exception&) = default;
    ~exception() override = default;

    // category + "[" + message + "]"; rebuilt on every call.
    const char* what() const noexcept override;
    virtual std::string message() const;
    virtual std::string category() const;

protected:
    // Called by each derived constructor after its base has run.
    void append_category(const char* name);

    mutable std::string message_;
    mutable std::string category_;
    mutable std::string what_;
};

// An exception whose message is wide text; the narrow views are made once, on
// first use, in the ANSI code page (unmappable characters become its default character).
class exception_w : public exception {
public:
    explicit exception_w(const wchar_t* message)
        : exception(std::string()), message_w_(message ? message : L"")
    {}
    explicit exception_w(std::wstring message) : exception(std::string()), message_w_(std::move(message)) {}
    template <class First, class... Rest>
    exception_w(const wchar_t* format, First first, Rest... rest)
        : exception(std::string()), message_w_(util::wstring_printf(format, first, rest...))
    {}
    exception_w(const exception_w&) = default;
    exception_w& operator=(const exception_w&) = default;
    ~exception_w() override = default;

    const char* what() const noexcept override;
    std::string message() const override;
    std::string category() const override;
    virtual const wchar_t* what_w() const noexcept;
    virtual std::wstring message_w() const;
    virtual std::wstring category_w() const;

protected:
    void append_category_w(const wchar_t* name);

private:
    void narrow() const noexcept;

    std::wstring message_w_;
    std::wstring category_w_;
    mutable std::wstring what_w_;
    mutable bool narrowed_ = false;
};

} // namespace replay
