#pragma once
// Parser and writer for the HTML we author: well-formed markup, entities, comments,
// void elements, raw text in style and script. Text runs are collapsed to single blanks
// (kept as written in pre and textarea); runs of only white space are dropped.
#include <string>
#include <vector>

#include "node.h"

namespace htmlengine {

// A whole page; the result is always one "html" element.
ref<node> parse_document(const std::wstring& text);
// The top-level nodes of a piece of markup.
std::vector<ref<node>> parse_fragment(const std::wstring& text);
// The markup of an element's content, or with outer of the element itself.
std::wstring write_html(const node* n, bool outer);

bool is_void_element(const std::string& tag);

} // namespace htmlengine
