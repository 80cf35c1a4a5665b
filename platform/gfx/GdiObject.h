// The drawing objects behind GDI handles, and the registry that tells live handles from stale ones.
#pragma once

#include "platform/gfx/GdiTypes.h"

#include <memory>
#include <vector>

class FontInstance;

class GdiObject {
public:
    explicit GdiObject(DWORD type) : type_(type) {}
    virtual ~GdiObject() = default;
    GdiObject(const GdiObject&) = delete;
    GdiObject& operator=(const GdiObject&) = delete;

    DWORD Type() const { return type_; }

private:
    friend class GdiRegistry;
    DWORD type_;
    bool stock_ = false;
    int selected_ = 0;           // device contexts holding it
    bool deletePending_ = false; // deleted while selected: freed when the last one lets go
};

class GdiPen final : public GdiObject {
public:
    GdiPen(int style, int width, COLORREF color)
        : GdiObject(OBJ_PEN), style(style), width(width), color(color) {}
    bool Draws() const { return style != PS_NULL && width > 0; }
    const int style;
    const int width;
    const COLORREF color;
};

class GdiBrush final : public GdiObject {
public:
    GdiBrush(bool hollow, COLORREF color) : GdiObject(OBJ_BRUSH), hollow(hollow), color(color) {}
    const bool hollow;
    const COLORREF color;
};

class GdiFont final : public GdiObject {
public:
    GdiFont(const LOGFONTW& lf, std::shared_ptr<FontInstance> font)
        : GdiObject(OBJ_FONT), logFont(lf), font(std::move(font)) {}
    const LOGFONTW logFont;
    const std::shared_ptr<FontInstance> font;
};

// A 32-bit bitmap (premultiplied 0xAARRGGBB), top row first or bottom row first as it was asked for.
class GdiBitmap final : public GdiObject {
public:
    GdiBitmap(int width, int height, bool bottomUp);
    PixelBuffer Buffer();
    void* Bits() { return pixels_.data(); }
    const int width;
    const int height;
    const bool bottomUp;

private:
    std::vector<uint32_t> pixels_;
};

class GdiRegion final : public GdiObject {
public:
    explicit GdiRegion(const RECT& r) : GdiObject(OBJ_REGION), rect(r) {}
    const RECT rect;
};

// Every live handle, so that a stale or foreign handle is refused instead of followed.
class GdiRegistry {
public:
    static GdiRegistry& Instance();

    template <class T> T* Add(std::unique_ptr<T> obj, bool stock = false) {
        T* raw = obj.get();
        raw->stock_ = stock;
        AddObject(std::move(obj));
        return raw;
    }
    // The object when `h` is live (and of `type` unless 0), else null.
    GdiObject* Find(HGDIOBJ h, DWORD type = 0);
    template <class T> T* FindAs(HGDIOBJ h, DWORD type) { return static_cast<T*>(Find(h, type)); }
    BOOL Delete(HGDIOBJ h);
    HGDIOBJ Stock(int index);
    GdiBitmap* StockBitmap(); // what a new memory context holds
    void Selected(GdiObject* obj);
    void Deselected(GdiObject* obj);

    void AddDC(std::unique_ptr<DeviceContext> dc);
    bool IsDC(HDC hdc);
    BOOL DeleteDC(HDC hdc, bool target);

private:
    void AddObject(std::unique_ptr<GdiObject> obj);
    struct Impl;
    GdiRegistry();
    std::unique_ptr<Impl> impl_;
};
