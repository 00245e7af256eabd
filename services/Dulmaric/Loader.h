#pragma once
#include <windows.h>

#include <string>

namespace Dulmaric {

// Keeps the engine library loaded and its entry points bound in the process-wide table
// (Dulmaric/entry_points.h) from construction to destruction.
class Loader {
public:
    // Throws replay::exception_w "Dulmaric.dll is not found. errCode %d" when the
    // library cannot be loaded; entry points the library lacks stay unbound.
    explicit Loader(const std::wstring& library_path);
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    HMODULE module() const { return module_; }

private:
    HMODULE module_;
};

// The common program files folder + "\Ebrenwold\Dulmaric\Dulmaric.dll"; empty when
// that folder cannot be found.
std::wstring library_path();

} // namespace Dulmaric
