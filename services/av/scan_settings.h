#pragma once
#include <string>
#include <vector>

namespace av {

// Options of an on-demand scan, of the scheduled scan and of the scan that is running.
struct scan_settings {
    bool scan_memory = false;
    bool scan_local_machine = false;
    std::vector<std::wstring> paths; // files and folders
    int scan_type = 0;               // 0..2
    int heu_level = 0;               // 0..2
    bool detect_spyware = false;
    bool detect_viruses = false;
    bool use_extensions = false;
    bool try_disinfect = false;
    bool detect_only = false;
};

} // namespace av
