#pragma once
// A small text description of settings values: one "member = value" per line, named
// after the record's elements; "#" starts a comment line. Repeated list members
// ("m_update_paths = name|code|local|mode|type", "m_outlook_virus_folder_id = key|value")
// add one entry each; "class_version = N" sets the suite's class version.
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "config/spyware_impl.h"
#include "config/spyware_sys_impl.h"
#include "config/suite_impl.h"

namespace installer {

using description = std::vector<std::pair<std::wstring, std::wstring>>;

// Reads a UTF-8 file (byte-order mark allowed); a malformed line throws.
description read_description(const std::wstring& path);

// Apply each entry in order; an unknown member or a bad number throws std::runtime_error.
void apply(const description& entries, config::suite_impl& record);
void apply(const description& entries, config::spyware_impl& record);
void apply(const description& entries, config::spyware_sys_impl& record);

} // namespace installer
