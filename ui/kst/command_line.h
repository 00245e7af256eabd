#pragma once
// The host's command line: runs the maintenance commands it names and tells the host
// whether the line was handled (a line that is not leaves the host free to open the
// main window). Runs on the host's thread.
#include "htmlayout_product/application.h"

namespace kst {

class command_line : public htmlayout_product::command_interface {
public:
    // The first word (the product id) is dropped; command words are compared exactly.
    // "/scan" ends the walk and answers false. An exception from a command is reported
    // under "command line processing failed" and ends the walk; the failed word counts
    // as handled.
    bool execute(const wchar_t* command_line) override;
};

} // namespace kst
