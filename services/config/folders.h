#pragma once
// The names and folders that identify the product to the file system. Set once per
// process by init_module (or init) before anything logs or reads a settings file;
// read-only afterwards.
#include <windows.h>

#include <string>

namespace config {

// Loads string resources 2001 (brand name) and 2002 (display name) from the module,
// then runs init. A missing string throws replay::exception.
void init_module(HMODULE module);

// Computes the module folder and file name and the machine and user folders from the
// names already stored. May run again; each run replaces every value.
void init(HMODULE module);

std::wstring brand_folder_name();
std::wstring product_name();
std::wstring module_folder();      // ends with a backslash
std::wstring module_file_name();   // file name of the module with its extension
std::wstring user_data_folder();   // per-user folder, ends with a backslash
std::wstring common_data_folder(); // per-machine folder, ends with a backslash

// Folder + file name; nothing is checked or created.
std::wstring product_cfg_path();
std::wstring product_sys_cfg_path();
std::wstring suite_cfg_path();

} // namespace config
