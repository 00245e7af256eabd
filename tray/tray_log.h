#pragma once
// Detail lines (level 1) of the tray's log; the front end writes only levels 0 and 3.
void log_detail(const char* format, ...) __attribute__((format(ms_printf, 1, 2)));
void log_detail_w(const wchar_t* format, ...);
