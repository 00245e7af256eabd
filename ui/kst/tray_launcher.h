#pragma once
// Starts this edition's tray program from the library's folder with a command for it
// ("/update", "/cancelupdate", "/translate", ...).
#include <string>

namespace kst {

// The program path is quoted (it lies under "Program Files"); a program that needs
// elevation is started through the shell. False when it could not be started (logged).
bool launch_tray_command(const std::wstring& arguments);

// The tray's update pop-up: "Launching update" and "/update"; "Cancelling update" and
// "/cancelupdate".
void launch_update();
void cancel_update();

} // namespace kst
