// The blocking scanner against the stand-in engine host: verdicts, names that are not the
// one being scanned, and the waits for the engine's first data and for a verdict.
#include "av/sync_engine.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/support/captured_log.h"
#include "engine/tests/support/engine_host.h"
#include "tests/support/exception_message.h"

using standins::engine::tests::engine_host;
using standins::engine::tests::infected_bytes;

namespace {

av::sync_engine::outcome scan_text(av::sync_engine& scanner, const std::wstring& name,
                                   const std::string& bytes, av::infection* found = nullptr)
{
    return scanner.scan(name, bytes.data(), bytes.size(), found);
}

} // namespace

// One scanner serves all three scans, so the last one shows that an infected verdict does not
// carry over to the next name.
TEST(sync_engine, tells_clean_from_infected_bytes_by_the_name_they_were_scanned_under)
{
    engine_host engine;
    av::sync_engine scanner;
    EXPECT_EQ(av::sync_engine::outcome::clean, scan_text(scanner, L"<a@t>::clean.txt", "harmless"));

    av::infection found;
    EXPECT_EQ(av::sync_engine::outcome::infected,
              scan_text(scanner, L"<a@t>::eicar.com", infected_bytes(), &found));
    EXPECT_EQ(L"<a@t>::eicar.com", found.object);
    EXPECT_FALSE(found.name.empty());
    EXPECT_EQ(av::sync_engine::outcome::clean, scan_text(scanner, L"<a@t>::after.txt", "harmless"));
}

TEST(sync_engine, call_backs_about_other_objects_change_nothing)
{
    engine_host engine;
    test_support::captured_log log;
    // The scan waits 1.5 seconds for a verdict that the engine holds back for 3, so it must give
    // up first. The foreign call-backs are sent after 0.3 seconds, well inside that wait. The log
    // gives the limit in whole seconds, hence <1> for 1500.
    av::sync_engine scanner(10000, 1500);
    // The verdict comes late; meanwhile call-backs about another object arrive.
    engine.control({L"scan-delay", L"3000"});
    // A second thread is needed because the scan blocks this one until its wait ends.
    std::thread other([&] {
        Sleep(300);
        engine.control({L"fire", L"infection", L"other", L"Virus"});
        engine.control({L"fire", L"scanned", L"other", L"1"});
    });
    EXPECT_EQ(av::sync_engine::outcome::not_scanned, scan_text(scanner, L"mine", "harmless"));
    // The thread uses the engine by reference, so it must end before the test does. After the join
    // both foreign call-backs have been sent.
    other.join();
    EXPECT_TRUE(log.has_line("DBG: sync_scan_object::on_object_scanned(other, 1)")) << log.dump();
    // The line without "Signaling" shows that the call-back arrived, and the missing one with it
    // shows that it did not wake the waiting scan.
    EXPECT_FALSE(log.has_line("DBG: sync_scan_object::on_object_scanned(other, 1): Signaling")) << log.dump();
    EXPECT_TRUE(log.has_line("Scan timeout exceeded. Object <mine>, timeout <1> secs.")) << log.dump();
    EXPECT_TRUE(log.has_line("DBG: sync_scan_object::run(mine): false")) << log.dump();
    // The late verdict finds nothing waiting for it.
    for (int i = 0; i < 100 && !log.has_line("DBG: sync_scan_object::on_object_scanned(mine, 1)"); ++i)
        Sleep(50);
    // The loop allows up to 5 seconds, while the verdict is due about 1.5 seconds after the scan
    // gave up.
    EXPECT_TRUE(log.has_line("DBG: sync_scan_object::on_object_scanned(mine, 1)")) << log.dump();
    EXPECT_FALSE(log.has_line("DBG: sync_scan_object::on_object_scanned(mine, 1): Signaling")) << log.dump();
}

TEST(sync_engine, without_the_engine_first_data_a_scan_fails_with_the_wait_result)
{
    // The engine is held back, so the 500 ms wait for its first data runs out. 258 is
    // WAIT_TIMEOUT, and the exception carries it in its text.
    engine_host engine(false);
    av::sync_engine scanner(500, 1000);
    EXPECT_EQ("wait_settings returned 258",
              test_support::message_of([&] { scan_text(scanner, L"x", "harmless"); }));
}

TEST(sync_engine, an_entry_point_error_passes_to_the_caller)
{
    engine_host engine;
    av::sync_engine scanner;
    engine.control({L"result", L"scan_object", L"3"});
    // A late verdict is reported as the outcome not_scanned, but an error of the engine's entry
    // point is thrown. Callers have to deal with both ways.
    EXPECT_THROW(scan_text(scanner, L"x", "harmless"), replay::exception);
}
