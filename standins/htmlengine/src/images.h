#pragma once
// Images of documents: PNG, ICO, BMP (whatever the Windows Imaging Component decodes) made
// into 32-bit premultiplied bitmaps, and drawn with their transparency.
#include <windows.h>

#include <memory>
#include <string>

namespace htmlengine {

class image {
public:
    ~image();
    image(const image&) = delete;
    image& operator=(const image&) = delete;

    // Null when the bytes are no image WIC can read.
    static std::shared_ptr<image> decode(const std::string& bytes);

    int width() const { return width_; }
    int height() const { return height_; }
    // Scaled into `target`, clipped by the DC's clip region.
    void draw(HDC hdc, const RECT& target) const;

private:
    image() = default;
    HBITMAP bitmap_ = nullptr;
    int width_ = 0;
    int height_ = 0;
};

} // namespace htmlengine
