// Painting checked by its pixels: a small fixed page rendered through WM_PRINTCLIENT, known
// colours at known places (a border, a background, text ink inside a box), and PNG, ICO and
// BMP images decoded and drawn. The rendered page is kept as an artefact
// (artefacts\pixel_page.png beside the test program) for a person to look at.
#include <windows.h>
#include <wincodec.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/test_host.h"

#include <gtest/gtest.h>

using test_host::host;

namespace {

class paint : public test_host::counted_references {};

// --- image fixtures, made here so that the bytes are known --------------------------

void put16(std::string& s, unsigned v)
{
    // Low byte first, as BMP and ICO files need: 40 becomes 28 00.
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v)
{
    // The low half goes first, so 0x11223344 is written as 44 33 22 11.
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}
void put32_big(std::string& s, uint32_t v)
{
    // High byte first, the order PNG uses: 20 becomes 00 00 00 14.
    for (int shift = 24; shift >= 0; shift -= 8) s += static_cast<char>((v >> shift) & 0xFF);
}

// BITMAPINFOHEADER and bottom-up 32-bit rows of one colour (BGRA), `height_factor` 2 for icons.
std::string dib(int w, int h, uint32_t bgra, int height_factor)
{
    std::string s;
    put32(s, 40);
    put32(s, static_cast<uint32_t>(w));
    // An icon's header counts the colour rows and the mask rows together, so a 16 pixel high icon
    // states 32. Only the colour rows are written here; ico() appends the mask.
    put32(s, static_cast<uint32_t>(h * height_factor));
    put16(s, 1);
    put16(s, 32);
    put32(s, 0);
    // Size of the colour rows alone: 16 x 16 x 4 = 1024 bytes, whatever the height factor. Rows of
    // 32-bit pixels need no padding.
    put32(s, static_cast<uint32_t>(w * h * 4));
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    put32(s, 0);
    // put32 writes the low byte first, so 0xFFFFA500 is stored as 00 A5 FF FF: blue, green, red,
    // alpha. With one colour throughout, the order of the rows makes no difference to the picture.
    for (int i = 0; i < w * h; ++i) put32(s, bgra);
    return s;
}

std::string bmp(int w, int h, uint32_t bgra)
{
    std::string body = dib(w, h, bgra, 1);
    std::string s = "BM";
    // Whole file size, counting the 14-byte file header: a 12 x 12 image has 40 + 576 = 616 bytes
    // of body, so 630 is written.
    put32(s, static_cast<uint32_t>(14 + body.size()));
    put32(s, 0);
    // Offset of the pixels: they follow the two headers directly, as a 32-bit image has no palette
    // here.
    put32(s, 14 + 40);
    return s + body;
}

std::string ico(int w, int h, uint32_t bgra)
{
    // The mask has one bit per pixel, with each row padded to 32 bits. For 16 x 16 that is ((16 +
    // 31) / 32) * 4 * 16 = 64 bytes. Zero bits mask nothing out, so the whole icon is drawn.
    std::string image = dib(w, h, bgra, 2) + std::string(static_cast<size_t>(((w + 31) / 32) * 4 * h), '\0');
    std::string s;
    put16(s, 0);
    put16(s, 1);
    put16(s, 1);
    // Width and height have one byte each in the directory entry, so this fixture is for small
    // icons.
    s += static_cast<char>(w);
    s += static_cast<char>(h);
    s += '\0';
    s += '\0';
    put16(s, 1);
    put16(s, 32);
    // For the 16 x 16 icon: 40 header + 1024 colour + 64 mask = 1128 bytes.
    put32(s, static_cast<uint32_t>(image.size()));
    // The image starts at byte 22, after the 6-byte header and the single 16-byte directory entry.
    // A second image would move this offset.
    put32(s, 6 + 16);
    return s + image;
}

uint32_t crc32(const std::string& data)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char c : data) {
        crc ^= c;
        // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the
        // polynomial is applied only for a set bit, without a branch.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    // The inverted result belongs to the PNG checksum, just like the all-ones start value; a
    // decoder may reject a chunk if either is left out.
    return ~crc;
}

// An RGBA PNG whose left half is one colour and right half transparent, deflate "stored".
std::string png(int w, int h, uint8_t r, uint8_t g, uint8_t b)
{
    std::string raw;
    for (int y = 0; y < h; ++y) {
        // Every PNG row starts with a filter byte; zero means that the pixels follow unfiltered.
        raw += '\0';
        for (int x = 0; x < w; ++x) {
            // For a width of 20, columns 0 to 9 are opaque and 10 to 19 are fully transparent.
            bool on = x < w / 2;
            raw += static_cast<char>(on ? r : 0);
            raw += static_cast<char>(on ? g : 0);
            raw += static_cast<char>(on ? b : 0);
            raw += static_cast<char>(on ? 255 : 0);
        }
    }
    std::string z = "\x78\x01";
    // Marks one final stored block, so all the pixel data has to fit into it.
    z += '\x01';
    // The block length has 16 bits, which limits raw to 65535 bytes. Each row takes 1 + 4 * w
    // bytes: 20 x 20 gives 1620 and 40 x 20 gives 3220.
    put16(z, static_cast<unsigned>(raw.size()));
    // The stored format repeats the length with its bits inverted, and a decoder compares the two.
    put16(z, static_cast<unsigned>(~raw.size() & 0xFFFF));
    z += raw;
    // Adler-32 over the uncompressed bytes, filter bytes included. The first sum starts at 1, and
    // the second adds up the successive values of the first.
    uint32_t a = 1, bsum = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        bsum = (bsum + a) % 65521;
    }
    // The checksum closes the zlib stream high byte first, unlike the little-endian block lengths
    // above.
    put32_big(z, (bsum << 16) | a);
    auto chunk = [](const std::string& type, const std::string& data) {
        std::string s;
        put32_big(s, static_cast<uint32_t>(data.size()));
        s += type + data;
        // The CRC covers the type and the data but not the length field in front of them.
        put32_big(s, crc32(type + data));
        return s;
    };
    std::string header;
    put32_big(header, static_cast<uint32_t>(w));
    put32_big(header, static_cast<uint32_t>(h));
    // The explicit length keeps the embedded zero bytes; without it the string would end after the
    // second byte.
    header += std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", z) + chunk("IEND", "");
}

// --- rendering --------------------------------------------------------------------------

class rendering {
public:
    // Takes one snapshot: the window paints into a bitmap owned by this object, and at(), count()
    // and save_png() read that bitmap. Later changes to the page do not show, so a test builds a
    // new rendering after each change.
    explicit rendering(HWND hwnd)
    {
        GetClientRect(hwnd, &client_);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(info.bmiHeader);
        info.bmiHeader.biWidth = client_.right;
        // A negative height makes the rows run from the top down, so that at() can use y directly
        // as the row index.
        info.bmiHeader.biHeight = -client_.bottom;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        dc_ = CreateCompatibleDC(nullptr);
        // The bitmap owns the memory that bits_ points to; it is valid until the destructor
        // deletes the bitmap.
        bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits_), nullptr, 0);
        old_ = SelectObject(dc_, bitmap_);
        // Asks the window to paint into the given device context, so the result does not depend on
        // the window being shown on screen.
        SendMessageW(hwnd, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc_), PRF_CLIENT);
        // GDI may still hold drawing calls in a batch. They must be finished before the pixels are
        // read directly from memory.
        GdiFlush();
    }
    ~rendering()
    {
        // The bitmap has to leave the device context before it can be deleted, hence the old
        // object goes back first.
        SelectObject(dc_, old_);
        DeleteObject(bitmap_);
        DeleteDC(dc_);
    }
    rendering(const rendering&) = delete;
    rendering& operator=(const rendering&) = delete;

    COLORREF at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= client_.right || y >= client_.bottom) return CLR_INVALID;
        // Rows have no padding at 32 bits per pixel, so the row length in pixels equals the client
        // width.
        uint32_t p = bits_[y * client_.right + x];
        // The bitmap keeps red in bits 16 to 23 while COLORREF keeps it in the lowest byte, so the
        // channels are taken apart and put together again.
        return RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    }
    // Pixels in the rectangle close to a colour.
    int count(const RECT& r, COLORREF color) const
    {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x) {
                COLORREF c = at(x, y);
                // Each channel may differ by up to 59, which also counts softened edges of glyphs
                // and not just pure ink.
                if (abs(GetRValue(c) - GetRValue(color)) < 60 && abs(GetGValue(c) - GetGValue(color)) < 60 &&
                    abs(GetBValue(c) - GetBValue(color)) < 60)
                    ++n;
            }
        return n;
    }
    // Saved with the imaging component's PNG encoder; false when it cannot.
    bool save_png(const std::wstring& path) const;

private:
    // GetClientRect sets left and top to zero, so right and bottom serve as width and height.
    RECT client_{};
    HDC dc_ = nullptr;
    HBITMAP bitmap_ = nullptr;
    HGDIOBJ old_ = nullptr;
    uint32_t* bits_ = nullptr;
};

bool rendering::save_png(const std::wstring& path) const
{
    const CLSID factory_class = {
        0xcacaf262, 0x9370, 0x4615, {0xa1, 0x3b, 0x9f, 0x55, 0x39, 0xda, 0x4c, 0x0a}};
    const IID factory_iid = {0xec5ec8a9, 0xc395, 0x4314, {0x9c, 0x77, 0x54, 0xd7, 0xa9, 0x35, 0xff, 0x70}};
    const GUID png_format = {0x1b7cfaf4, 0x713f, 0x473c, {0xbb, 0xcd, 0x61, 0x37, 0x42, 0x5f, 0xae, 0xaf}};
    // Not const, because SetPixelFormat takes a pointer through which it can report another
    // format.
    GUID bgr = {0x6fddc324, 0x4e03, 0x4bfe, {0xb1, 0x85, 0x3d, 0x77, 0x76, 0x8d, 0xc9, 0x0e}}; // 32bppBGR
    // The result is kept because only a successful call, including one on a thread already
    // initialised, must be balanced by CoUninitialize.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    bool ok = false;
    IWICImagingFactory* factory = nullptr;
    IWICStream* stream = nullptr;
    IWICBitmapEncoder* encoder = nullptr;
    IWICBitmapFrameEncode* frame = nullptr;
    UINT w = static_cast<UINT>(client_.right), h = static_cast<UINT>(client_.bottom);
    // The && chain stops at the first failure and leaves the later pointers null, which the
    // releases below test for. The frame must be committed before the encoder. A row is w * 4
    // bytes, as in the bitmap.
    if (SUCCEEDED(CoCreateInstance(factory_class, nullptr, CLSCTX_INPROC_SERVER, factory_iid,
                                   reinterpret_cast<void**>(&factory))) &&
        SUCCEEDED(factory->CreateStream(&stream)) &&
        SUCCEEDED(stream->InitializeFromFilename(path.c_str(), GENERIC_WRITE)) &&
        SUCCEEDED(factory->CreateEncoder(png_format, nullptr, &encoder)) &&
        SUCCEEDED(encoder->Initialize(stream, WICBitmapEncoderNoCache)) &&
        SUCCEEDED(encoder->CreateNewFrame(&frame, nullptr)) && SUCCEEDED(frame->Initialize(nullptr)) &&
        SUCCEEDED(frame->SetSize(w, h)) && SUCCEEDED(frame->SetPixelFormat(&bgr)) &&
        SUCCEEDED(frame->WritePixels(h, w * 4, w * h * 4, reinterpret_cast<BYTE*>(bits_))) &&
        SUCCEEDED(frame->Commit()) && SUCCEEDED(encoder->Commit()))
        ok = true;
    // All interfaces are released before COM is shut down for the thread.
    if (frame) frame->Release();
    if (encoder) encoder->Release();
    if (stream) stream->Release();
    if (factory) factory->Release();
    if (SUCCEEDED(com)) CoUninitialize();
    return ok;
}

std::wstring artefact_path(const wchar_t* name)
{
    wchar_t module[MAX_PATH];
    GetModuleFileNameW(nullptr, module, MAX_PATH);
    std::wstring folder(module);
    // The + 1 keeps the trailing backslash of the program's folder, so "artefacts" can be appended
    // directly.
    folder = folder.substr(0, folder.find_last_of(L'\\') + 1) + L"artefacts";
    // The result is ignored because the call also fails when the folder is already there.
    CreateDirectoryW(folder.c_str(), nullptr);
    return folder + L"\\" + name;
}

// Absolute positions and a zero body margin fix the coordinates the test probes. Nothing answers
// missing.png, so #gone covers the case of an absent image.
const char page[] = R"(<html><head><style>
body { margin: 0; background-color: #ffffff }
#box { position: absolute; left: 10px; top: 10px; width: 100px; height: 40px; padding: 6px;
       border: 4px solid #ff0000; background-color: #0000ff; color: #ffff00; font-size: 24px; font-weight: bold }
#images { position: absolute; left: 150px; top: 10px }
#images img { margin-right: 10px; vertical-align: top }
#under { position: absolute; left: 10px; top: 100px; width: 300px; height: 20px; background: #00ff00 url(stripe.png) no-repeat left top }
</style></head><body>
<div id="box">WWW</div>
<div id="images"><img id="png" src="half.png"><img id="ico" src="dot.ico"><img id="bmp" src="block.bmp"><img id="gone" src="missing.png"></div>
<div id="under"></div>
</body></html>)";

} // namespace

TEST_F(paint, known_colours_at_known_places)
{
    // These are the outer window's dimensions; the client area that gets rendered is smaller.
    host h(500, 300);
    h.answers[L"half.png"] = png(20, 20, 255, 0, 255);
    h.answers[L"stripe.png"] = png(40, 20, 0, 0, 0);
    h.answers[L"dot.ico"] = ico(16, 16, 0xFFFFA500u);   // orange, opaque (A R G B)
    // The alpha byte is zero here, yet the test expects solid green: a plain BMP must not be drawn
    // as transparent.
    h.answers[L"block.bmp"] = bmp(12, 12, 0x00008000u); // dark green
    ASSERT_TRUE(h.load(page));
    rendering r(h.hwnd);
    // The result is not checked, so a failure to write the picture does not fail the pixel test.
    r.save_png(artefact_path(L"pixel_page.png"));

    RECT box = h.find("#box").get_location(QLH_VIEW_RELATIVE | QLH_BORDER_BOX);
    EXPECT_EQ(10, box.left);
    EXPECT_EQ(10, box.top);
    EXPECT_EQ(130, box.right) << "100 px wide, 6 px padding and 4 px border on each side";
    // 10 top + 40 height + 2 * 6 padding + 2 * 4 border = 70.
    EXPECT_EQ(70, box.bottom);
    EXPECT_EQ(RGB(255, 0, 0), r.at(11, 40)) << "the left border";
    EXPECT_EQ(RGB(255, 0, 0), r.at(70, 68)) << "the bottom border";
    // The border ends at x = 14 and the content starts at x = 20, y = 20 and ends at y = 60, so
    // this point lies in the padding, clear of the text.
    EXPECT_EQ(RGB(0, 0, 255), r.at(16, 64)) << "the background inside the border";
    // The rectangle is exactly the content box: 100 x 40 pixels starting at 20, 20.
    EXPECT_GT(r.count(RECT{20, 20, 120, 60}, RGB(255, 255, 0)), 60) << "yellow ink of the text in the box";
    EXPECT_EQ(0, r.count(RECT{200, 150, 390, 190}, RGB(255, 255, 0))) << "and nowhere outside it";
    EXPECT_EQ(RGB(255, 255, 255), r.at(300, 150)) << "the canvas";

    RECT png_box = h.find("#png").get_location(QLH_VIEW_RELATIVE | QLH_CONTENT_BOX);
    EXPECT_EQ(20, png_box.right - png_box.left) << "the PNG's own size";
    EXPECT_EQ(RGB(255, 0, 255), r.at(png_box.left + 3, png_box.top + 10)) << "its opaque half";
    // Three pixels from the right edge is column 17 of 20, in the transparent half, so the white
    // page shows.
    EXPECT_EQ(RGB(255, 255, 255), r.at(png_box.right - 3, png_box.top + 10)) << "its transparent half";
    RECT ico_box = h.find("#ico").get_location(QLH_VIEW_RELATIVE | QLH_CONTENT_BOX);
    EXPECT_EQ(16, ico_box.right - ico_box.left);
    EXPECT_EQ(RGB(255, 165, 0), r.at(ico_box.left + 8, ico_box.top + 8)) << "the icon";
    RECT bmp_box = h.find("#bmp").get_location(QLH_VIEW_RELATIVE | QLH_CONTENT_BOX);
    EXPECT_EQ(12, bmp_box.bottom - bmp_box.top);
    EXPECT_EQ(RGB(0, 128, 0), r.at(bmp_box.left + 6, bmp_box.top + 6)) << "the bitmap";
    RECT gone = h.find("#gone").get_location(QLH_VIEW_RELATIVE | QLH_CONTENT_BOX);
    EXPECT_EQ(0, gone.right - gone.left) << "a missing image leaves its box empty";

    // The stripe starts at x = 10 and is 40 pixels wide: its opaque half covers x = 10 to 29, its
    // transparent half x = 30 to 49.
    EXPECT_EQ(RGB(0, 0, 0), r.at(12, 110)) << "a background image's opaque part";
    EXPECT_EQ(RGB(0, 255, 0), r.at(35, 110)) << "the colour below its transparent part";
    EXPECT_EQ(RGB(0, 255, 0), r.at(200, 110)) << "no-repeat";
}

TEST_F(paint, missing_images_are_traced)
{
    wchar_t folder[MAX_PATH], file[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    // With 0 as the number, the call picks a unique name and also creates the file.
    GetTempFileNameW(folder, L"qlt", 0, file);
    // Set before the host exists, so that the variable is in place for everything the engine does
    // in this test.
    SetEnvironmentVariableW(L"QLHTML_TRACE_FILE", file);
    {
        host h(200, 100);
        h.answers[L"bad.png"] = "not an image";
        ASSERT_TRUE(h.load("<html><body><img src=\"gone.png\"><img src=\"bad.png\"></body></html>"));
    }
    // The host is already destroyed at this point; clearing the variable keeps tracing out of
    // later tests in the same process.
    SetEnvironmentVariableW(L"QLHTML_TRACE_FILE", nullptr);
    HANDLE f = CreateFileW(file, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(INVALID_HANDLE_VALUE, f);
    char buffer[8192] = {};
    DWORD read = 0;
    ReadFile(f, buffer, sizeof buffer - 1, &read, nullptr);
    CloseHandle(f);
    DeleteFileW(file);
    std::string trace(buffer, read);
    EXPECT_NE(std::string::npos, trace.find("image missing uri=\"gone.png\" (not loaded)")) << trace;
    // "not an image" is 12 characters long, which is the byte count expected in the trace. The
    // other image got no bytes at all and therefore has a different reason.
    EXPECT_NE(std::string::npos, trace.find("image missing uri=\"bad.png\" (not an image: 12 bytes)"))
        << trace;
}

// A progress bar fills from its start; one marked "activity" shows a block that travels
// along the track with the value (what goes on, not how far it is).
TEST_F(paint, an_activity_bar_moves_a_block_where_a_progress_bar_fills)
{
    host h(300, 100);
    ASSERT_TRUE(h.load(R"(<html><head><style>
body { margin: 0; background-color: #ffffff }
progress { position: absolute; left: 10px; width: 200px; height: 12px }
</style></head><body>
<progress id="progress" max="100" value="50" style="top: 10px"></progress>
<progress id="activity" activity max="100" value="50" style="top: 40px"></progress>
</body></html>)"));
    const COLORREF bar = RGB(6, 176, 37);
    struct expected {
        const char* id;
        const wchar_t* value;
        bool start, middle, end; // the bar's colour near the track's start, middle, end
    };
    const expected cases[] = {
        {"#progress", L"50", true, false, false},  {"#progress", L"100", true, true, true},
        {"#activity", L"0", true, false, false},   {"#activity", L"50", false, true, false},
        {"#activity", L"100", false, false, true},
    };
    // The cases share one page, and each sets its own value first, so no case depends on the bar
    // left by the one before.
    for (const expected& c : cases) {
        htmlayout::element e = h.find(c.id);
        e.set_attribute("value", c.value);
        RECT track = e.get_location(QLH_VIEW_RELATIVE | QLH_CONTENT_BOX);
        // Built inside the loop, after the attribute change, since a rendering keeps the pixels of
        // its moment.
        rendering r(h.hwnd);
        const int y = (track.top + track.bottom) / 2, width = track.right - track.left;
        // Just inside the quarter points, so a block of a fifth of the track shows at one only.
        const bool start = r.at(track.left + width / 20, y) == bar;
        // On a 200 pixel track the probes lie 10, 100 and 189 pixels from the left. A bar filled
        // to 50 covers pixels 0 to 99, so the middle probe is just beyond it and the case expects
        // false there.
        const bool middle = r.at(track.left + width / 2, y) == bar;
        const bool end = r.at(track.right - 1 - width / 20, y) == bar;
        EXPECT_EQ(c.start, start) << c.id << " at " << test_host::narrow_ascii(c.value);
        EXPECT_EQ(c.middle, middle) << c.id << " at " << test_host::narrow_ascii(c.value);
        EXPECT_EQ(c.end, end) << c.id << " at " << test_host::narrow_ascii(c.value);
    }
}
