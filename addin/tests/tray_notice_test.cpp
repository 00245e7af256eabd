// The installed add-in tells the running anti-virus tray about each infected attachment it
// deleted: the tray started from its installed path logs the names as the mail named them.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/installed_addin.h"
#include "window_driver.h"

namespace {

using addin_test::log_dump;
using addin_test::wait_for_line;

class tray_notice : public addin_test::installed_addin {};

} // namespace

TEST_F(tray_notice, reaches_the_running_tray_with_the_names_as_the_mail_named_them)
{
    start();
    const tray_test::edition& tray = tray_test::anti_virus();
    tray_test::tray_process running(tray.program, L"");
    ASSERT_NE(nullptr, window_driver::wait_for_window(tray.window_class, running.id(), 60000));
    ASSERT_TRUE(tray_test::wait_for_log_line(
        tray.log_file, "Scanning service connection established, entering working mode"))
        << tray_test::log_dump(tray.log_file);
    connect_with_pop3_store();
    run({L"mail POP <inv@t> subject=Invoice body=both attach=a.txt:text:hello attach=eicar.com:eicar",
         L"mail POP <esc@t> subject=Names attach=a&b<c>.com:eicar"});
    ASSERT_TRUE(wait_for_line("[rdmn_mng] Attachment 1 \"a&b<c>.com\" successfully deleted.")) << log_dump();
    for (const char* line : {"File name: <eicar.com>, infection name: <EICAR-Test-File>",
                             "File name: <a&b<c>.com>, infection name: <EICAR-Test-File>"})
        EXPECT_TRUE(tray_test::wait_for_log_line(tray.log_file, line)) << line << "\n"
                                                                       << tray_test::log_dump(tray.log_file);
}
