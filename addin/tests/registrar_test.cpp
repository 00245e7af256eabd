// The registration script runner on keys of its own under HKEY_CLASSES_ROOT.
#include "com/registrar.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The script below spells this same name, so deleting this one tree clears whatever a test wrote.
// If the two names differed, the fixture would leave the script's keys behind.
const wchar_t* const root = L"AddInRegistrarTest";

// Any failure to open counts as absent, a refused access as well as a missing key.
bool key_exists(const std::wstring& path)
{
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
}

std::wstring text_value(const std::wstring& path, const wchar_t* name)
{
    wchar_t value[512] = {};
    DWORD size = sizeof(value);
    if (RegGetValueW(HKEY_CLASSES_ROOT, path.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) !=
        ERROR_SUCCESS)
        return L"<none>";
    return value;
}

void create_key(const std::wstring& path)
{
    HKEY key = nullptr;
    // RegCreateKeyExW also creates the missing keys along the path, so a test can name a deep key
    // at once. A failed ASSERT leaves only this helper, and the calling test runs on.
    ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExW(HKEY_CLASSES_ROOT, path.c_str(), 0, nullptr, 0, KEY_WRITE,
                                             nullptr, &key, nullptr));
    RegCloseKey(key);
}

class registrar_scripts : public ::testing::Test {
protected:
    // The tree is deleted before the test too, because a run that was broken off may have left
    // keys. The result is ignored, since a missing key is the usual case here.
    void SetUp() override { RegDeleteTreeW(HKEY_CLASSES_ROOT, root); }
    void TearDown() override { RegDeleteTreeW(HKEY_CLASSES_ROOT, root); }
};

// Keys and values as the add-in's scripts write them.
const wchar_t* const script = LR"(HKCR
{
    NoRemove AddInRegistrarTest
    {
        'Kept' = s 'kept'
        Plain.Name.1 = s 'It''s %NAME%'
        {
            CLSID = s '%ID%'
            val Count = d '7'
        }
        ForceRemove 'Forced' = s 'forced'
        {
            'Programmable'
            InprocServer32 = s '%MODULE%'
            {
                val ThreadingModel = s 'Apartment'
            }
        }
        NoRemove Shared
        {
            val Mine = s '100%%'
        }
    }
})";

// The module path has an apostrophe although the script puts %MODULE% between apostrophes. A
// replacement must therefore not end the quoted text it is put into.
com::registrar with_replacements()
{
    com::registrar registrar;
    registrar.add_replacement(L"NAME", L"Corvane");
    registrar.add_replacement(L"ID", L"{7E9A3930-A7E2-407C-83CE-C6D58A64D0D9}");
    registrar.add_replacement(L"MODULE", L"C:\\John's Files\\KSOutlook.dll");
    return registrar;
}

} // namespace

TEST_F(registrar_scripts, registers_keys_values_and_replacements)
{
    ASSERT_EQ(S_OK, with_replacements().register_script(script));
    const std::wstring base = std::wstring(root) + L"\\";
    EXPECT_EQ(L"kept", text_value(base + L"Kept", nullptr));
    // Two steps show here: the doubled apostrophe in 'It''s %NAME%' becomes one, and NAME becomes
    // its replacement. In the same way '100%%' below comes out as "100%".
    EXPECT_EQ(L"It's Corvane", text_value(base + L"Plain.Name.1", nullptr));
    EXPECT_EQ(L"{7E9A3930-A7E2-407C-83CE-C6D58A64D0D9}", text_value(base + L"Plain.Name.1\\CLSID", nullptr));
    DWORD count = 0;
    DWORD size = sizeof(count);
    // RRF_RT_REG_DWORD refuses other types, so this also proves that "d '7'" was stored as a
    // number and not as text.
    EXPECT_EQ(ERROR_SUCCESS, RegGetValueW(HKEY_CLASSES_ROOT, (base + L"Plain.Name.1").c_str(), L"Count",
                                          RRF_RT_REG_DWORD, nullptr, &count, &size));
    EXPECT_EQ(7u, count);
    EXPECT_TRUE(key_exists(base + L"Forced\\Programmable"));
    EXPECT_EQ(L"C:\\John's Files\\KSOutlook.dll", text_value(base + L"Forced\\InprocServer32", nullptr));
    EXPECT_EQ(L"Apartment", text_value(base + L"Forced\\InprocServer32", L"ThreadingModel"));
    EXPECT_EQ(L"100%", text_value(base + L"Shared", L"Mine"));
}

TEST_F(registrar_scripts, force_remove_clears_a_key_before_writing_it)
{
    // The script does not name Stale, so it can only vanish because Forced is marked ForceRemove.
    // Finding InprocServer32 afterwards shows that the clearing came before the writing.
    const std::wstring stale = std::wstring(root) + L"\\Forced\\Stale";
    create_key(stale);
    ASSERT_EQ(S_OK, with_replacements().register_script(script));
    EXPECT_FALSE(key_exists(stale));
    EXPECT_TRUE(key_exists(std::wstring(root) + L"\\Forced\\InprocServer32"));
}

TEST_F(registrar_scripts, unregistering_keeps_no_remove_keys_and_what_the_script_does_not_name)
{
    ASSERT_EQ(S_OK, with_replacements().register_script(script));
    const std::wstring other = std::wstring(root) + L"\\Shared\\SomeoneElses";
    create_key(other);

    ASSERT_EQ(S_OK, with_replacements().unregister_script(script));
    const std::wstring base = std::wstring(root) + L"\\";
    EXPECT_TRUE(key_exists(root));
    // Despite its name, Kept carries no NoRemove in the script, so it goes. Only the root key and
    // Shared are marked, and Shared loses just the value Mine that the script wrote.
    EXPECT_FALSE(key_exists(base + L"Kept"));
    EXPECT_FALSE(key_exists(base + L"Plain.Name.1"));
    EXPECT_FALSE(key_exists(base + L"Forced"));
    EXPECT_TRUE(key_exists(other));
    EXPECT_EQ(L"<none>", text_value(base + L"Shared", L"Mine"));
    // A second run finds nothing left to remove and still succeeds.
    EXPECT_EQ(S_OK, with_replacements().unregister_script(script));
}

TEST_F(registrar_scripts, refuses_a_faulty_script_before_touching_the_registry)
{
    // From the second case on, the key's name stands before the fault. A runner that wrote while
    // it was still reading would leave the root key behind, which the loop checks after each case.
    // In the second case the one closing brace ends the inner block and leaves the outer one open.
    const struct {
        const wchar_t* script;
        const char* fault;
    } cases[] = {
        {L"HKLM { AddInRegistrarTest }", "a root other than HKCR"},
        {L"HKCR { AddInRegistrarTest { 'Open' = s 'x' }", "a missing closing brace"},
        {L"HKCR { AddInRegistrarTest = s 'unterminated }", "an unterminated text"},
        {L"HKCR { AddInRegistrarTest = s '%UNKNOWN%' }", "an unknown replacement"},
        {L"HKCR { AddInRegistrarTest { val V = x 'y' } }", "an unknown value type"},
        {L"HKCR { AddInRegistrarTest { val V = d 'seven' } }", "a number that is none"},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(FAILED(with_replacements().register_script(c.script))) << c.fault;
        EXPECT_FALSE(key_exists(root)) << c.fault;
    }
}
