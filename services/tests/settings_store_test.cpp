/*
 * Exercises the settings files on the real disk: tests write records with save_file, change them
 * through product and suite objects with update_scope or setters, then read the file back or open
 * a second object on the same path. Tests on own_edition use this program's edition paths, which
 * the fixture empties first; other disk tests stay in a temp_folder. Log lines collect in one
 * process-wide list that take() empties, so a test takes them just before the step it measures.
 * Some tests start a second process, steered by named events or an environment variable.
 */
#include "config/config_storage.h"
#include "config/folders.h"
#include "config/opposite.h"
#include "config/product.h"
#include "config/product_sys.h"
#include "config/protect_data.h"
#include "config/suite.h"
#include "config/update_scope.h"

#include <windows.h>

#include <atomic>
#include <functional>
#include <memory>
#include <fstream>
#include <mutex>
#include <regex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/exception_message.h"
#include "tests/support/file_contents.h"
#include "tests/support/mutex_security.h"
#include "replay/checked_handle.h"
#include "replay/exception.h"
#include "replay/log.h"

namespace {

// Keeps every log line for the tests to look at.
class log_capture : public replay::log::listener {
public:
    // Lines may come from whichever thread logs, so the append holds the same lock as take(). The
    // middle argument is dropped because the tests compare level and text alone.
    void write(int level, const std::string&, const std::string& text) override
    {
        std::lock_guard<std::mutex> guard(lock_);
        lines_.push_back({level, text});
    }
    std::vector<std::pair<int, std::string>> take()
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Moving the vector out leaves lines_ empty, so each call returns just the lines written
        // since the previous one. The result is built before the guard lets go of the lock.
        return std::move(lines_);
    }

private:
    std::mutex lock_;
    std::vector<std::pair<int, std::string>> lines_;
};

// The listener is registered on the first call, and lines logged before that are lost. A test that
// expects no lines must therefore call this before the step it checks, or its zero would prove
// nothing.
log_capture& captured()
{
    static log_capture* capture = [] {
        auto* c = new log_capture;
        replay::add_global_log_listener(c); // owned by the log from here on
        return c;
    }();
    return *capture;
}

// Each wchar_t is cut down to one char, so the result matches log and exception text only while
// the text is ASCII.
std::string narrow(const std::wstring& s)
{
    return std::string(s.begin(), s.end());
}

using test_support::read_all;
using test_support::write_all;

// True for a folder as well as a file. A failed query of any kind, such as denied access, counts
// as not existing.
bool exists(const std::wstring& path)
{
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

using test_support::message_of;

// Counts lines, not matches: two hits in one line still add 1. The search is unanchored, so
// callers that need the whole line to match put ^ and $ in the pattern.
int count_lines(const std::vector<std::pair<int, std::string>>& lines, const std::string& pattern)
{
    const std::regex re(pattern);
    int n = 0;
    for (const auto& line : lines) n += std::regex_search(line.second, re) ? 1 : 0;
    return n;
}

// Puts a backslash before each character that a regular expression treats specially, so that
// C:\a.cfg becomes C:\\a\.cfg. Without it the backslashes and dots of a path would change what the
// pattern matches.
std::string escaped(const std::wstring& path)
{
    static const std::regex special(R"([\\^$.|?*+()\[\]{}])");
    return std::regex_replace(narrow(path), special, R"(\$&)");
}

// This program's own edition folders, emptied before each test that uses them.
class own_edition : public ::testing::Test {
protected:
    void SetUp() override
    {
        config::init_module(GetModuleHandleW(nullptr));
        // A file that is not there makes DeleteFileW fail, which is fine and ignored. The ".bad"
        // copy goes too, because tests check whether a load creates one.
        for (const std::wstring& p : {config::suite_cfg_path(), config::product_sys_cfg_path(),
                                      config::product_cfg_path(), config::product_cfg_path() + L".bad"})
            DeleteFileW(p.c_str());
    }
    // Replaces the suite file. Tests later look for this language in a product whose own file
    // could not be used, which shows that the defaults were filled from the suite.
    void install_suite(const std::wstring& language, const std::wstring& launcher = L"")
    {
        config::suite_impl s;
        s.m_last_used_language = language;
        s.m_suite_launcher_path = launcher;
        config::save_file(config::suite_cfg_path(), s);
    }
    // Replaces the file that decides which paths open_opposite_suite and open_opposite_product
    // return, so a test can call it repeatedly to switch cases.
    void install_product_sys(const std::wstring& opposite)
    {
        config::spyware_sys_impl s;
        s.m_suite_opposite_file_name = opposite;
        config::save_file(config::product_sys_cfg_path(), s);
    }
};

} // namespace

TEST(settings_store, mutex_name_replaces_backslashes)
{
    // Windows accepts a backslash in a mutex name only after a namespace prefix such as Global\,
    // so the ones in the path have to go. A file name cannot contain '*', so the replacement does
    // not make two different paths share a name.
    EXPECT_EQ("C:*ProgramData*x*suite.cfg", config::mutex_name_for(L"C:\\ProgramData\\x\\suite.cfg"));
}

TEST(settings_store, nested_scopes_save_once_from_the_outermost_commit)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"deeper\\product.cfg");
    config::save_file(path, config::spyware_impl());
    // Drops what the set-up save may have logged, which would otherwise be counted below.
    captured().take();

    config::product object(path);
    {
        config::update_scope<config::spyware_impl> outer(object);
        outer.data().m_game_mode = 1;
        {
            config::update_scope<config::spyware_impl> inner(object);
            inner.data().m_start_counter = 4;
            inner.commit();
        }
        // This take() also empties the list, so the counts after the outer commit cover that
        // commit alone.
        EXPECT_EQ(0, count_lines(captured().take(), "Writting"));
        object.set_start_counter(5); // a setter inside the scope only counts too
        EXPECT_EQ(0, count_lines(captured().take(), "Writting"));
        outer.commit();
    }
    // One save leaves three lines: the start, the write and the move. The data goes to the ".new"
    // file first and is then moved over the old one, so no ".new" may remain afterwards.
    const auto lines = captured().take();
    EXPECT_EQ(1, count_lines(lines, "^Writting \\[" + escaped(path) + "\\] \\.\\.\\.$"));
    EXPECT_EQ(1, count_lines(lines, "^\\[" + escaped(path) + "\\] written in \\d+ ms$"));
    EXPECT_EQ(1, count_lines(lines, "^\\[" + escaped(path) + "\\] moved in \\d+ ms$"));
    EXPECT_FALSE(exists(path + L".new"));

    config::spyware_impl saved;
    config::read_file(path, saved);
    EXPECT_EQ(1, saved.m_game_mode);
    // The inner scope set 4 and the later setter set 5. Both worked on the outer scope's data, so
    // the last value wins and m_game_mode from the outer scope is saved with it.
    EXPECT_EQ(5, saved.m_start_counter);
}

TEST(settings_store, a_scope_without_commit_changes_nothing)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"product.cfg");
    config::save_file(path, config::spyware_impl());
    {
        config::product object(path);
        config::update_scope<config::spyware_impl> scope(object);
        scope.data().m_game_mode = 1;
    }
    // A second object on the same path shows that the dropped change reached neither the file nor
    // anything the objects share.
    config::product fresh(path);
    config::update_scope<config::spyware_impl> scope(fresh);
    EXPECT_EQ(0, scope.data().m_game_mode);
}

TEST(settings_store, setters_store_flags_as_0_or_1_and_edit_detection_bits)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"product.cfg");
    config::save_file(path, config::spyware_impl());
    config::product object(path);
    // No scope is open here, so each setter is an outermost change and saves by itself; read_file
    // below has to find them all.
    object.set_scan_memory(false);
    object.set_scan_network_drives(true);
    object.set_auto_quarantine(true);
    object.set_automatic_update_enabled(false);
    object.set_toolkit_messaging_enabled(false);
    // Needs 33 bits, so a field or setter that cut the value to 32 bits would return 0x23456789
    // and fail.
    object.set_system_drive_scanned(0x123456789LL);
    object.set_max_file_size_measure(7);
    object.set_language(L"DE");
    object.remove_detect_flags(0x4);
    object.remove_detect_flags(0x4); // already clear: stays clear
    object.add_detect_flags(0x1);

    config::spyware_impl r;
    config::read_file(path, r);
    EXPECT_EQ(0, r.m_scan_memory);
    EXPECT_EQ(1, r.m_scan_network_drives);
    EXPECT_EQ(1, r.m_auto_quarantine);
    EXPECT_EQ(0, r.m_automatic_update_enabled);
    EXPECT_EQ(0, r.m_is_enabled_toolkit_messaging);
    EXPECT_EQ(0x123456789LL, r.m_is_system_drive_scanned);
    EXPECT_EQ(7u, r.m_max_file_size_measure);
    // Every bit except 0x4 is expected, so the untouched bits come from the default record. The
    // second removal must leave the bit clear: a toggle would have set it again.
    EXPECT_EQ(~0x4, r.m_detect_spyware_mask);

    config::product other(path);
    EXPECT_EQ(L"DE", other.language());
    EXPECT_EQ(0x123456789LL, other.system_drive_scanned());
}

TEST(settings_store, a_change_saved_elsewhere_is_seen_at_the_next_scope)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"suite.cfg");
    config::suite_impl record;
    record.m_product_id = L"CNPRO";
    config::save_file(path, record);
    // The object is a temporary and is gone after this line, but its load has filled the cache for
    // this path.
    EXPECT_EQ(L"CNPRO", config::suite(path).product_id());
    // Written behind the cache's back, as another process would.
    record.m_product_id = L"KSPRO";
    // Both ids have five characters, so the file's size need not change; the new content has to be
    // noticed in another way.
    config::save_file(path, record);
    EXPECT_EQ(L"KSPRO", config::suite(path).product_id());
}

TEST(settings_store, recovery_takes_over_a_valid_new_file_and_drops_an_invalid_one)
{
    test_support::temp_folder folder;
    config::spyware_impl older, newer;
    older.m_start_counter = 1;
    newer.m_start_counter = 2;

    const std::wstring valid = folder.file(L"valid.cfg");
    config::save_file(valid, older);
    config::save_file(valid + L".new", newer);
    // The lambda ends the scope and the object before the disk is checked. The counter is 1 in the
    // old file and 2 in ".new", so 2 shows that the new file was taken over.
    EXPECT_EQ(2, [&] {
        config::product object(valid);
        config::update_scope<config::spyware_impl> scope(object);
        return scope.data().m_start_counter;
    }());
    EXPECT_FALSE(exists(valid + L".new"));
    config::spyware_impl on_disk;
    config::read_file(valid, on_disk);
    EXPECT_EQ(2, on_disk.m_start_counter);

    const std::wstring invalid = folder.file(L"invalid.cfg");
    config::save_file(invalid, older);
    // Stands for a save that was cut short. It cannot be read as a record, so the old file's 1
    // stays in force and the remnant is removed.
    write_all(invalid + L".new", "half a file");
    config::product object(invalid);
    config::update_scope<config::spyware_impl> scope(object);
    EXPECT_EQ(1, scope.data().m_start_counter);
    EXPECT_FALSE(exists(invalid + L".new"));
}

TEST(settings_store, a_valid_new_file_that_cannot_replace_the_old_one_is_kept)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"product.cfg");
    config::spyware_impl older, newer;
    older.m_start_counter = 1;
    newer.m_start_counter = 2;
    config::save_file(path, older);
    config::save_file(path + L".new", newer);
    {
        // Opened without delete sharing: the old file cannot be replaced now.
        replay::checked_handle holder(
            CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
        // The newer record is still returned while the replacement is blocked, and ".new" must
        // stay because it is the only file holding the value 2.
        config::spyware_impl record;
        config::load_with_recovery(path, record);
        EXPECT_EQ(2, record.m_start_counter);
        EXPECT_TRUE(exists(path + L".new"));
    }
    // With the handle closed, the next load completes the move that failed before: the value is
    // still 2, and now ".new" is gone.
    config::spyware_impl record;
    config::load_with_recovery(path, record);
    EXPECT_EQ(2, record.m_start_counter);
    EXPECT_FALSE(exists(path + L".new"));
}

TEST(settings_store, damaged_suite_and_product_sys_files_fail_with_their_class)
{
    test_support::temp_folder folder;
    const std::wstring suite_path = folder.file(L"suite.cfg");
    const std::wstring sys_path = folder.file(L"product_sys.cfg");
    write_all(suite_path, "damaged");
    // Properly encrypted but not a record, so decryption succeeds and reading the content fails.
    // The suite file above already fails at decryption, so the two files cover both stages.
    write_all(sys_path, config::protect_data("<not an archive>", true));
    // Position 0 means that the message begins with this text; finding it further on would fail as
    // well.
    EXPECT_EQ(0u, message_of([&] { config::suite(suite_path).product_id(); })
                      .find("Class \"suite\". Error open file: " + narrow(suite_path) +
                            " ([failed to decrypt data (0x0000000D)])"));
    EXPECT_EQ(0u, message_of([&] {
                      config::product_sys(sys_path).suite_opposite_file_name();
                  }).find("Class \"spyware_sys\". Error open file: " + narrow(sys_path)));
    // A failed refresh leaves the object usable: the next scope tries again.
    config::suite object(suite_path);
    EXPECT_THROW(object.version(), replay::exception);
    config::suite_impl good;
    good.m_version = L"1.2";
    config::save_file(suite_path, good);
    // Read through the same object that threw above, not through a new one.
    EXPECT_EQ(L"1.2", object.version());
}

TEST(settings_store, a_new_file_that_cannot_be_written_fails_and_keeps_the_old_values)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"product.cfg");
    config::spyware_impl record;
    record.m_start_counter = 1;
    config::save_file(path, record);
    // Loads the value 1 into the cache before the save fails, so the check at the end can tell a
    // restored cache from one that kept the 2.
    EXPECT_EQ(1, [&] {
        config::product object(path);
        config::update_scope<config::spyware_impl> scope(object);
        return scope.data().m_start_counter;
    }());
    // A folder in the way of the ".new" file.
    ASSERT_TRUE(CreateDirectoryW((path + L".new").c_str(), nullptr));
    captured().take();

    config::product object(path);
    // The setter throws instead of dropping the change silently, and the failure is also logged
    // with the path, which the loop below looks for.
    const std::string message = message_of([&] { object.set_start_counter(2); });
    EXPECT_EQ(0u, message.find("Class \"spyware\". Error writting file: " + narrow(path))) << message;
    const auto lines = captured().take();
    bool logged_as_error = false;
    for (const auto& line : lines)
        logged_as_error |=
            line.first == 3 && line.second == "config_storage::save(). Failed to open file: " + narrow(path);
    EXPECT_TRUE(logged_as_error);

    // Neither the cache nor the file took the unsaved value.
    config::product again(path);
    config::update_scope<config::spyware_impl> scope(again);
    EXPECT_EQ(1, scope.data().m_start_counter);
    RemoveDirectoryW((path + L".new").c_str());
}

TEST_F(own_edition, an_unreadable_product_file_is_kept_aside_and_defaults_are_used)
{
    install_suite(L"FR");
    const std::wstring path = config::product_cfg_path();
    config::spyware_impl record;
    record.m_start_counter = 3;
    config::save_file(path, record);
    std::string damaged = read_all(path);
    // XOR with a nonzero value is sure to change the byte, and the middle one lies inside the
    // stored data, so the file keeps its length but can no longer be read.
    damaged[damaged.size() / 2] ^= 0x55;
    write_all(path, damaged);
    captured().take();

    config::product object(path);
    {
        config::update_scope<config::spyware_impl> scope(object);
        // 0 is the default; the 3 saved above is lost with the damaged file. The language comes
        // from the suite file instead.
        EXPECT_EQ(0, scope.data().m_start_counter);
        EXPECT_EQ(L"FR", scope.data().m_language);
        EXPECT_EQ(L"Corvane", scope.data().m_virus_folder_name);
        scope.commit(); // the user interface re-saves at start-up
    }
    // The commit has overwritten the product file with the defaults, so the copy is the one place
    // where the user's old bytes survive, and it must match them exactly.
    EXPECT_EQ(damaged, read_all(path + L".bad"));
    EXPECT_EQ(1, count_lines(captured().take(), "product settings are unreadable"));
    config::spyware_impl saved;
    config::read_file(path, saved);
    EXPECT_EQ(L"FR", saved.m_language);
}

TEST_F(own_edition, a_missing_product_file_gives_defaults_without_complaint)
{
    install_suite(L"EN");
    // Makes sure that the listener is registered and the list empty before the load, so the zero
    // count below means that nothing was logged.
    captured().take();
    config::product object(config::product_cfg_path());
    EXPECT_EQ(L"EN", object.language());
    EXPECT_EQ(0u, object.total_scanned());
    EXPECT_FALSE(exists(config::product_cfg_path() + L".bad"));
    EXPECT_EQ(0, count_lines(captured().take(), "unreadable"));
}

TEST_F(own_edition, a_folder_in_place_of_the_product_file_gives_defaults_and_is_told_once)
{
    install_suite(L"DE");
    // A path of its own: the cache already knows the edition's file as missing.
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"product.cfg");
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    captured().take();
    // Each turn builds a new object and fails to read the same path again, yet the three loads
    // together may log just one line.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(L"DE", config::product(path).language());
    const auto lines = captured().take();
    // Must stop the test on failure, because lines[0] is read next.
    ASSERT_EQ(1u, lines.size());
    EXPECT_EQ(3, lines[0].first);
    EXPECT_EQ(
        "product settings are unreadable, the defaults are used: [Class \"spyware\". Error open file: " +
            narrow(path) + " ([the file is unreadable: a folder is in its place])]",
        lines[0].second);
    // The folder is the user's: it stays where it is.
    EXPECT_FALSE(exists(path + L".bad"));
    RemoveDirectoryW(path.c_str());
}

TEST_F(own_edition, a_product_without_suite_fails_with_the_suite_error)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"product.cfg");
    // The fixture has deleted the suite file and nothing puts it back. The product file is absent,
    // which alone gives defaults, but those need the suite's language, so the error names the
    // suite.
    EXPECT_EQ(
        0u, message_of([&] { config::product(path).language(); }).find("Class \"suite\". Error open file: "));
}

TEST_F(own_edition, opposite_files_follow_product_sys)
{
    install_product_sys(L"");
    EXPECT_EQ(L"nul", config::open_opposite_suite().path());
    EXPECT_EQ(L"nul", config::open_opposite_product().path());
    // The nul device opens without error and reads as empty, so the failure shows up at decryption
    // and not at opening.
    EXPECT_NE(std::string::npos,
              message_of([] { config::open_opposite_suite().product_id(); }).find("failed to decrypt data"));

    const std::wstring other_suite =
        config::common_data_folder().substr(0, config::common_data_folder().size() - 1) + L" qvx\\suite.cfg";
    install_product_sys(other_suite);
    EXPECT_EQ(other_suite, config::open_opposite_suite().path());
    std::wstring expected = config::product_cfg_path();
    // 12 is the length of "\Store Test\" with both backslashes. The other product's path is this
    // one's with the edition folder exchanged for the one named in the opposite suite's path. If
    // the name were not found, replace would throw.
    expected.replace(expected.find(L"\\Store Test\\"), 12, L"\\Store Test qvx\\");
    EXPECT_EQ(expected, config::open_opposite_product().path());

    // An edition name is taken from the folder above the file. This path has no folder, and the
    // next one has nothing between its two backslashes, so neither gives a product path.
    install_product_sys(L"suite.cfg");
    EXPECT_EQ(L"nul", config::open_opposite_product().path());
    install_product_sys(L"C:\\\\suite.cfg");
    EXPECT_EQ(L"nul", config::open_opposite_product().path());
}

TEST_F(own_edition, without_the_other_edition_its_product_changes_go_nowhere)
{
    install_suite(L"EN");
    install_product_sys(L"");
    // Tried on an object that is kept and on a new one, so callers can write to the other edition
    // without first asking whether it is installed.
    config::product none = config::open_opposite_product();
    EXPECT_NO_THROW(none.set_start_counter(1));
    EXPECT_NO_THROW(config::open_opposite_product().set_start_counter(1));
}

// Holds a scope on the file named by args[0], changes m_partner_id, tells the parent
// (event args[1]) and commits when event args[2] is set.
TEST_CHILD(hold_suite_scope)
{
    config::suite object(args.at(0));
    config::update_scope<config::suite_impl> scope(object);
    scope.data().m_partner_id = L"from child";
    replay::checked_handle held(OpenEventW(EVENT_MODIFY_STATE, FALSE, args.at(1).c_str()));
    // Signalled only once the scope is open and changed, so the parent knows that the mutex is
    // taken when its wait returns.
    SetEvent(held);
    replay::checked_handle release(OpenEventW(SYNCHRONIZE, FALSE, args.at(2).c_str()));
    // Leaving here skips the commit, so the change is dropped, and the parent sees 2 instead of 0
    // from child.wait().
    if (WaitForSingleObject(release, 60000) != WAIT_OBJECT_0) return 2;
    scope.commit();
    return 0;
}

TEST(settings_store, another_process_waits_for_a_scope_and_both_changes_survive)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"suite.cfg");
    config::save_file(path, config::suite_impl());
    // The process id keeps the event names apart when two runs of the tests overlap.
    const std::wstring tag = std::to_wstring(GetCurrentProcessId());
    const std::wstring held_name = L"settings-held-" + tag, release_name = L"settings-release-" + tag;
    // Both events are manual-reset and start unset. They stay set once signalled, so it does not
    // matter which side gets there first. They must exist before the child starts, because the
    // child just opens them.
    replay::checked_handle held(CreateEventW(nullptr, TRUE, FALSE, held_name.c_str()));
    replay::checked_handle release(CreateEventW(nullptr, TRUE, FALSE, release_name.c_str()));

    test_support::child_process child("hold_suite_scope", {path, held_name, release_name});
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held, 60000));

    std::atomic<bool> done{false};
    // The object and its scope live entirely in this thread, since a Windows mutex belongs to the
    // thread that took it.
    std::thread writer([&] {
        config::suite object(path);
        config::update_scope<config::suite_impl> scope(object);
        scope.data().m_version = L"from parent";
        scope.commit();
        done = true;
    });
    // Long enough for the writer to reach the mutex, and well below the 3000 ms after which a
    // scope gives up.
    Sleep(500);
    EXPECT_FALSE(done); // blocked on the file's mutex
    // Has to come before join(): the writer cannot finish until the child commits and lets go of
    // the mutex.
    SetEvent(release);
    writer.join();
    EXPECT_EQ(0, child.wait());
    EXPECT_TRUE(done);

    config::suite_impl result;
    config::read_file(path, result);
    // The writer must read the file after it gets the mutex. Saving a copy loaded earlier would
    // wipe out the child's m_partner_id.
    EXPECT_EQ(L"from child", result.m_partner_id);
    EXPECT_EQ(L"from parent", result.m_version);
}

TEST(settings_store, a_scope_held_elsewhere_too_long_fails_and_changes_nothing)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"suite.cfg");
    config::save_file(path, config::suite_impl());
    const std::wstring tag = std::to_wstring(GetCurrentProcessId());
    const std::wstring held_name = L"settings-held-long-" + tag,
                       release_name = L"settings-release-long-" + tag;
    replay::checked_handle held(CreateEventW(nullptr, TRUE, FALSE, held_name.c_str()));
    replay::checked_handle release(CreateEventW(nullptr, TRUE, FALSE, release_name.c_str()));
    test_support::child_process child("hold_suite_scope", {path, held_name, release_name});
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(held, 60000));

    config::suite object(path);
    // The child waits up to 60000 ms for its release, so it still holds the scope when the 3000 ms
    // run out here. The exception leaves the lambda before the commit.
    EXPECT_EQ("Global\\" + config::mutex_name_for(path) +
                  " is held by another process: not taken within 3000 ms",
              test_support::message_of([&] {
                  config::update_scope<config::suite_impl> scope(object);
                  scope.data().m_version = L"from parent";
                  scope.commit();
              }));
    SetEvent(release);
    EXPECT_EQ(0, child.wait());
    config::suite_impl result;
    config::read_file(path, result);
    EXPECT_EQ(L"from child", result.m_partner_id);
    EXPECT_NE(L"from parent", result.m_version);
}

TEST_F(own_edition, the_users_own_settings_mutex_is_not_shared_with_other_users)
{
    // The product file belongs to one user, so other users must not be able to take its mutex,
    // while the suite file is shared by all users of the machine.
    const struct {
        std::wstring path;
        bool everyone;
    } cases[] = {{config::product_cfg_path(), false}, {config::suite_cfg_path(), true}};
    for (const auto& c : cases) {
        // The mutex lives as long as an object of the file does.
        std::unique_ptr<config::product> product;
        std::unique_ptr<config::suite> suite;
        if (c.everyone)
            suite = std::make_unique<config::suite>(c.path);
        else
            product = std::make_unique<config::product>(c.path);
        // Checked while the object is still alive, as the mutex has to exist to be examined.
        EXPECT_EQ(c.everyone,
                  test_support::everyone_may_take_mutex("Global\\" + config::mutex_name_for(c.path)))
            << config::mutex_name_for(c.path);
    }
}

// Records its own command line into the file named by the environment.
TEST_CHILD(record_launch)
{
    (void)args;
    wchar_t target[MAX_PATH] = {};
    GetEnvironmentVariableW(L"SETTINGS_TEST_LAUNCH_RECORD", target, MAX_PATH);
    std::wofstream out(target);
    out << GetCommandLineW();
    return 0;
}

TEST_F(own_edition, the_launcher_is_started_by_its_quoted_path)
{
    test_support::temp_folder folder;
    // The space matters: given an unquoted command line, Windows would first try to run a program
    // named "Suite" in the parent folder.
    const std::wstring launcher_folder = folder.file(L"Suite Launcher\\");
    ASSERT_TRUE(CreateDirectoryW(launcher_folder.c_str(), nullptr));
    const std::wstring launcher = launcher_folder + L"launcher.exe";
    // The launcher is a copy of this test program, so it understands --child and runs
    // record_launch above.
    ASSERT_TRUE(CopyFileW(test_support::module_path().c_str(), launcher.c_str(), FALSE));
    const std::wstring record = folder.file(L"launch.txt");
    // The started process inherits the environment, so this has to be set before the launch.
    SetEnvironmentVariableW(L"SETTINGS_TEST_LAUNCH_RECORD", record.c_str());
    install_suite(L"EN", launcher);

    config::launch_suite_program(L"--child record_launch");
    // Polls for up to 600 times 100 ms, one minute, and stops at the first content. The short
    // sleep after it lets the child finish writing, so that the comparison does not see half a
    // line.
    for (int i = 0; i < 600 && read_all(record).empty(); ++i) Sleep(100);
    Sleep(200);
    EXPECT_EQ("\"" + narrow(launcher) + "\" --child record_launch", read_all(record));
}
