#include "kst/tray_launcher.h"

#include "config/folders.h"
#include "edition/current.h"
#include "replay/log.h"
#include "util/process.h"
#include "util/strings.h"

namespace kst {

bool launch_tray_command(const std::wstring& arguments)
{
    // The edition's file name carries the blank that separates it from the arguments.
    const std::wstring program = util::trim_right(edition::current.tray_file_name, L" ");
    return util::run_command_line(util::make_command_line(config::module_folder() + program, arguments));
}

void launch_update()
{
    replay::log_info("Launching update");
    launch_tray_command(L"/update");
}

void cancel_update()
{
    replay::log_info("Cancelling update");
    launch_tray_command(L"/cancelupdate");
}

} // namespace kst
