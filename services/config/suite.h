#pragma once
// suite.cfg: written by the installer, only read by the deliverables.
#include <list>
#include <string>

#include "config/config_base.h"
#include "config/suite_impl.h"
#include "util/process.h"

namespace config {

class suite : public config_base<suite_impl> {
public:
    explicit suite(const std::wstring& path) : config_base<suite_impl>(path) {}

    // Each opens its own scope; an unreadable file throws the error of read_file.
    std::wstring product_id();
    std::wstring partner_id();
    std::wstring suite_launcher_path();
    std::wstring version();
    std::wstring community_url();
    std::wstring service_end_point();
    std::wstring update_end_point();
    std::wstring last_used_language();
    std::wstring msg_system_data();
    std::wstring msgsys_path();
    // A copy of the update sources, in the order of the file.
    std::list<update_impl> update_paths();
};

// Runs the suite launcher of this edition's suite.cfg with the arguments; a launcher
// that cannot be started is logged by run_command_line.
void launch_suite_program(const std::wstring& arguments);
// The same through `launch`, which starts nothing while its last launcher still runs.
void launch_suite_program(const std::wstring& arguments, util::single_launch& launch);

} // namespace config
