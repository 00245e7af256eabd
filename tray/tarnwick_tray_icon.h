#pragma once
// The edition's notification-area icon, reporting its clicks and balloons to a
// tray_handler. Until the shell icon is built this holds only the handler, and
// show() and show_balloon() report success without showing anything.
#include <string>

#include "tray_handler.h"

class tarnwick_tray_icon {
public:
    explicit tarnwick_tray_icon(tray_handler* handler) : handler_(handler) {}
    tarnwick_tray_icon(const tarnwick_tray_icon&) = delete;
    tarnwick_tray_icon& operator=(const tarnwick_tray_icon&) = delete;

    bool show() { return true; }

private:
    tray_handler* handler_; // not owned: the controller outlives its icon
};
