// Real-time protection over watched folders, seen by every connected client, and the
// quarantine operations with their echoes.
#include "tests/support/child_process.h"
#include "engine/tests/support/engine_host.h"
#include "engine/tests/support/engine_test_client.h"
#include "engine/common/record_holders.h"

#include <gtest/gtest.h>

using namespace standins::engine;
using namespace standins::engine::tests;

namespace {

// Writes infected bytes into folders and follows them through real-time detection, quarantine,
// restore, deletion and exclusion. Slot 8 is a real-time infection, slot 2 the exclusions and slot
// 9 a quarantine message, whose value tells the operation: 0 for a list or an addition, 1 for a
// restore, 2 for a deletion and 3 for an error. Several clients share one host, one of them in a
// child process, so that a message to everyone can be told from an answer to the asker. Waits
// cover what must happen; fixed sleeps followed by a count cover what must not.
bool is_ap_infection_of(const recorded_event& e, const std::wstring& path)
{
    return e.slot == 8 && e.infection.object == path;
}

// The count is tested before items[0] is read, so an empty list is simply no match. An item's
// folder carries no closing backslash, so one is put between it and the name to rebuild the full
// path.
bool restores(const recorded_event& e, const std::wstring& path)
{
    return e.slot == 9 && e.value == DULM_QUARANTINE_RESTORE && e.items.size() == 1 &&
           e.items[0].folder + L"\\" + e.items[0].file_name == path;
}

// Sets the path alone. The caller expects three files in quarantine, so it relies on the defaults
// of scan_options_value for detection and for taking the files.
scan_options_value detect_and_quarantine(const std::wstring& folder)
{
    scan_options_value o;
    o.paths = {folder};
    return o;
}

} // namespace

// A second product process: exits 0 once it has seen the real-time infection of the
// file named by its argument and then that file's restore.
TEST_CHILD(second_process_client)
{
    // Each step has its own exit code, so the parent's failed comparison tells where the child
    // stopped: 10 for the connection, 11 for the infection, 12 for the restore and 13 for the
    // close.
    engine_library lib;
    test_client client(lib);
    if (!client.connect()) return 10;
    if (client.wait_for([&](const recorded_event& e) { return is_ap_infection_of(e, args[0]); }, 60000) < 0)
        return 11;
    if (client.wait_for([&](const recorded_event& e) { return restores(e, args[0]); }, 60000) < 0) return 12;
    return client.close() == 0 ? 0 : 13;
}

TEST(engine_realtime, every_client_sees_a_real_time_infection_and_a_restore)
{
    engine_host host;
    test_support::temp_folder watched;
    host.control({L"watch", watched.path()});
    engine_library lib;
    test_client first(lib);
    ASSERT_TRUE(first.connect());
    const std::wstring path = watched.file(L"download.exe");
    test_support::child_process second("second_process_client", {path});
    // Both clients must be connected before the file is written. A child that joined later would
    // miss the infection and end with 11.
    ASSERT_TRUE(host.wait_for_clients(2));

    write_file(path, infected_bytes());
    int found = first.wait_for([&](const recorded_event& e) { return is_ap_infection_of(e, path); });
    ASSERT_GE(found, 0) << slot_names(first.events());
    recorded_event infection = first.events()[found];
    EXPECT_EQ(L"EICAR-Test-File", infection.infection.name);
    EXPECT_EQ(DULM_ACTION_QUARANTINED, infection.infection.action);
    EXPECT_EQ(DULM_KIND_VIRUS, infection.infection.kind);
    // The addition to the quarantine is a message of its own, apart from the infection, and it
    // carries the item needed for the restore.
    int added = first.wait_for([](const recorded_event& e) { return e.slot == 9 && e.value == 0; });
    ASSERT_GE(added, 0);
    auto items = first.events()[added].items;
    ASSERT_EQ(1u, items.size());
    EXPECT_FALSE(file_exists(path));

    // The restore is announced to both; the restored file is not taken again.
    quarantine_items_holder record(items);
    // Marks the point before the restore, so that the first infection is not counted when slot 8
    // is checked at the end.
    size_t from = first.size();
    ASSERT_EQ(0, first.call(lib.restore_quarantine_items, record.count(), record.data()));
    int restored = first.wait_for([&](const recorded_event& e) { return restores(e, path); }, 30000, from);
    ASSERT_GE(restored, 0) << slot_names(first.events(from));
    EXPECT_EQ(items[0].unique_name, first.events()[restored].items[0].unique_name);
    // An exit code of 0 is the proof that the other process saw both the infection and the
    // restore.
    EXPECT_EQ(0, second.wait(60000));
    EXPECT_EQ(infected_bytes(), read_file(path));
    // Gives the watcher time to react to the restored file. Without the pause the count of 0 could
    // be read before a second detection had arrived.
    Sleep(1000);
    EXPECT_EQ(0u, first.count(8, from));
    EXPECT_TRUE(file_exists(path));
}

TEST(engine_realtime, protection_off_detect_only_and_unwatched_folders)
{
    engine_host host;
    test_support::temp_folder watched;
    host.control({L"watch", watched.path()});
    engine_library lib;
    test_client client(lib);
    ASSERT_TRUE(client.connect());
    // Lets the data sent on connecting arrive before protection is switched.
    ASSERT_GE(client.wait_for_slot(2), 0);

    ASSERT_EQ(0, client.call(lib.deactivate_protection));
    write_file(watched.file(L"while-off.com"), infected_bytes());
    // Nothing is expected, so there is no event to wait for; the pause is what gives the count of
    // 0 its meaning.
    Sleep(1500);
    EXPECT_EQ(0u, client.count(8));
    ASSERT_EQ(0, client.call(lib.activate_protection));

    settings_value s;
    s.ap_detect_only = 1;
    settings_holder settings(s);
    ASSERT_EQ(0, client.call(lib.set_engine_settings, settings.get()));
    const std::wstring kept = watched.file(L"sub\\kept.com");
    // The subfolder is made after the watch began, so the detection below also shows that new
    // subfolders are covered. It must exist before the file can be written into it.
    CreateDirectoryW(watched.file(L"sub").c_str(), nullptr);
    write_file(kept, infected_bytes());
    int found = client.wait_for([&](const recorded_event& e) { return is_ap_infection_of(e, kept); });
    ASSERT_GE(found, 0);
    EXPECT_EQ(DULM_ACTION_SKIPPED, client.events()[found].infection.action);
    EXPECT_TRUE(file_exists(kept));
    // With detection alone the file stays in place and no quarantine message may have been sent
    // since the client connected.
    EXPECT_EQ(0u, client.count(9));

    host.control({L"unwatch", watched.path()});
    write_file(watched.file(L"after.com"), infected_bytes());
    Sleep(1500);
    // Counts from the start of the connection: 0 for while-off.com, 1 for kept.com and 0 for
    // after.com. Switching protection back on therefore did not report the file written while it
    // was off.
    EXPECT_EQ(1u, client.count(8));
}

TEST(engine_quarantine, list_delete_restore_and_exclude_and_errors)
{
    engine_host host;
    engine_library lib;
    test_client client(lib);
    test_client other(lib);
    ASSERT_TRUE(client.connect());
    ASSERT_TRUE(other.connect());
    ASSERT_GE(other.wait_for_slot(2), 0);
    test_support::temp_folder folder;
    // Each file has its own part later: a.exe is deleted, b.exe is restored and excluded, and
    // c.exe stays in quarantine.
    for (const wchar_t* name : {L"a.exe", L"b.exe", L"c.exe"})
        write_file(folder.file(name), infected_bytes());
    size_t from = client.size();
    scan_options_holder scan(detect_and_quarantine(folder.path()));
    ASSERT_EQ(0, client.call(lib.start_scanning, scan.get()));
    ASSERT_GE(client.wait_for_state(DULM_STATE_SCAN_FINISHED, 60000, from), 0);
    ASSERT_GE(other.wait_for_state(DULM_STATE_SCAN_FINISHED), 0);
    EXPECT_EQ(3u, other.count(9)) << "each quarantined file was announced";

    // The list goes to the one who asked.
    size_t other_lists = other.count(9);
    from = client.size();
    ASSERT_EQ(0, client.call(lib.get_quarantine_items));
    int listed = client.wait_for_slot(9, 30000, from);
    ASSERT_GE(listed, 0);
    auto items = client.events()[listed].items;
    ASSERT_EQ(3u, items.size());
    std::map<std::wstring, quarantine_item_value> by_name;
    // Later steps look items up with operator[], which would quietly make an empty item for a
    // missing name. The check for three items comes first for that reason.
    for (const auto& item : items) by_name[item.file_name] = item;
    Sleep(500);
    EXPECT_EQ(other_lists, other.count(9));

    // Delete: operation 2 to everyone, the stored file is gone.
    from = other.size();
    quarantine_items_holder a({by_name[L"a.exe"]});
    ASSERT_EQ(0, client.call(lib.delete_quarantine_items, a.count(), a.data()));
    int deleted =
        other.wait_for([](const recorded_event& e) { return e.slot == 9 && e.value == 2; }, 30000, from);
    ASSERT_GE(deleted, 0);
    EXPECT_EQ(by_name[L"a.exe"].unique_name, other.events()[deleted].items.at(0).unique_name);
    EXPECT_FALSE(file_exists(folder.file(L"a.exe")));

    // Restore and exclude: operation 1, then the exclusions with the file.
    from = other.size();
    quarantine_items_holder b({by_name[L"b.exe"]});
    ASSERT_EQ(0, client.call(lib.restore_and_exclude_quarantine_items, b.count(), b.data()));
    // Waits for the later of the two messages first. The search for the restore then uses a
    // timeout of 0, since it must already be recorded by that time.
    int excluded = other.wait_for_slot(2, 30000, from);
    ASSERT_GE(excluded, 0);
    int restored =
        other.wait_for([](const recorded_event& e) { return e.slot == 9 && e.value == 1; }, 0, from);
    ASSERT_GE(restored, 0);
    EXPECT_LT(restored, excluded);
    auto files = other.events()[excluded].exclusions.files;
    ASSERT_EQ(1u, files.size());
    // The exclusion is keyed by the item's unique name in quarantine, while its name is the full
    // original path.
    EXPECT_EQ(by_name[L"b.exe"].unique_name, files[0].key);
    EXPECT_EQ(folder.file(L"b.exe"), files[0].name);
    EXPECT_EQ(infected_bytes(), read_file(folder.file(L"b.exe")));

    // An unknown item, and one whose old place is taken: operation 3, nothing changes.
    write_file(folder.file(L"c.exe"), "someone else's file");
    // A copy of a real item with nothing but the unique name changed, so the refusal shows that
    // items are found by that name and not by folder or file name.
    quarantine_item_value unknown = by_name[L"c.exe"];
    unknown.unique_name = L"no such item";
    quarantine_items_holder bad({unknown, by_name[L"c.exe"]});
    from = client.size();
    // The call still returns 0 although neither item can be restored. The failure arrives as one
    // message that lists both.
    ASSERT_EQ(0, client.call(lib.restore_quarantine_items, bad.count(), bad.data()));
    int error =
        client.wait_for([](const recorded_event& e) { return e.slot == 9 && e.value == 3; }, 30000, from);
    ASSERT_GE(error, 0);
    EXPECT_EQ(2u, client.events()[error].items.size());
    EXPECT_EQ("someone else's file", read_file(folder.file(L"c.exe")));

    // The quarantine, the exclusions and the settings outlive the host.
    other.close();
    client.close();
    // Both clients are closed before the host goes down, and a new client connects to the
    // restarted one.
    host.stop();
    host.start();
    test_client again(lib);
    ASSERT_TRUE(again.connect());
    int first_exclusions = again.wait_for_slot(2);
    ASSERT_GE(first_exclusions, 0);
    EXPECT_EQ(1u, again.events()[first_exclusions].exclusions.files.size());
    from = again.size();
    ASSERT_EQ(0, again.call(lib.get_quarantine_items));
    int listed_again = again.wait_for_slot(9, 30000, from);
    ASSERT_GE(listed_again, 0);
    // Of three items a.exe was deleted and b.exe restored, which leaves c.exe, whose restore
    // failed.
    ASSERT_EQ(1u, again.events()[listed_again].items.size());
    EXPECT_EQ(by_name[L"c.exe"].unique_name, again.events()[listed_again].items[0].unique_name);
}
