#pragma once
// One MIME entity (a mail or one of its parts) read from the mail's raw text into a tree
// (RFC 2045-2049: multiparts, embedded messages, digests; RFC 2047 words and RFC 2231
// parameters in headers) and written back. The tree refers to the text it was read from
// and keeps no copy of it: an entity that nothing changed is written back byte for byte;
// only a part whose body received an insertion is encoded anew, and a multipart gets a
// new boundary only when a line inside it could be taken for one of its delimiters.
// Nesting, the number of parts and the length of a header are bounded. Outlook's thread in
// the mail add-in only; no COM.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "replay/exception.h"

namespace replay {
namespace internet {

class message2 {
public:
    // How a header's text is read and written (message2_header_type.h).
    struct header_type {
        class generic_value_type;
        class unstructured_value_type;
        class parametized_value_type;

        // Splits a header text at any of `delimiters`: a backslash makes the next
        // character literal; inside double quotes every character is literal (the quotes
        // are kept only with `keep_quotes`); after "=?" delimiters count again only once
        // the token ends with "?="; blanks at a token's start are dropped; empty tokens
        // between delimiters are kept, an empty last one is not.
        static std::vector<std::string> tokenize_header_value(std::string_view text,
                                                              std::string_view delimiters, bool keep_quotes);

        // One parameter as bytes: quotes removed; RFC 2231 sections ("name*0*", "name*1")
        // joined and percent-decoded, their charset kept.
        struct parameter {
            std::string name;
            std::string bytes;
            std::string charset;
            bool extended = false; // an RFC 2231 value: `bytes` are in `charset`
        };
        // The value (before the first ";" or ",", blanks at its ends dropped) and the
        // parameters after it; no RFC 2047 word is decoded. A name is split from its value
        // at the first "=" outside quotes; an RFC 2231 value replaces a plain one.
        static std::string read_parameters(std::string_view text, std::vector<parameter>& parameters);
    };

    class depth_limit : public replay::exception {
    public:
        depth_limit() : replay::exception("MIME tree depth exceeded") { append_category("message2"); }
    };
    class parts_limit : public replay::exception {
    public:
        parts_limit() : replay::exception("MIME part count exceeded") { append_category("message2"); }
    };
    class header_limit : public replay::exception {
    public:
        header_limit() : replay::exception("MIME header too long") { append_category("message2"); }
    };

    struct header {
        std::string name;
        std::string value; // the raw text after the name, unfolded
    };

    struct content_info {
        std::string content_type = "text/plain"; // lower case
        std::string charset = "us-ascii";        // lower case
    };

    struct attachment {
        bool is_attachment = false;
        std::wstring file_name;
    };

    // The deepest level whose entities may still hold parts (the mail itself is level 0).
    static constexpr int max_depth = 63;
    // Entities of one mail, itself included.
    static constexpr size_t max_parts = 10000;
    // One header with its folded lines.
    static constexpr size_t max_header_length = 256 * 1024;

    message2();
    ~message2();
    message2(const message2&) = delete;
    message2& operator=(const message2&) = delete;

    // Replaces this entity by the one the text holds; the text must outlive the message.
    // Throws depth_limit, parts_limit and header_limit.
    void from_text(const std::string& text);
    void from_text(std::string&&) = delete;
    // The entity as MIME text: what nothing changed as it was read.
    std::string to_text();

    // Reads the value of the first header of that name (case-insensitive); false when
    // there is none.
    bool find_header(const std::string& name, header_type::generic_value_type& value) const;
    bool has_header(const std::string& name) const;
    std::vector<header> headers() const;

    // The "Content-Transfer-Encoding" value in lower case without blanks; empty when none.
    std::string transfer_encoding() const;
    // "message/rfc822" or a "Content-Disposition" of "attachment"; the file name from the
    // "name" parameter, or the disposition's "filename" when it has one (a name whose
    // words cannot be decoded is taken byte for byte).
    attachment attachment_info() const;
    // Breadth first from this entity (itself first): the entities whose content type
    // begins with `prefix`; with `skip_embedded`, embedded messages and signed multiparts
    // (whose parts a signature covers) are neither listed nor entered.
    std::vector<message2*> find_parts(const std::string& prefix, bool skip_embedded);

    // The body after transfer decoding (with what was inserted into it); decoding stops once
    // `limit` bytes are there.
    std::string body(size_t limit = std::string::npos) const;
    // The body as text in the entity's charset.
    std::wstring body_text() const;
    // Whether the body can be encoded anew: no transfer encoding, 7bit, 8bit, binary,
    // quoted-printable or base64.
    bool body_writable() const;
    // Puts bytes into the decoded body at `at` (at most its end); the part is then written
    // in its transfer encoding anew (7bit becomes 8bit when the bytes need it).
    void insert_body(size_t at, std::string bytes);

    const content_info& content() const { return content_; }
    const std::string& boundary() const { return boundary_; }
    const std::vector<std::unique_ptr<message2>>& parts() const { return parts_; }

private:
    class parser;

    message2& operator=(message2&&) = default;

    // Hands the decoded body to `sink` in pieces until `limit` bytes went.
    template <class Sink> void decode_body(Sink&& sink, size_t limit = std::string::npos) const;
    std::string_view header_block() const { return source_.substr(0, header_size_); }
    // A leaf's body; a multipart's preamble; nothing for an embedded message.
    std::string_view raw_body() const;
    bool embedded_or_signed() const;
    const std::string& written_boundary() const { return new_boundary_.empty() ? boundary_ : new_boundary_; }
    // Outside embedded messages and signed multiparts: a new boundary where a line inside
    // could delimit; then whether anything is to be written anew.
    void choose_boundaries();
    bool mark_changed();
    // Appends the entity; `enclosing` are the multiparts around it. A line of a part written
    // anew that could delimit one of them marks it and sets `conflict`.
    void write(std::string& out, std::vector<const message2*>& enclosing, bool& conflict) const;
    void write_headers(std::string& out) const;
    void write_body(std::string& out) const;

    std::string_view source_; // headers, the line that ends them, the body
    size_t header_size_ = 0;
    size_t body_at_ = 0;
    content_info content_;
    std::string encoding_; // the transfer encoding as read
    std::string boundary_; // a multipart's delimiter text; empty for any other entity
    std::vector<std::unique_ptr<message2>> parts_;
    // A multipart's delimiter lines (without their line breaks), one before each part and
    // then the closing one when there is one.
    std::vector<std::string_view> delimiters_;
    bool closed_ = false;

    mutable bool conflict_ = false; // a line inside begins with "--" and the boundary
    std::string new_boundary_;
    bool changed_ = false; // written anew: itself or something inside
    bool inserted_ = false;
    size_t insert_at_ = 0;
    std::string insertion_;
    bool eight_bit_ = false; // "Content-Transfer-Encoding: 8bit" in place of 7bit or none
};

} // namespace internet
} // namespace replay
