// A device context: where GDI drawing goes (a memory bitmap, a surface, the screen) and the state it
// draws with.
#pragma once

#include "platform/gfx/Gdi.h"

#include <optional>
#include <string>
#include <vector>

class FontInstance;

class DeviceContext {
public:
    enum class Kind { Memory, Target };

    // A memory context: draws into the bitmap selected into it (at first a stock 1x1 one).
    DeviceContext();
    // A context on pixels that another layer owns.
    explicit DeviceContext(DcTarget target);
    ~DeviceContext();
    DeviceContext(const DeviceContext&) = delete;
    DeviceContext& operator=(const DeviceContext&) = delete;

    Kind GetKind() const { return kind_; }

    HGDIOBJ Select(GdiObject* obj);
    COLORREF textColor = 0;
    COLORREF bkColor = RGB(255, 255, 255);
    int bkMode = OPAQUE;
    POINT viewport{};
    POINT current{};

    int DeviceCaps(int index) const;
    int IntersectClip(const RECT& logical);
    int SelectClip(const GdiRegion* rgn);
    int ClipBox(RECT& out) const;

    COLORREF SetPixelAt(int x, int y, COLORREF color);
    COLORREF PixelAt(int x, int y) const;
    void RoundRect(const RECT& r, int ellipseWidth, int ellipseHeight);
    void FillRect(const RECT& r, const GdiBrush& brush);
    void LineTo(int x, int y);
    void Gradient(const RECT& r, uint32_t from, uint32_t to, bool vertical);
    // Copies (or blends) a rectangle of `src`. False when the blend's source lies outside its bitmap.
    bool Blit(const RECT& dst, const DeviceContext* src, const RECT& srcRect, DWORD rop,
              const std::optional<BLENDFUNCTION>& blend);

    int DrawText(std::u16string_view text, RECT& rect, UINT format);
    void TextOut(int x, int y, UINT options, const RECT* rect, std::u16string_view text, const INT* dx);
    SIZE TextExtent(std::u16string_view text);
    void Metrics(TEXTMETRICW& tm);

private:
    struct Frame;
    Frame Begin() const;
    POINT Offset() const;
    RECT ToDevice(const RECT& r) const;
    FontInstance& Font() const;
    void FillSpans(const Frame& f, const RECT& r, uint32_t argb) const;
    void DrawRun(const Frame& f, int x, int y, std::u32string_view text, const RECT* clip, const INT* dx);

    Kind kind_;
    DcTarget target_;
    GdiPen* pen_ = nullptr;
    GdiBrush* brush_ = nullptr;
    GdiFont* font_ = nullptr;
    GdiBitmap* bitmap_ = nullptr;
    std::optional<RECT> clip_; // device coordinates
};
