/*
 * Fixes the texts that the exception types give, in which what() joins the category and the
 * bracketed message that can also be read separately. The narrow type is checked together with two
 * derived errors from the library, one from a queue and one from the registry code. The wide type
 * keeps wide text and also offers narrow views in the ANSI code page, so its cases cover
 * characters without a mapping and copies made before and after narrowing.
 */
#include <windows.h>

#include "replay/container/asynchronous_queue.h"
#include "replay/exception.h"
#include "replay/registry2_key.h"
#include "replay/unicode.h"

#include <gtest/gtest.h>

namespace {

// The product's own error chains: generic -> closed (queues), registry2 -> type_mismatch.
using closed_error = replay::container::asynchronous_queue<int>::closed;
using type_mismatch = replay::registry2::type_mismatch;

} // namespace

TEST(exception, what_is_category_then_message_in_brackets)
{
    struct row {
        // A reference, because a copy into the base type would slice off the derived part. The
        // three objects are declared before the array and outlive it.
        const replay::exception& e;
        const char* what;
        const char* category;
    };
    replay::exception plain("x");
    type_mismatch mismatch("wrong type");
    closed_error closed;
    const row rows[] = {
        {plain, "[x]", ""},
        {mismatch, "registry2.type_mismatch[wrong type]", "registry2.type_mismatch"},
        {closed, "generic.closed[]", "generic.closed"},
    };
    for (const auto& r : rows) {
        EXPECT_STREQ(r.what, r.e.what());
        EXPECT_EQ(r.category, r.e.category());
    }
}

TEST(exception, catching_by_base_keeps_the_derived_text)
{
    try {
        throw type_mismatch("queue");
    } catch (const std::exception& e) {
        // Caught by reference to the standard base, so the virtual what() still gives the full
        // category.
        EXPECT_STREQ("registry2.type_mismatch[queue]", e.what());
    }
}

TEST(exception, formatted_message)
{
    replay::exception e("OpenMutex returned 0x%08x", 0x5u);
    // %08x pads 5 with zeros to eight digits.
    EXPECT_EQ("OpenMutex returned 0x00000005", e.message());
    // A message given as a plain string is never read as a format.
    replay::exception literal(std::string("100% sure %s"));
    // Had the text been treated as a format, %s would have read an argument that was never passed.
    EXPECT_EQ("100% sure %s", literal.message());
}

TEST(exception_w, wide_and_narrow_views)
{
    replay::exception_w e(L"abc");
    EXPECT_STREQ(L"[abc]", e.what_w());
    EXPECT_STREQ("[abc]", e.what());
    EXPECT_EQ("abc", e.message());
    EXPECT_EQ(L"abc", e.message_w());
    EXPECT_EQ("", e.category());

    // In the wide format, %s takes a wide string.
    replay::exception_w formatted(L"Couldn't parse date '%s' (%d)", L"yesterday", 7);
    EXPECT_EQ(L"Couldn't parse date 'yesterday' (7)", formatted.message_w());
}

// The text is joined from two literals because b is a hex digit and would otherwise be read as
// part of the escape before it.
TEST(exception_w, unmappable_character_narrows_to_the_default_character)
{
    // U+65E5 has no mapping in the ANSI code page (1252 here).
    replay::exception_w e(std::wstring(L"a\x65E5") + L"b");
    std::string narrow;
    ASSERT_NO_THROW(narrow = e.what());
    // The substitute character belongs to the code page, so it is looked up and not assumed to be
    // a question mark.
    CPINFOEXA info{};
    ASSERT_TRUE(GetCPInfoExA(CP_ACP, 0, &info));
    EXPECT_EQ(std::string("[a") + static_cast<char>(info.DefaultChar[0]) + "b]", narrow);
    // The strict conversion would have refused the same text.
    EXPECT_THROW(replay::unicode::to_multibyte(L"\x65E5", CP_ACP, true),
                 replay::unicode::unmappable_character);
}

TEST(exception_w, copies_keep_message_category_and_narrowed_state)
{
    replay::exception_w original(L"w\x00e9");
    replay::exception_w fresh_copy(original);
    EXPECT_EQ(L"w\x00e9", fresh_copy.message_w());
    // U+00E9 is the single byte E9 in code page 1252, which this expectation relies on.
    EXPECT_EQ("w\xe9", fresh_copy.message());

    (void)original.what(); // narrowed now
    // The first copy was made before any narrow text was asked for and this one after. Both must
    // give the narrow and the wide view correctly.
    replay::exception_w narrowed_copy(original);
    EXPECT_STREQ("[w\xe9]", narrowed_copy.what());
    EXPECT_STREQ(L"[w\x00e9]", narrowed_copy.what_w());

    type_mismatch chain("m");
    type_mismatch chain_copy(chain);
    // The copy has to keep the whole category chain, not just its last part.
    EXPECT_EQ("registry2.type_mismatch", chain_copy.category());
    EXPECT_EQ("m", chain_copy.message());
}
