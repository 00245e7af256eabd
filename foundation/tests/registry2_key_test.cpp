/*
 * Tests typed reading and writing of registry values against the real registry. The fixture gives
 * each of its tests a scratch key under HKCU, where store() plants raw bytes that the typed
 * writers would not produce, and the getters then read them back. Expected failures go through
 * catch_registry_error, which turns the exception into plain strings for comparison. The last test
 * does without the fixture: it writes below HKLM\SOFTWARE, so it needs the right to create keys
 * there, and it removes its key itself.
 */
#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <typeinfo>

#include "replay/registry2_key.h"

#include <gtest/gtest.h>

using replay::registry2_key;

namespace {

// A key of its own under HKCU\Software, removed with everything in it at the end.
class registry2_key_test : public ::testing::Test {
protected:
    void SetUp() override
    {
        name_ = L"Software\\registry2_test_" + std::to_wstring(GetCurrentProcessId()) + L"_" +
                std::to_wstring(GetTickCount());
        root_ = std::make_unique<registry2_key>(registry2_key::open_handle(HKEY_CURRENT_USER));
        // The last argument asks for the key to be created when it is absent; with false a missing
        // key is an error, as the "missing key" row below shows.
        key_ = std::make_unique<registry2_key>(registry2_key::open_subkey(*root_, name_, true));
    }
    void TearDown() override
    {
        // Closes the handle first, because a key deleted while a handle is open lingers until that
        // handle is closed.
        key_.reset();
        RegDeleteTreeW(HKEY_CURRENT_USER, name_.c_str());
    }

    // Stores raw bytes, bypassing the typed writers.
    void store(const wchar_t* value, DWORD type, const void* data, DWORD size)
    {
        // The size is in bytes, not characters. A failing ASSERT leaves only this helper; the
        // calling test goes on.
        ASSERT_EQ(ERROR_SUCCESS,
                  RegSetValueExW(key_->handle(), value, 0, type, static_cast<const BYTE*>(data), size));
    }

    std::wstring name_;
    std::unique_ptr<registry2_key> root_;
    std::unique_ptr<registry2_key> key_;
};

// Holds copies, so the details can still be compared after the exception object is gone.
struct thrown {
    std::string type;
    std::string category;
    std::string message;
    std::string what;
};

// Catches by the common base, while typeid still yields the class actually thrown, so a test can
// tell value_error from type_mismatch. Other exceptions pass through and fail the test; when
// nothing is thrown, a failure is recorded and the fields stay empty.
thrown catch_registry_error(const std::function<void()>& call)
{
    try {
        call();
    } catch (const replay::registry2::generic& e) {
        return {typeid(e).name(), e.category(), e.message(), e.what()};
    }
    ADD_FAILURE() << "nothing thrown";
    return {};
}

} // namespace

TEST_F(registry2_key_test, failures_carry_category_and_text)
{
    // Three characters and the terminating zero at two bytes each make 8.
    store(L"text", REG_SZ, L"abc", 8);
    const DWORD number = 7;
    store(L"number", REG_DWORD, &number, sizeof(number));
    // Only the first two of the four bytes are stored, while the type still says REG_DWORD.
    store(L"short", REG_DWORD, &number, 2);
    // Five bytes are not a whole number of two-byte characters; the message expects 4, the nearest
    // whole size below.
    store(L"odd", REG_SZ, "abcde", 5);

    const registry2_key& key = *key_;
    const registry2_key& root = *root_;
    // The calls capture by reference and run only in the loop below, while key and root are still
    // in scope. In the messages, type 1 is REG_SZ and 4 is REG_DWORD; the numbers in parentheses
    // are system error codes, such as 2 for a key not found.
    struct row {
        const char* what;
        std::function<void()> call;
        const std::type_info& type;
        const char* category;
        std::string message;
    };
    const row rows[] = {
        {"missing string", [&] { key.get_string(L"missing"); }, typeid(replay::registry2::value_error),
         "registry2.value_error", "Not found: value \"missing\""},
        {"missing dword", [&] { key.get_dword(L"missing"); }, typeid(replay::registry2::value_error),
         "registry2.value_error", "Not found: value \"missing\""},
        {"dword read of a string", [&] { key.get_dword(L"text"); }, typeid(replay::registry2::type_mismatch),
         "registry2.type_mismatch", "Type mismatch: value \"text\" expected 4 found 1"},
        {"string read of a dword", [&] { key.get_string(L"number"); },
         typeid(replay::registry2::type_mismatch), "registry2.type_mismatch",
         "Type mismatch: value \"number\" expected 1 found 4"},
        {"two-byte dword", [&] { key.get_dword(L"short"); }, typeid(replay::registry2::size_mismatch),
         "registry2.size_mismatch", "Size mismatch: value \"short\" expected 4 found 2"},
        {"string of odd size", [&] { key.get_string(L"odd"); }, typeid(replay::registry2::size_mismatch),
         "registry2.size_mismatch", "Size mismatch: value \"odd\" expected 4 found 5"},
        {"missing key", [&] { registry2_key::open_subkey(root, name_ + L"\\absent", false); },
         typeid(replay::registry2::key_error), "registry2.key_error",
         "RegOpenKeyEx() failed: key \"" + std::string(name_.begin(), name_.end()) + "\\absent\" (2)"},
        {"reading through a moved-from key",
         [&] {
             // After the move, gone no longer has a usable handle, so the read fails with 6,
             // ERROR_INVALID_HANDLE, instead of reaching the key that moved now owns.
             registry2_key gone = registry2_key::open_subkey(root, name_, false);
             registry2_key moved(std::move(gone));
             gone.query_value(L"number", nullptr, 0);
         },
         typeid(replay::registry2::value_error), "registry2.value_error",
         "RegQueryValueEx() failed: value \"number\" (6)"},
    };
    for (const auto& r : rows) {
        // Adds the row's description to any failure reported in this pass.
        SCOPED_TRACE(r.what);
        thrown t = catch_registry_error(r.call);
        EXPECT_EQ(r.type.name(), t.type);
        EXPECT_EQ(r.category, t.category);
        EXPECT_EQ(r.message, t.message);
        EXPECT_EQ(std::string(r.category) + "[" + r.message + "]", t.what);
    }
}

TEST_F(registry2_key_test, strings_keep_everything_but_one_terminating_zero)
{
    const wchar_t with_zero[] = L"with zero";          // stored with its terminating zero
    const wchar_t without_zero[] = {L'a', L'b', L'c'}; // stored without one
    const wchar_t two_zeros[] = {L'x', L'\0', L'\0'};  // only the last zero goes
    const wchar_t in_between[] = {L'x', L'\0', L'y'};  // an inner zero stays
    // sizeof counts the literal's own zero: 10 characters, 20 bytes. The next array has no zero
    // and gives 6 bytes.
    store(L"with", REG_SZ, with_zero, sizeof(with_zero));
    store(L"without", REG_SZ, without_zero, sizeof(without_zero));
    store(L"two", REG_SZ, two_zeros, sizeof(two_zeros));
    store(L"inner", REG_SZ, in_between, sizeof(in_between));
    // A value without any data has no last character to look at and must read as an empty string.
    store(L"empty", REG_SZ, nullptr, 0);

    EXPECT_EQ(L"with zero", key_->get_string(L"with"));
    EXPECT_EQ(L"abc", key_->get_string(L"without"));
    // The explicit length matters: built from the bare literal, the expected string would stop at
    // the first zero.
    EXPECT_EQ(std::wstring(L"x\0", 2), key_->get_string(L"two"));
    EXPECT_EQ(std::wstring(L"x\0y", 3), key_->get_string(L"inner"));
    EXPECT_EQ(L"", key_->get_string(L"empty"));
}

TEST_F(registry2_key_test, written_values_read_back)
{
    // The literal is split because a \x escape takes in every hex digit that follows; the "e"
    // would otherwise become part of \x00df.
    const std::wstring non_ascii = L"Gr\x00fc\x00df"
                                   L"e \x65E5\x672C \x0416";
    // With its terminator this is 200002 bytes, so the reader has to size its buffer by the value.
    const std::wstring long_text(100000, L'q');
    key_->set_string(L"non_ascii", non_ascii);
    key_->set_string(L"long", long_text);
    // An empty name addresses the key's default value.
    key_->set_string(L"", L"default value");
    // The top bit is set, which would show up a value squeezed through a narrower type.
    key_->set_dword(L"dword", 0xFEDCBA98u);

    EXPECT_EQ(non_ascii, key_->get_string(L"non_ascii"));
    EXPECT_TRUE(long_text == key_->get_string(L"long")); // too long to print
    EXPECT_EQ(L"default value", key_->get_string(L""));
    EXPECT_EQ(0xFEDCBA98u, key_->get_dword(L"dword"));

    // set_string stores REG_SZ with its terminating zero.
    DWORD type = 0, size = 0;
    ASSERT_TRUE(key_->query_type(L"non_ascii", type, size));
    EXPECT_EQ(static_cast<DWORD>(REG_SZ), type);
    EXPECT_EQ((non_ascii.size() + 1) * sizeof(wchar_t), size);
    // A missing value is an answer here, not an exception. type still held 1 from the call above,
    // so the 0 below shows that it gets cleared.
    EXPECT_FALSE(key_->query_type(L"missing", type, size));
    EXPECT_EQ(0u, type);
}

TEST_F(registry2_key_test, expandable_strings_are_expanded)
{
    wchar_t system_root[MAX_PATH] = {};
    ASSERT_GT(GetEnvironmentVariableW(L"SystemRoot", system_root, MAX_PATH), 0u);
    const wchar_t expandable[] = L"%SystemRoot%\\system32";
    store(L"path", REG_EXPAND_SZ, expandable, sizeof(expandable));
    EXPECT_EQ(std::wstring(system_root) + L"\\system32", key_->get_string(L"path"));

    // Without its terminating zero, and with a name the environment does not know.
    const std::wstring unknown = L"%REGISTRY2_NO_SUCH_VARIABLE%;%SystemRoot%";
    // The size leaves out the terminator, so the reader must supply one before expanding. The
    // unknown variable stays in the text as written, percent signs included.
    store(L"bare", REG_EXPAND_SZ, unknown.data(), static_cast<DWORD>(unknown.size() * sizeof(wchar_t)));
    EXPECT_EQ(L"%REGISTRY2_NO_SUCH_VARIABLE%;" + std::wstring(system_root), key_->get_string(L"bare"));
}

TEST(registry2_key, machine_keys_open_and_create)
{
    registry2_key machine = registry2_key::open_handle(HKEY_LOCAL_MACHINE);
    // Opened without asking for creation, yet the key below is created and deleted through this
    // one, so such an open has to grant more than read access.
    registry2_key software = registry2_key::open_subkey(machine, L"SOFTWARE", false);
    const std::wstring name = L"registry2_machine_test_" + std::to_wstring(GetCurrentProcessId());
    {
        registry2_key created = registry2_key::open_subkey(software, name, true);
        created.set_dword(L"flag", 1);
        // Reaches the same key by its full path from the root, which shows that both routes lead
        // to one place.
        registry2_key reopened = registry2_key::open_subkey(machine, L"SOFTWARE\\" + name, false);
        EXPECT_EQ(1u, reopened.get_dword(L"flag"));
    }
    // The block above has ended, so both handles to the key are closed before it is deleted.
    EXPECT_EQ(ERROR_SUCCESS, RegDeleteTreeW(software.handle(), name.c_str()));
}
