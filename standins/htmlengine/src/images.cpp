/*
 * Decodes image bytes with the Windows Imaging Component and blends the result on to a device
 * context. An image can only be made by decode: the bytes pass through a memory stream, a decoder,
 * its first frame and a format converter into a DIB section, which the image owns until it is
 * destroyed. A failing step gives null, and the scope classes release what was acquired so far.
 */
#include "images.h"

#include <objbase.h>
#include <wincodec.h>

#include <cstring>

namespace htmlengine {

namespace {

// Owns one COM reference. out() exposes the slot without releasing what is in it, so use it only
// while the pointer is empty.
template <class T> class com_ptr {
public:
    com_ptr() = default;
    ~com_ptr()
    {
        if (p_) p_->Release();
    }
    com_ptr(const com_ptr&) = delete;
    com_ptr& operator=(const com_ptr&) = delete;
    T** out() { return &p_; }
    T* operator->() const { return p_; }
    T* get() const { return p_; }

private:
    T* p_ = nullptr;
};

// COM for the decoding, on whatever apartment the thread already has.
class com_scope {
public:
    com_scope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)) {}
    ~com_scope()
    {
        // S_FALSE, for a thread that already had COM, counts as success and must be balanced too.
        // On a multithreaded apartment the call fails with RPC_E_CHANGED_MODE; COM stays usable
        // there, but this scope has nothing to undo.
        if (SUCCEEDED(result_)) CoUninitialize();
    }
    com_scope(const com_scope&) = delete;
    com_scope& operator=(const com_scope&) = delete;

private:
    HRESULT result_;
};

// GUIDs written out here: the import library of the imaging component is not needed.
const CLSID clsid_imaging_factory = {
    0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
const IID iid_imaging_factory = {
    0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
const GUID format_32bpp_pbgra = {
    0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x10}};

} // namespace

image::~image()
{
    if (bitmap_) DeleteObject(bitmap_);
}

std::shared_ptr<image> image::decode(const std::string& bytes)
{
    if (bytes.empty()) return nullptr;
    // Declared before the interface pointers so that it is destroyed after they are released.
    com_scope com;
    com_ptr<IWICImagingFactory> factory;
    if (FAILED(CoCreateInstance(clsid_imaging_factory, nullptr, CLSCTX_INPROC_SERVER, iid_imaging_factory,
                                reinterpret_cast<void**>(factory.out()))))
        return nullptr;
    // The stream reads the caller's bytes in place, so they must stay valid until it is released
    // at the end of this function.
    com_ptr<IWICStream> stream;
    if (FAILED(factory->CreateStream(stream.out())) ||
        FAILED(stream->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                            static_cast<DWORD>(bytes.size()))))
        return nullptr;
    com_ptr<IWICBitmapDecoder> decoder;
    if (FAILED(factory->CreateDecoderFromStream(stream.get(), nullptr, WICDecodeMetadataCacheOnDemand,
                                                decoder.out())))
        return nullptr;
    com_ptr<IWICBitmapFrameDecode> frame;
    if (FAILED(decoder->GetFrame(0, frame.out()))) return nullptr;
    com_ptr<IWICFormatConverter> converter;
    if (FAILED(factory->CreateFormatConverter(converter.out())) ||
        FAILED(converter->Initialize(frame.get(), format_32bpp_pbgra, WICBitmapDitherTypeNone, nullptr, 0.0,
                                     WICBitmapPaletteTypeCustom)))
        return nullptr;
    UINT w = 0, h = 0;
    // The limit also keeps the byte count below in range: 8192 * 8192 * 4 is 268435456, which fits
    // a UINT.
    if (FAILED(converter->GetSize(&w, &h)) || w == 0 || h == 0 || w > 8192 || h > 8192) return nullptr;

    std::shared_ptr<image> made(new image());
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(info.bmiHeader);
    info.bmiHeader.biWidth = static_cast<LONG>(w);
    // A negative height makes the rows run top down, the order in which CopyPixels writes them.
    info.bmiHeader.biHeight = -static_cast<LONG>(h);
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    made->bitmap_ = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!made->bitmap_ || !bits) return nullptr;
    // Rows of 32-bit pixels need no padding, so the stride is w * 4. On failure, destroying made
    // frees the bitmap.
    if (FAILED(converter->CopyPixels(nullptr, w * 4, w * h * 4, static_cast<BYTE*>(bits)))) return nullptr;
    made->width_ = static_cast<int>(w);
    made->height_ = static_cast<int>(h);
    return made;
}

void image::draw(HDC hdc, const RECT& target) const
{
    if (!bitmap_ || target.right <= target.left || target.bottom <= target.top) return;
    HDC source = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(source, bitmap_);
    // 255 adds no overall fade. AC_SRC_ALPHA expects colours already multiplied by their alpha,
    // hence the format chosen in decode.
    BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    SetStretchBltMode(hdc, HALFTONE);
    AlphaBlend(hdc, target.left, target.top, target.right - target.left, target.bottom - target.top, source,
               0, 0, width_, height_, blend);
    // The bitmap must leave this DC before it can be selected into another or deleted.
    SelectObject(source, old);
    DeleteDC(source);
}

} // namespace htmlengine
