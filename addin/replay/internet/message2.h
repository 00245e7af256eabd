#pragma once
// One MIME entity (a mail or one of its parts) read from the mail's raw text into a tree:
// headers as read, the content type, charset and body after transfer decoding, the
// boundary and the owned parts. RFC 2047 words in headers, base64 and quoted-printable
// bodies, uuencoded blocks in plain bodies (turned into attachment parts) and attached
// ".eml" files (embedded messages) are understood; nesting is bounded. Written back as
// lines of MIME text. Outlook's thread in the mail add-in only; no COM.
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
    };

    class depth_limit : public replay::exception {
    public:
        depth_limit() : replay::exception("MIME tree depth exceeded") { append_category("message2"); }
    };

    struct header {
        std::string name;
        std::string value; // the raw text after the name, unfolded
    };

    struct content_info {
        std::string content_type = "text/plain"; // lower case
        std::string charset = "iso-8859-1";      // lower case
        std::wstring text;                       // decoded text, filled on demand
        std::string body;                        // the body after transfer decoding
    };

    struct attachment {
        bool is_attachment = false;
        std::wstring file_name;
    };

    // The deepest level whose entities may still hold parts (the mail itself is level 0).
    static constexpr int max_depth = 63;

    message2() = default;
    ~message2();
    message2(const message2&) = delete;
    message2& operator=(const message2&) = delete;

    // Replaces this entity by the one the text holds. Throws depth_limit, a Q-encoded
    // word's invalid_codeword and the conversion errors of the charsets.
    void from_text(const std::string& text);
    // The entity as lines of MIME text, to be joined with line breaks.
    std::vector<std::string> to_lines() const;
    // The same lines, each ended by "\r\n", in one text.
    std::string to_text() const;

    // Reads the value of the first header of that name (case-insensitive); false when
    // there is none.
    bool find_header(const std::string& name, header_type::generic_value_type& value) const;
    // Both insert at the front of the header list.
    void add_header(const std::string& name, const std::string& text);
    void add_header(const std::string& name, const header_type::generic_value_type& value);
    void remove_headers(const std::string& name);
    const std::vector<header>& headers() const { return headers_; }

    // The "Content-Transfer-Encoding" value in lower case; empty when there is none.
    std::string transfer_encoding() const;
    // "message/rfc822" or a "Content-Disposition" of "attachment"; the file name from the
    // "name" parameter, or the disposition's "filename" when it has one.
    attachment attachment_info() const;
    // Breadth first from this entity (itself first): the entities whose content type
    // begins with `prefix`; with `skip_embedded`, embedded messages are neither listed
    // nor entered.
    std::vector<message2*> find_parts(const std::string& prefix, bool skip_embedded);

    // The body as text in the entity's charset (converted once, then kept).
    std::wstring body_text();
    // Sets the text and the body bytes (the text in the entity's charset, strictly).
    void set_body_text(const std::wstring& text);

    const content_info& content() const { return content_; }
    const std::string& boundary() const { return boundary_; }
    const std::vector<std::unique_ptr<message2>>& parts() const { return parts_; }

    // "text/plain" in "iso-8859-1", sent quoted-printable.
    static std::unique_ptr<message2> new_text_part();

private:
    using line_list = std::vector<std::string_view>;
    class writer;

    void parse(const line_list& lines, size_t begin, size_t end, int depth);
    void read_headers(const line_list& lines, size_t& index, size_t end);
    void take_content_type(const std::string& value);
    void append_child(const line_list& lines, size_t begin, size_t end, int depth);
    void decode_segment(const line_list& lines, size_t begin, size_t end, int depth);
    void decode_text_segment(const line_list& lines, size_t begin, size_t end);
    // At a "begin" line: appends the block as an attachment part and moves `index` past
    // its "end" line; false (nothing changed) when the block is no uuencoded file.
    bool convert_uuencoded(const line_list& lines, size_t& index, size_t end);
    void embed_attached_message(int depth);
    void write(writer& out) const;
    void write_body(writer& out) const;

    std::vector<header> headers_;
    content_info content_;
    std::string boundary_;
    std::vector<std::unique_ptr<message2>> parts_;
};

} // namespace internet
} // namespace replay
