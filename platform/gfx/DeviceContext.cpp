/*
 * Draws into pixel buffers for either a memory context, which paints its selected bitmap, or a
 * target context, whose buffer, lock, clip list and origin come from DcTarget callbacks. Each
 * drawing call first takes a Frame from Begin, which holds the target's lock for the call and
 * lists the device-space rectangles that may be painted. Logical coordinates become device ones by
 * adding Offset, the target origin plus the viewport. Select tracks the current pen, brush, font
 * and bitmap and reports each change to GdiRegistry. Text is turned into code points, laid out in
 * lines by TextLayout and painted glyph by glyph in DrawRun.
 */
#include "platform/gfx/DeviceContext.h"

#include "platform/gfx/FontEngine.h"
#include "platform/gfx/GdiObject.h"
#include "platform/window/Screen.h"
#include "platform/gfx/TextLayout.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <utility>

namespace {

// How far the rounded corner pulls row `y` of [top, bottom) in from the side.
int CornerInset(double rx, double ry, int y, int top, int bottom) {
    // Works from the row's centre against an ellipse of radii rx and ry. For rx = ry = 4 on rows
    // [0, 10), row 0 has dy = 3.5, t ≈ 0.234 and inset lround(4 − 1.94) = 2, while row 5 lies
    // between the corners and gets 0.
    if (rx <= 0 || ry <= 0)
        return 0;
    const double yc = y + 0.5;
    double dy = 0;
    if (yc < top + ry)
        dy = top + ry - yc;
    else if (yc > bottom - ry)
        dy = yc - (bottom - ry);
    else
        return 0;
    const double t = std::max(0.0, 1.0 - (dy / ry) * (dy / ry));
    return static_cast<int>(std::lround(rx - rx * std::sqrt(t)));
}

// Alpha is dropped: red, green and blue are taken from bits 16–23, 8–15 and 0–7.
COLORREF ToColorRef(uint32_t argb) {
    return RGB(static_cast<BYTE>(argb >> 16), static_cast<BYTE>(argb >> 8), static_cast<BYTE>(argb));
}

} // namespace

// Lives for one drawing call. The lock, when the target has one, is held until the frame is
// destroyed, and `clips` holds only non-empty device rectangles already cut to the buffer and to
// the context's own clip.
struct DeviceContext::Frame {
    std::unique_lock<std::recursive_mutex> lock;
    PixelBuffer buf;
    std::vector<RECT> clips;
};

// A memory context starts with the stock bitmap, so it has a buffer to draw into until another
// bitmap is selected.
DeviceContext::DeviceContext() : kind_(Kind::Memory) {
    Select(GetStockObject(BLACK_PEN));
    Select(GetStockObject(WHITE_BRUSH));
    Select(GetStockObject(SYSTEM_FONT));
    Select(GdiRegistry::Instance().StockBitmap());
}

// A target context never holds a bitmap, because Select refuses bitmaps for it.
DeviceContext::DeviceContext(DcTarget target) : kind_(Kind::Target), target_(std::move(target)) {
    Select(GetStockObject(BLACK_PEN));
    Select(GetStockObject(WHITE_BRUSH));
    Select(GetStockObject(SYSTEM_FONT));
}

// Each object still selected is reported as deselected, so the registry stops counting it as in
// use by this context.
DeviceContext::~DeviceContext() {
    auto& reg = GdiRegistry::Instance();
    for (GdiObject* o : {static_cast<GdiObject*>(pen_), static_cast<GdiObject*>(brush_),
                         static_cast<GdiObject*>(font_), static_cast<GdiObject*>(bitmap_)})
        if (o)
            reg.Deselected(o);
}

// Returns the object of the same kind that was selected before. A null object, an unknown type, or
// a bitmap on a target context returns null and changes nothing.
HGDIOBJ DeviceContext::Select(GdiObject* obj) {
    if (!obj)
        return nullptr;
    GdiObject* prev = nullptr;
    switch (obj->Type()) {
    case OBJ_PEN:
        prev = std::exchange(pen_, static_cast<GdiPen*>(obj));
        break;
    case OBJ_BRUSH:
        prev = std::exchange(brush_, static_cast<GdiBrush*>(obj));
        break;
    case OBJ_FONT:
        prev = std::exchange(font_, static_cast<GdiFont*>(obj));
        break;
    case OBJ_BITMAP:
        if (kind_ != Kind::Memory)
            return nullptr;
        prev = std::exchange(bitmap_, static_cast<GdiBitmap*>(obj));
        break;
    default:
        return nullptr;
    }
    auto& reg = GdiRegistry::Instance();
    // The new object is counted before the old one is released, so reselecting the same object
    // never leaves it counted as unselected in between.
    reg.Selected(obj);
    if (prev)
        reg.Deselected(prev);
    return prev;
}

// A memory context clips to its bitmap's bounds. A target clips to its callback's list, or to the
// whole buffer when it has none. Every rectangle is then cut to the buffer and to `clip_`, and
// empty ones are dropped, so an empty list means nothing can be painted.
DeviceContext::Frame DeviceContext::Begin() const {
    Frame f;
    std::vector<RECT> base;
    if (kind_ == Kind::Memory) {
        f.buf = bitmap_ ? bitmap_->Buffer() : PixelBuffer{};
    } else {
        if (target_.lock)
            f.lock = std::unique_lock(*target_.lock);
        if (target_.buffer)
            f.buf = target_.buffer();
        if (target_.clip)
            base = target_.clip();
        else
            base.push_back(f.buf.Bounds());
    }
    if (kind_ == Kind::Memory)
        base.push_back(f.buf.Bounds());
    for (const RECT& r : base) {
        RECT c = raster::Intersect(r, f.buf.Bounds());
        if (clip_)
            c = raster::Intersect(c, *clip_);
        if (!raster::IsEmpty(c))
            f.clips.push_back(c);
    }
    return f;
}

POINT DeviceContext::Offset() const {
    // A memory context has no origin, so only the viewport moves its drawing.
    const POINT o = kind_ == Kind::Target ? target_.origin : POINT{};
    return POINT{o.x + viewport.x, o.y + viewport.y};
}

RECT DeviceContext::ToDevice(const RECT& r) const {
    const POINT o = Offset();
    return raster::Offset(r, o.x, o.y);
}

FontInstance& DeviceContext::Font() const {
    return *font_->font;
}

// `r` is in device coordinates and is painted once per clip rectangle it meets.
void DeviceContext::FillSpans(const Frame& f, const RECT& r, uint32_t argb) const {
    for (const RECT& c : f.clips)
        raster::Fill(f.buf, r, c, argb);
}

// Sizes and depth come from the buffer current at the call, so a memory context reports its
// selected bitmap. Unknown indices give 0.
int DeviceContext::DeviceCaps(int index) const {
    switch (index) {
    case LOGPIXELSX:
    case LOGPIXELSY:
        return Screen::Instance().Dpi();
    case HORZRES:
    case VERTRES: {
        const Frame f = Begin();
        return index == HORZRES ? f.buf.width : f.buf.height;
    }
    case BITSPIXEL: {
        const Frame f = Begin();
        return f.buf.format == PixelFormat::Rgb565 ? 16 : 32;
    }
    default:
        return 0;
    }
}

// The clip is stored in device coordinates, viewport included, so a later change of viewport does
// not move it. The first call starts the clip from the rectangle itself.
int DeviceContext::IntersectClip(const RECT& logical) {
    const RECT d = ToDevice(logical);
    clip_ = clip_ ? raster::Intersect(*clip_, d) : raster::Intersect(d, d);
    return raster::IsEmpty(*clip_) ? NULLREGION : SIMPLEREGION;
}

// A null region removes the context's clip and reports SIMPLEREGION.
int DeviceContext::SelectClip(const GdiRegion* rgn) {
    if (!rgn) {
        clip_.reset();
        return SIMPLEREGION;
    }
    // Region coordinates are device units: relative to the context's origin, not its viewport.
    const POINT o = kind_ == Kind::Target ? target_.origin : POINT{};
    clip_ = raster::Offset(rgn->rect, o.x, o.y);
    return raster::IsEmpty(*clip_) ? NULLREGION : SIMPLEREGION;
}

// Gives the bounding box of all clip rectangles back in logical coordinates. Clips {0,0,10,10} and
// {20,0,30,10} with offset (5,5) give {-5,-5,25,5} and COMPLEXREGION.
int DeviceContext::ClipBox(RECT& out) const {
    const Frame f = Begin();
    out = RECT{};
    if (f.clips.empty())
        return NULLREGION;
    out = f.clips.front();
    for (const RECT& c : f.clips) {
        out.left = std::min(out.left, c.left);
        out.top = std::min(out.top, c.top);
        out.right = std::max(out.right, c.right);
        out.bottom = std::max(out.bottom, c.bottom);
    }
    const POINT o = Offset();
    out = raster::Offset(out, -o.x, -o.y);
    return f.clips.size() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// A pixel outside every clip is not painted and returns CLR_INVALID. Otherwise the color is read
// back from the buffer rather than echoing `color`.
COLORREF DeviceContext::SetPixelAt(int x, int y, COLORREF color) {
    const Frame f = Begin();
    const POINT o = Offset();
    const RECT px{x + o.x, y + o.y, x + o.x + 1, y + o.y + 1};
    bool inside = false;
    for (const RECT& c : f.clips)
        inside |= !raster::IsEmpty(raster::Intersect(px, c));
    if (!inside)
        return CLR_INVALID;
    FillSpans(f, px, raster::FromColorRef(color));
    return ToColorRef(raster::GetPixel(f.buf, px.left, px.top));
}

// Reading ignores the clips and checks only the buffer's bounds.
COLORREF DeviceContext::PixelAt(int x, int y) const {
    const Frame f = Begin();
    const POINT o = Offset();
    x += o.x;
    y += o.y;
    if (x < 0 || y < 0 || x >= f.buf.width || y >= f.buf.height)
        return CLR_INVALID;
    return ToColorRef(raster::GetPixel(f.buf, x, y));
}

// The pen width counts only when the pen draws, and the corner radii are half the ellipse size,
// capped at half the rectangle. Rows within the pen band from the top or bottom edge are all pen.
// Other rows are filled between the inner edges and painted with pen between the inner and outer
// edges. With width 20, pen 1 and no rounding, row 0 is pen from 0 to 20, and row 1 is pen at 0
// and 19 with brush from 1 to 19.
void DeviceContext::RoundRect(const RECT& r, int ellipseWidth, int ellipseHeight) {
    const RECT d = ToDevice(r);
    if (raster::IsEmpty(d))
        return;
    const Frame f = Begin();
    const int pw = pen_ && pen_->Draws() ? pen_->width : 0;
    const bool fill = brush_ && !brush_->hollow;
    const uint32_t penColor = pen_ ? raster::FromColorRef(pen_->color) : 0;
    const uint32_t brushColor = brush_ ? raster::FromColorRef(brush_->color) : 0;
    const double rx = std::min<double>(std::abs(ellipseWidth), d.right - d.left) / 2.0;
    const double ry = std::min<double>(std::abs(ellipseHeight), d.bottom - d.top) / 2.0;
    const RECT in{d.left + pw, d.top + pw, d.right - pw, d.bottom - pw};
    const double irx = std::max(0.0, rx - pw), iry = std::max(0.0, ry - pw);
    for (int y = d.top; y < d.bottom; ++y) {
        const int ox = CornerInset(rx, ry, y, d.top, d.bottom);
        const int ol = d.left + ox, orr = d.right - ox;
        if (y >= in.top && y < in.bottom && in.left < in.right) {
            const int ix = CornerInset(irx, iry, y, in.top, in.bottom);
            // The inner edge is clamped to the outer one, so the pen spans on either side never
            // turn inside out.
            const int il = std::max(ol, in.left + ix), ir = std::min(orr, in.right - ix);
            if (fill)
                FillSpans(f, RECT{il, y, ir, y + 1}, brushColor);
            if (pw > 0) {
                FillSpans(f, RECT{ol, y, il, y + 1}, penColor);
                FillSpans(f, RECT{ir, y, orr, y + 1}, penColor);
            }
        } else if (pw > 0) {
            FillSpans(f, RECT{ol, y, orr, y + 1}, penColor);
        }
    }
}

// A hollow brush returns before the frame is taken, so nothing is locked.
void DeviceContext::FillRect(const RECT& r, const GdiBrush& brush) {
    if (brush.hollow)
        return;
    const Frame f = Begin();
    FillSpans(f, ToDevice(r), raster::FromColorRef(brush.color));
}

// The current position moves even when the pen does not draw. Each step paints a w×w square
// centred on the point: w = 3 at x0 covers x0 − 1 to x0 + 2. A line whose two ends are the same
// point paints nothing.
void DeviceContext::LineTo(int x, int y) {
    const POINT from = current;
    current = POINT{x, y};
    if (!pen_ || !pen_->Draws())
        return;
    const Frame f = Begin();
    const POINT o = Offset();
    const int w = pen_->width;
    const uint32_t color = raster::FromColorRef(pen_->color);
    int x0 = from.x + o.x, y0 = from.y + o.y;
    const int x1 = x + o.x, y1 = y + o.y;
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    // The end point itself is not drawn, so that joined lines touch each pixel once.
    while (x0 != x1 || y0 != y1) {
        FillSpans(f, RECT{x0 - w / 2, y0 - w / 2, x0 - w / 2 + w, y0 - w / 2 + w}, color);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void DeviceContext::Gradient(const RECT& r, uint32_t from, uint32_t to, bool vertical) {
    const Frame f = Begin();
    const RECT d = ToDevice(r);
    for (const RECT& c : f.clips)
        raster::Gradient(f.buf, d, c, from, to, vertical);
}

// Without a blend, a raster operation other than SRCCOPY ignores the source. BLACKNESS, WHITENESS
// and PATCOPY fill the destination, and any other operation returns false.
bool DeviceContext::Blit(const RECT& dst, const DeviceContext* src, const RECT& srcRect, DWORD rop,
                         const std::optional<BLENDFUNCTION>& blend) {
    const Frame f = Begin();
    const RECT d = ToDevice(dst);
    if (!blend && rop != SRCCOPY) {
        switch (rop) {
        case BLACKNESS:
            FillSpans(f, d, 0xFF000000u);
            return true;
        case WHITENESS:
            FillSpans(f, d, 0xFFFFFFFFu);
            return true;
        case PATCOPY:
            if (brush_ && !brush_->hollow)
                FillSpans(f, d, raster::FromColorRef(brush_->color));
            return true;
        default:
            return false;
        }
    }
    if (!src)
        return false;
    // The source is framed too, so a source target's lock is held while copying.
    const Frame s = src->Begin();
    const POINT so = src->Offset();
    const RECT sd = raster::Offset(srcRect, so.x, so.y);
    raster::CopyOptions opt;
    if (blend) {
        // As on the platform, a blend whose source leaves the source bitmap fails.
        const RECT inside = raster::Intersect(sd, s.buf.Bounds());
        if (raster::IsEmpty(sd) || inside.left != sd.left || inside.top != sd.top ||
            inside.right != sd.right || inside.bottom != sd.bottom)
            return false;
        opt.constantAlpha = blend->SourceConstantAlpha;
        opt.sourceAlpha = (blend->AlphaFormat & AC_SRC_ALPHA) != 0;
    }
    for (const RECT& c : f.clips)
        raster::Copy(f.buf, d, s.buf, sd, c, opt);
    return true;
}

// `x` and `y` are the device position of the line's top. Each glyph sits at the pen plus its left
// bearing and rises from the baseline by its top. A glyph without coverage, such as a blank, only
// advances the pen, and `dx` replaces each glyph's own advance.
void DeviceContext::DrawRun(const Frame& f, int x, int y, std::u32string_view text, const RECT* clip,
                            const INT* dx) {
    std::vector<const Glyph*> glyphs;
    FontInstance& font = Font();
    font.GetGlyphs(text, glyphs);
    const int baseline = y + font.Metrics().ascent;
    const uint32_t color = raster::FromColorRef(textColor);
    int pen = x;
    for (size_t i = 0; i < glyphs.size(); ++i) {
        const Glyph& g = *glyphs[i];
        if (!g.coverage.empty()) {
            for (RECT c : f.clips) {
                if (clip)
                    c = raster::Intersect(c, *clip);
                raster::BlendMask(f.buf, c, pen + g.left, baseline - g.top, g.coverage.data(), g.width,
                                  g.height, g.width, color);
            }
        }
        pen += dx ? dx[i] : g.advance;
    }
}

// DT_CALCRECT only measures, setting the rectangle's right and bottom from the widest line and the
// line count, and returns the total height. Width limits lines only with DT_WORDBREAK or
// DT_END_ELLIPSIS.
int DeviceContext::DrawText(std::u16string_view text, RECT& rect, UINT format) {
    std::u32string cps = FontEngine::ToCodePoints(text);
    if (!(format & DT_NOPREFIX))
        cps = TextLayout::StripPrefixes(cps);
    FontInstance& font = Font();
    const int lineHeight = font.Metrics().height;
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const bool calc = (format & DT_CALCRECT) != 0;
    // Measuring gives the whole text: the ellipsis only shortens what is drawn.
    const UINT layFormat = calc ? (format & ~DT_END_ELLIPSIS) : format;
    const bool bounded = (format & (DT_WORDBREAK | DT_END_ELLIPSIS)) != 0;
    // With ellipsis and word breaking on several lines, layout keeps the lines that fit the
    // height, but at least one: height 40 at line height 13 keeps 3.
    const int maxLines =
        (!calc && (format & DT_END_ELLIPSIS) && (format & DT_WORDBREAK) && !(format & DT_SINGLELINE))
            ? std::max(1, height / std::max(1, lineHeight))
            : 0;
    const auto advance = [&](char32_t c) { return font.Advance(c); };
    const auto lines = TextLayout::Lay(cps, layFormat, bounded ? width : INT_MAX, maxLines, advance);
    const int total = static_cast<int>(lines.size()) * lineHeight;
    if (calc) {
        int widest = 0;
        for (const auto& l : lines)
            widest = std::max(widest, l.width);
        rect.right = rect.left + widest;
        rect.bottom = rect.top + total;
        return total;
    }
    int y = rect.top;
    const bool single = (format & DT_SINGLELINE) != 0;
    // A single line in rect.top 0 to 30 at line height 12 starts at 9 when vertically centred, and
    // the call then returns 9 + 12 = 21.
    if (single && (format & DT_VCENTER))
        y = rect.top + (height - lineHeight) / 2;
    else if (single && (format & DT_BOTTOM))
        y = rect.bottom - lineHeight;
    const RECT box = ToDevice(rect);
    const POINT o = Offset();
    const Frame f = Begin();
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto& line = lines[i];
        int x = rect.left;
        if (format & DT_CENTER)
            x = rect.left + (width - line.width) / 2;
        else if (format & DT_RIGHT)
            x = rect.right - line.width;
        const int ly = y + static_cast<int>(i) * lineHeight;
        // Unless DT_NOCLIP, drawing is also cut to the rectangle, in device coordinates.
        const RECT* clip = (format & DT_NOCLIP) ? nullptr : &box;
        if (bkMode == OPAQUE) {
            // The opaque background covers each line's own width, not the whole rectangle.
            RECT bg = raster::Offset(RECT{x, ly, x + line.width, ly + lineHeight}, o.x, o.y);
            if (clip)
                bg = raster::Intersect(bg, *clip);
            FillSpans(f, bg, raster::FromColorRef(bkColor));
        }
        DrawRun(f, x + o.x, ly + o.y, line.text, clip, nullptr);
    }
    if (single && (format & (DT_VCENTER | DT_BOTTOM)))
        return y - rect.top + lineHeight;
    return total;
}

// `dx`, when given, is read once per code point, so it needs one entry per code point rather than
// per UTF-16 unit.
void DeviceContext::TextOut(int x, int y, UINT options, const RECT* rect, std::u16string_view text,
                            const INT* dx) {
    const std::u32string cps = FontEngine::ToCodePoints(text);
    const POINT o = Offset();
    std::optional<RECT> box;
    if (rect)
        box = raster::Offset(*rect, o.x, o.y);
    int width = 0;
    if (dx) {
        for (size_t i = 0; i < cps.size(); ++i)
            width += dx[i];
    } else {
        width = Font().MeasureWidth(cps);
    }
    const Frame f = Begin();
    // ETO_OPAQUE fills the whole rectangle with the background color, and ETO_CLIPPED limits both
    // that background and the glyphs to the rectangle.
    if ((options & ETO_OPAQUE) && box)
        FillSpans(f, *box, raster::FromColorRef(bkColor));
    const RECT* clip = (options & ETO_CLIPPED) && box ? &*box : nullptr;
    if (bkMode == OPAQUE) {
        RECT bg{x + o.x, y + o.y, x + o.x + width, y + o.y + Font().Metrics().height};
        if (clip)
            bg = raster::Intersect(bg, *clip);
        FillSpans(f, bg, raster::FromColorRef(bkColor));
    }
    DrawRun(f, x + o.x, y + o.y, cps, clip, dx);
}

// Measured as one line with the font's advances. Prefix characters and line breaks are not treated
// specially.
SIZE DeviceContext::TextExtent(std::u16string_view text) {
    FontInstance& font = Font();
    return SIZE{font.MeasureWidth(FontEngine::ToCodePoints(text)), font.Metrics().height};
}

// Fields the font does not provide stay zero. The aspect comes from the screen DPI, and the
// character range, default and break characters are fixed.
void DeviceContext::Metrics(TEXTMETRICW& tm) {
    const FontMetrics& m = Font().Metrics();
    tm = TEXTMETRICW{};
    tm.tmHeight = m.height;
    tm.tmAscent = m.ascent;
    tm.tmDescent = m.descent;
    tm.tmInternalLeading = m.internalLeading;
    tm.tmAveCharWidth = m.aveCharWidth;
    tm.tmMaxCharWidth = m.maxCharWidth;
    tm.tmWeight = m.weight;
    tm.tmItalic = m.italic ? 1 : 0;
    tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = Screen::Instance().Dpi();
    tm.tmFirstChar = 0x20;
    tm.tmLastChar = 0xFFFC;
    tm.tmDefaultChar = u'?';
    tm.tmBreakChar = u' ';
}
