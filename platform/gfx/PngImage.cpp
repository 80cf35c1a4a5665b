/*
 * Reads PNG files and byte buffers into PngImage through libpng's simplified API. Each picture is
 * stored as premultiplied 0xAARRGGBB words, and its size is checked from the header before any
 * pixel is allocated. The other formats reach a PngImage through FromPixels. Images leave by three
 * routes: AlphaBlend through a temporary memory context, a GDI bitmap or DirectDraw surface over
 * an optional background colour, or a written PNG file. Writing turns the pixels back into
 * straight alpha.
 */
#include "platform/gfx/PngImage.h"

#include "platform/gfx/DeviceContext.h"
#include "platform/gfx/DirectDraw.h"
#include "platform/gfx/GdiObject.h"

#include <png.h>

#include <algorithm>
#include <cstring>

namespace {

// Rounds to nearest: a=128, c=255 gives (255*128+127)/255 = 32767/255 = 128. A pixel with alpha 0
// becomes 0 entirely, so its colour bits are dropped.
void Premultiply(std::vector<uint32_t>& pixels) {
    // libpng gives straight alpha; everything here works premultiplied.
    for (uint32_t& p : pixels) {
        const uint32_t a = p >> 24;
        if (a == 255)
            continue;
        if (a == 0) {
            p = 0;
            continue;
        }
        const auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
        p = (a << 24) | (mul((p >> 16) & 0xFF) << 16) | (mul((p >> 8) & 0xFF) << 8) | mul(p & 0xFF);
    }
}

// `begin` reads only the header from a file or from memory, so both sources share the size check,
// the allocation and the conversion. png_image_free is called on every failure after a successful
// begin.
template <class Begin> std::unique_ptr<PngImage> ReadPng(Begin begin, int maxSide) {
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    if (!begin(img))
        return nullptr;
    // The header has been read, nothing else: the size is checked before any pixel is allocated.
    if (!ImageSizeAllowed(img.width, img.height, maxSide)) {
        png_image_free(&img);
        return nullptr;
    }
    img.format = PNG_FORMAT_BGRA; // little-endian 0xAARRGGBB words
    // Cannot overflow: ImageSizeAllowed has already capped both sides and their product.
    std::vector<uint32_t> pixels(static_cast<size_t>(img.width) * img.height);
    // The row stride is width*4 bytes, positive, so rows land top row first with no padding.
    if (!png_image_finish_read(&img, nullptr, pixels.data(), static_cast<png_int_32>(img.width * 4),
                               nullptr)) {
        png_image_free(&img);
        return nullptr;
    }
    Premultiply(pixels);
    return PngImage::FromPixels(static_cast<int>(img.width), static_cast<int>(img.height), std::move(pixels));
}

} // namespace

// maxSide is clamped to 0..kMaxImageSide, so a negative maxSide refuses every size. For example,
// width 1200 with maxSide 1000 fails. The area is multiplied in 64 bits, so huge header values
// cannot wrap.
bool ImageSizeAllowed(uint64_t width, uint64_t height, int maxSide) {
    const uint64_t side = static_cast<uint64_t>(std::clamp(maxSide, 0, kMaxImageSide));
    return width > 0 && height > 0 && width <= side && height <= side && width * height <= kMaxImagePixels;
}

// Only the default size limit applies here. The vector must hold exactly width*height words, or
// the result is null.
std::unique_ptr<PngImage> PngImage::FromPixels(int width, int height, std::vector<uint32_t> pixels) {
    if (width <= 0 || height <= 0 ||
        !ImageSizeAllowed(static_cast<uint64_t>(width), static_cast<uint64_t>(height)) ||
        pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return nullptr;
    std::unique_ptr<PngImage> p(new PngImage);
    p->width_ = width;
    p->height_ = height;
    p->pixels_ = std::move(pixels);
    return p;
}

std::unique_ptr<PngImage> PngImage::LoadFile(const std::filesystem::path& path) {
    return ReadPng([&](png_image& img) { return png_image_begin_read_from_file(&img, path.c_str()) != 0; },
                   kMaxImageSide);
}

std::unique_ptr<PngImage> PngImage::LoadBytes(std::span<const BYTE> bytes, int maxSide) {
    // Returns null before libpng is called at all.
    if (bytes.empty())
        return nullptr;
    return ReadPng(
        [&](png_image& img) {
            return png_image_begin_read_from_memory(&img, bytes.data(), bytes.size()) != 0;
        },
        maxSide);
}

PixelBuffer PngImage::Buffer() const {
    return PixelBuffer::Argb(pixels_.data(), width_, height_);
}

// A null `src` draws the whole image, scaled to `dst`, with per-pixel alpha over what `hdc`
// already holds.
BOOL PngImage::Draw(HDC hdc, const RECT& dst, const RECT* src) const {
    // Drawn through a memory context holding a copy, so that every kind of context takes it alike.
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, width_, height_);
    if (!bmp)
        return FALSE;
    // Assumes the new bitmap is 32-bit and exactly width_ by height_, as requested, so the copy
    // fills it word for word.
    std::memcpy(bmp->Bits(), pixels_.data(), pixels_.size() * sizeof(uint32_t));
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, bmp);
    const RECT from = src ? *src : RECT{0, 0, width_, height_};
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const BOOL ok = AlphaBlend(hdc, dst.left, dst.top, dst.right - dst.left, dst.bottom - dst.top, mem,
                               from.left, from.top, from.right - from.left, from.bottom - from.top, blend);
    // The bitmap is selected back out before both deletes, so DeleteObject does not find it still
    // held by a context.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
    return ok;
}

namespace {

// A null image passes straight through as a null bitmap. With a background, the bitmap is filled
// first and the image is blended over it. Without one, the image is blended over whatever the new
// bitmap holds.
HBITMAP ImageToBitmap(std::unique_ptr<PngImage> img, std::optional<COLORREF> background) {
    if (!img)
        return nullptr;
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, img->Width(), img->Height());
    if (!bmp)
        return nullptr;
    const PixelBuffer dst = bmp->Buffer();
    if (background)
        raster::Fill(dst, dst.Bounds(), dst.Bounds(), raster::FromColorRef(*background));
    raster::CopyOptions opt;
    opt.sourceAlpha = true;
    raster::Copy(dst, dst.Bounds(), img->Buffer(), img->Buffer().Bounds(), dst.Bounds(), opt);
    return bmp;
}

} // namespace

HBITMAP DecodePngToBitmap(const std::filesystem::path& path, std::optional<COLORREF> background) {
    return ImageToBitmap(PngImage::LoadFile(path), background);
}

HBITMAP DecodePngToBitmap(std::span<const BYTE> bytes, std::optional<COLORREF> background) {
    return ImageToBitmap(PngImage::LoadBytes(bytes), background);
}

// The size limit is LoadFile's default. If the lock fails, the created surface is released and
// null is returned.
std::shared_ptr<DirectDrawSurface> DecodePngToSurface(DirectDraw& dd, const std::filesystem::path& path,
                                                      COLORREF background) {
    auto img = PngImage::LoadFile(path);
    if (!img)
        return nullptr;
    DDSURFACEDESC desc;
    desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    desc.dwWidth = static_cast<DWORD>(img->Width());
    desc.dwHeight = static_cast<DWORD>(img->Height());
    DDSurfacePtr surface;
    if (dd.CreateSurface(&desc, &surface) != DD_OK)
        return nullptr;
    DDSURFACEDESC locked;
    if (surface->Lock(nullptr, &locked, DDLOCK_WAIT, nullptr) != DD_OK)
        return nullptr;
    PixelBuffer dst;
    dst.origin = static_cast<BYTE*>(locked.lpSurface);
    dst.width = img->Width();
    dst.height = img->Height();
    // The surface's own pitch and format are used, since its rows may be padded and its pixels
    // need not be 32-bit ARGB.
    dst.stride = locked.lPitch;
    dst.format = surface->Format();
    raster::Fill(dst, dst.Bounds(), dst.Bounds(), raster::FromColorRef(background));
    raster::CopyOptions opt;
    opt.sourceAlpha = true;
    raster::Copy(dst, dst.Bounds(), img->Buffer(), img->Buffer().Bounds(), dst.Bounds(), opt);
    surface->Unlock(nullptr);
    return surface;
}

// Words past width*height are ignored. Each colour is divided back by its alpha and capped at 255:
// a=128 with c=64 gives (16320+64)/128 = 128. Alpha 0 and 255 are left untouched.
bool WritePng(const std::filesystem::path& path, const std::vector<uint32_t>& argb, int width, int height) {
    if (width <= 0 || height <= 0 || argb.size() < static_cast<size_t>(width) * height)
        return false;
    std::vector<uint32_t> straight(argb.begin(), argb.begin() + static_cast<ptrdiff_t>(width) * height);
    for (uint32_t& p : straight) {
        const uint32_t a = p >> 24;
        if (a == 0 || a == 255)
            continue;
        const auto un = [a](uint32_t c) { return std::min<uint32_t>(255, (c * 255 + a / 2) / a); };
        p = (a << 24) | (un((p >> 16) & 0xFF) << 16) | (un((p >> 8) & 0xFF) << 8) | un(p & 0xFF);
    }
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = static_cast<png_uint_32>(width);
    img.height = static_cast<png_uint_32>(height);
    img.format = PNG_FORMAT_BGRA;
    return png_image_write_to_file(&img, path.c_str(), 0, straight.data(), width * 4, nullptr) != 0;
}

// Every pixel is read through raster::GetPixel, so a buffer of any format or stride becomes packed
// ARGB before writing.
bool WritePng(const std::filesystem::path& path, const PixelBuffer& pixels) {
    if (pixels.Empty())
        return false;
    std::vector<uint32_t> argb(static_cast<size_t>(pixels.width) * pixels.height);
    for (int y = 0; y < pixels.height; ++y)
        for (int x = 0; x < pixels.width; ++x)
            argb[static_cast<size_t>(y) * pixels.width + x] = raster::GetPixel(pixels, x, y);
    return WritePng(path, argb, pixels.width, pixels.height);
}
