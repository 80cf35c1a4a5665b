/*
 * Tests the PNG decoding paths: PngImage's premultiplied pixels, DecodePngToBitmap onto
 * transparency or onto a colour, DecodePngToSurface into a 16-bit surface, and PngImage::Draw
 * stretched into a device context. WriteSample writes one 2x2 RGBA file with libpng, and every
 * decoding check reads that file. Chunk assembles raw chunks so a header can announce sizes no
 * written file carries. Missing, junk, oversized and truncated input must each yield null.
 */
#include "platform/gfx/PngImage.h"
#include "platform/gfx/DirectDraw.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <fstream>

namespace {

// A 2x2 RGBA picture: opaque red, half-transparent green, transparent, opaque blue.
std::filesystem::path WriteSample() {
    const BYTE rgba[] = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 0, 0, 0, 0, 255, 255};
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = 2;
    img.height = 2;
    img.format = PNG_FORMAT_RGBA;
    const auto path = nztest::DeviceRoot() / "sample.png";
    // The row stride of 8 is 2 pixels of 4 bytes each.
    EXPECT_TRUE(png_image_write_to_file(&img, path.c_str(), 0, rgba, 8, nullptr));
    return path;
}

// Appends one chunk: a big-endian length of the data alone, the type and data, then a CRC-32 over
// type and data but not the length.
void Chunk(std::string& out, const char* type, const std::string& data) {
    const uint32_t len = static_cast<uint32_t>(data.size());
    const BYTE be[] = {BYTE(len >> 24), BYTE(len >> 16), BYTE(len >> 8), BYTE(len)};
    out.append(reinterpret_cast<const char*>(be), 4);
    const std::string body = std::string(type, 4) + data;
    out += body;
    const uint32_t crc =
        static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(body.data()), body.size()));
    const BYTE c[] = {BYTE(crc >> 24), BYTE(crc >> 16), BYTE(crc >> 8), BYTE(crc)};
    out.append(reinterpret_cast<const char*>(c), 4);
}

TEST(PngImageTest, DecodesPremultipliedAndOntoColours) {
    const auto path = WriteSample();
    auto img = PngImage::LoadFile(path);
    ASSERT_NE(img, nullptr);
    ASSERT_EQ(img->Width(), 2);
    const auto& px = img->Pixels();
    EXPECT_EQ(px[0], 0xFFFF0000u);
    // Premultiplied green at alpha 128 is 255*128/255 = 128, so both the alpha and green bytes are
    // 0x80.
    EXPECT_EQ(px[1], 0x80008000u) << "green at half alpha, premultiplied";
    EXPECT_EQ(px[2], 0u);
    EXPECT_EQ(px[3], 0xFF0000FFu);

    // Onto transparent: a bitmap ready for a per-pixel blend.
    HBITMAP clear = DecodePngToBitmap(path);
    ASSERT_NE(clear, nullptr);
    BITMAP bm;
    GetObject(clear, sizeof bm, &bm);
    const auto* bits = static_cast<const uint32_t*>(bm.bmBits);
    EXPECT_EQ(bits[1], 0x80008000u);
    EXPECT_EQ(bits[2], 0u);
    DeleteObject(clear);

    // Onto a colour: the transparent parts show it, the half-transparent ones mix with it.
    HBITMAP onWhite = DecodePngToBitmap(path, RGB(255, 255, 255));
    ASSERT_NE(onWhite, nullptr);
    GetObject(onWhite, sizeof bm, &bm);
    bits = static_cast<const uint32_t*>(bm.bmBits);
    EXPECT_EQ(bits[2], 0xFFFFFFFFu);
    // White behind alpha 128 adds 255-128 = 127 to each channel: red and blue are 0x7F, and green
    // is 128+127 = 0xFF.
    EXPECT_EQ(bits[1], 0xFF7FFF7Fu);
    DeleteObject(onWhite);

    std::shared_ptr<DirectDraw> dd;
    DirectDrawCreate(&dd);
    auto surface = DecodePngToSurface(*dd, path, RGB(0, 0, 0));
    ASSERT_NE(surface, nullptr);
    DDSURFACEDESC d;
    ASSERT_EQ(surface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    const auto row = [&](int y) {
        return reinterpret_cast<const WORD*>(static_cast<BYTE*>(d.lpSurface) + y * d.lPitch);
    };
    // In 5-6-5 form, opaque red is 0xF800 and opaque blue (checked below) is 0x001F.
    EXPECT_EQ(row(0)[0], 0xF800);
    EXPECT_EQ(row(1)[0], 0x0000) << "transparent shows the black background";
    EXPECT_EQ(row(1)[1], 0x001F);
    // Green at alpha 128 over black is about half of the 6-bit maximum of 63, giving 0x20.
    EXPECT_EQ((row(0)[1] >> 5) & 0x3F, 0x20) << "half green on black";
    surface->Unlock(nullptr);

    // Drawn into a context, stretched.
    HDC dc = CreateCompatibleDC(nullptr);
    HBITMAP canvas = CreateCompatibleBitmap(dc, 4, 4);
    HGDIOBJ old = SelectObject(dc, canvas);
    // The 2x2 picture is stretched to 4x4, so (1,1) comes from source pixel (0,0) and (3,3) from
    // source pixel (1,1).
    ASSERT_TRUE(img->Draw(dc, RECT{0, 0, 4, 4}));
    EXPECT_EQ(GetPixel(dc, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dc, 3, 3), RGB(0, 0, 255));
    SelectObject(dc, old);
    DeleteObject(canvas);
    DeleteDC(dc);
}

TEST(PngImageTest, BadFilesGiveNothing) {
    EXPECT_EQ(PngImage::LoadFile(nztest::DeviceRoot() / "missing.png"), nullptr);
    EXPECT_EQ(DecodePngToBitmap(nztest::DeviceRoot() / "missing.png"), nullptr);
    const std::string junk = "\x89PNG\r\n\x1a\n but not really";
    EXPECT_EQ(PngImage::LoadBytes(std::span(reinterpret_cast<const BYTE*>(junk.data()), junk.size())),
              nullptr);

    // A well-formed header announcing 100000 x 100000 pixels must not make us allocate 40 GB.
    std::string huge = "\x89PNG\r\n\x1a\n";
    // The width and height are both 0x000186A0, and colour type 6 is RGBA.
    const BYTE ihdr[] = {0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0};
    Chunk(huge, "IHDR", std::string(reinterpret_cast<const char*>(ihdr), sizeof ihdr));
    Chunk(huge, "IEND", "");
    EXPECT_EQ(PngImage::LoadBytes(std::span(reinterpret_cast<const BYTE*>(huge.data()), huge.size())),
              nullptr);

    // A truncated file.
    const auto path = WriteSample();
    std::string bytes = nztest::ReadFileBytes(path);
    // Halving the file cuts it off partway through its chunks.
    bytes.resize(bytes.size() / 2);
    EXPECT_EQ(PngImage::LoadBytes(std::span(reinterpret_cast<const BYTE*>(bytes.data()), bytes.size())),
              nullptr);
}

} // namespace
