/*
 * Icons are handles into a shared HandleTable whose entries each hold a decoded image. LoadIcon
 * finds a module's icon resource, decodes the bytes ImageForScreen gives for it, and registers the
 * result through CreateIconFromImage. Drawing and sizing turn the handle back into its image
 * through ImageOf, and DestroyIcon closes the handle.
 */
#include "platform/controls/Icon.h"

#include "platform/gfx/PngImage.h"
#include "platform/kernel/HandleTable.h"
#include "platform/res/Resource.h"

namespace {

struct IconObject {
    std::shared_ptr<const PngImage> image;
};

HandleTable<IconObject>& Icons() {
    static auto* const table = new HandleTable<IconObject>(0x30000, 4); // used until the last thread ends
    return *table;
}

std::shared_ptr<const PngImage> ImageOf(HICON icon) {
    // Get gives null for a handle the table does not hold, so every caller of ImageOf sees a bad
    // handle as a null image.
    auto object = Icons().Get(reinterpret_cast<uintptr_t>(icon));
    return object ? object->image : nullptr;
}

} // namespace

HICON CreateIconFromImage(std::shared_ptr<const PngImage> image) {
    if (!image)
        return nullptr;
    auto object = std::make_shared<IconObject>();
    object->image = std::move(image);
    return reinterpret_cast<HICON>(Icons().Add(std::move(object)));
}

HICON LoadIcon(HINSTANCE instance, LPCWSTR name) {
    // Only integer ids are looked up; a string name gives a null icon.
    if (!IS_INTRESOURCE(name))
        return nullptr;
    auto module = GetResourceModule(instance); // keeps the bytes alive while they are decoded
    const ImageResource* res =
        FindIconResource(instance, static_cast<UINT>(reinterpret_cast<uintptr_t>(name)));
    if (!res)
        return nullptr;
    std::shared_ptr<const PngImage> image = PngImage::LoadBytes(ImageForScreen(*res));
    return CreateIconFromImage(std::move(image));
}

BOOL DestroyIcon(HICON icon) {
    return Icons().Close(reinterpret_cast<uintptr_t>(icon)) ? TRUE : FALSE;
}

BOOL DrawIcon(HDC dc, int x, int y, HICON icon) {
    return DrawIconEx(dc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL);
}

// The step, brush and flags arguments are ignored.
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH, UINT) {
    auto image = ImageOf(icon);
    if (!image)
        return FALSE;
    // A cx or cy of 0 or less falls back to the image's own size. For example, a 32 by 32 icon
    // drawn at (10,10) with cx 0 and cy 48 gets the rectangle {10,10,42,58}.
    const RECT dst{x, y, x + (cx > 0 ? cx : image->Width()), y + (cy > 0 ? cy : image->Height())};
    return image->Draw(dc, dst);
}

bool GetIconSize(HICON icon, SIZE* size) {
    auto image = ImageOf(icon);
    if (!image || !size)
        return false;
    *size = SIZE{image->Width(), image->Height()};
    return true;
}
