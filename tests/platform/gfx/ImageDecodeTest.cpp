// Pictures of every format decoded into the one image type, and damaged or oversized ones refused.
#include "ImageTestSupport.h"
#include "PeerProcess.h"
#include "TestSupport.h"

#include "platform/gfx/ImageDecode.h"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstring>
#include <new>
#include <unistd.h>

namespace {

std::span<const BYTE> Bytes(const std::string& s) {
    return {reinterpret_cast<const BYTE*>(s.data()), s.size()};
}

std::string EncodePng(int width, int height, const std::vector<uint8_t>& rgba) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(width);
    img.height = static_cast<png_uint_32>(height);
    img.format = PNG_FORMAT_RGBA;
    png_alloc_size_t size = 0;
    EXPECT_TRUE(png_image_write_to_memory(&img, nullptr, &size, 0, rgba.data(), 0, nullptr));
    std::string out(size, '\0');
    EXPECT_TRUE(png_image_write_to_memory(&img, out.data(), &size, 0, rgba.data(), 0, nullptr));
    out.resize(size);
    return out;
}

// 16x16: the left half one colour, the right half another; JPEG blocks are 8 wide, so neither
// half bleeds into the middle of the other.
std::vector<uint8_t> Halves(std::vector<uint8_t> left, std::vector<uint8_t> right) {
    std::vector<uint8_t> out;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            out.insert(out.end(), x < 8 ? left.begin() : right.begin(), x < 8 ? left.end() : right.end());
    return out;
}

nztest::GifSpec SmallGif() {
    nztest::GifSpec g;
    g.width = 3;
    g.height = 2;
    g.palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    g.indices = {0, 1, 3, 2, 3, 0};
    return g;
}

// A GIF of ten one-pixel rows, row y of palette colour y % 4.
nztest::GifSpec InterlacedGif() {
    nztest::GifSpec g;
    g.width = 1;
    g.height = 10;
    g.interlace = true;
    g.palette = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
    for (int y = 0; y < 10; ++y)
        g.indices.push_back(static_cast<uint8_t>(y % 4));
    return g;
}

struct Pixel {
    int x, y;
    uint32_t argb;
};

struct Case {
    const char* name;
    std::string bytes;
    ImageFormat format;
    int width, height;
    std::vector<Pixel> pixels;
    int tolerance; // per channel: JPEG is lossy
};

std::vector<Case> Cases() {
    using nztest::EncodeGif;
    using nztest::EncodeJpeg;
    const auto red = std::vector<uint8_t>{255, 0, 0}, blue = std::vector<uint8_t>{0, 0, 255};
    const std::vector<Pixel> redBlue = {{2, 8, 0xFFFF0000u}, {13, 8, 0xFF0000FFu}};
    nztest::GifSpec transparent = SmallGif();
    transparent.transparent = 3;
    nztest::GifSpec offset;
    offset.screenWidth = 4;
    offset.screenHeight = 3;
    offset.left = 1;
    offset.top = 1;
    offset.width = 2;
    offset.height = 2;
    offset.palette = {0x112233, 0x445566};
    offset.indices = {0, 1, 1, 0};
    std::vector<Pixel> rows;
    for (int y = 0; y < 10; ++y)
        rows.push_back({0, y, 0xFF000000u | InterlacedGif().palette[y % 4]});
    return {
        {"png with alpha",
         EncodePng(2, 1, {255, 0, 0, 255, 0, 255, 0, 128}),
         ImageFormat::Png,
         2,
         1,
         {{0, 0, 0xFFFF0000u}, {1, 0, 0x80008000u}},
         0},
        {"baseline jpeg", EncodeJpeg(16, 16, Halves(red, blue)), ImageFormat::Jpeg, 16, 16, redBlue, 8},
        {"progressive jpeg", EncodeJpeg(16, 16, Halves(red, blue), {.progressive = true}), ImageFormat::Jpeg,
         16, 16, redBlue, 8},
        {"grey jpeg",
         EncodeJpeg(16, 16, Halves({40}, {200}), {.space = JCS_GRAYSCALE}),
         ImageFormat::Jpeg,
         16,
         16,
         {{2, 8, 0xFF282828u}, {13, 8, 0xFFC8C8C8u}},
         4},
        // Adobe's files hold inverted inks: red is "no cyan, full magenta and yellow, no black".
        {"adobe cmyk jpeg",
         EncodeJpeg(16, 16, Halves({255, 0, 0, 255}, {0, 0, 255, 255}), {.space = JCS_CMYK}),
         ImageFormat::Jpeg, 16, 16, redBlue, 8},
        {"plain cmyk jpeg",
         EncodeJpeg(16, 16, Halves({0, 255, 255, 0}, {255, 255, 0, 0}),
                    {.space = JCS_CMYK, .adobeMarker = false}),
         ImageFormat::Jpeg, 16, 16, redBlue, 8},
        {"gif87a",
         EncodeGif(SmallGif()),
         ImageFormat::Gif,
         3,
         2,
         {{0, 0, 0xFFFF0000u}, {1, 0, 0xFF00FF00u}, {2, 0, 0xFFFFFFFFu}, {0, 1, 0xFF0000FFu}},
         0},
        {"gif with a transparent colour",
         EncodeGif(transparent),
         ImageFormat::Gif,
         3,
         2,
         {{0, 0, 0xFFFF0000u}, {2, 0, 0}, {0, 1, 0xFF0000FFu}, {1, 1, 0}, {2, 1, 0xFFFF0000u}},
         0},
        {"interlaced gif", EncodeGif(InterlacedGif()), ImageFormat::Gif, 1, 10, rows, 0},
        {"gif frame inside a larger screen",
         EncodeGif(offset),
         ImageFormat::Gif,
         4,
         3,
         {{0, 0, 0}, {1, 1, 0xFF112233u}, {2, 1, 0xFF445566u}, {2, 2, 0xFF112233u}, {3, 2, 0}, {1, 0, 0}},
         0},
    };
}

bool Near(uint32_t a, uint32_t b, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
        if (d > tolerance || d < -tolerance)
            return false;
    }
    return true;
}

TEST(ImageDecodeTest, EveryFormatDecodesIntoPremultipliedPixels) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.format, SniffImageFormat(Bytes(c.bytes)));
        auto img = DecodeImage(Bytes(c.bytes));
        ASSERT_NE(img, nullptr);
        ASSERT_EQ(c.width, img->Width());
        ASSERT_EQ(c.height, img->Height());
        for (const Pixel& p : c.pixels) {
            const uint32_t got = img->Pixels()[static_cast<size_t>(p.y) * c.width + p.x];
            EXPECT_TRUE(Near(got, p.argb, c.tolerance))
                << std::hex << "at " << p.x << "," << p.y << ": 0x" << got << " for 0x" << p.argb;
        }
        // A picture exactly at the side limit is shown, one pixel over it is not.
        const int side = std::max(c.width, c.height);
        EXPECT_NE(DecodeImage(Bytes(c.bytes), side), nullptr);
        EXPECT_EQ(DecodeImage(Bytes(c.bytes), side - 1), nullptr);
    }
    // Of an animation, the first frame is shown: the second one here would paint everything red.
    nztest::GifSpec spec = SmallGif();
    spec.transparent = 3;
    const auto first = DecodeImage(Bytes(nztest::EncodeGif(spec)));
    const auto animated = DecodeImage(Bytes(nztest::EncodeGif(spec, true)));
    ASSERT_NE(animated, nullptr);
    EXPECT_EQ(first->Pixels(), animated->Pixels());
}

TEST(ImageDecodeTest, DamagedFilesAreRefused) {
    for (const Case& c : Cases()) {
        SCOPED_TRACE(c.name);
        // Cut short anywhere from inside the header to just before the last pixels.
        for (size_t keep : {size_t{4}, size_t{20}, c.bytes.size() / 2, c.bytes.size() - 16})
            EXPECT_EQ(DecodeImage(Bytes(c.bytes.substr(0, keep))), nullptr) << keep << " bytes";
    }
    std::string jpegJunk = "\xFF\xD8\xFF";
    jpegJunk += std::string(200, 'x');
    // LZW codes of more than 8 bits per pixel cannot occur in a well-formed file.
    std::string badCodeSize = nztest::EncodeGif(SmallGif());
    const size_t codeSize = 13 + 3 * 4 + 10; // header, screen, palette, image descriptor
    ASSERT_EQ(2, badCodeSize[codeSize]);
    badCodeSize[codeSize] = 12;
    // Neither a global nor a local palette.
    std::string noPalette = nztest::EncodeGif(SmallGif());
    noPalette[10] = 0; // the screen's flags: no global palette
    noPalette.erase(13, 12);
    // Each scan of a progressive file is a pass over the whole picture: one of endless scans is
    // refused, so that it cannot keep the decoder busy for minutes.
    const std::string manyScans = nztest::EncodeJpeg(16, 16, std::vector<uint8_t>(256, 90),
                                                     {.space = JCS_GRAYSCALE, .everyCoefficientAlone = true});
    const std::string cases[] = {"",
                                 "\x89PNG\r\n\x1a\n",
                                 jpegJunk,
                                 "GIF89a",
                                 "GIF89a\x01\x00\x01\x00",
                                 badCodeSize,
                                 noPalette,
                                 manyScans,
                                 "BM not a picture format we read"};
    for (const auto& bytes : cases)
        EXPECT_EQ(DecodeImage(Bytes(bytes)), nullptr) << bytes.size() << " bytes";
}

// Each header claims a picture of about 60000 x 60000: 14 GB of pixels that must never be asked
// for.
void RefuseHugeHeaders() {
    std::string jpeg = nztest::SolidJpeg(16, 16, 255, 0, 0);
    const size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(std::string::npos, sof);
    for (size_t at : {sof + 5, sof + 7}) { // height, then width, big-endian
        jpeg[at] = '\xEA';
        jpeg[at + 1] = '\x60';
    }
    std::string gifScreen = nztest::EncodeGif(SmallGif());
    gifScreen.replace(6, 4, "\x60\xEA\x60\xEA");
    std::string gifFrame = nztest::EncodeGif(SmallGif());
    gifFrame.replace(13 + 12 + 5, 4, "\x60\xEA\x60\xEA"); // the image descriptor's width and height
    std::string png = EncodePng(1, 1, {0, 0, 0, 255});
    png.replace(16, 8, std::string("\x00\x00\xEA\x60\x00\x00\xEA\x60", 8));
    const uint32_t crc = static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(png.data() + 12), 17));
    png.replace(29, 4, std::string{char(crc >> 24), char(crc >> 16), char(crc >> 8), char(crc)});
    for (const std::string& bytes : {jpeg, gifScreen, gifFrame, png}) {
        EXPECT_EQ(DecodeImage(Bytes(bytes)), nullptr);
        EXPECT_EQ(DecodeImage(Bytes(bytes), 100000), nullptr) << "no caller can lift the device's own bound";
    }
}

// The huge headers in a peer held to 1 GB of address space: a decoder that asked for the pixels
// ends it with a message at once, where a large machine would give them.
int RunHugeHeaders() {
    nztest::LimitAddressSpace(1ull << 30);
    std::set_new_handler([] {
        static const char message[] = "a picture asked for more memory than its bound allows\n";
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, message, sizeof message - 1);
        ::_exit(3);
    });
    RefuseHugeHeaders();
    return 0;
}

[[maybe_unused]] const bool g_hugeHeaders = nztest::AddPeerRole("huge-pictures", &RunHugeHeaders);

TEST(ImageDecodeTest, AHugeSizeInTheHeaderIsRefusedBeforeDecoding) {
    const auto errors = nztest::DeviceRoot() / "huge-pictures.txt";
    const pid_t peer = nztest::StartPeer("huge-pictures", {}, errors);
    ASSERT_GT(peer, 0);
    const int code = nztest::WaitForPeer(peer);
    EXPECT_EQ(0, code) << nztest::ReadFileBytes(errors);
}

TEST(ImageDecodeTest, SignaturesAreKnownFromTheirFirstBytes) {
    struct Prefix {
        std::string head;
        bool couldBe;
    } prefixes[] = {
        {"", true},
        {"\x89P", true},
        {"\x89PNG\r\n\x1a\n...", true},
        {"\xFF", true},
        {"\xFF\xD8\xFF", true},
        {"GIF8", true},
        {"GIF87a", true},
        {"GIF89a", true},
        {"GIF88a", false},
        {"\xFF\xD8\xFE", false},
        {"<html>", false},
        {"\x89PNG\n", false},
    };
    for (const auto& p : prefixes)
        EXPECT_EQ(p.couldBe, CouldBeImage(Bytes(p.head))) << p.head;
    EXPECT_EQ(ImageFormat::Unknown, SniffImageFormat(Bytes("GIF8")));
}

} // namespace
