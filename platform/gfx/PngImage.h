// PNG images through libpng: decoded once into premultiplied 32-bit pixels, drawn onto device contexts.
// The other picture formats (ImageDecode.h) decode into this same type.
#pragma once

#include "platform/gfx/Gdi.h"
#include "platform/gfx/Raster.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <vector>

class DirectDraw;
class DirectDrawSurface;

// No decoder makes an image wider or taller than this, nor one of more than kMaxImagePixels pixels:
// a damaged or hostile header must not make us allocate gigabytes.
constexpr int kMaxImageSide = 16384;
constexpr uint64_t kMaxImagePixels = uint64_t{1} << 26;
// True when a decoder may allocate an image of this size (both sides at most `maxSide` as well).
bool ImageSizeAllowed(uint64_t width, uint64_t height, int maxSide = kMaxImageSide);

class PngImage {
public:
    // Null when the file is missing, not a PNG, damaged or unreasonably large.
    static std::unique_ptr<PngImage> LoadFile(const std::filesystem::path& path);
    static std::unique_ptr<PngImage> LoadBytes(std::span<const BYTE> bytes, int maxSide = kMaxImageSide);
    // An image of premultiplied 0xAARRGGBB pixels, top row first; null when the size is not allowed
    // or the pixels do not fill it.
    static std::unique_ptr<PngImage> FromPixels(int width, int height, std::vector<uint32_t> pixels);

    int Width() const { return width_; }
    int Height() const { return height_; }
    // Premultiplied 0xAARRGGBB, top row first.
    const std::vector<uint32_t>& Pixels() const { return pixels_; }
    PixelBuffer Buffer() const;

    // Composites the image (or its part `src`) over the device context, stretched onto `dst`.
    BOOL Draw(HDC hdc, const RECT& dst, const RECT* src = nullptr) const;

private:
    PngImage() = default;
    int width_ = 0;
    int height_ = 0;
    std::vector<uint32_t> pixels_;
};

// A 32-bit bitmap of the image: premultiplied onto transparent, or composited onto `background`.
// Null when the image cannot be read.
HBITMAP DecodePngToBitmap(const std::filesystem::path& path,
                          std::optional<COLORREF> background = std::nullopt);
HBITMAP DecodePngToBitmap(std::span<const BYTE> bytes, std::optional<COLORREF> background = std::nullopt);
// An off-screen surface (screen format) holding the image composited onto `background`.
std::shared_ptr<DirectDrawSurface> DecodePngToSurface(DirectDraw& dd, const std::filesystem::path& path,
                                                      COLORREF background);

// Writes pixels as an 8-bit RGBA PNG (alpha un-premultiplied); false on failure.
bool WritePng(const std::filesystem::path& path, const PixelBuffer& pixels);
bool WritePng(const std::filesystem::path& path, const std::vector<uint32_t>& argb, int width, int height);
