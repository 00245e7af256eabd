/*
 * Tests the xml helpers that sit on pugixml: selecting a node by child name or by XPath, listing
 * children and attributes, reading names and texts, and loading files. The tests build their input
 * either with parse from a literal or with write_bytes in a temporary folder, then compare what
 * the helpers return. The nodes are handles into a document, so each test keeps its
 * pugi::xml_document alive while it uses them.
 */
#include <windows.h>

#include <cstdio>
#include <string>

#include "tests/support/child_process.h"
#include "xml/xml.h"

#include <gtest/gtest.h>

namespace {

// The binary mode keeps newline translation from changing the bytes. ASSERT_NE needs a function
// returning void, and when it fails it leaves only this helper, so the calling test goes on.
void write_bytes(const std::wstring& path, const std::string& bytes)
{
    FILE* file = _wfopen(path.c_str(), L"wb");
    ASSERT_NE(nullptr, file);
    fwrite(bytes.data(), 1, bytes.size(), file);
    fclose(file);
}

// EXPECT_TRUE is used because ASSERT_TRUE cannot stand in a function that returns a value: a
// failed parse is reported and the document is still returned.
pugi::xml_document parse(const wchar_t* text)
{
    pugi::xml_document document;
    EXPECT_TRUE(document.load_string(text));
    return document;
}

// Joins the names in order, each closed by a semicolon, so one comparison checks count and order:
// two x nodes give "x;x;". A text node has no name of its own and shows as #text.
std::wstring names_of(const std::vector<pugi::xml_node>& nodes)
{
    std::wstring names;
    for (const auto& node : nodes)
        names += (node.type() == pugi::node_pcdata ? L"#text" : xml::node_name(node)) + L";";
    return names;
}

} // namespace

TEST(xml, select_single_wants_exactly_one_child)
{
    pugi::xml_document document = parse(L"<root><item>1</item><item>2</item><single>s</single></root>");
    pugi::xml_node root = document.child(L"root");

    EXPECT_EQ(L"s", xml::node_text(xml::select_single(root, L"single")));
    // Two matches, no match, and a name that differs from "single" only in case must all give the
    // same error.
    for (const wchar_t* name : {L"item", L"absent", L"Single"}) {
        SCOPED_TRACE(testing::Message() << name);
        try {
            xml::select_single(root, name);
            // Reached only when select_single returned without throwing.
            ADD_FAILURE() << "no error";
        } catch (const replay::exception& e) {
            // The catch takes the base class and the cast checks the exact kind, which also shows
            // that BadXml can be handled as a replay::exception.
            const auto* bad = dynamic_cast<const xml::BadXml*>(&e);
            ASSERT_NE(nullptr, bad);
            EXPECT_EQ(L"Couldn't select node", bad->message_w());
            EXPECT_STREQ("[Couldn't select node]", e.what());
        }
    }
}

TEST(xml, children_names_texts_and_attributes)
{
    pugi::xml_document document =
        parse(L"<root b=\"2\" a=\"1\" b2=\"\">text<x/><y>why</y><x>second</x><X/></root>");
    pugi::xml_node root = document.child(L"root");

    // The match is case-sensitive: X is left out here, while the empty name below takes all
    // children, text included.
    EXPECT_EQ(L"x;x;", names_of(xml::children(root, L"x")));
    EXPECT_EQ(L"#text;x;y;x;X;", names_of(xml::children(root, L"")));
    EXPECT_TRUE(xml::children(root, L"z").empty());
    EXPECT_EQ(L"second", xml::node_text(xml::children(root, L"x")[1]));

    EXPECT_EQ(L"root", xml::node_name(root));
    // Only the text directly under root counts, not "why" or "second" from its child elements.
    EXPECT_EQ(L"text", xml::node_text(root));
    EXPECT_EQ(L"", xml::node_text(root.child(L"x")));
    // A null node gives empty results instead of an error.
    EXPECT_EQ(L"", xml::node_name(pugi::xml_node()));
    EXPECT_EQ(L"", xml::node_text(pugi::xml_node()));

    const auto pairs = xml::attributes(root);
    // An ASSERT, because the lines below index into the vector.
    ASSERT_EQ(3u, pairs.size());
    // The order is that of the document, b, a, b2, not the alphabet.
    EXPECT_EQ(L"b", pairs[0].first);
    EXPECT_EQ(L"2", pairs[0].second);
    EXPECT_EQ(L"a", pairs[1].first);
    EXPECT_EQ(L"b2", pairs[2].first);
    EXPECT_EQ(L"1", xml::attribute_value(root, L"a"));
    EXPECT_EQ(L"", xml::attribute_value(root, L"missing"));
    EXPECT_TRUE(xml::attributes(pugi::xml_node()).empty());
}

TEST(xml, select_node_gives_nodes_only)
{
    pugi::xml_document document = parse(L"<root><a x=\"1\">first</a><a x=\"2\">second</a></root>");
    struct row {
        const wchar_t* expression;
        bool found;
        const wchar_t* text;
    };
    const row rows[] = {
        {L"/root/a", true, L"first"},    {L"//a[@x='2']", true, L"second"},
        {L"a", false, nullptr},          // relative to the document, which has no child a
        {L"/root/b", false, nullptr},    // nothing matches
        {L"/root/a/@x", false, nullptr}, // an attribute
        {L"//[", false, nullptr},        // does not compile
        {L"1 + 1", false, nullptr},      // no node set
        {L"", false, nullptr},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(testing::Message() << r.expression);
        // Declared anew in each row, so a node found by one expression cannot pass for the result
        // of the next.
        pugi::xml_node found;
        EXPECT_EQ(r.found, xml::select_node(document, r.expression, found));
        if (r.found) {
            EXPECT_EQ(r.text, xml::node_text(found));
        }
    }
    pugi::xml_node found;
    // A relative expression starts at the node passed in: from root, a[2] finds the second a,
    // while plain "a" from the document found nothing.
    EXPECT_TRUE(xml::select_node(document.child(L"root"), L"a[2]", found));
    EXPECT_EQ(L"second", xml::node_text(found));
}

TEST(xml, load_file_of_good_bad_and_missing_files)
{
    test_support::temp_folder folder;
    // The literal is split because a hex escape takes in all hex digits that follow: unsplit, the
    // "e" would become part of \x00df. The byte strings below are split for the same reason.
    const std::wstring text = L"Gr\x00fc\x00df"
                              L"e \x65E5\x672C \x0416";
    // UTF-8 without a byte-order mark, in a file whose own name is not ASCII.
    const std::wstring utf8_path = folder.file(L"t\x00e9st_\x65E5.xml");
    write_bytes(utf8_path, "<?xml version=\"1.0\" encoding=\"utf-8\"?><tip title=\"Gr\xc3\xbc\xc3\x9f"
                           "e \xe6\x97\xa5\xe6\x9c\xac \xd0\x96\">Gr\xc3\xbc\xc3\x9f"
                           "e \xe6\x97\xa5\xe6\x9c\xac \xd0\x96</tip>");
    // UTF-16 with its mark.
    const std::wstring utf16_path = folder.file(L"wide.xml");
    // A wchar_t has two bytes on Windows, so size() * 2 bytes put the string in the file as
    // little-endian UTF-16, mark first.
    std::wstring wide = L"\xFEFF<tip>" + text + L"</tip>";
    write_bytes(utf16_path, std::string(reinterpret_cast<const char*>(wide.data()), wide.size() * 2));

    for (const auto& path : {utf8_path, utf16_path}) {
        pugi::xml_document document;
        ASSERT_TRUE(xml::load_file(path, document));
        pugi::xml_node tip = xml::select_single(document, L"tip");
        EXPECT_EQ(text, xml::node_text(tip));
    }
    pugi::xml_document document;
    ASSERT_TRUE(xml::load_file(utf8_path, document));
    EXPECT_EQ(text, xml::attribute_value(document.child(L"tip"), L"title"));

    // A failed load leaves an empty document, even over one that held content.
    const std::wstring bad_path = folder.file(L"bad.xml");
    // A complete element stands before the unclosed one, so a partly built tree would show up in
    // the check for an empty document.
    write_bytes(bad_path, "<root><complete>yes</complete><open>");
    EXPECT_FALSE(xml::load_file(bad_path, document));
    EXPECT_TRUE(document.first_child().empty());

    // Fills the document again, since the failed load has just emptied it; otherwise the check
    // after the missing file would prove nothing.
    ASSERT_TRUE(xml::load_file(utf8_path, document));
    EXPECT_FALSE(xml::load_file(folder.file(L"missing.xml"), document));
    EXPECT_TRUE(document.first_child().empty());
}
