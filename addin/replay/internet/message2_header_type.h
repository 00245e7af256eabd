#pragma once
// Header values of a MIME entity: read from header text (RFC 2047 encoded words decoded)
// and written back (a non-ASCII value as one encoded word in the value's charset).
#include <string>
#include <utility>
#include <vector>

#include "replay/internet/message2.h"

namespace replay {
namespace internet {

class message2::header_type::generic_value_type {
public:
    virtual ~generic_value_type() = default;

    virtual std::string to_string() const = 0;
    virtual void parse(const std::string& text) = 0;
    virtual const std::wstring& value() const = 0;
    // The value in that code page; an unmappable character throws.
    virtual std::string get_narrow(unsigned int codepage) const = 0;
    virtual std::wstring get() const = 0;
    virtual void set_narrow(const std::string& text, unsigned int codepage) = 0;

    // Encodes the value and converts words that are not encoded words; an encoded
    // word's own charset becomes it.
    const std::string& charset() const { return charset_; }
    void set_charset(const std::string& charset) { charset_ = charset; }

    // Words decoded and joined with the blanks between them (none between two encoded
    // words). A malformed Q word throws translate::invalid_codeword.
    std::wstring decode_header_text(const std::string& text);
    // Printable ASCII as it is; otherwise (control characters included, and a quote or a
    // backslash in a `quoted` value) one encoded word in the charset, B or Q, whichever is
    // shorter (Q when equal). Throws when the charset cannot show the value.
    std::string encode_header_text(const std::wstring& value, bool quoted = false) const;

private:
    // One word: an encoded word (its charset kept) with the text around it taken byte
    // for byte, or a plain word in the current charset.
    std::wstring decode_encoded_word(const std::string& word, bool& encoded);

    std::string charset_ = "iso-8859-1";
};

class message2::header_type::unstructured_value_type : public message2::header_type::generic_value_type {
public:
    unstructured_value_type() = default;
    explicit unstructured_value_type(std::wstring value) : value_(std::move(value)) {}

    std::string to_string() const override;
    void parse(const std::string& text) override;
    const std::wstring& value() const override { return value_; }
    std::string get_narrow(unsigned int codepage) const override;
    std::wstring get() const override { return value_; }
    void set_narrow(const std::string& text, unsigned int codepage) override;
    void set(const std::wstring& value) { value_ = value; }

protected:
    std::wstring value_;
};

// A value with ";"-separated parameters: text/plain; charset="utf-8".
class message2::header_type::parametized_value_type : public message2::header_type::unstructured_value_type {
public:
    using unstructured_value_type::unstructured_value_type;

    std::string to_string() const override;
    void parse(const std::string& text) override;

    // Parameter names compare without regard to case.
    void set_param(const std::string& name, const std::wstring& value);
    bool get_param(const std::string& name, std::wstring& value) const;
    void set_param_utf8(const std::string& name, const std::string& value);
    bool get_param_utf8(const std::string& name, std::string& value) const;
    void remove_param(const std::string& name);
    const std::vector<std::pair<std::string, std::wstring>>& params() const { return params_; }

private:
    std::vector<std::pair<std::string, std::wstring>>::iterator find_param(const std::string& name);

    std::vector<std::pair<std::string, std::wstring>> params_;
};

// The code page of a charset name; unknown names give one byte per character.
unsigned int codepage_of_charset(const std::string& charset);
// ASCII comparison without regard to case (header and parameter names).
bool same_name(std::string_view a, std::string_view b);

} // namespace internet
} // namespace replay
