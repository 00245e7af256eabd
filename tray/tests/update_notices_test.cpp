// Black-box tests of the installed trays with the stand-in background service that
// run_installed started: the notice clients the service sees, what the tray logs of bad
// notices, and a tray that starts before the service.
#include <gtest/gtest.h>

#include <string>

#include "engine/tests/support/engine_host.h"
#include "tests/support/installed_tray.h"
#include "service/tests/support/service_host.h"
#include "window_driver.h"

namespace {

using tray_test::anti_spyware;
using tray_test::anti_virus;
using tray_test::tray_process;

// Milliseconds, for window, log and process waits; reached only when something fails.
constexpr DWORD long_wait = 60000;

class tray_update_notices : public ::testing::Test {
protected:
    // Done before as well as after each test, so a test does not depend on how the previous one
    // ended.
    void SetUp() override { tray_test::reset_user_state(); }
    void TearDown() override { tray_test::reset_user_state(); }

    // The tray_process constructor has already launched the program; this only waits, first for
    // the window of that very process and then for a log line, so that tests act on a tray that is
    // up.
    void start(tray_process& tray, const tray_test::edition& e)
    {
        ASSERT_NE(nullptr, window_driver::wait_for_window(e.window_class, tray.id(), long_wait))
            << tray_test::log_dump(e.log_file);
        ASSERT_TRUE(tray_test::wait_for_log_line(e.log_file, "DBG. is_cnk=0"))
            << tray_test::log_dump(e.log_file);
    }

    // "/quit" from a second instance while the listener waits on its pipe.
    void quit(tray_process& tray, const tray_test::edition& e)
    {
        // The second instance only passes the command on and exits with 0. The first must then end
        // with 0 as well, which shows that the pending read does not hold it back.
        tray_process second(e.program, L"/quit");
        EXPECT_EQ(0, second.wait(long_wait));
        EXPECT_EQ(0, tray.wait(long_wait)) << tray_test::log_dump(e.log_file);
    }

    standins::engine::tests::engine_host engine_;
    standins::service::tests::service_host service_; // the installation's, started by run_installed
};

TEST_F(tray_update_notices, each_tray_tells_the_service_its_product_and_quits_while_listening)
{
    tray_process anti_virus_tray(anti_virus().program, L"");
    tray_process anti_spyware_tray(anti_spyware().program, L"");
    start(anti_virus_tray, anti_virus());
    start(anti_spyware_tray, anti_spyware());
    ASSERT_TRUE(service_.wait_for_clients(L"CNPRO", 1));
    ASSERT_TRUE(service_.wait_for_clients(L"KSPRO", 1));
    // A bit for each product: CNPRO sets 1, KSPRO sets 2, so 3 means that both were seen, however
    // often a line repeats. The client number is left out of the search because either tray may
    // connect first.
    int products = 0;
    for (const auto& line : service_.trace_lines()) {
        if (line.find(" first message (5 bytes): CNPRO") != std::string::npos) products |= 1;
        if (line.find(" first message (5 bytes): KSPRO") != std::string::npos) products |= 2;
    }
    EXPECT_EQ(3, products) << ::testing::PrintToString(service_.trace_lines());
    // The other tray is still listening while this one quits.
    quit(anti_virus_tray, anti_virus());
    quit(anti_spyware_tray, anti_spyware());
}

TEST_F(tray_update_notices, a_bad_notice_is_logged_and_the_tray_reads_on)
{
    tray_process tray(anti_virus().program, L"");
    start(tray, anti_virus());
    const std::wstring& log = anti_virus().log_file;
    ASSERT_TRUE(service_.wait_for_clients(L"CNPRO", 1));
    ASSERT_EQ(0u, service_.control({L"notice", L"CNPRO", L"<Finished/>"}));
    EXPECT_TRUE(tray_test::wait_for_log_line(log, "bad notice: [Bad input data, unknown tag: Finished]"))
        << tray_test::log_dump(log);
    // Sent only after the first bad notice was logged, so the line for this one proves that the
    // tray kept reading. The quit at the end shows that it outlived the second too.
    ASSERT_EQ(0u, service_.control({L"raw", L"CNPRO", L"5121"}));
    EXPECT_TRUE(tray_test::wait_for_log_line(
        log, "bad notice: [message of 5121 bytes is longer than 5120 bytes, skipped]"))
        << tray_test::log_dump(log);
    quit(tray, anti_virus());
}

TEST_F(tray_update_notices, a_tray_started_before_the_service_works_and_connects_once_the_service_comes)
{
    // Stopped before the tray is launched, so that its first attempt to connect must fail.
    service_.stop();
    tray_process tray(anti_virus().program, L"");
    start(tray, anti_virus());
    const std::wstring& log = anti_virus().log_file;
    // Looked up without waiting: the failure has to be in the log by the time start() returns. The
    // next check shows that the tray reaches its working mode with the update service still away.
    EXPECT_TRUE(tray_test::has_log_line(
        log, "update listener Exception: [Failed to connect to update notification service]"))
        << tray_test::log_dump(log);
    EXPECT_TRUE(
        tray_test::wait_for_log_line(log, "Scanning service connection established, entering working mode"))
        << tray_test::log_dump(log);

    // Besides letting the tray connect, this leaves the service running for the other tests, which
    // use it without starting it.
    service_.start();
    EXPECT_TRUE(service_.wait_for_clients(L"CNPRO", 1)) << tray_test::log_dump(log);
    // Polled, because the service can see its client before the tray has written the line.
    EXPECT_TRUE(tray_test::wait_for_log_line(log, "connected to update notification service"));
    quit(tray, anti_virus());
}

} // namespace
