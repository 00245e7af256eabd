#pragma once
// A registered window class whose procedure forwards to window objects. Classes are
// process-wide: held in an object that lives until the process ends, which unregisters it.
#include <windows.h>

#include <string>
#include <utility>

namespace replay {
namespace gui {

class window_class {
public:
    window_class() = default;
    window_class(std::wstring name, ATOM atom) : name_(std::move(name)), atom_(atom) {}
    ~window_class();
    window_class(window_class&& other) noexcept : name_(std::move(other.name_)), atom_(other.atom_)
    {
        other.atom_ = 0;
    }
    window_class& operator=(window_class&& other) noexcept;
    window_class(const window_class&) = delete;
    window_class& operator=(const window_class&) = delete;

    const std::wstring& name() const { return name_; }
    ATOM atom() const { return atom_; }

private:
    friend void unregister_window_class(window_class& window_class);

    std::wstring name_;
    ATOM atom_ = 0;
};

// Registers the class in the process's main module (also when called from a library);
// throws base::generic "RegisterClassEx failed: " and the system text.
window_class register_window_class(const std::wstring& name);
void unregister_window_class(window_class& window_class);

} // namespace gui
} // namespace replay
