#pragma once
// Read-only access to XML documents through pugixml (wide-character build):
// loading a file, names, texts and attributes as wide strings, children by name
// and XPath selection.
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "xml/BadXml.h"

namespace xml {

// True only when the file opens and parses; otherwise the document is left empty.
bool load_file(const std::wstring& path, pugi::xml_document& document);

// Empty for a null node or one without a name.
std::wstring node_name(const pugi::xml_node& node);
// The value of the first child (the node's text); empty when there is none.
std::wstring node_text(const pugi::xml_node& node);

// Children whose name equals `name` exactly, in document order; every child
// (text nodes included) when `name` is empty.
std::vector<pugi::xml_node> children(const pugi::xml_node& node, const std::wstring& name);
// The one child of that name; none or several throw BadXml "Couldn't select node".
pugi::xml_node select_single(const pugi::xml_node& node, const std::wstring& name);

std::vector<std::pair<std::wstring, std::wstring>> attributes(const pugi::xml_node& node);
// The first attribute of that name; empty when absent.
std::wstring attribute_value(const pugi::xml_node& node, const std::wstring& name);

// First node the XPath expression selects from `context`. False when nothing
// matches, when the first result is an attribute, or when the expression fails to
// compile or evaluate.
bool select_node(const pugi::xml_node& context, const std::wstring& expression, pugi::xml_node& result);

} // namespace xml
