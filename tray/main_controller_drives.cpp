// Arrived drives and the queue of "/scan" paths; scanning them comes with the tray's
// scan queue.
#include "main_controller.h"

void main_controller::on_drive_inserted(const std::wstring& /*letter*/) {}
void main_controller::on_drive_removed(const std::wstring& /*letter*/) {}
void main_controller::process_scan_files_queue() {}
