#pragma once
// Starting the anti-virus edition's tray program with a message. The add-in has one build
// for both editions and always addresses that program, at its fixed installation path.
#include <string>

#include "tray/TrayMsg.h"

namespace tray {

// "<32-bit program files>\Vantors\Corvane\cnproTray.exe"; empty when the program files
// folder cannot be found.
std::wstring tray_program_path();

// Starts the tray program with the message's command line and does not wait for it. A
// missing program is logged (level 3) and nothing is started; a failure to start is logged
// by the launcher.
void exec(const TrayMsg& message);

} // namespace tray
