#include "update_popup.h"

#include "config/folders.h"
#include "config/suite.h"

namespace {

const wchar_t* const downloading_key = L"DOWNLOADING";

} // namespace

void update_popup::launch(bool mode)
{
    launch_mode_ = mode;
    installer_path_.clear();
    config::launch_suite_program(config::suite(config::suite_cfg_path()).product_id() + L" /update");
}

void update_popup::cancel()
{
    launch_mode_ = false;
}

void update_popup::progress(int percent)
{
    texts_.parameters()[downloading_key][L"%1"] = std::to_wstring(percent);
    texts_.refresh(downloading_key);
    status_key_ = downloading_key;
}
