#pragma once
// product_sys.cfg: written by the installer, only read by the deliverables.
#include <string>

#include "config/config_base.h"
#include "config/spyware_sys_impl.h"

namespace config {

class product_sys : public config_base<spyware_sys_impl> {
public:
    explicit product_sys(const std::wstring& path) : config_base<spyware_sys_impl>(path) {}

    std::wstring suite_opposite_file_name();
};

} // namespace config
