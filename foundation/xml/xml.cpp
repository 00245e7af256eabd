/*
 * Loads XML files into pugixml documents and reads names, texts, attributes and nodes out of them
 * as wide strings. A caller fills a document with load_file and hands its nodes to the other
 * functions, which keep no state. The strings and lists returned are copies, but node handles
 * still point into the document, so it must outlive them.
 */
#include "xml/xml.h"

#include <cstdio>
#include <memory>

namespace xml {
namespace {

// unique_ptr skips its deleter for a null pointer, so a failed open never reaches fclose.
struct file_closer {
    void operator()(FILE* file) const { fclose(file); }
};

bool read_whole_file(const std::wstring& path, std::vector<char>& content)
{
    std::unique_ptr<FILE, file_closer> file(_wfopen(path.c_str(), L"rb"));
    if (!file) return false;
    char chunk[64 * 1024];
    size_t got = 0;
    while ((got = fread(chunk, 1, sizeof(chunk), file.get())) > 0)
        content.insert(content.end(), chunk, chunk + got);
    // fread returns 0 both at the end and on an error; ferror tells them apart, so a partly read
    // file is not parsed as a whole one.
    return !ferror(file.get());
}

} // namespace

bool load_file(const std::wstring& path, pugi::xml_document& document)
{
    std::vector<char> content;
    if (read_whole_file(path, content) && document.load_buffer(content.data(), content.size())) return true;
    // pugixml keeps what it parsed before an error; a failed load leaves nothing.
    document.reset();
    return false;
}

std::wstring node_name(const pugi::xml_node& node)
{
    return node.name();
}

std::wstring node_text(const pugi::xml_node& node)
{
    // pugixml answers calls on a null handle with empty values, so a null or childless node needs
    // no check. A first child that is an element has no value and reads as empty too.
    return node.first_child().value();
}

std::vector<pugi::xml_node> children(const pugi::xml_node& node, const std::wstring& name)
{
    std::vector<pugi::xml_node> found;
    for (const pugi::xml_node& child : node.children())
        if (name.empty() || name == child.name()) found.push_back(child);
    return found;
}

pugi::xml_node select_single(const pugi::xml_node& node, const std::wstring& name)
{
    std::vector<pugi::xml_node> found = children(node, name);
    // An empty name matches every child, so it succeeds only when the node has exactly one.
    if (found.size() != 1) throw BadXml(L"Couldn't select node");
    return found.front();
}

std::vector<std::pair<std::wstring, std::wstring>> attributes(const pugi::xml_node& node)
{
    std::vector<std::pair<std::wstring, std::wstring>> found;
    for (const pugi::xml_attribute& attribute : node.attributes())
        found.emplace_back(attribute.name(), attribute.value());
    return found;
}

std::wstring attribute_value(const pugi::xml_node& node, const std::wstring& name)
{
    return node.attribute(name.c_str()).value();
}

bool select_node(const pugi::xml_node& context, const std::wstring& expression, pugi::xml_node& result)
{
    try {
        const pugi::xpath_node found = context.select_node(expression.c_str());
        if (!found.node()) return false; // nothing, or an attribute
        // Written only on a match; after false the caller's node is unchanged.
        result = found.node();
        return true;
    } catch (...) {
        // A malformed expression or one that yields no node set is simply no match.
        return false;
    }
}

} // namespace xml
