#pragma once
// The scan this tray started: reset by replacing it with a fresh record.
#include <string>
#include <vector>

#include "replay/stopwatch.h"

struct tray_scan_record {
    int launched = 0; // 1 when this tray started the scan
    replay::stopwatch elapsed;
    int objects_scanned = 0;
    std::vector<std::wstring> infected_objects;
};
