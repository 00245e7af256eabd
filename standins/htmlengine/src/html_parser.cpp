/*
 * Turns markup into a node tree in one left-to-right pass and writes trees back as markup. A
 * cursor moves over the text while a stack holds the open elements; new nodes go under the element
 * on top, and the bottom entry is a holder node that is not popped. Broken markup raises no error:
 * unmatched end tags are skipped, and constructs left open run to the end of the text. The two
 * entry points then detach the results from their temporary holder.
 */
#include "html_parser.h"

#include "text.h"

namespace htmlengine {

namespace {

const char* const void_elements[] = {"area",  "base", "br",   "col",   "embed",  "hr",    "img",
                                     "input", "link", "meta", "param", "source", "track", "wbr"};

bool is_name_char(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
           c == L'_' || c == L':' || c == L'.';
}

// Elements whose end tag may be left out before a sibling of the same name: start_tag closes the
// open one, so "<li>a<li>b" gives two siblings. Only the innermost open element is compared, so an
// li in a nested ul does not close the outer li.
bool closes_same(const std::string& tag)
{
    return tag == "li" || tag == "option" || tag == "tr" || tag == "td" || tag == "th" || tag == "p" ||
           tag == "dt" || tag == "dd";
}

// Keeps a reference to the text, not a copy, so the string must outlive the parser. The stack
// holds plain pointers; the nodes are kept alive by their parents, up to the holder.
class parser {
public:
    explicit parser(const std::wstring& text) : s_(text) {}

    // Parses into `top`'s children.
    void run(node* top)
    {
        stack_.push_back(top);
        // Each branch moves i_ forward, which is what ends the loop.
        while (i_ < s_.size()) {
            if (s_[i_] == L'<') {
                if (s_.compare(i_, 4, L"<!--") == 0) {
                    size_t e = s_.find(L"-->", i_ + 4);
                    i_ = e == std::wstring::npos ? s_.size() : e + 3;
                } else if (i_ + 1 < s_.size() && (s_[i_ + 1] == L'!' || s_[i_ + 1] == L'?')) {
                    size_t e = s_.find(L'>', i_);
                    i_ = e == std::wstring::npos ? s_.size() : e + 1;
                } else if (i_ + 1 < s_.size() && s_[i_ + 1] == L'/') {
                    end_tag();
                } else if (i_ + 1 < s_.size() && is_name_char(s_[i_ + 1])) {
                    start_tag();
                } else {
                    // A '<' that opens no tag is text. Searching from the next character keeps
                    // text_run from finding this same '<' and standing still.
                    text_run(i_ + 1);
                }
            } else {
                text_run(i_);
            }
        }
    }

private:
    node* top() const { return stack_.back(); }

    bool keeps_spaces() const
    {
        // The whole stack is searched, so text in a b inside a pre keeps its spaces too.
        for (node* n : stack_)
            if (n->tag == "pre" || n->tag == "textarea") return true;
        return false;
    }

    void text_run(size_t from)
    {
        size_t e = s_.find(L'<', from);
        if (e == std::wstring::npos) e = s_.size();
        std::wstring raw = s_.substr(i_, e - i_);
        i_ = e;
        add_text(raw);
    }

    void add_text(const std::wstring& raw)
    {
        std::wstring t;
        if (keeps_spaces()) {
            t = decode_entities(raw);
        } else {
            // Tested before decoding, so a run made only of an entity such as &nbsp; is not taken
            // for white space.
            if (trim(raw).empty()) return;
            t = decode_entities(collapse_spaces(raw));
        }
        if (t.empty()) return;
        // Runs split by a comment or a stray '<' are joined into one text node.
        node* parent = top();
        if (!parent->children.empty() && parent->children.back()->type == node::kind::text)
            parent->children.back()->text += t;
        else
            parent->append_child(node::make_text(t));
    }

    void skip_spaces()
    {
        while (i_ < s_.size() && is_space(s_[i_])) ++i_;
    }

    std::string read_name()
    {
        size_t b = i_;
        while (i_ < s_.size() && is_name_char(s_[i_])) ++i_;
        return ascii_lower(wide_to_utf8(s_.substr(b, i_ - b)));
    }

    void end_tag()
    {
        i_ += 2;
        std::string name = read_name();
        size_t e = s_.find(L'>', i_);
        i_ = e == std::wstring::npos ? s_.size() : e + 1;
        // Closes the nearest open element of that name and all opened inside it: with div, p and b
        // open, "</div>" closes all three. Index 0, the holder, is left out, and a name that
        // matches nothing changes nothing.
        for (size_t k = stack_.size(); k-- > 1;)
            if (stack_[k]->tag == name) {
                stack_.resize(k);
                return;
            }
    }

    void start_tag()
    {
        ++i_;
        std::string name = read_name();
        ref<node> el = node::make_element(name);
        bool self_closing = false;
        for (;;) {
            skip_spaces();
            if (i_ >= s_.size()) break;
            if (s_[i_] == L'>') {
                ++i_;
                break;
            }
            if (s_[i_] == L'/' && i_ + 1 < s_.size() && s_[i_ + 1] == L'>') {
                self_closing = true;
                i_ += 2;
                break;
            }
            // Stray characters are stepped over one at a time; without this the loop would not
            // advance.
            if (!is_name_char(s_[i_])) {
                ++i_;
                continue;
            }
            std::string attr = read_name();
            skip_spaces();
            std::wstring value;
            if (i_ < s_.size() && s_[i_] == L'=') {
                ++i_;
                skip_spaces();
                if (i_ < s_.size() && (s_[i_] == L'"' || s_[i_] == L'\'')) {
                    wchar_t q = s_[i_++];
                    size_t e = s_.find(q, i_);
                    // With no closing quote the value takes the rest of the text.
                    if (e == std::wstring::npos) e = s_.size();
                    value = s_.substr(i_, e - i_);
                    i_ = e < s_.size() ? e + 1 : e;
                } else {
                    // An unquoted value ends only at white space or '>', so in "<a href=x/>" the
                    // slash belongs to the value and the element stays open.
                    size_t b = i_;
                    while (i_ < s_.size() && !is_space(s_[i_]) && s_[i_] != L'>') ++i_;
                    value = s_.substr(b, i_ - b);
                }
                value = decode_entities(value);
            }
            // The first of repeated attributes wins; one written without a value is stored with an
            // empty string.
            if (!el->has_attribute(attr)) el->set_attribute(attr, value);
        }
        if (closes_same(name) && stack_.size() > 1 && top()->tag == name) stack_.pop_back();
        top()->append_child(el);
        if (self_closing || is_void_element(name)) return;
        // These bodies are taken as they stand, without decoding entities, up to their own end tag
        // in any letter case. That end tag is consumed here, so the element does not go on the
        // stack.
        if (name == "style" || name == "script") {
            std::wstring close = L"</" + utf8_to_wide(name);
            size_t e = i_;
            for (;;) {
                e = s_.find(L"</", e);
                if (e == std::wstring::npos || starts_with_nocase(s_.substr(e, close.size()), close)) break;
                e += 2;
            }
            if (e == std::wstring::npos) e = s_.size();
            if (e > i_) el->append_child(node::make_text(s_.substr(i_, e - i_)));
            size_t gt = s_.find(L'>', e);
            i_ = gt == std::wstring::npos ? s_.size() : gt + 1;
            return;
        }
        stack_.push_back(el.get());
    }

    const std::wstring& s_;
    size_t i_ = 0;
    std::vector<node*> stack_;
};

void write(const node* n, std::wstring& out)
{
    if (n->type == node::kind::text) {
        // Mirrors start_tag: these bodies are not decoded when read, so encoding them would change
        // them on the next parse.
        bool raw = n->parent && (n->parent->tag == "style" || n->parent->tag == "script");
        out += raw ? n->text : encode_entities(n->text, false);
        return;
    }
    out += L'<';
    out += utf8_to_wide(n->tag);
    for (const auto& a : n->attributes) {
        out += L' ';
        out += utf8_to_wide(a.first);
        out += L"=\"";
        out += encode_entities(a.second, true);
        out += L'"';
    }
    out += L'>';
    if (is_void_element(n->tag)) return;
    for (const auto& c : n->children) write(c.get(), out);
    out += L"</";
    out += utf8_to_wide(n->tag);
    out += L'>';
}

} // namespace

bool is_void_element(const std::string& tag)
{
    for (const char* v : void_elements)
        if (tag == v) return true;
    return false;
}

ref<node> parse_document(const std::wstring& text)
{
    ref<node> holder = node::make_element("#document");
    parser(text).run(holder.get());
    std::vector<node*> elements = holder->element_children();
    // Text beside a single html element is dropped with the holder. Any other content is moved
    // under a new html element.
    if (elements.size() == 1 && elements[0]->tag == "html") {
        // Takes a reference before detaching, because the holder's may be the only one.
        ref<node> html(elements[0]);
        html->remove_from_parent();
        return html;
    }
    // append_child takes each node out of the holder, so the front changes until none is left.
    ref<node> html = node::make_element("html");
    while (!holder->children.empty()) html->append_child(holder->children.front());
    return html;
}

std::vector<ref<node>> parse_fragment(const std::wstring& text)
{
    ref<node> holder = node::make_element("#fragment");
    parser(text).run(holder.get());
    // Copied first, because remove_from_parent erases from holder->children; the copies also keep
    // the nodes alive once the holder is gone.
    std::vector<ref<node>> out(holder->children.begin(), holder->children.end());
    for (auto& n : out) n->remove_from_parent();
    return out;
}

std::wstring write_html(const node* n, bool outer)
{
    std::wstring out;
    if (outer) {
        write(n, out);
    } else {
        for (const auto& c : n->children) write(c.get(), out);
    }
    return out;
}

} // namespace htmlengine
