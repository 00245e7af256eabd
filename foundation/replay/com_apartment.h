#pragma once
// COM initialised on the calling thread for the holder's life, in the apartment asked
// for (single-threaded by default). A failure is kept, not thrown: what needs COM then
// fails where it is used, and the holder does not uninitialise what it did not start.
#include <windows.h>
#include <objbase.h>

namespace replay {

class com_apartment {
public:
    explicit com_apartment(DWORD model = COINIT_APARTMENTTHREADED) : result_(CoInitializeEx(nullptr, model))
    {}
    ~com_apartment()
    {
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    com_apartment(const com_apartment&) = delete;
    com_apartment& operator=(const com_apartment&) = delete;

    HRESULT result() const { return result_; }

private:
    HRESULT result_;
};

} // namespace replay
