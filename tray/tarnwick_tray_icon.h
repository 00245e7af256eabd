#pragma once
// The edition's notification-area icon: reports a left-button press, a right-button
// release, a balloon click and a balloon time-out to its tray_handler.
#include "SystemTrayIcon.h"
#include "tray_handler.h"

class tarnwick_tray_icon : public SystemTrayIcon {
public:
    // The handler is not owned: the controller outlives its icon.
    explicit tarnwick_tray_icon(tray_handler* handler) : SystemTrayIcon(L""), handler_(handler) {}

protected:
    void on_left_button_down(HWND) override { handler_->on_tray_click(); }
    void on_right_button_up(HWND) override { handler_->on_tray_right_click(); }
    void on_balloon_click(HWND) override { handler_->on_balloon_click(); }
    void on_balloon_timeout(HWND) override { handler_->on_balloon_timeout(); }

private:
    tray_handler* handler_;
};
