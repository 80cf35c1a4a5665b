// Helpers of the list tests: the DirectDraw window under a frame that records what the lists send
// it, the test clock, pen input through the window, content objects for rows, and stand-in images
// of the image set (clear badges with a letter, so that screenshots read like the real screen).
#pragma once

#include "DDTestSupport.h"
#include "WindowTestSupport.h"

#include "platform/files/Device.h"
#include "platform/gfx/PngImage.h"
#include "platform/kernel/Time.h"
#include "runtime/RegData.h"
#include "storage/Channel.h"
#include "storage/Item.h"
#include "storage/ResourcePool.h"
#include "ui/screens/CViewList.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewManager.h"
#include "ui/screens/DDWindow.h"

#include <cmath>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// Rectangles compare and print field by field in the list tests.
inline bool operator==(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
inline void PrintTo(const RECT& r, std::ostream* os) {
    *os << "{" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << "}";
}

namespace listtest {

// RGB565 of a COLORREF, as the back buffer stores it.
constexpr WORD To565(COLORREF c) {
    return static_cast<WORD>(((GetRValue(c) >> 3) << 11) | ((GetGValue(c) >> 2) << 5) | (GetBValue(c) >> 3));
}

// RGB565 of a 0xRRGGBB colour (the stand-in images' colours).
constexpr WORD Rgb565(uint32_t rgb) {
    return To565(RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF));
}

// ---------------------------------------------------------------------------------------------
// Stand-in images

struct Badge {
    uint32_t color; // 0xRRGGBB
    const char16_t* glyph;
    bool plate = true; // false: the glyph alone, in the colour, on transparent
};

// Premultiplied ARGB of a colour with coverage a (0..1).
inline uint32_t Premul(uint32_t rgb, double a) {
    const auto ch = [&](int shift) {
        return static_cast<uint32_t>(std::lround(((rgb >> shift) & 0xFF) * a));
    };
    return (static_cast<uint32_t>(std::lround(a * 255)) << 24) | (ch(16) << 16) | (ch(8) << 8) | ch(0);
}

// Source-over of premultiplied b onto premultiplied a.
inline uint32_t Over(uint32_t a, uint32_t b) {
    const double ba = (b >> 24) / 255.0;
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const double v = ((b >> shift) & 0xFF) + ((a >> shift) & 0xFF) * (1 - ba);
        out |= static_cast<uint32_t>(std::min(255.0, std::round(v))) << shift;
    }
    return out;
}

// Coverage of a rounded rectangle at pixel centre (x, y), anti-aliased over one pixel.
inline double RoundedCoverage(double x, double y, double l, double t, double r, double b, double radius) {
    const double cx = std::clamp(x, l + radius, r - radius), cy = std::clamp(y, t + radius, b - radius);
    const double d = std::hypot(x - cx, y - cy) - radius;
    return std::clamp(0.5 - d, 0.0, 1.0);
}

// White glyph coverage for each pixel of a strip of square cells, one glyph centred in each.
inline std::vector<double> GlyphMask(const std::vector<Badge>& badges, int cell, int height, int fontPx) {
    const int width = cell * static_cast<int>(badges.size());
    BITMAPINFO bmi;
    bmi.bmiHeader.biWidth = width;
    bmi.bmiHeader.biHeight = -height;
    void* bits = nullptr;
    HBITMAP bmp = CreateDIBSection(nullptr, &bmi, DIB_RGB_COLORS, &bits, nullptr, 0);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bmp);
    RECT all{0, 0, width, height};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    LOGFONTW lf;
    lf.lfHeight = -fontPx;
    lf.lfWeight = FW_BOLD;
    HFONT font = CreateFontIndirect(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    for (size_t i = 0; i < badges.size(); ++i) {
        RECT r{static_cast<LONG>(i) * cell, 0, static_cast<LONG>(i + 1) * cell, height};
        if (badges[i].glyph)
            DrawText(dc, badges[i].glyph, -1, &r, DT_SINGLELINE | DT_CENTER | DT_VCENTER | DT_NOPREFIX);
    }
    SelectObject(dc, oldFont);
    SelectObject(dc, old);
    DeleteObject(font);
    std::vector<double> mask(static_cast<size_t>(width) * height);
    const auto* px = static_cast<const uint32_t*>(bits);
    for (size_t i = 0; i < mask.size(); ++i)
        mask[i] = ((px[i] >> 16) & 0xFF) / 255.0;
    DeleteDC(dc);
    DeleteObject(bmp);
    return mask;
}

// A strip of round-cornered badges, each with its glyph in white.
inline std::vector<uint32_t> BadgeStrip(const std::vector<Badge>& badges, int cell, int inset, double radius,
                                        int fontPx) {
    const int width = cell * static_cast<int>(badges.size());
    const auto mask = GlyphMask(badges, cell, cell, fontPx);
    std::vector<uint32_t> argb(static_cast<size_t>(width) * cell, 0);
    for (int y = 0; y < cell; ++y)
        for (int x = 0; x < width; ++x) {
            const int i = x / cell;
            const double l = i * cell + inset, r = (i + 1) * cell - inset;
            const Badge& b = badges[static_cast<size_t>(i)];
            const double glyph = mask[static_cast<size_t>(y) * width + x];
            uint32_t p;
            if (b.plate) {
                const double cover = RoundedCoverage(x + 0.5, y + 0.5, l, inset, r, cell - inset, radius);
                p = Over(Premul(b.color, cover), Premul(0xFFFFFF, glyph * cover));
            } else {
                p = Premul(b.color, glyph);
            }
            argb[static_cast<size_t>(y) * width + x] = p;
        }
    return argb;
}

inline void WriteImage(const CRegData& settings, const char16_t* name, const std::vector<uint32_t>& argb,
                       int width, int height) {
    const auto path = DevicePathToHost(settings.GetConfigFolder() + u"res192\\" + name);
    std::filesystem::create_directories(path.parent_path());
    ASSERT_TRUE(WritePng(path, argb, width, height));
}

inline void WriteStrip(const CRegData& settings, const char16_t* name, const std::vector<Badge>& badges,
                       int cell, int inset, double radius, int fontPx) {
    WriteImage(settings, name, BadgeStrip(badges, cell, inset, radius, fontPx),
               cell * static_cast<int>(badges.size()), cell);
}

// Every image the lists load, in the 192-DPI set, at the sizes the lists draw them.
inline void WriteListImages(const CRegData& settings) {
    constexpr uint32_t kOrange = 0xF08A24, kBlue = 0x3D8BD9, kGreen = 0x3FA34D, kPurple = 0x8E5BC9,
                       kTeal = 0x2AA198, kGrey = 0x7A7F87, kRed = 0xD64541, kGold = 0xD9A21B;
    WriteStrip(settings, u"channelicon.png",
               {{kOrange, u"N"}, {kPurple, u"P"}, {kTeal, u"W"}, {kBlue, u"L"}, {kGold, u"D"}}, 48, 4, 10,
               24);
    WriteStrip(settings, u"rssicon.png",
               {{kOrange, u"\u25CF"}, {kOrange, u"\u2193"}, {kGrey, u"\u25CB"}, {kGrey, u"\u2193"}}, 48, 4,
               10, 22);
    WriteStrip(settings, u"podicon.png",
               {{kPurple, u"\u266A"},
                {kPurple, u"\u25B6"},
                {kGreen, u"\u2713"},
                {kGrey, u"\u266A"},
                {kGrey, u"\u25B6"},
                {kGrey, u"\u2713"}},
               48, 4, 10, 24);
    WriteStrip(settings, u"libicon.png",
               {{kGrey, u"?"},
                {kOrange, u"H"},
                {kBlue, u"W"},
                {kRed, u"P"},
                {kOrange, u"S"},
                {kTeal, u"PS"},
                {kPurple, u"R"},
                {kGreen, u"X"},
                {kGrey, u"T"}},
               48, 4, 10, 22);
    WriteStrip(settings, u"menuicon.png", {{kGreen, u"\u2713"}, {kGrey, nullptr}}, 48, 10, 6, 22);
    WriteStrip(settings, u"task_detail.png",
               {{kBlue, u"\u21BB"},
                {kPurple, u"\u2193"},
                {kTeal, u"\u21C4"},
                {kOrange, u"N"},
                {kPurple, u"P"},
                {kOrange, u"\u25CF"},
                {kPurple, u"\u266A"}},
               48, 4, 10, 24);
    WriteStrip(settings, u"channel_status.png",
               {{kGrey, u"\u2026"},
                {kBlue, u"1"},
                {kBlue, u"2"},
                {kBlue, u"3"},
                {kBlue, u"4"},
                {kBlue, u"5"},
                {kGreen, u"\u2713"},
                {kRed, u"!"},
                {kTeal, u"\u21C4"},
                {kOrange, u"\u2605"}},
               32, 3, 13, 16);
    // The group icons are drawn over the progress bar: glyphs only.
    WriteStrip(settings, u"task_progress.png",
               {{kBlue, u"\u2699"},
                {kBlue, u"\u00BB"},
                {0x1E2A38, u"\u21BB", false},
                {0x1E2A38, u"\u2193", false},
                {0x1E2A38, u"\u21C4", false}},
               48, 6, 8, 26);
    // The grip beside the track: a pill with three lines.
    {
        const int w = 60, h = 100;
        std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double c = RoundedCoverage(x + 0.5, y + 0.5, 8, 4, 52, 96, 22);
                uint32_t p = Premul(0xF2C94C, c);
                if (x >= 20 && x < 40 && (y == 42 || y == 50 || y == 58))
                    p = Over(p, Premul(0x5E5E5F, c));
                argb[static_cast<size_t>(y) * w + x] = p;
            }
        WriteImage(settings, u"scroll_btn.png", argb, w, h);
    }
    // The date bubble: dark, round-ended, with a light rim; three slices of 20.
    {
        const int w = 60, h = 60;
        std::vector<uint32_t> argb(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double outer = RoundedCoverage(x + 0.5, y + 0.5, 0, 4, 60, 56, 16);
                const double inner = RoundedCoverage(x + 0.5, y + 0.5, 2, 6, 58, 54, 14);
                argb[static_cast<size_t>(y) * w + x] = Over(Premul(0xBBBBBB, outer), Premul(0x1B1B1D, inner));
            }
        WriteImage(settings, u"scroll_tip.png", argb, w, h);
    }
}

// ---------------------------------------------------------------------------------------------
// The window under test

struct Sent {
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    bool operator==(const Sent&) const = default;
};
inline void PrintTo(const Sent& s, std::ostream* os) {
    *os << "{0x" << std::hex << s.message << std::dec << ", " << s.wParam << ", " << s.lParam << "}";
}

// A list that records its animation frames: the kind after the step, and the offsets.
template <class List> class Recording : public List {
public:
    struct Frame {
        int kindBefore; // a fling that turns into a bounce on this frame: 6 before, 8 after
        int kind;
        int top;
        int offset;
        int slide;
    };
    using List::List;
    void OnAnimationStep(DDAnimation* a) override {
        const int before = a->GetKind();
        List::OnAnimationStep(a);
        frames.push_back(
            Frame{before, a->GetKind(), this->GetTopLine(), this->GetPixelOffset(), this->GetSlideOffset()});
    }
    std::vector<Frame> frames;
};

class ListFixture : public ::testing::Test {
protected:
    static constexpr int kWidth = 480, kHeight = 640;

    void SetUp() override {
        EnsureThreadQueue();
        DDViewManager::DeleteInstance();
        Screen& screen = Screen::Instance();
        if (screen.Width() != kWidth || screen.Height() != kHeight || screen.Dpi() != 192)
            screen.Resize(ScreenMode{kWidth, kHeight, 192});
        SetTestClock(&clock);
        settings.Load();
        WriteImages();
        frame = wintest::MakeWindow(
            keep,
            [this](HWND, UINT m, WPARAM wParam, LPARAM lParam) -> std::optional<LRESULT> {
                if (m == WM_LIST_SELECT || m == WM_LIST_OPEN || m == WM_LIST_SWIPELEFT ||
                    m == WM_LIST_SWIPERIGHT || m == WM_LIST_SHOWTASKS || m == WM_COMMAND) {
                    sent.push_back(Sent{m, wParam, lParam});
                    return 0;
                }
                return std::nullopt;
            },
            nullptr, RECT{0, 0, kWidth, kHeight});
        window = std::make_unique<DDWindow>();
        window->SetSettings(&settings);
        ASSERT_TRUE(window->Create(frame, RECT{0, 0, kWidth, kHeight}, 1234));
        vm = DDViewManager::Instance();
        ASSERT_TRUE(vm->IsReady());
        vm->SetInputBlocked(false);
    }

    // The images are written before the view manager exists: it caches each one at its first use.
    virtual void WriteImages() { WriteListImages(settings); }

    void TearDown() override {
        window.reset();
        if (frame)
            DestroyWindow(frame);
        DDViewManager::DeleteInstance();
        SetTestClock(nullptr);
        ResourcePool::GetInstance().ReleaseHandles(objects);
    }

    // A list made, shown and active the way the view manager shows an entry list.
    template <class L> L* Show(RECT r, int mode) {
        auto* list = static_cast<L*>(vm->AddPanel(std::make_unique<L>()));
        EXPECT_TRUE(list->Create(r.left, r.top, r.right, r.bottom));
        // Switching the mode releases every panel's images: this list's come after.
        vm->SetViewMode(mode);
        list->LoadImages();
        vm->SetActiveView(list);
        vm->SetShownPanels({list});
        return list;
    }

    // News entries "Entry 1" ..., one hour apart, newest first; their handles are released at tear-down.
    std::vector<ListRow> EntryRows(int n, int64_t newest = 1'200'000'000) {
        std::vector<ListRow> rows;
        for (int i = 0; i < n; ++i) {
            auto item = std::make_unique<Item>(); // released at tear-down
            item->SetTitle(u"Entry " + std::u16string(1, u'0' + static_cast<char16_t>((i + 1) / 10)) +
                           std::u16string(1, u'0' + static_cast<char16_t>((i + 1) % 10)));
            item->SetId(i + 1);
            item->SetLastUpdateTime(newest - i * 3600);
            ListRow row;
            row.handle = item.release()->GetHandle();
            objects.push_back(row.handle);
            RefreshRowFromObject(row);
            rows.push_back(row);
        }
        return rows;
    }

    uint32_t Handle(int row) const { return objects.at(static_cast<size_t>(row)); }

    LRESULT Send(UINT msg, WPARAM wParam = 0, LPARAM lParam = 0) {
        return SendMessage(window->GetSafeHwnd(), msg, wParam, lParam);
    }
    void Down(int x, int y) { Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y)); }
    void Move(int x, int y) { Send(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(x, y)); }
    void Up(int x, int y) { Send(WM_LBUTTONUP, 0, MAKELPARAM(x, y)); }
    // Runs the animations to their end; the number of frames it took.
    int RunAnimations(int limit = 500) {
        int frames = 0;
        while (vm->IsAnimating() && frames < limit) {
            vm->Tick();
            ++frames;
        }
        return frames;
    }

    ManualTestClock clock;
    CRegData settings;
    wintest::Handlers keep;
    HWND frame = nullptr;
    std::unique_ptr<DDWindow> window;
    DDViewManager* vm = nullptr;
    std::vector<Sent> sent;
    HandleList objects;
};

} // namespace listtest
