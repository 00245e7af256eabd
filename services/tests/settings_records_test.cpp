/*
 * Checks the way settings records take to disk and back: a record becomes Boost XML text,
 * protect_data encrypts the text, and reading reverses both steps. Tests compare the stages with
 * each other, for instance the decrypted bytes of a saved file with the output of write_archive.
 * To get files that a normal save would not produce, they edit the archive text by hand and
 * encrypt the result. Files live in a temp_folder local to the test, so the tests share no state
 * and can run in any order.
 */
#include "config/archive.h"
#include "config/config_storage.h"
#include "config/protect_data.h"

#include <windows.h>

#include <algorithm>
#include <functional>
#include <sstream>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/child_process.h"
#include "tests/support/exception_message.h"
#include "tests/support/file_contents.h"
#include "replay/exception.h"

namespace {

using test_support::read_all;
using test_support::write_all;

// A final newline adds no empty entry: "a\nb\n" gives two lines. That is why lines.back() can be
// compared with the closing root tag.
std::vector<std::string> lines_of(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Names of the elements one tab deep: the members of the top element, in order.
std::vector<std::string> member_names(const std::string& text)
{
    std::vector<std::string> names;
    for (const std::string& line : lines_of(text)) {
        // The size check keeps the three index reads in range. A nested element has a second tab
        // where '<' is expected and is skipped; a closing tag is skipped by its '/'.
        if (line.size() < 3 || line[0] != '\t' || line[1] != '<' || line[2] == '/') continue;
        // The name ends at the first space or '>', which drops attributes. For "\t<m_language>EN"
        // the '>' is at 12, so 12 - 2 = 10 characters are taken from position 2.
        names.push_back(line.substr(2, line.find_first_of(" >", 2) - 2));
    }
    return names;
}

using test_support::message_of;

// Gives the members distinct values, so that one lost or swapped on the way shows up. The class
// version stays at its default, which is written as 4.
config::suite_impl full_suite()
{
    config::suite_impl s;
    s.m_msg_system_data = L"msg";
    s.m_last_used_language = L"EN";
    s.m_product_id = L"CNPRO";
    s.m_partner_id = L"P1";
    s.m_version = L"7.5.149.2";
    s.m_suite_name = L"Norvik Suite";
    s.m_suite_launcher_path = L"C:\\Program Files\\Launcher\\launcher.exe";
    s.m_suite_msgsys_path = L"C:\\msgsys.exe";
    s.m_community_url = L"http://www.example.com/";
    s.m_service_name = L"svc";
    s.m_service_end_point = L"\\pipe\\svc";
    s.m_update_end_point = L"\\\\.\\pipe\\upd";
    s.m_update_url = L"http://www.example.com/update/";
    // Exactly two items: the list count test searches the text for "<count>2</count>", and others
    // check the size and the first or last item.
    s.m_update_paths = {{L"Installer", L"I", L"setup.msi", 1, 1}, {L"Defs", L"D", L"", 2, 0}};
    s.m_proxy = {true, L"proxy.local", 8080};
    s.m_parameters = "a=1;b=2";
    s.m_used_flag = true;
    return s;
}

} // namespace

TEST(settings_records, written_files_decrypt_to_an_archive_with_the_class_versions)
{
    test_support::temp_folder folder;
    struct expected {
        std::wstring file;
        std::string top;
        std::vector<std::string> members;
    };
    // The member order is part of the format, since a Boost XML archive is read back in the order
    // it was written. Comparing the vectors therefore catches a moved member as well as a missing
    // one. A change to these lists means files already on disk need a new class version to stay
    // readable.
    const std::vector<expected> cases = {
        {L"suite.cfg",
         "<suite class_id=\"0\" tracking_level=\"0\" version=\"4\">",
         {"m_msg_system_data", "m_last_used_language", "m_product_id", "m_partner_id", "m_version",
          "m_suite_name", "m_suite_launcher_path", "m_suite_msgsys_path", "m_community_url", "m_service_name",
          "m_service_end_point", "m_update_end_point", "m_update_url", "m_update_paths", "m_proxy",
          "m_parameters", "m_used_flag"}},
        {L"product.cfg",
         "<spyware class_id=\"0\" tracking_level=\"0\" version=\"1\">",
         {"m_language",
          "m_active_real_time_scanner_enabled",
          "m_automatic_update_enabled",
          "m_scheduled_scanning_enabled",
          "m_is_enabled_toolkit_messaging",
          "m_is_system_drive_scanned",
          "m_drives_to_scan",
          "m_scan_memory",
          "m_scan_network_drives",
          "m_game_mode",
          "m_start_counter",
          "m_detect_spyware_mask",
          "m_auto_quarantine",
          "m_total_quarantined",
          "m_total_scanned",
          "m_max_file_size_measure",
          "m_virus_folder_name",
          "m_outlook_virus_folder_id",
          "m_check_exchange_mails",
          "m_move_as_read"}},
        {L"product_sys.cfg",
         "<spyware_sys class_id=\"0\" tracking_level=\"0\" version=\"0\">",
         {"m_suite_opposite_file_name"}},
    };
    config::save_file(folder.file(L"suite.cfg"), full_suite());
    // A default record is enough here, because a member gets its element whatever its value.
    config::save_file(folder.file(L"product.cfg"), config::spyware_impl());
    config::save_file(folder.file(L"product_sys.cfg"), config::spyware_sys_impl());

    for (const expected& c : cases) {
        SCOPED_TRACE(std::string(c.top));
        const std::string text = config::protect_data(read_all(folder.file(c.file)), false);
        const std::vector<std::string> lines = lines_of(text);
        // Stops the test before lines[0] to lines[3] are read out of range. Even the smallest
        // file, product_sys.cfg with one member, has seven lines.
        ASSERT_GT(lines.size(), 5u);
        EXPECT_EQ("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" ?>", lines[0]);
        EXPECT_EQ("<!DOCTYPE boost_serialization>", lines[1]);
        EXPECT_EQ("<boost_serialization signature=\"serialization::archive\" version=\"8\">", lines[2]);
        EXPECT_EQ(c.top, lines[3]);
        EXPECT_EQ("</boost_serialization>", lines.back());
        EXPECT_EQ(c.members, member_names(text));
        // Boost marks a class 1 when it tracks its objects, and then adds object ids to the
        // elements. The search covers the whole text, so nested classes are checked too.
        EXPECT_EQ(std::string::npos, text.find("tracking_level=\"1\""));
    }
}

TEST(settings_records, suite_keeps_the_class_version_it_was_read_with)
{
    // Says which of the later members a version carries: the name from 1, the parameters from 2,
    // the flag from 4. Version 3 equals 2 in these three.
    struct expected {
        unsigned version;
        bool has_name, has_parameters, has_used_flag;
    };
    for (const expected& c : std::vector<expected>{{0, false, false, false},
                                                   {1, true, false, false},
                                                   {2, true, true, false},
                                                   {3, true, true, false},
                                                   {4, true, true, true}}) {
        SCOPED_TRACE(c.version);
        config::suite_impl written = full_suite();
        // The version in the record decides what is written. With 1, the name goes out, while the
        // parameters and the flag are left out although full_suite set them.
        written.m_class_version = c.version;
        const std::string text = config::write_archive(written);
        // The newlines on both sides make this match a complete line, so extra attributes or
        // indentation would fail.
        EXPECT_NE(std::string::npos, text.find("\n<suite class_id=\"0\" tracking_level=\"0\" version=\"" +
                                               std::to_string(c.version) + "\">\n"));
        const std::vector<std::string> names = member_names(text);
        auto has = [&](const char* n) { return std::find(names.begin(), names.end(), n) != names.end(); };
        EXPECT_EQ(c.has_name, has("m_suite_name"));
        EXPECT_EQ(c.has_parameters, has("m_parameters"));
        EXPECT_EQ(c.has_used_flag, has("m_used_flag"));

        // Through a file, as the store reads it.
        test_support::temp_folder folder;
        // Saving must add nothing to the archive text: decrypting the file gives exactly what
        // write_archive returned.
        config::save_file(folder.file(L"suite.cfg"), written);
        EXPECT_EQ(text, config::protect_data(read_all(folder.file(L"suite.cfg")), false));
        // Members the file's version lacks end up with their defaults. For version 0 these are the
        // name "Suite", empty parameters and a false flag, while the endpoint, paths and proxy are
        // read in all five versions.
        config::suite_impl read;
        config::read_file(folder.file(L"suite.cfg"), read);
        EXPECT_EQ(c.version, read.m_class_version);
        EXPECT_EQ(c.has_name ? L"Norvik Suite" : L"Suite", read.m_suite_name);
        EXPECT_EQ(c.has_parameters ? "a=1;b=2" : "", read.m_parameters);
        EXPECT_EQ(c.has_used_flag, read.m_used_flag);
        EXPECT_EQ(L"\\\\.\\pipe\\upd", read.m_update_end_point);
        // Asserted, not expected, because front() on an empty container is undefined.
        ASSERT_EQ(2u, read.m_update_paths.size());
        EXPECT_EQ(L"setup.msi", read.m_update_paths.front().m_local);
        EXPECT_EQ(1, read.m_update_paths.front().m_update_type);
        EXPECT_EQ(8080, read.m_proxy.m_proxy_port);
        EXPECT_TRUE(read.m_proxy.m_proxy_enabled);
        // Written back unchanged, with the same version.
        EXPECT_EQ(text, config::write_archive(read));
    }
}

TEST(settings_records, patch_rewrites_only_suite_lines)
{
    config::suite_impl record;
    record.m_class_version = 2;
    // Three lines look different from the one to change: "<a>", the indented "<suite_x>" and
    // "<b>". Only the unindented suite line may go from 4 to 2.
    std::stringstream text(
        "<a>\n<suite class_id=\"0\" tracking_level=\"0\" version=\"4\">\n\t<suite_x>\n<b>");
    config::patch_suite_version_line(record, text);
    // The input ended without a newline and the output has one, so a rewrite puts out every line
    // with its own line end.
    EXPECT_EQ("<a>\n<suite class_id=\"0\" tracking_level=\"0\" version=\"2\">\n\t<suite_x>\n<b>\n",
              text.str());
    // With version 4 the stream is not rewritten at all: the text matches a suite line, yet not
    // even the final newline is added.
    record.m_class_version = 4;
    std::stringstream untouched("<suite x>");
    config::patch_suite_version_line(record, untouched);
    EXPECT_EQ("<suite x>", untouched.str());
}

TEST(settings_records, product_of_version_0_resets_the_detection_mask)
{
    config::spyware_impl written;
    // Neither the old nor the new mask may survive by chance: 5 stands in the file, and reading
    // version 0 must give -1 instead.
    written.m_detect_spyware_mask = 5;
    written.m_game_mode = 1;
    written.m_virus_folder_name = L"Other";
    // The search below for version="1"> passes over the XML header, whose version="1.0" does not
    // match, and stops at the top element. Both strings there are 12 characters, so nothing
    // shifts.
    std::string text = config::write_archive(written);
    // Cut the members of version 1 and label the class version 0.
    text.replace(text.find("version=\"1\">"), 12, "version=\"0\">");
    // Removes the last four members, from the folder name to m_move_as_read. The closing tag has
    // to stay, as the reader checks it.
    text.erase(text.find("\t<m_virus_folder_name>"),
               text.find("</spyware>") - text.find("\t<m_virus_folder_name>"));

    config::spyware_impl read;
    // Set to 1 so that the 0 expected after the read proves a reset: a member missing from the
    // file does not keep the caller's value.
    read.m_check_exchange_mails = 1;
    config::archive_reader(text).read(read);
    EXPECT_EQ(-1, read.m_detect_spyware_mask);
    EXPECT_EQ(1, read.m_game_mode);
    EXPECT_EQ(L"Corvane", read.m_virus_folder_name);
    EXPECT_EQ(0, read.m_check_exchange_mails);
}

TEST(settings_records, every_save_encrypts_differently_and_decrypts_to_the_same_text)
{
    test_support::temp_folder folder;
    config::spyware_impl record;
    record.m_start_counter = 3;
    config::save_file(folder.file(L"a.cfg"), record);
    const std::string first = read_all(folder.file(L"a.cfg"));
    config::save_file(folder.file(L"a.cfg"), record);
    const std::string second = read_all(folder.file(L"a.cfg"));
    // Equal records give different bytes, so files can't be compared as they are to see whether
    // settings changed; they have to be decrypted first.
    EXPECT_NE(first, second);
    EXPECT_EQ(config::protect_data(first, false), config::protect_data(second, false));
    EXPECT_EQ(config::write_archive(record), config::protect_data(first, false));

    // The stream overload must agree with the string one; the last argument picks the direction,
    // true to encrypt and false to decrypt.
    std::istringstream in(config::write_archive(record));
    std::ostringstream block;
    config::protect_data(in, block, true);
    std::istringstream back_in(block.str());
    std::ostringstream back;
    config::protect_data(back_in, back, false);
    EXPECT_EQ(config::write_archive(record), back.str());
}

TEST(settings_records, non_ascii_text_survives_five_save_and_load_cycles)
{
    test_support::temp_folder folder;
    // Covers characters of two, three and four UTF-8 bytes. The last one is a surrogate pair in a
    // Windows wstring, so converting each wchar_t alone would break it.
    const std::wstring drives = L"D:\\M\u00fcller\\\u65e5\u672c \U0001F600";
    config::spyware_impl record;
    record.m_drives_to_scan = drives;
    record.m_outlook_virus_folder_id[L"Postf\u00e4cher \u65e5\u672c"] = L"\U0001F600id";
    config::suite_impl suite = full_suite();
    suite.m_suite_name = L"\u0421\u044e\u0438\u0442\u0430";
    // A round saves what the round before has read, so damage adds up: a text encoded twice would
    // grow with each cycle.
    for (int cycle = 0; cycle < 5; ++cycle) {
        config::save_file(folder.file(L"product.cfg"), record);
        config::save_file(folder.file(L"suite.cfg"), suite);
        // Cleared before reading, so that the values can only come from the files.
        record = config::spyware_impl();
        suite = config::suite_impl();
        config::read_file(folder.file(L"product.cfg"), record);
        config::read_file(folder.file(L"suite.cfg"), suite);
    }
    EXPECT_EQ(drives, record.m_drives_to_scan);
    // If the key was damaged, operator[] inserts an empty entry and the comparison fails.
    EXPECT_EQ(L"\U0001F600id", record.m_outlook_virus_folder_id[L"Postf\u00e4cher \u65e5\u672c"]);
    EXPECT_EQ(L"\u0421\u044e\u0438\u0442\u0430", suite.m_suite_name);
    // Stored as UTF-8 (the character outside the BMP as one four-byte sequence).
    const std::string text = config::protect_data(read_all(folder.file(L"product.cfg")), false);
    EXPECT_NE(std::string::npos, text.find("D:\\M\xC3\xBCller\\\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"));
}

TEST(settings_records, unreadable_files_fail_in_the_stage_that_broke)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"product.cfg");
    config::spyware_impl good;
    good.m_start_counter = 9;
    const std::string valid_text = config::write_archive(good);
    std::string bad_tag = valid_text;
    // Only the closing tag changes, so it no longer matches its opening tag. The header stays
    // valid, and the error comes up while members are read.
    bad_tag.replace(bad_tag.find("</m_game_mode>"), 14, "</m_gamemode>");
    std::string bad_number = valid_text;
    // Both strings are 18 characters; the 9 set above becomes a letter where a number must stand.
    bad_number.replace(bad_number.find("<m_start_counter>9"), 18, "<m_start_counter>x");

    struct expected {
        const char* what;
        std::string bytes;
        std::string stage;
        std::string cause;
    };
    // "open" covers decrypting and recognising the archive, "parsing" what follows. "<hello/>" is
    // encrypted properly, so it gets past decryption and still fails in the open stage. 0x0000000D
    // is the Windows code for invalid data; for the empty file the code itself is left open.
    const std::vector<expected> cases = {
        {"plain text", valid_text, "open", "failed to decrypt data (0x0000000D)"},
        {"empty file", "", "open", "failed to decrypt data (0x"},
        {"not an archive", config::protect_data("<hello/>", true), "open", ""},
        {"closing tag", config::protect_data(bad_tag, true), "parsing", ""},
        {"not a number", config::protect_data(bad_number, true), "parsing", ""},
    };
    for (const expected& c : cases) {
        SCOPED_TRACE(c.what);
        write_all(path, c.bytes);
        config::spyware_impl record;
        // Differs from the 9 in the valid text, so a value taken over from the file would be seen.
        record.m_start_counter = 42;
        const std::string message = message_of([&] { config::read_file(path, record); });
        // Position 0 means that the message starts with this text, not merely that it contains it.
        EXPECT_EQ(0u, message.find("Class \"spyware\". Error " + c.stage +
                                   " file: " + std::string(path.begin(), path.end()) + " ("))
            << message;
        EXPECT_NE(std::string::npos, message.find(c.cause)) << message;
        EXPECT_EQ(42, record.m_start_counter); // untouched by a failed read
    }
    // A file that cannot be read says so, not that decryption failed.
    DeleteFileW(path.c_str());
    // Copies character by character, which is exact for a path in plain ASCII.
    const std::string narrow_path(path.begin(), path.end());
    // 0x00000002 is the Windows code for a file not found. The comparison ends right behind it, so
    // the wording that follows is free.
    EXPECT_EQ(0u, message_of([&] {
                      config::spyware_impl r;
                      config::read_file(path, r);
                  })
                      .find("Class \"spyware\". Error open file: " + narrow_path +
                            " ([the file is missing (0x00000002: "));
    // Works only because the file of that name was deleted above. It is asserted since without the
    // folder the read would report a missing file instead.
    ASSERT_TRUE(CreateDirectoryW(path.c_str(), nullptr));
    EXPECT_EQ("Class \"spyware\". Error open file: " + narrow_path +
                  " ([the file is unreadable: a folder is in its place])",
              message_of([&] {
                  config::spyware_impl r;
                  config::read_file(path, r);
              }));
    RemoveDirectoryW(path.c_str());
}

TEST(settings_records, a_list_count_the_rest_of_the_file_cannot_hold_fails_before_allocating)
{
    test_support::temp_folder folder;
    const std::wstring path = folder.file(L"settings.cfg");
    const std::string narrow_path(path.begin(), path.end());
    config::spyware_impl product;
    // Two entries, so that with_count finds the same "<count>2</count>" as in the suite text.
    product.m_outlook_virus_folder_id = {{L"store 1", L"id 1"}, {L"store 2", L"id 2"}};
    const std::string suite_text = config::write_archive(full_suite());
    const std::string product_text = config::write_archive(product);
    // Changes the first count and leaves the two items alone, so number and content disagree. The
    // text is taken by value and the originals stay intact for the last part. The 16 is the length
    // of "<count>2</count>": 7 + 1 + 8.
    const auto with_count = [](std::string text, const std::string& count) {
        return text.replace(text.find("<count>2</count>"), 16, "<count>" + count + "</count>");
    };

    struct expected {
        const char* what;
        std::string text;
        std::string cause; // empty: the archive library's own error
    };
    // The first two counts are refused by comparison with the text that is left, so no memory is
    // reserved for them. A count of 3 passes that check and fails when the third item is read.
    const std::vector<expected> suite_cases = {
        {"huge", with_count(suite_text, "2000000000"), "a list of 2000000000 items cannot fit in the "},
        {"more than the text can hold", with_count(suite_text, "5000000"),
         "a list of 5000000 items cannot fit"},
        // Small enough to be believed: the items are missing.
        {"one more than there is", with_count(suite_text, "3"), ""},
    };
    for (const expected& c : suite_cases) {
        SCOPED_TRACE(c.what);
        write_all(path, config::protect_data(c.text, true));
        config::suite_impl record;
        // m_version comes before the list in the archive, so a reader that filled the caller's
        // record directly would have replaced "kept" before it reached the bad count.
        record.m_version = L"kept";
        const std::string message = message_of([&] { config::read_file(path, record); });
        EXPECT_EQ(0u, message.find("Class \"suite\". Error parsing file: " + narrow_path + " (")) << message;
        EXPECT_NE(std::string::npos, message.find(c.cause)) << message;
        EXPECT_EQ(L"kept", record.m_version);
    }

    // The same limit has to hold for the map in the product record, not only for the list in the
    // suite.
    write_all(path, config::protect_data(with_count(product_text, "2000000000"), true));
    config::spyware_impl record;
    const std::string message = message_of([&] { config::read_file(path, record); });
    EXPECT_EQ(0u, message.find("Class \"spyware\". Error parsing file: " + narrow_path + " (")) << message;
    EXPECT_NE(std::string::npos, message.find("a list of 2000000000 items cannot fit")) << message;

    // Counts that match their items still read.
    write_all(path, config::protect_data(product_text, true));
    // Uses the record of the failed read again: a failure must not keep it from being loaded
    // later.
    config::read_file(path, record);
    EXPECT_EQ(product.m_outlook_virus_folder_id, record.m_outlook_virus_folder_id);
    write_all(path, config::protect_data(suite_text, true));
    config::suite_impl suite;
    config::read_file(path, suite);
    // The size is asserted first, because back() needs at least one item.
    ASSERT_EQ(2u, suite.m_update_paths.size());
    EXPECT_EQ(L"Defs", suite.m_update_paths.back().m_name);
}
