/*
 * Each image list is a handle-table entry holding a fixed cell size and a vector of images, each a
 * cx by cy array of premultiplied pixels. Bitmap adds go through AddStrip, which cuts the strip
 * into cells and zeroes every pixel the caller's keep predicate rejects. Icons are drawn onto a
 * cleared bitmap of the cell size and copied in. Drawing copies one image into a temporary bitmap
 * and alpha-blends it onto the target. The per-list mutex guards the images vector, while cx and
 * cy are set once at creation.
 */
#include "platform/controls/ImageList.h"

#include "platform/controls/Icon.h"
#include "platform/gfx/GdiObject.h"
#include "platform/kernel/HandleTable.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct ImageListObject {
    std::mutex mu;
    int cx = 0;
    int cy = 0;
    // Every entry has exactly cx*cy pixels, which lets ImageList_Draw copy one straight into a cx
    // by cy bitmap.
    std::vector<std::vector<uint32_t>> images; // premultiplied 0xAARRGGBB, cx by cy, top row first
};

HandleTable<ImageListObject>& Lists() {
    static auto* const table = new HandleTable<ImageListObject>(0x40000, 4);
    return *table;
}

std::shared_ptr<ImageListObject> Resolve(HIMAGELIST list) {
    return Lists().Get(reinterpret_cast<uintptr_t>(list));
}

// The bitmap's pixels; false for a bad handle.
bool Pixels(HBITMAP bitmap, PixelBuffer& out) {
    auto* bmp = GdiRegistry::Instance().FindAs<GdiBitmap>(bitmap, OBJ_BITMAP);
    if (!bmp)
        return false;
    out = bmp->Buffer();
    return !out.Empty();
}

bool Light(uint32_t argb) {
    const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    // A pixel counts as light when the sum of its channels is above 384. White (765) is light,
    // while mid grey (128,128,128) sums to exactly 384 and is not.
    return r + g + b > 3 * 128;
}

template <class Keep> int AddStrip(HIMAGELIST handle, HBITMAP image, Keep keep) {
    auto list = Resolve(handle);
    PixelBuffer src;
    if (!list || !Pixels(image, src))
        return -1;
    std::lock_guard lock(list->mu);
    if (list->cx <= 0 || list->cy <= 0)
        return -1;
    const int first = static_cast<int>(list->images.size());
    // The strip is cut into whole cells only. A strip 100 wide with cx 16 gives 6 images and drops
    // its last 4 columns; a strip narrower than cx gives none, and the call returns -1.
    const int count = src.width / list->cx;
    for (int n = 0; n < count; ++n) {
        // Cells start zeroed, so rows below the strip's height stay transparent.
        std::vector<uint32_t> pixels(static_cast<size_t>(list->cx) * static_cast<size_t>(list->cy), 0);
        for (int y = 0; y < list->cy && y < src.height; ++y)
            for (int x = 0; x < list->cx; ++x) {
                const int sx = n * list->cx + x;
                const uint32_t p = raster::GetPixel(src, sx, y);
                pixels[static_cast<size_t>(y) * static_cast<size_t>(list->cx) + static_cast<size_t>(x)] =
                    keep(sx, y, p) ? p : 0;
            }
        list->images.push_back(std::move(pixels));
    }
    // The first new image's index equals the image count before the add.
    return count > 0 ? first : -1;
}

} // namespace

HIMAGELIST ImageList_Create(int cx, int cy, UINT, int, int) {
    if (cx <= 0 || cy <= 0)
        return nullptr;
    auto list = std::make_shared<ImageListObject>();
    list->cx = cx;
    list->cy = cy;
    return reinterpret_cast<HIMAGELIST>(Lists().Add(std::move(list)));
}

BOOL ImageList_Destroy(HIMAGELIST list) {
    return Lists().Close(reinterpret_cast<uintptr_t>(list)) ? TRUE : FALSE;
}

int ImageList_Add(HIMAGELIST list, HBITMAP image, HBITMAP mask) {
    PixelBuffer maskPixels;
    const bool hasMask = mask && Pixels(mask, maskPixels);
    // Mask pixels beyond the mask bitmap's extent keep the image pixel.
    return AddStrip(list, image, [&](int x, int y, uint32_t) {
        if (!hasMask || x >= maskPixels.width || y >= maskPixels.height)
            return true; // the bitmap's own alpha
        // A dark mask pixel keeps the image pixel, and a light one drops it.
        return !Light(raster::GetPixel(maskPixels, x, y));
    });
}

int ImageList_AddMasked(HIMAGELIST list, HBITMAP image, COLORREF maskColor) {
    // Only the RGB bits are compared, so the alpha of the key and of each pixel is ignored.
    const uint32_t key = raster::FromColorRef(maskColor) & 0xFFFFFFu;
    return AddStrip(list, image,
                    [&](int, int, uint32_t p) { return maskColor == CLR_NONE || (p & 0xFFFFFFu) != key; });
}

int ImageList_ReplaceIcon(HIMAGELIST handle, int index, HICON icon) {
    auto list = Resolve(handle);
    SIZE size{};
    if (!list || !GetIconSize(icon, &size))
        return -1;
    // Drawn onto a transparent bitmap of the list's size.
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, list->cx, list->cy);
    if (!bmp)
        return -1;
    // The bitmap is cleared to cx*cy zeroed 32-bit pixels, so any area the icon does not cover
    // stays transparent.
    std::memset(bmp->Bits(), 0, static_cast<size_t>(list->cx) * static_cast<size_t>(list->cy) * 4);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    // The icon is stretched to the cell size, whatever its own size.
    DrawIconEx(dc, 0, 0, icon, list->cx, list->cy, 0, nullptr, DI_NORMAL);
    SelectObject(dc, old);
    DeleteDC(dc);
    PixelBuffer src = bmp->Buffer();
    std::vector<uint32_t> pixels(static_cast<size_t>(list->cx) * static_cast<size_t>(list->cy));
    for (int y = 0; y < list->cy; ++y)
        for (int x = 0; x < list->cx; ++x)
            pixels[static_cast<size_t>(y) * static_cast<size_t>(list->cx) + static_cast<size_t>(x)] =
                raster::GetPixel(src, x, y);
    DeleteObject(bmp);
    // The mutex is taken only after rendering, so the icon is drawn without holding the list's
    // lock.
    std::lock_guard lock(list->mu);
    // Any out-of-range index, -1 included, appends. With 5 images, index 9 lands at index 5, and 5
    // is returned.
    if (index < 0 || index >= static_cast<int>(list->images.size())) {
        list->images.push_back(std::move(pixels));
        return static_cast<int>(list->images.size()) - 1;
    }
    list->images[static_cast<size_t>(index)] = std::move(pixels);
    return index;
}

BOOL ImageList_Remove(HIMAGELIST handle, int index) {
    auto list = Resolve(handle);
    if (!list)
        return FALSE;
    std::lock_guard lock(list->mu);
    // Any negative index clears the whole list.
    if (index < 0) {
        list->images.clear();
        return TRUE;
    }
    if (index >= static_cast<int>(list->images.size()))
        return FALSE;
    // Erasing shifts every later image down one index.
    list->images.erase(list->images.begin() + index);
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST handle) {
    auto list = Resolve(handle);
    if (!list)
        return 0;
    std::lock_guard lock(list->mu);
    return static_cast<int>(list->images.size());
}

// No lock is needed here because cx and cy do not change after ImageList_Create.
BOOL ImageList_GetIconSize(HIMAGELIST handle, int* cx, int* cy) {
    auto list = Resolve(handle);
    if (!list)
        return FALSE;
    if (cx)
        *cx = list->cx;
    if (cy)
        *cy = list->cy;
    return TRUE;
}

// The style argument is ignored.
BOOL ImageList_Draw(HIMAGELIST handle, int index, HDC dc, int x, int y, UINT) {
    auto list = Resolve(handle);
    if (!list)
        return FALSE;
    HBITMAP bmp = CreateCompatibleBitmap(nullptr, list->cx, list->cy);
    if (!bmp)
        return FALSE;
    {
        std::lock_guard lock(list->mu);
        if (index < 0 || index >= static_cast<int>(list->images.size())) {
            DeleteObject(bmp);
            return FALSE;
        }
        const auto& pixels = list->images[static_cast<size_t>(index)];
        // The copy is made under the lock, so a concurrent remove cannot free these pixels while
        // they are being copied.
        std::memcpy(bmp->Bits(), pixels.data(), pixels.size() * sizeof(uint32_t));
    }
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bmp);
    // Per-pixel source alpha with a constant alpha of 255 matches the premultiplied pixels stored
    // in the list.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    const BOOL ok = AlphaBlend(dc, x, y, list->cx, list->cy, mem, 0, 0, list->cx, list->cy, blend);
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(bmp);
    return ok;
}
