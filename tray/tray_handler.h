#pragma once
// What the notification-area icon reports to its owner: the right button released on
// the icon, the left button pressed on it, a balloon clicked, a balloon timed out.
class tray_handler {
public:
    virtual ~tray_handler() = default;
    virtual void on_tray_right_click() = 0;
    virtual void on_tray_click() = 0;
    virtual void on_balloon_click() = 0;
    virtual void on_balloon_timeout() = 0;
};
