#pragma once
// The tray's two small outward channels: HTML notifications through the notification
// library, and the suite's messaging helper program.
#include <string>

// The installed template ("<program folder>\HTML\tray_notification.html", one byte per
// character) with its first "|MessageText|" replaced by the message. Throws
// replay::exception_w when the template cannot be read or has no placeholder.
std::wstring load_notification_html(const std::wstring& message);

// The filled template through the notification library, for 10 seconds. A template that
// cannot be used is logged and nothing is shown.
void show_notification(const std::wstring& message);

// The messaging helper of suite.cfg with m_msg_system_data as its one argument, unless the
// data is empty or unchanged since the last start. Any thread (the GUI thread at start,
// the settings watcher's thread after a change).
void start_messaging_helper();
// The helper with an argument already on the command line's terms; not again with the
// same argument as last time ("run_msgsys. skeep running msgsys ...").
void run_msgsys(const std::wstring& argument);
