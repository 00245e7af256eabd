#pragma once
// The record of product_sys.cfg, written by the installer.
#include <string>

namespace config {

struct spyware_sys_impl {
    static constexpr unsigned current_version = 0;

    std::wstring m_suite_opposite_file_name; // full path of the other edition's suite.cfg
};

} // namespace config
