#include "update_popup.h"

#include "config/folders.h"
#include "config/suite.h"

void update_popup::launch(bool mode)
{
    launch_mode_ = mode;
    installer_path_.clear();
    config::launch_suite_program(config::suite(config::suite_cfg_path()).product_id() + L" /update");
}
