/*
 * Starts the suite program in update mode, cancels an update at the engine and then at the
 * service, and keeps the download status current for its readers.
 */
#include "update_popup.h"

#include "Dulmaric/entry_points.h"
#include "config/folders.h"
#include "config/suite.h"
#include "replay/log.h"
#include "service/update.h"
#include "tray_log.h"

namespace {

const wchar_t* const downloading_key = L"DOWNLOADING";

} // namespace

void update_popup::launch(bool mode)
{
    launch_mode_ = mode;
    // A package found by an earlier update must not be taken for a result of this one.
    installer_path_.clear();
    config::launch_suite_program(config::suite(config::suite_cfg_path()).product_id() + L" /update",
                                 update_launch_);
}

void update_popup::cancel()
{
    launch_mode_ = false;
    log_detail("Cancelling update");
    Dulmaric::invoke(&Dulmaric::entry_points::DULM_cancel_updating, "DULM_cancel_updating", engine_.handle());
    // The engine has stopped; a service that is not running has nothing to stop.
    try {
        service::update update(config::suite(config::suite_cfg_path()).product_id());
        update.stop();
    } catch (...) {
        replay::log_exception("update_popup::cancel");
    }
}

void update_popup::progress(int percent)
{
    // Stored before the refresh so that the refreshed text can use it; 42 percent goes in as "42".
    texts_.parameters()[downloading_key][L"%1"] = std::to_wstring(percent);
    texts_.refresh(downloading_key);
    status_key_ = downloading_key;
}
