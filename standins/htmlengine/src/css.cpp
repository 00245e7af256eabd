/*
 * Parses a subset of CSS and tests its selectors against the node tree. parse_style_sheet strips
 * comments, cuts the text into blocks, and passes the bodies to parse_declarations and the
 * comma-separated pieces before them to parse_selector_list, which gives one rule per selector.
 * Parsing runs forward through the text, while matching starts at the last part of a selector and
 * works back through parents and earlier siblings. A selector outside the subset is refused as a
 * whole. Rules keep their order and carry a specificity, but nothing here sorts or applies them.
 */
#include "css.h"

#include "text.h"

namespace htmlengine {

namespace {

// Looser than CSS: a name may begin with a digit, so #1a is accepted, and every character above
// 0x7F counts as a letter. Backslash escapes are not read.
bool is_ident_char(wchar_t c)
{
    return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z') || (c >= L'0' && c <= L'9') || c == L'-' ||
           c == L'_' || c > 0x7F;
}

struct state_name {
    const wchar_t* name;
    unsigned bits;
};
// Used both for :name and for :not(:name), so an entry added here works in both forms.
const state_name state_names[] = {
    {L"checked", QLH_STATE_CHECKED},   {L"current", QLH_STATE_CURRENT},   {L"focus", QLH_STATE_FOCUS},
    {L"disabled", QLH_STATE_DISABLED}, {L"expanded", QLH_STATE_EXPANDED}, {L"collapsed", QLH_STATE_COLLAPSED},
    {L"hover", QLH_STATE_HOVER},       {L"active", QLH_STATE_ACTIVE},     {L"anchor", QLH_STATE_ANCHOR},
};

// Holds a reference to the text, which must outlive the parser. The index only moves forward and
// stays where it was on failure, so an object is good for one parse.
class selector_parser {
public:
    explicit selector_parser(const std::wstring& text) : s_(text) {}

    // Selectors are added to out as they are read, so out may already hold some when false is
    // returned. Empty text and a trailing comma both fail, because a selector needs at least one
    // part.
    bool parse(std::vector<selector>& out)
    {
        for (;;) {
            selector sel;
            if (!parse_complex(sel)) return false;
            out.push_back(sel);
            skip_spaces();
            if (i_ >= s_.size()) return true;
            if (s_[i_] != L',') return false;
            ++i_;
        }
    }

private:
    void skip_spaces()
    {
        while (i_ < s_.size() && is_space(s_[i_])) ++i_;
    }

    // May return an empty string without moving; callers that need a name test for that.
    std::wstring ident()
    {
        size_t b = i_;
        while (i_ < s_.size() && is_ident_char(s_[i_])) ++i_;
        return s_.substr(b, i_ - b);
    }

    // Leaves one combinator fewer than parts: combinators[k - 1] joins parts[k - 1] and parts[k],
    // the layout match_from relies on.
    bool parse_complex(selector& sel)
    {
        skip_spaces();
        for (;;) {
            compound_selector part;
            if (!parse_compound(part)) return false;
            sel.parts.push_back(part);
            // Remembers whether blanks follow the part. In "a b" they are the combinator; in "a >
            // b" they merely surround it, and before a comma or the end they mean nothing.
            size_t before = i_;
            skip_spaces();
            if (i_ >= s_.size() || s_[i_] == L',') break;
            if (s_[i_] == L'>' || s_[i_] == L'~') {
                sel.combinators.push_back(s_[i_] == L'>' ? '>' : '~');
                ++i_;
                skip_spaces();
            } else if (i_ > before) {
                sel.combinators.push_back(' ');
            } else {
                // Reached when a part stops at a character that cannot continue it and no blank
                // came before, as in a+b.
                return false;
            }
        }
        // Ids, then classes, attributes and pseudo-classes, then tags, weighted 10000, 100 and 1.
        // "tr.odd td" has one class and two tags, so 102; "#a .b" gives 10100.
        unsigned a = 0, b = 0, c = 0;
        for (const auto& p : sel.parts) {
            a += static_cast<unsigned>(p.ids.size());
            b += static_cast<unsigned>(p.classes.size() + p.attributes.size());
            // bits &= bits - 1 clears the lowest set bit, so the loop runs once per state bit. A
            // state written twice sets the same bit and counts once.
            for (unsigned bits = p.states | p.not_states; bits; bits &= bits - 1) ++b;
            b += (p.first_child ? 1 : 0) + (p.last_child ? 1 : 0) + (p.root ? 1 : 0);
            if (!p.tag.empty()) ++c;
        }
        sel.specificity = a * 10000 + b * 100 + c;
        return true;
    }

    bool parse_compound(compound_selector& part)
    {
        bool any = false;
        if (i_ < s_.size() && s_[i_] == L'*') {
            // The tag stays empty, which matches any element and adds nothing to the specificity.
            ++i_;
            any = true;
        } else if (i_ < s_.size() && is_ident_char(s_[i_])) {
            // Tag names are lowered here, ids and classes are not, so those compare with case.
            part.tag = ascii_lower(wide_to_utf8(ident()));
            any = true;
        }
        while (i_ < s_.size()) {
            wchar_t c = s_[i_];
            if (c == L'#') {
                ++i_;
                std::wstring id = ident();
                if (id.empty()) return false;
                part.ids.push_back(id);
            } else if (c == L'.') {
                ++i_;
                std::wstring cls = ident();
                if (cls.empty()) return false;
                part.classes.push_back(cls);
            } else if (c == L'[') {
                ++i_;
                if (!parse_attribute(part)) return false;
            } else if (c == L':') {
                ++i_;
                if (i_ < s_.size() && s_[i_] == L':') return false; // pseudo-elements
                std::wstring name = ascii_lower(ident());
                if (name == L"not") {
                    if (!parse_not(part)) return false;
                } else if (!pseudo(part, name)) {
                    // An unknown name refuses the selector. Skipping the name would let the rule
                    // match more elements than it was written for.
                    return false;
                }
            } else {
                break;
            }
            any = true;
        }
        // False when nothing was read, which catches an empty piece, a doubled combinator and a
        // combinator with nothing after it.
        return any;
    }

    bool pseudo(compound_selector& part, const std::wstring& name)
    {
        for (const auto& st : state_names)
            if (name == st.name) {
                part.states |= st.bits;
                return true;
            }
        // "enabled" has no bit of its own: it asks for the disabled bit to be clear, the same test
        // as :not(:disabled).
        if (name == L"enabled") {
            part.not_states |= QLH_STATE_DISABLED;
            return true;
        }
        // The assignment sets the flag and also supplies the true that is returned.
        if (name == L"first-child") return part.first_child = true;
        if (name == L"last-child") return part.last_child = true;
        if (name == L"root") return part.root = true;
        return false;
    }

    // :not(:state) only.
    bool parse_not(compound_selector& part)
    {
        if (i_ >= s_.size() || s_[i_] != L'(') return false;
        ++i_;
        skip_spaces();
        if (i_ >= s_.size() || s_[i_] != L':') return false;
        ++i_;
        std::wstring name = ascii_lower(ident());
        skip_spaces();
        if (i_ >= s_.size() || s_[i_] != L')') return false;
        ++i_;
        // Only names in the table are accepted, so :not(:first-child) and :not(:enabled) refuse
        // the selector.
        for (const auto& st : state_names)
            if (name == st.name) {
                part.not_states |= st.bits;
                return true;
            }
        return false;
    }

    // Called with the index just after the opening bracket, and leaves it just after the closing
    // one. The test is added to the part only once the whole bracket has been read.
    bool parse_attribute(compound_selector& part)
    {
        skip_spaces();
        attribute_test t;
        t.name = ascii_lower(wide_to_utf8(ident()));
        if (t.name.empty()) return false;
        skip_spaces();
        if (i_ >= s_.size()) return false;
        // A bare [name] ends here with an empty value and how as attribute_test initialises it.
        if (s_[i_] == L']') {
            ++i_;
            part.attributes.push_back(t);
            return true;
        }
        wchar_t c = s_[i_];
        if (c == L'=') {
            t.how = attribute_test::op::equals;
            ++i_;
        } else if ((c == L'~' || c == L'^' || c == L'$' || c == L'*') && i_ + 1 < s_.size() &&
                   s_[i_ + 1] == L'=') {
            // These operators take two characters, hence the look ahead. Any other, such as |=,
            // ends in the refusal below.
            t.how = c == L'~'   ? attribute_test::op::word
                    : c == L'^' ? attribute_test::op::prefix
                    : c == L'$' ? attribute_test::op::suffix
                                : attribute_test::op::contains;
            i_ += 2;
        } else {
            return false;
        }
        skip_spaces();
        if (i_ < s_.size() && (s_[i_] == L'"' || s_[i_] == L'\'')) {
            wchar_t q = s_[i_++];
            // A quoted value runs to the next quote of the same kind, so it may hold blanks,
            // brackets and the other quote.
            size_t e = s_.find(q, i_);
            if (e == std::wstring::npos) return false;
            t.value = s_.substr(i_, e - i_);
            i_ = e + 1;
        } else {
            size_t b = i_;
            while (i_ < s_.size() && s_[i_] != L']' && !is_space(s_[i_])) ++i_;
            t.value = s_.substr(b, i_ - b);
        }
        skip_spaces();
        if (i_ >= s_.size() || s_[i_] != L']') return false;
        ++i_;
        part.attributes.push_back(t);
        return true;
    }

    const std::wstring& s_;
    size_t i_ = 0;
};

// Compares whole words: in "btn big" it finds "big" but not "bi". An empty word, or one with a
// blank in it, matches nothing.
bool has_word(const std::wstring& text, const std::wstring& word)
{
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && is_space(text[i])) ++i;
        size_t b = i;
        while (i < text.size() && !is_space(text[i])) ++i;
        if (i > b && text.compare(b, i - b, word) == 0) return true;
    }
    return false;
}

// Every condition of the part must hold. The state is read from the node at the time of the call,
// so an answer can change when hover, focus or the like does.
bool compound_matches(const compound_selector& p, const node* n)
{
    if (!n->is_element()) return false;
    if (!p.tag.empty() && p.tag != n->tag) return false;
    // All wanted bits must be set, while for not_states a single set bit is enough to fail.
    if ((n->state & p.states) != p.states) return false;
    if ((n->state & p.not_states) != 0) return false;
    // Each id is compared with the one id attribute, so a part with two different ids matches
    // nothing.
    for (const auto& id : p.ids) {
        const std::wstring* v = n->attribute("id");
        if (!v || *v != id) return false;
    }
    for (const auto& cls : p.classes)
        if (!n->has_class(cls)) return false;
    for (const auto& t : p.attributes) {
        const std::wstring* v = n->attribute(t.name);
        if (!v) return false;
        switch (t.how) {
        case attribute_test::op::exists:
            break;
        case attribute_test::op::equals:
            if (*v != t.value) return false;
            break;
        case attribute_test::op::word:
            if (!has_word(*v, t.value)) return false;
            break;
        case attribute_test::op::prefix:
            // An empty value would be a prefix of everything; the test makes it match nothing, as
            // it does for suffix and contains below.
            if (t.value.empty() || v->compare(0, t.value.size(), t.value) != 0) return false;
            break;
        case attribute_test::op::suffix:
            // The length test has to come before the subtraction, which is unsigned and would wrap
            // for a shorter attribute.
            if (t.value.empty() || v->size() < t.value.size() ||
                v->compare(v->size() - t.value.size(), t.value.size(), t.value) != 0)
                return false;
            break;
        case attribute_test::op::contains:
            if (t.value.empty() || v->find(t.value) == std::wstring::npos) return false;
            break;
        }
    }
    if (p.root && n->parent) return false;
    if (p.first_child || p.last_child) {
        if (!n->parent) return false;
        std::vector<node*> siblings = n->parent->element_children();
        // n is an element child of this parent, so the list is not empty and front and back can be
        // used. Being elements only, it lets text before or after n pass.
        if (p.first_child && siblings.front() != n) return false;
        if (p.last_child && siblings.back() != n) return false;
    }
    return true;
}

// parts[k] must match n itself; the parts before it are then looked for from there by recursion.
// For "a > b c" a b without a parent a is not the end: the search goes on to the next ancestor of
// c.
bool match_from(const selector& s, size_t k, const node* n)
{
    if (!compound_matches(s.parts[k], n)) return false;
    if (k == 0) return true;
    if (s.combinators[k - 1] == '>') return n->parent && match_from(s, k - 1, n->parent);
    if (s.combinators[k - 1] == '~') {
        if (!n->parent) return false;
        // Children are walked from the first up to n, so only earlier siblings can match; reaching
        // n means there was none.
        for (const auto& sibling : n->parent->children) {
            if (sibling.get() == n) return false;
            if (sibling->is_element() && match_from(s, k - 1, sibling.get())) return true;
        }
        return false;
    }
    // Nearest ancestor first. A failure further left returns here and the next one up is tried.
    for (const node* a = n->parent; a; a = a->parent)
        if (match_from(s, k - 1, a)) return true;
    return false;
}

std::wstring strip_comments(const std::wstring& text)
{
    std::wstring out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, 2, L"/*") == 0) {
            // A comment that is not closed takes the rest of the text with it.
            size_t e = text.find(L"*/", i + 2);
            i = e == std::wstring::npos ? text.size() : e + 2;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Index just after the block that opens at `open` (a '{').
size_t skip_block(const std::wstring& s, size_t open)
{
    // Counts nested braces, so in @media x{a{b:c}} the first closing brace does not end the block.
    // Without a matching brace the block runs to the end of the text.
    int depth = 0;
    for (size_t i = open; i < s.size(); ++i) {
        if (s[i] == L'{') ++depth;
        if (s[i] == L'}' && --depth == 0) return i + 1;
    }
    return s.size();
}

} // namespace

// All or nothing: the list is built aside and added to out only when the whole text parses, so on
// false out is unchanged.
bool parse_selector_list(const std::wstring& text, std::vector<selector>& out)
{
    std::vector<selector> list;
    if (!selector_parser(text).parse(list)) return false;
    out.insert(out.end(), list.begin(), list.end());
    return true;
}

bool matches(const selector& s, const node* n)
{
    // The size test comes first because size() - 1 would wrap for a selector without parts.
    return !s.parts.empty() && match_from(s, s.parts.size() - 1, n);
}

bool matches_any(const std::vector<selector>& list, const node* n)
{
    for (const auto& s : list)
        if (matches(s, n)) return true;
    return false;
}

// Splits at semicolons and checks neither names nor values. Declarations stay in the order
// written, repeats included, so a caller can let the later one win.
std::vector<declaration> parse_declarations(const std::wstring& text)
{
    std::vector<declaration> out;
    std::wstring s = strip_comments(text);
    size_t i = 0;
    while (i < s.size()) {
        size_t semi = s.find(L';', i);
        // The last declaration needs no semicolon. i then moves past the end, which stops the
        // loop.
        if (semi == std::wstring::npos) semi = s.size();
        std::wstring item = s.substr(i, semi - i);
        i = semi + 1;
        // The first colon separates name and value, so later ones stay in the value, as in
        // background:url(res:a.png).
        size_t colon = item.find(L':');
        if (colon == std::wstring::npos) continue;
        declaration d;
        d.name = ascii_lower(wide_to_utf8(trim(item.substr(0, colon))));
        d.value = trim(item.substr(colon + 1));
        // "red !important" becomes the value "red" with the flag set. Trimming also accepts "!
        // important"; any other text after the mark leaves the value as it was.
        size_t bang = d.value.rfind(L'!');
        if (bang != std::wstring::npos && ascii_lower(trim(d.value.substr(bang + 1))) == L"important") {
            d.important = true;
            d.value = trim(d.value.substr(0, bang));
        }
        if (!d.name.empty()) out.push_back(d);
    }
    return out;
}

// Damaged input costs rules, not the sheet: what cannot be read is skipped and the scan goes on.
// Imports are listed for the caller and not loaded.
style_sheet parse_style_sheet(const std::wstring& text)
{
    style_sheet sheet;
    std::wstring s = strip_comments(text);
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && is_space(s[i])) ++i;
        if (i >= s.size()) break;
        if (s[i] == L'@') {
            // Whichever comes first decides the form: a semicolon makes it a statement such as
            // @import, a brace makes it a block.
            size_t brace = s.find(L'{', i), semi = s.find(L';', i);
            if (semi != std::wstring::npos && (brace == std::wstring::npos || semi < brace)) {
                std::wstring statement = trim(s.substr(i + 1, semi - i - 1));
                if (starts_with_nocase(statement, L"import"))
                    sheet.imports.push_back(strip_url(trim(statement.substr(6))));
                i = semi + 1;
            } else {
                // The whole block is passed over, so rules inside @media do not reach the sheet.
                i = brace == std::wstring::npos ? s.size() : skip_block(s, brace);
            }
            continue;
        }
        size_t brace = s.find(L'{', i);
        if (brace == std::wstring::npos) break;
        size_t end = skip_block(s, brace);
        std::wstring prelude = s.substr(i, brace - i);
        // end is one past the closing brace, so both braces are left out. For p{color:red} brace
        // is 1 and end 12, giving 9 characters, "color:red". A brace that is the last character
        // gives length 0.
        std::wstring body = s.substr(brace + 1, (end > brace + 1 ? end - 1 : brace + 1) - brace - 1);
        i = end;
        std::vector<declaration> declarations = parse_declarations(body);
        // Each selector of a list stands alone, so one outside the subset drops only itself.
        size_t b = 0;
        // <= lets an empty last piece through, which the parser refuses. After the last piece b is
        // size() + 1, and that ends the loop.
        while (b <= prelude.size()) {
            size_t comma = prelude.find(L',', b);
            if (comma == std::wstring::npos) comma = prelude.size();
            std::vector<selector> one;
            if (parse_selector_list(prelude.substr(b, comma - b), one))
                for (auto& sel : one) sheet.rules.push_back(style_rule{sel, declarations});
            b = comma + 1;
        }
    }
    return sheet;
}

// Takes off blanks, the url() wrapper and one pair of quotes, in that order: url( "a.png" ) gives
// a.png. Text without the wrapper or quotes comes back merely trimmed.
std::wstring strip_url(const std::wstring& value)
{
    std::wstring v = trim(value);
    // The 5 is the four characters of "url(" and the closing bracket, so url() gives an empty
    // string.
    if (starts_with_nocase(v, L"url(") && !v.empty() && v.back() == L')') v = trim(v.substr(4, v.size() - 5));
    // The size test keeps a single quote mark from serving as both the opening and the closing
    // one.
    if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

} // namespace htmlengine
