#pragma once
// The CSS subset of the engine: selectors (tag, *, #id, .class, [attr], [attr=value] and
// the ~= ^= $= *= forms, the state pseudo-classes :checked :current :focus :disabled
// :enabled :expanded :collapsed :hover :active, and :first-child :last-child :root;
// descendant, child and following-sibling (~) combinators; comma lists), declarations and style sheets with
// @import. Other syntax drops the selector or at-rule it occurs in.
#include <string>
#include <vector>

#include "node.h"

namespace htmlengine {

struct attribute_test {
    enum class op { exists, equals, word, prefix, suffix, contains };
    std::string name;
    op how = op::exists;
    std::wstring value;
};

struct compound_selector {
    std::string tag; // empty: any
    std::vector<std::wstring> ids;
    std::vector<std::wstring> classes;
    std::vector<attribute_test> attributes;
    unsigned states = 0;     // bits that must be set
    unsigned not_states = 0; // bits that must be clear
    bool first_child = false;
    bool last_child = false;
    bool root = false;
};

struct selector {
    std::vector<compound_selector> parts;
    std::vector<char> combinators; // combinators[i] joins parts[i] and parts[i + 1]: ' ', '>' or '~'
    unsigned specificity = 0;
};

// False when any selector of the list uses syntax outside the subset.
bool parse_selector_list(const std::wstring& text, std::vector<selector>& out);
bool matches(const selector& s, const node* n);
bool matches_any(const std::vector<selector>& list, const node* n);

struct declaration {
    std::string name; // lower case
    std::wstring value;
    bool important = false;
};

std::vector<declaration> parse_declarations(const std::wstring& text);

struct style_rule {
    selector sel;
    std::vector<declaration> declarations;
};

struct style_sheet {
    std::vector<style_rule> rules;
    std::vector<std::wstring> imports; // URLs of @import, in order
};

style_sheet parse_style_sheet(const std::wstring& text);
// The engine's own rules, below every document sheet.
const style_sheet& user_agent_sheet();

// "url(x)", "url('x')", "'x'" or x.
std::wstring strip_url(const std::wstring& value);

} // namespace htmlengine
