/*
 * Tests the text path of the graphics layer in two parts. First, TextLayout's line breaking is
 * checked with a fixed 10-pixel width per character. Then text is drawn and measured through
 * GDI-style calls on a 300x120 memory bitmap and read back pixel by pixel. The fixture selects a
 * 16-pixel font, with white text on a transparent background, onto a bitmap cleared to black, so
 * any non-zero pixel counts as ink. Expected positions come from the font's own metrics and from
 * GetTextExtentPoint32 widths rather than fixed numbers. The last test changes the screen's DPI
 * and restores the saved mode afterwards.
 */
#include "platform/gfx/FontEngine.h"
#include "platform/gfx/Gdi.h"
#include "platform/gfx/TextLayout.h"
#include "platform/window/Screen.h"

#include <gtest/gtest.h>

namespace {

// Line layout with every character 10 pixels wide: exact widths to check the breaking rules.
std::vector<std::u32string> Lay(std::u32string_view text, UINT format, int width, int maxLines = 0) {
    std::vector<std::u32string> out;
    // Each character measures 10, so a width of 80 holds eight characters; of each laid-out line
    // only its text is kept for comparison.
    for (auto& l : TextLayout::Lay(text, format, width, maxLines, [](char32_t) { return 10; }))
        out.push_back(l.text);
    return out;
}

using Lines = std::vector<std::u32string>;

TEST(TextLayoutTest, BreaksLinesAsTheFlagsAsk) {
    struct Case {
        const char* what;
        std::u32string text;
        UINT format;
        int width;
        int maxLines;
        Lines want;
    } cases[] = {
        {"word break", U"one two three", DT_WORDBREAK, 80, 0, {U"one two", U"three"}},
        {"spaces after a break are dropped", U"aaa   bbb", DT_WORDBREAK, 40, 0, {U"aaa", U"bbb"}},
        {"a word wider than the line is cut", U"abcdefgh", DT_WORDBREAK, 30, 0, {U"abc", U"def", U"gh"}},
        {"line ends", U"a\r\nb\nc\rd", 0, 100, 0, {U"a", U"b", U"c", U"d"}},
        {"single line ignores line ends", U"a\nb", DT_SINGLELINE | DT_WORDBREAK, 10, 0, {U"a b"}},
        {"ideographs break anywhere", U"中文字体", DT_WORDBREAK, 25, 0, {U"中文", U"字体"}},
        {"end ellipsis", U"abcdefghij", DT_SINGLELINE | DT_END_ELLIPSIS, 60, 0, {U"abc..."}},
        {"ellipsis only when too wide", U"abcdef", DT_SINGLELINE | DT_END_ELLIPSIS, 60, 0, {U"abcdef"}},
        {"ellipsis drops the space before it",
         U"ab cdefgh",
         DT_SINGLELINE | DT_END_ELLIPSIS,
         60,
         0,
         {U"ab..."}},
        {"lines beyond the height end in an ellipsis",
         U"one two three four",
         DT_WORDBREAK | DT_END_ELLIPSIS,
         80,
         1,
         {U"one t..."}},
        {"empty text has no lines", U"", DT_WORDBREAK, 80, 0, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Lay(c.text, c.format, c.width, c.maxLines), c.want) << c.what;
    // A single '&' is dropped, "&&" becomes one '&', and a trailing lone '&' vanishes.
    EXPECT_EQ(TextLayout::StripPrefixes(U"&File && &Edit&"), U"File & Edit");
}

class DrawTextTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Skipping here leaves dc null, which TearDown checks before releasing anything.
        if (!FontEngine::Instance().Available())
            GTEST_SKIP() << "DejaVu Sans is not installed";
        dc = CreateCompatibleDC(nullptr);
        bmp = CreateCompatibleBitmap(dc, kW, kH);
        // The previous bitmap is kept so it can be reselected before this one is deleted.
        oldBmp = SelectObject(dc, bmp);
        LOGFONTW lf;
        // A negative height asks for a character height of 16 pixels; MetricsAndMeasures contrasts
        // it with a positive cell height.
        lf.lfHeight = -16;
        font = CreateFontIndirect(&lf);
        oldFont = SelectObject(dc, font);
        // White text over the black clear means Ink can treat any non-zero pixel as drawn text.
        SetTextColor(dc, RGB(255, 255, 255));
        SetBkMode(dc, TRANSPARENT);
        Clear();
        // The metrics are read after the font is selected, so they describe the 16-pixel font.
        GetTextMetrics(dc, &tm);
    }
    void TearDown() override {
        if (!dc)
            return;
        // The original objects are reselected first so the font and bitmap are no longer in use
        // when deleted.
        SelectObject(dc, oldFont);
        SelectObject(dc, oldBmp);
        DeleteObject(font);
        DeleteObject(bmp);
        DeleteDC(dc);
    }
    void Clear() {
        const RECT all{0, 0, kW, kH};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    }
    // Bounding box of lit pixels; empty when nothing was drawn.
    RECT Ink(RECT within = {0, 0, kW, kH}) const {
        // The box starts inverted (left kW, right 0), so when nothing is lit, right <= left and
        // None reports it empty.
        RECT b{kW, kH, 0, 0};
        for (int y = within.top; y < within.bottom; ++y)
            for (int x = within.left; x < within.right; ++x)
                if (GetPixel(dc, x, y) != 0) {
                    b.left = std::min<LONG>(b.left, x);
                    b.top = std::min<LONG>(b.top, y);
                    b.right = std::max<LONG>(b.right, x + 1);
                    b.bottom = std::max<LONG>(b.bottom, y + 1);
                }
        return b;
    }
    static bool None(const RECT& r) { return r.right <= r.left; }
    int Width(const char16_t* s) const {
        SIZE sz;
        // The length passed is counted in UTF-16 units, matching the char16_t input.
        GetTextExtentPoint32(dc, s, static_cast<int>(std::u16string_view(s).size()), &sz);
        return sz.cx;
    }

    static constexpr int kW = 300, kH = 120;
    HDC dc = nullptr;
    HBITMAP bmp = nullptr;
    HFONT font = nullptr;
    HGDIOBJ oldBmp = nullptr, oldFont = nullptr;
    TEXTMETRICW tm;
};

TEST_F(DrawTextTest, MetricsAndMeasures) {
    // A character height of 16 gives a cell at least 16 tall and, with ascent plus descent, below
    // 24.
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    EXPECT_GE(tm.tmHeight, 16);
    EXPECT_LT(tm.tmHeight, 24);
    EXPECT_GT(Width(u"Hello"), Width(u"Hell"));
    EXPECT_EQ(Width(u""), 0);
    // Bold is wider than regular; a cell height asks for a smaller character than the same character height.
    LOGFONTW lf;
    lf.lfHeight = -16;
    lf.lfWeight = FW_BOLD;
    HFONT bold = CreateFontIndirect(&lf);
    const int regular = Width(u"Hello world");
    SelectObject(dc, bold);
    EXPECT_GT(Width(u"Hello world"), regular);
    // A positive height is the whole cell, so the character inside it is smaller and the cell
    // stays within 17.
    lf.lfHeight = 16;
    lf.lfWeight = FW_NORMAL;
    HFONT cell = CreateFontIndirect(&lf);
    SelectObject(dc, cell);
    TEXTMETRICW cellTm;
    GetTextMetrics(dc, &cellTm);
    EXPECT_LE(cellTm.tmHeight, 17);
    // The fixture font is reselected before deleting bold and cell, because cell is still selected
    // here.
    SelectObject(dc, font);
    DeleteObject(bold);
    DeleteObject(cell);
}

TEST_F(DrawTextTest, TextOutTransparentAndOpaque) {
    ASSERT_TRUE(TextOut(dc, 10, 10, u"Wg", 2));
    const RECT ink = Ink();
    ASSERT_FALSE(None(ink));
    // The ink must lie inside the cell that starts at the origin; one extra pixel is allowed on
    // the right beyond the measured width.
    EXPECT_GE(ink.left, 10);
    EXPECT_LE(ink.right, 10 + Width(u"Wg") + 1);
    EXPECT_GE(ink.top, 10);
    EXPECT_LE(ink.bottom, 10 + tm.tmHeight);
    // The cell's top-left corner carries no glyph pixel, so it stays black only if no background
    // was painted.
    EXPECT_EQ(GetPixel(dc, 10, 10), 0u) << "transparent: the cell's corner keeps the background";

    Clear();
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, RGB(0, 0, 255));
    TextOut(dc, 10, 10, u"Wg", 2);
    EXPECT_EQ(GetPixel(dc, 10, 10), RGB(0, 0, 255));
    // An opaque background fills the cell starting exactly at x=10, and the column just left of it
    // stays untouched.
    EXPECT_EQ(GetPixel(dc, 9, 10), 0u);
    // Clipped to a rectangle: nothing beyond it.
    Clear();
    SetBkMode(dc, TRANSPARENT);
    const RECT box{10, 10, 20, 40};
    // "WWWW" is far wider than the 10-pixel box, so the ink is cut at x=20 but some of it remains.
    ExtTextOut(dc, 10, 10, ETO_CLIPPED, &box, u"WWWW", 4, nullptr);
    EXPECT_LE(Ink().right, 20);
    EXPECT_FALSE(None(Ink()));
}

TEST_F(DrawTextTest, CalcRectMeasuresWithoutDrawing) {
    RECT r{5, 5, 200, 100};
    // With DT_CALCRECT the return value is the text height and the rectangle is resized; nothing
    // reaches the bitmap.
    EXPECT_EQ(DrawText(dc, u"Hello world", -1, &r, DT_SINGLELINE | DT_CALCRECT | DT_END_ELLIPSIS),
              tm.tmHeight);
    EXPECT_EQ(r.right - r.left, Width(u"Hello world"));
    EXPECT_EQ(r.bottom - r.top, tm.tmHeight);
    EXPECT_TRUE(None(Ink()));

    // Measuring does not shorten: a caller compares the full width with its space.
    r = RECT{0, 0, 20, 20};
    DrawText(dc, u"Hello world", -1, &r, DT_SINGLELINE | DT_CALCRECT | DT_END_ELLIPSIS);
    // The rectangle was only 20 wide, yet it grows to the full text width: the ellipsis is not
    // applied while measuring.
    EXPECT_EQ(r.right, Width(u"Hello world"));

    const int wordWidth = Width(u"alpha beta");
    // There is room for "alpha beta" plus two pixels, so the four words wrap into exactly two
    // lines.
    r = RECT{0, 0, wordWidth + 2, 0};
    const int h = DrawText(dc, u"alpha beta alpha beta", -1, &r, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_EQ(h, 2 * tm.tmHeight);
    EXPECT_EQ(r.bottom, 2 * tm.tmHeight);
    EXPECT_LE(r.right, wordWidth + 2);

    r = RECT{0, 0, 200, 0};
    EXPECT_EQ(DrawText(dc, u"one\ntwo\nthree", -1, &r, DT_CALCRECT), 3 * tm.tmHeight);
    // Three lines are counted from the newlines; the width is that of the widest line, "three".
    EXPECT_EQ(r.right, Width(u"three"));
    r = RECT{0, 0, 200, 0};
    DrawText(dc, u"&Open", -1, &r, DT_SINGLELINE | DT_CALCRECT);
    // The prefix '&' is not measured unless DT_NOPREFIX keeps it as a literal character.
    EXPECT_EQ(r.right, Width(u"Open"));
    r = RECT{0, 0, 200, 0};
    DrawText(dc, u"&Open", -1, &r, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(r.right, Width(u"&Open"));
}

TEST_F(DrawTextTest, AlignmentAndEllipsisStayInTheRectangle) {
    const RECT box{20, 20, 220, 80};
    struct Case {
        const char* what;
        UINT format;
    } cases[] = {{"left top", DT_SINGLELINE},
                 {"centred", DT_SINGLELINE | DT_CENTER | DT_VCENTER},
                 {"right bottom", DT_SINGLELINE | DT_RIGHT | DT_BOTTOM}};
    const int w = Width(u"Text");
    for (const auto& c : cases) {
        Clear();
        RECT r = box;
        DrawText(dc, u"Text", -1, &r, c.format);
        const RECT ink = Ink();
        ASSERT_FALSE(None(ink)) << c.what;
        int expectX = box.left, expectY = box.top;
        if (c.format & DT_CENTER)
            expectX = box.left + (200 - w) / 2;
        if (c.format & DT_RIGHT)
            expectX = box.right - w;
        if (c.format & DT_VCENTER)
            expectY = box.top + (60 - tm.tmHeight) / 2;
        if (c.format & DT_BOTTOM)
            expectY = box.bottom - tm.tmHeight;
        // Three pixels of slack allow for the glyph's side bearing between the pen position and
        // the first lit pixel.
        EXPECT_NEAR(ink.left, expectX, 3) << c.what;
        EXPECT_GE(ink.top, expectY) << c.what;
        EXPECT_LE(ink.bottom, expectY + tm.tmHeight) << c.what;
    }

    // A long title in a narrow box: drawn up to the box's edge, never beyond it, ending in dots.
    Clear();
    RECT narrow{10, 10, 90, 40};
    DrawText(dc, u"A very long channel title that does not fit", -1, &narrow,
             DT_SINGLELINE | DT_END_ELLIPSIS);
    const RECT ink = Ink();
    EXPECT_LE(ink.right, 90);
    // The box is 80 wide, so the ink must reach past 70 while ending at or before its right edge
    // at 90.
    EXPECT_GT(ink.right, 70);
    // The dots sit on the baseline at the end: the lit pixels there are low in the line.
    const RECT tail = Ink(RECT{ink.right - 3, 10, ink.right, 40});
    EXPECT_GE(tail.top, 10 + tm.tmAscent - 4);

    // Word break with an ellipsis: only the lines that fit the height, the last ending in dots.
    Clear();
    // The height holds exactly two lines, so the ink must end inside the second line and not
    // beyond it.
    RECT twoLines{0, 0, Width(u"alpha beta") + 2, 2 * tm.tmHeight};
    DrawText(dc, u"alpha beta gamma delta epsilon zeta", -1, &twoLines, DT_WORDBREAK | DT_END_ELLIPSIS);
    const RECT wrapped = Ink();
    EXPECT_LE(wrapped.bottom, 2 * tm.tmHeight);
    EXPECT_GT(wrapped.bottom, tm.tmHeight);
}

TEST_F(DrawTextTest, CjkTextFallsBackToItsFont) {
    const RECT a{0, 0, 40, 40}, b{50, 0, 90, 40};
    RECT r = a;
    // Each ideograph goes in its own 40x40 box, 50 pixels apart, so equal offsets in the two boxes
    // can be compared.
    DrawText(dc, u"中", -1, &r, DT_SINGLELINE);
    r = b;
    DrawText(dc, u"国", -1, &r, DT_SINGLELINE);
    int lit = 0, different = 0;
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) {
            const COLORREF p = GetPixel(dc, x, y), q = GetPixel(dc, x + 50, y);
            lit += p != 0;
            different += p != q;
        }
    EXPECT_GT(lit, 20);
    // Two different characters drawn alike would be the missing-glyph box.
    EXPECT_GT(different, 20);
    // Two ideographs measure at least 14 pixels each.
    EXPECT_GE(Width(u"中文"), 2 * 14);
}

// A context made after a display change to another DPI writes in a system font of that DPI, whatever
// DPI the first context of the process was made at.
TEST(SystemFontTest, FollowsTheScreensDpiAcrossADisplayChange) {
    if (!FontEngine::Instance().Available())
        GTEST_SKIP() << "DejaVu Sans is not installed";
    Screen& screen = Screen::Instance();
    // The current mode is saved so the screen can be restored after the DPI switches.
    const ScreenMode old{screen.Width(), screen.Height(), screen.Dpi()};
    // Each call switches the DPI and then makes a fresh context, whose default font metrics
    // reflect the DPI current at its creation.
    const auto heightAt = [&](int dpi) {
        screen.Resize(ScreenMode{old.width, old.height, dpi});
        HDC dc = CreateCompatibleDC(nullptr);
        TEXTMETRICW tm{};
        GetTextMetrics(dc, &tm);
        DeleteDC(dc);
        return static_cast<int>(tm.tmHeight);
    };
    // Going back to 96 after 192 shows the height follows the current DPI rather than the DPI of
    // the first context.
    const int low = heightAt(96), high = heightAt(192), lowAgain = heightAt(96);
    screen.Resize(old);
    EXPECT_GT(low, 0);
    // Twice the DPI should give about twice the height; two pixels of rounding are allowed.
    EXPECT_NEAR(high, 2 * low, 2);
    EXPECT_EQ(lowAgain, low);
}

} // namespace
