#pragma once
// The boundary between the user-interface library (cnpro.dll, kspro.dll) and the program
// that hosts it: the three interfaces the host calls through their virtual tables and
// the two exported functions. Declaration order is slot order; change neither.
#include <windows.h>

namespace htmlayout_product {

class command_interface {
public:
    // True when the command line (the host's own, program name left out) was handled;
    // false leaves the host free to open the main window.
    virtual bool execute(const wchar_t* command_line) = 0;
    virtual ~command_interface() {}
};

class gui_interface {
public:
    // The view's window, a child of `parent`; null on failure.
    virtual HWND create_view(HWND parent) = 0;
    virtual void get_min_size(SIZE* size) = 0;
    virtual const wchar_t* get_title() = 0;
    virtual void handle_command_line(const wchar_t* command_line) = 0;
    virtual bool is_ready() = 0;
    virtual ~gui_interface() {}
};

class application {
public:
    // Each is made on first use and owned by the application; null on failure.
    virtual command_interface* get_command_interface() = 0;
    virtual gui_interface* get_gui_interface() = 0;
    virtual ~application() {}
};

} // namespace htmlayout_product

// Exported undecorated (C names, the default calling convention).
extern "C" {
// Null when the settings cannot be read (the library has shown a message box).
htmlayout_product::application* create_application();
// Destroys the application; null is ignored.
void shutdown_application(htmlayout_product::application* application);
}

using create_application_function = htmlayout_product::application* (*)();
using shutdown_application_function = void (*)(htmlayout_product::application*);
