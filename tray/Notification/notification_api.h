#pragma once
// Boundary of the outside notification library, Notification.dll: the one export the tray
// calls. The tray links it through an import library made from Notification.def beside
// this header.
#include <windows.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(NOTIFICATION_LIBRARY_BUILD)
#define NOTIFICATION_API
#else
#define NOTIFICATION_API __declspec(dllimport)
#endif

// Shows an HTML text (its resources read from `folder`) as a notification near the
// notification area for `seconds` seconds; returns at once. `text` is passed on as given
// (the tray passes an empty string). Nonzero when the notification could be started.
NOTIFICATION_API int __cdecl show_html_notification(const wchar_t* html, const wchar_t* folder,
                                                    const wchar_t* text, int seconds);

#ifdef __cplusplus
}
#endif
