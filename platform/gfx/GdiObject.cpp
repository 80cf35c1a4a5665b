/*
 * Holds every GDI object and device context in one registry that owns them and turns handles back
 * into objects. A handle is simply the object's or context's address, so every lookup goes through
 * the maps under a recursive mutex. Selecting an object raises its count, and deleting a selected
 * object only marks it; the last deselect then frees it. Stock objects are made on first request
 * and kept for good, and the system font is kept per screen DPI. Objects are destroyed after the
 * lock is released.
 */
#include "platform/gfx/GdiObject.h"

#include "platform/gfx/DeviceContext.h"
#include "platform/gfx/FontEngine.h"
#include "platform/window/Screen.h"

#include <map>
#include <mutex>
#include <unordered_map>
#include <utility>

// Pixels start zeroed, 32 bits each.
GdiBitmap::GdiBitmap(int width, int height, bool bottomUp)
    : GdiObject(OBJ_BITMAP), width(width), height(height), bottomUp(bottomUp),
      pixels_(static_cast<size_t>(width) * height, 0) {}

PixelBuffer GdiBitmap::Buffer() {
    PixelBuffer b;
    b.width = width;
    b.height = height;
    b.format = PixelFormat::Argb32;
    const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(width) * 4;
    BYTE* bits = reinterpret_cast<BYTE*>(pixels_.data());
    // A bottom-up bitmap keeps its top row last in memory.
    b.origin = bottomUp ? bits + rowBytes * (height - 1) : bits;
    b.stride = bottomUp ? -rowBytes : rowBytes;
    return b;
}

struct GdiRegistry::Impl {
    std::recursive_mutex mutex;
    std::unordered_map<GdiObject*, std::unique_ptr<GdiObject>> objects;
    std::unordered_map<DeviceContext*, std::unique_ptr<DeviceContext>> dcs;
    // By index and, for the system font, the screen's DPI (0 for the others): a display change to
    // another DPI gives the contexts made after it a system font of that DPI.
    std::map<std::pair<int, int>, GdiObject*> stock;
    GdiBitmap* stockBitmap = nullptr;
};

GdiRegistry& GdiRegistry::Instance() {
    static GdiRegistry registry;
    return registry;
}

GdiRegistry::GdiRegistry() : impl_(std::make_unique<Impl>()) {}

void GdiRegistry::AddObject(std::unique_ptr<GdiObject> obj) {
    std::lock_guard lock(impl_->mutex);
    GdiObject* raw = obj.get();
    impl_->objects.emplace(raw, std::move(obj));
}

GdiObject* GdiRegistry::Find(HGDIOBJ h, DWORD type) {
    std::lock_guard lock(impl_->mutex);
    const auto it = impl_->objects.find(h);
    // An object marked for deletion is already invisible to lookups; a type of 0 matches any type.
    if (it == impl_->objects.end() || it->second->deletePending_ || (type != 0 && it->second->Type() != type))
        return nullptr;
    return it->second.get();
}

BOOL GdiRegistry::Delete(HGDIOBJ h) {
    std::unique_ptr<GdiObject> doomed;
    {
        std::lock_guard lock(impl_->mutex);
        const auto it = impl_->objects.find(h);
        if (it == impl_->objects.end() || it->second->deletePending_)
            return FALSE;
        // Deleting a stock object reports success but keeps it.
        if (it->second->stock_)
            return TRUE;
        // Freeing an object that a context still draws with would leave that context dangling.
        if (it->second->selected_ > 0) {
            it->second->deletePending_ = true;
            return TRUE;
        }
        // The object is moved out so it is destroyed when doomed leaves scope, after the lock is
        // released.
        doomed = std::move(it->second);
        impl_->objects.erase(it);
    }
    return TRUE;
}

void GdiRegistry::Selected(GdiObject* obj) {
    std::lock_guard lock(impl_->mutex);
    ++obj->selected_;
}

void GdiRegistry::Deselected(GdiObject* obj) {
    // doomed is declared before the lock_guard, so the freed object is destroyed after the lock is
    // released.
    std::unique_ptr<GdiObject> doomed;
    std::lock_guard lock(impl_->mutex);
    // Only the last deselect of an object marked for deletion frees it.
    if (--obj->selected_ == 0 && obj->deletePending_) {
        const auto it = impl_->objects.find(obj);
        if (it != impl_->objects.end()) {
            doomed = std::move(it->second);
            impl_->objects.erase(it);
        }
    }
}

HGDIOBJ GdiRegistry::Stock(int index) {
    // Asked before taking the registry's lock: the screen has a lock of its own.
    const int dpi = index == SYSTEM_FONT ? Screen::Instance().Dpi() : 0;
    std::lock_guard lock(impl_->mutex);
    if (auto it = impl_->stock.find({index, dpi}); it != impl_->stock.end())
        return it->second;
    GdiObject* obj = nullptr;
    switch (index) {
    case WHITE_BRUSH:
        obj = Add(std::make_unique<GdiBrush>(false, RGB(255, 255, 255)), true);
        break;
    case LTGRAY_BRUSH:
        obj = Add(std::make_unique<GdiBrush>(false, RGB(192, 192, 192)), true);
        break;
    case GRAY_BRUSH:
        obj = Add(std::make_unique<GdiBrush>(false, RGB(128, 128, 128)), true);
        break;
    case DKGRAY_BRUSH:
        obj = Add(std::make_unique<GdiBrush>(false, RGB(64, 64, 64)), true);
        break;
    case BLACK_BRUSH:
        obj = Add(std::make_unique<GdiBrush>(false, RGB(0, 0, 0)), true);
        break;
    case NULL_BRUSH:
        obj = Add(std::make_unique<GdiBrush>(true, 0), true);
        break;
    case WHITE_PEN:
        obj = Add(std::make_unique<GdiPen>(PS_SOLID, 1, RGB(255, 255, 255)), true);
        break;
    case BLACK_PEN:
        obj = Add(std::make_unique<GdiPen>(PS_SOLID, 1, RGB(0, 0, 0)), true);
        break;
    case NULL_PEN:
        obj = Add(std::make_unique<GdiPen>(PS_NULL, 0, 0), true);
        break;
    case SYSTEM_FONT: {
        LOGFONTW lf;
        // E.g. -12 at 96 DPI and -18 at 144 DPI.
        lf.lfHeight = -(12 * dpi / 96);
        obj = Add(
            std::make_unique<GdiFont>(lf, FontEngine::Instance().GetFont(lf.lfHeight, FW_NORMAL, false, dpi)),
            true);
        break;
    }
    default:
        // An unknown index returns null and is not cached.
        return nullptr;
    }
    impl_->stock.emplace(std::pair{index, dpi}, obj);
    return obj;
}

GdiBitmap* GdiRegistry::StockBitmap() {
    std::lock_guard lock(impl_->mutex);
    // A single 1x1 bitmap is made on first request.
    if (!impl_->stockBitmap)
        impl_->stockBitmap = Add(std::make_unique<GdiBitmap>(1, 1, false), true);
    return impl_->stockBitmap;
}

void GdiRegistry::AddDC(std::unique_ptr<DeviceContext> dc) {
    std::lock_guard lock(impl_->mutex);
    DeviceContext* raw = dc.get();
    impl_->dcs.emplace(raw, std::move(dc));
}

bool GdiRegistry::IsDC(HDC hdc) {
    std::lock_guard lock(impl_->mutex);
    return impl_->dcs.count(hdc) != 0;
}

BOOL GdiRegistry::DeleteDC(HDC hdc, bool target) {
    std::unique_ptr<DeviceContext> doomed;
    {
        std::lock_guard lock(impl_->mutex);
        const auto it = impl_->dcs.find(hdc);
        // A target context can only be ended as a target and any other context only as a
        // non-target.
        if (it == impl_->dcs.end() || (it->second->GetKind() == DeviceContext::Kind::Target) != target)
            return FALSE;
        doomed = std::move(it->second);
        impl_->dcs.erase(it);
    }
    return TRUE; // the context lets go of its objects outside the lock
}
