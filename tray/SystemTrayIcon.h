#pragma once
// The program's one icon in the notification area: the record the shell takes, a hidden
// window that receives the icon's mouse and balloon notifications, and an animation
// driven by a timer of that window. Each notification calls a virtual operation that a
// subclass overrides. GUI thread only.
#include <windows.h>

#include <shellapi.h>

#include <string>
#include <vector>

#include "replay/gui/window.h"

class SystemTrayIcon : public replay::gui::window {
public:
    static constexpr UINT callback_message = WM_USER + 1;
    static constexpr UINT_PTR animation_timer = 1;
    // Characters the shell keeps of each text.
    static constexpr size_t tip_length = 127;
    static constexpr size_t balloon_title_length = 63;
    static constexpr size_t balloon_text_length = 127;

    // Creates the hidden window and fills the record; show() adds the icon.
    explicit SystemTrayIcon(const std::wstring& tip);
    // Stops the animation, removes the icon (errors ignored) and destroys the window.
    ~SystemTrayIcon() override;

    LRESULT handle_message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) override;

    // Change the record and, while the icon is shown, the shell's icon. A failure is
    // logged, puts the previous value back and returns false.
    virtual bool setIcon(HICON icon); // also stops the animation
    virtual bool animate(const std::vector<HICON>& frames, UINT interval_ms);
    virtual void next_frame();
    virtual bool changeTip(const std::wstring& tip);
    // Leaves the icon's own picture and tip as they are.
    virtual bool showBalloonTip(const std::wstring& title, const std::wstring& text, UINT timeout_ms,
                                DWORD flags);
    virtual bool show();
    virtual bool hide();

    bool visible() const { return visible_; }
    // What the record holds now.
    HICON icon() const { return record_.hIcon; }
    std::wstring tip() const { return record_.szTip; }
    // The frames of the running animation; empty when none runs.
    const std::vector<HICON>& frames() const { return frames_; }

protected:
    // The icon's notifications; each receives the icon window and does nothing here.
    virtual void on_mouse_move(HWND window);
    virtual void on_left_button_down(HWND window);
    virtual void on_left_button_up(HWND window);
    virtual void on_left_button_double_click(HWND window);
    virtual void on_right_button_down(HWND window);
    virtual void on_right_button_up(HWND window);
    virtual void on_right_button_double_click(HWND window);
    virtual void on_balloon_click(HWND window);
    virtual void on_balloon_timeout(HWND window);

private:
    bool set_icon(HICON icon, bool from_animation);
    void stop_animation();
    // Shell_NotifyIconW; a failure logs `operation` and the system's text of the error.
    static bool notify(DWORD message, NOTIFYICONDATAW& record, const char* operation);

    bool visible_ = false;
    NOTIFYICONDATAW record_;
    std::vector<HICON> frames_; // not owned; empty while no animation runs
    unsigned frame_index_ = 0;
};
