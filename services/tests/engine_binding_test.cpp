// The library loader and the result codes of the entry points.
#include "Dulmaric/Loader.h"
#include "Dulmaric/entry_points.h"
#include "replay/log.h"
#include "replay/log_dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/child_process.h"

namespace {

// Keeps only a reference, so the log must be shut down before the list it writes to goes out of
// scope.
class recorder : public replay::log::listener {
public:
    explicit recorder(std::vector<std::string>& lines) : lines_(lines) {}
    void write(int, const std::string&, const std::string& text) override { lines_.push_back(text); }

private:
    std::vector<std::string>& lines_;
};

std::string text_of(const replay::exception_w& e)
{
    // Copies character by character, which is right only for ASCII texts such as the ones expected
    // here.
    std::wstring w = e.message_w();
    return std::string(w.begin(), w.end());
}

} // namespace

TEST(engine_binding, a_missing_library_names_the_windows_error)
{
    // A new temporary folder holds no such library, so the load fails on any machine, whether or
    // not the engine is installed.
    test_support::temp_folder folder;
    try {
        Dulmaric::Loader loader(folder.file(L"Dulmaric.dll"));
        FAIL() << "loaded a library that is not there";
    } catch (const replay::exception_w& e) {
        // 126 is the Windows error ERROR_MOD_NOT_FOUND. The message gives the file name without
        // its folder.
        EXPECT_EQ("Dulmaric.dll is not found. errCode 126", text_of(e));
    }
    // A failed load must leave the table of entry points empty.
    EXPECT_EQ(nullptr, Dulmaric::bound_entry_points().DULM_connect);
}

TEST(engine_binding, the_library_lies_under_the_common_program_files)
{
    std::wstring path = Dulmaric::library_path();
    const std::wstring tail = L"\\Common Files\\Ebrenwold\\Dulmaric\\Dulmaric.dll";
    // Must come before the substr: with a shorter path the unsigned subtraction would wrap and
    // substr would throw.
    ASSERT_GE(path.size(), tail.size());
    EXPECT_EQ(tail, path.substr(path.size() - tail.size()));
}

TEST(engine_binding, result_codes_one_to_three_throw_their_texts_and_others_succeed)
{
    const struct {
        INT32 code;
        const char* text;
    } failures[] = {{1, "Bad parameters passed to the engine"},
                    {2, "The engine is not up and running"},
                    {3, "The engine fails the operation"}};
    for (const auto& f : failures) {
        try {
            Dulmaric::check_engine_result(f.code);
            ADD_FAILURE() << "code " << f.code << " passed";
        } catch (const replay::exception_w& e) {
            EXPECT_EQ(f.text, text_of(e));
        }
    }

    std::vector<std::string> lines;
    // Removes other listeners first, so the count of lines below covers just the three calls that
    // follow.
    replay::shutdown_global_log();
    replay::add_global_log_listener(new recorder(lines));
    EXPECT_NO_THROW(Dulmaric::check_engine_result(0));
    EXPECT_NO_THROW(Dulmaric::check_engine_result(42));
    // Negative codes are unknown ones too and pass; only 1 to 3 are failures.
    EXPECT_NO_THROW(Dulmaric::check_engine_result(-7));
    replay::shutdown_global_log();
    // Asserted because the next checks index the list: 0 adds no line, 42 the first and -7 the
    // second.
    ASSERT_EQ(2u, lines.size()) << "success is not logged, unknown codes are";
    EXPECT_NE(std::string::npos, lines[0].find("42"));
    EXPECT_NE(std::string::npos, lines[1].find("-7"));
}

TEST(engine_binding, an_entry_point_that_is_not_bound_fails_without_being_called)
{
    // The rest makes sense only while no library is bound in this process, hence the ASSERT.
    ASSERT_EQ(nullptr, Dulmaric::bound_entry_points().DULM_stop_scanning);
    try {
        // The entry is named by a pointer to member and looked up in the bound table. A null entry
        // ends in the text of result code 3 instead of a call through a null pointer.
        Dulmaric::invoke(&Dulmaric::entry_points::DULM_stop_scanning, "DULM_stop_scanning",
                         static_cast<DULM_handle>(nullptr));
        FAIL();
    } catch (const replay::exception_w& e) {
        EXPECT_EQ("The engine fails the operation", text_of(e));
    }
}
