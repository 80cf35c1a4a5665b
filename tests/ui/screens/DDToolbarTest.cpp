// The button row: presses, slides, the pin, drawing at chosen pixels and the fold animation.
#include "DDTestSupport.h"

#include "platform/files/Device.h"
#include "platform/gfx/PngImage.h"
#include "runtime/RegData.h"
#include "ui/screens/DDToolbar.h"
#include "ui/screens/DDViewManager.h"

#include <gtest/gtest.h>
#include <memory>
#include <ostream>

using namespace ddtest;

namespace {

// Three buttons of 140 take x 0 to 420. On a 480-wide bar the 60-wide pin sits right after them at
// 420 to 480, and on a 640-wide bar it sits at 580, leaving a gap from 420 to 580.
constexpr int kButton = 140, kPin = 60, kHeight = 100;
constexpr WORD kNormal[] = {0x0011, 0x0022, 0x0033};
constexpr WORD kPressed[] = {0x1100, 0x2200, 0x3300};
// kSentinel is the colour of every surface pixel the bar has not drawn.
constexpr WORD kPinNormal = 0x0044, kPinned = 0x0808, kSentinel = 0x1234;
constexpr int kPinId = 3;

// Three buttons from the bar's left edge and the pin at its right edge.
class TestBar : public DDToolbar {
public:
    // Button i spans bar.left + i * 140 across the bar's top 100 rows and takes its image from the
    // same column of the strip. The pin, at the bar's right edge, takes its image from strip
    // column 3 (x 420 to 560).
    RECT CreateButtons() override {
        const RECT bar = GetRect();
        for (int i = 0; i < 3; ++i) {
            const RECT r{bar.left + i * kButton, bar.top, bar.left + (i + 1) * kButton, bar.top + kHeight};
            AddButton(std::make_unique<DDControl>(i, r, RECT{i * kButton, 0, (i + 1) * kButton, kHeight},
                                                  GetStrip()));
        }
        const RECT pin{bar.right - kPin, bar.top, bar.right, bar.top + kHeight};
        SetPinButton(std::make_unique<DDToolbarPinBtn>(
            kPinId, pin, RECT{3 * kButton, 0, 4 * kButton, kHeight}, GetStrip()));
        // Button 0 is the default: it is selected after Create and again after SelectDefault.
        SetDefaultButton(GetButton(0));
        return pin;
    }
};

// Passes the animation frames on to the bar, drawing on `surface`.
class BarPanel : public DDrawPanel {
public:
    // Hands every frame of an animation built on this panel to the bar, drawing on target. The
    // fold tests depend on this to drive the bar.
    void OnAnimationStep(DDAnimation* a) override { bar->OnAnimationStep(target, a); }
    DDToolbar* bar = nullptr;
    DirectDrawSurface* target = nullptr;
};

class ToolbarTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Clears the view manager's singleton so that settings from an earlier test do not carry
        // over.
        DDViewManager::DeleteInstance();
        ASSERT_EQ(DD_OK, DirectDrawCreate(&dd));
        // The strip is 560 by 200. Its top half holds the normal images of the three buttons and
        // the pin, and its bottom half the pressed images of the buttons.
        strip = MakeSurface(*dd, 4 * kButton, 2 * kHeight);
        for (int i = 0; i < 3; ++i) {
            RECT n{i * kButton, 0, (i + 1) * kButton, kHeight},
                p{i * kButton, kHeight, (i + 1) * kButton, 2 * kHeight};
            Fill(*strip, kNormal[i], &n);
            Fill(*strip, kPressed[i], &p);
        }
        RECT pinNormal{3 * kButton, 0, 4 * kButton, kHeight},
            pinned{3 * kButton, kHeight + 26, 4 * kButton, kHeight + 76};
        Fill(*strip, kPinNormal, &pinNormal);
        Fill(*strip, kPinned, &pinned);
        // The loading surface is 50 wide and 400 high, the same shape as the eight 50-pixel frames
        // that the spinner test writes.
        loading = MakeSurface(*dd, 50, 400);
    }
    void TearDown() override { DDViewManager::DeleteInstance(); }

    // A bar on a panel whose draw rectangle is (left, 0, right, 100), and a surface to draw it on.
    void MakeBar(int left, int right) {
        // The surface is as wide as the bar's right edge and filled with the sentinel, so any
        // pixel the bar leaves alone reads kSentinel.
        panel.Create(left, 0, right, kHeight);
        ASSERT_TRUE(bar.Create(&panel, 1, strip, loading));
        surface = MakeSurface(*dd, right, kHeight);
        Fill(*surface, kSentinel);
        panel.bar = &bar;
        panel.target = surface.get();
    }

    std::shared_ptr<DirectDraw> dd;
    DDSurfacePtr strip, loading, surface;
    BarPanel panel;
    TestBar bar;
};

TEST_F(ToolbarTest, CreateNeedsOwnerStripAndLoadingAndMakesOneSetOfButtons) {
    TestBar other;
    // Create fails if the owner, the strip or the loading surface is null.
    EXPECT_FALSE(other.Create(nullptr, 1, strip, loading));
    EXPECT_FALSE(other.Create(&panel, 1, nullptr, loading));
    EXPECT_FALSE(other.Create(&panel, 1, strip, nullptr));

    MakeBar(0, 480);
    // Creating the bar a second time still leaves three buttons and not six.
    ASSERT_TRUE(bar.Create(&panel, 1, strip, loading));
    EXPECT_EQ(3u, bar.GetButtonCount());
    EXPECT_EQ(480, bar.GetRect().right);
    EXPECT_EQ(kHeight, bar.GetHeight());
    EXPECT_EQ(0, bar.GetSelectedId());
    EXPECT_EQ(bar.GetButton(0), bar.GetLastSelected());
    // The spinner is 50 by 50, centred in the pin at 420 to 480 by 0 to 100: (420 + 480) / 2 = 450
    // and 100 / 2 = 50, each plus or minus 25.
    const RECT spin = bar.GetSpinnerRect();
    EXPECT_EQ((std::vector<LONG>{425, 25, 475, 75}),
              (std::vector<LONG>{spin.left, spin.top, spin.right, spin.bottom}));
}

TEST_F(ToolbarTest, APressDimsTheOtherButtonsUntilTheRelease) {
    MakeBar(0, 480);
    // x 210 falls in button 1 (140 to 280).
    ASSERT_TRUE(bar.OnLButtonDown(210, 50));
    EXPECT_TRUE(bar.IsPressed());
    EXPECT_TRUE(bar.GetButton(1)->IsPressed());
    EXPECT_TRUE(bar.GetButton(0)->IsDimmed());
    EXPECT_TRUE(bar.GetButton(2)->IsDimmed());
    bar.Draw(surface.get());
    // The dimmed button 0 is blended at half alpha over the sentinel, so it no longer reads
    // kNormal[0].
    EXPECT_NE(kNormal[0], PixelAt(*surface, 70, 50)); // half alpha over the sentinel
    EXPECT_EQ(kPressed[1], PixelAt(*surface, 210, 50));

    ASSERT_TRUE(bar.OnLButtonUp(210, 50));
    EXPECT_EQ(1, bar.GetSelectedId());
    EXPECT_EQ(bar.GetButton(1), bar.GetLastSelected());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_FALSE(bar.GetButton(i)->IsDimmed()) << i;
}

struct Slide {
    const char* name;
    POINT down;
    std::vector<POINT> moves;
    POINT up;
    int selected;
};
void PrintTo(const Slide& c, std::ostream* os) {
    *os << c.name;
}

class ToolbarSlide : public ToolbarTest, public ::testing::WithParamInterface<Slide> {};

// Whichever button lies under the pen at release becomes selected and is the only one left
// pressed. A release on the pin or below the bar keeps the last button reached.
TEST_P(ToolbarSlide, TheReleaseSelectsTheButtonUnderThePen) {
    const Slide& s = GetParam();
    MakeBar(0, 480);
    ASSERT_TRUE(bar.OnLButtonDown(s.down.x, s.down.y));
    for (POINT m : s.moves)
        bar.OnMouseMove(m.x, m.y);
    ASSERT_TRUE(bar.OnLButtonUp(s.up.x, s.up.y));
    EXPECT_EQ(s.selected, bar.GetSelectedId());
    EXPECT_EQ(s.selected, bar.GetLastSelected()->GetId());
    for (size_t i = 0; i < 3; ++i)
        EXPECT_EQ(static_cast<int>(i) == s.selected, bar.GetButton(i)->IsPressed()) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Slides, ToolbarSlide,
    ::testing::Values(Slide{"Tap", {70, 50}, {}, {75, 40}, 0},
                      Slide{"AcrossTwoButtons", {70, 50}, {{210, 50}, {350, 50}}, {350, 50}, 2},
                      Slide{"BackToTheStart", {70, 50}, {{210, 50}, {100, 50}}, {100, 50}, 0},
                      Slide{"ReleasedWithoutAMoveOverAnother", {70, 50}, {}, {350, 60}, 2},
                      Slide{"OntoThePinKeepsTheLastButton", {70, 50}, {{210, 50}, {450, 50}}, {450, 50}, 1},
                      Slide{"BelowTheBarKeepsTheLastButton", {350, 50}, {{210, 50}}, {210, 300}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A move reports true only when the held button changes to another button. x 80 is still button 0,
// and x 450 is on the pin, so neither counts.
TEST_F(ToolbarTest, AMoveSlidesOnlyWhileAButtonIsHeld) {
    MakeBar(0, 480);
    EXPECT_FALSE(bar.OnMouseMove(210, 50)); // nothing held
    ASSERT_TRUE(bar.OnLButtonDown(70, 50));
    EXPECT_FALSE(bar.OnMouseMove(80, 50)); // same button
    EXPECT_TRUE(bar.OnMouseMove(210, 50));
    EXPECT_TRUE(bar.GetButton(0)->IsDimmed());
    EXPECT_FALSE(bar.OnMouseMove(450, 50)); // the pin's part of the bar
    // The slide to x 210 already made button 1 the selection, and the move onto the pin did not
    // change it.
    EXPECT_EQ(1, bar.GetSelectedId());
}

TEST_F(ToolbarTest, APressBesideEveryButtonDimsAllAndKeepsTheSelection) {
    // At 640 wide the buttons end at 420 and the pin starts at 580, so x 500 hits nothing.
    MakeBar(0, 640); // landscape: a gap between the third button and the pin
    ASSERT_TRUE(bar.SelectById(1));
    EXPECT_FALSE(bar.OnLButtonDown(500, 50));
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(bar.GetButton(i)->IsDimmed()) << i;
    EXPECT_FALSE(bar.OnMouseMove(350, 50));
    EXPECT_FALSE(bar.OnLButtonUp(500, 50));
    EXPECT_EQ(1, bar.GetSelectedId());
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_FALSE(bar.GetButton(i)->IsDimmed()) << i;
        EXPECT_EQ(i == 1, bar.GetButton(i)->IsPressed()) << i;
    }
}

TEST_F(ToolbarTest, ThePinFoldsTheBarOnlyOnAPressAndReleaseInsideIt) {
    MakeBar(0, 480);
    ASSERT_TRUE(bar.SelectById(2));
    // Pressed on the pin, released beside it: no click, not even of the selected button.
    EXPECT_FALSE(bar.OnLButtonDown(450, 50));
    // The press went down on the pin, but the release at 350 is outside it.
    EXPECT_FALSE(bar.OnLButtonUp(350, 50));
    EXPECT_EQ(2, bar.GetSelectedId());
    EXPECT_FALSE(bar.IsCollapsed());
    // A release on the pin without a press on it does nothing either.
    EXPECT_FALSE(bar.OnLButtonUp(450, 50));
    EXPECT_FALSE(bar.IsCollapsed());

    EXPECT_FALSE(bar.OnLButtonDown(450, 50));
    // x 455, y 55 is still inside the pin (420 to 480), so the press and release count as a pin
    // click.
    EXPECT_TRUE(bar.OnLButtonUp(455, 55));
    EXPECT_TRUE(bar.IsCollapsed());
    // After the pin click the bar reports the pin's id, 3, as its selection.
    EXPECT_EQ(kPinId, bar.GetSelectedId());
    EXPECT_TRUE(bar.GetPinButton()->IsPinned());
    // Folded, the buttons take no press.
    EXPECT_FALSE(bar.OnLButtonDown(70, 50));
    EXPECT_FALSE(bar.OnLButtonUp(70, 50));
}

TEST_F(ToolbarTest, SelectByIdAndDefault) {
    MakeBar(0, 480);
    ASSERT_TRUE(bar.SelectById(2));
    EXPECT_FALSE(bar.SelectById(7));
    EXPECT_EQ(2, bar.GetSelectedId());
    EXPECT_TRUE(bar.GetButton(2)->IsPressed());
    bar.SelectDefault();
    EXPECT_EQ(0, bar.GetSelectedId());
    EXPECT_EQ(bar.GetButton(0), bar.GetLastSelected());
    EXPECT_TRUE(bar.GetButton(0)->IsPressed());
    EXPECT_FALSE(bar.GetButton(2)->IsPressed());
}

TEST_F(ToolbarTest, DrawsButtonsPinAndTheUnderlineGapUnderTheSelection) {
    MakeBar(0, 480);
    // The underline row at y 95 runs across the bar in a colour that depends on the selected
    // button, with a gap under that button. For example, selecting button 1 fills x 10, 300 and
    // 470 but leaves 150 and 270 (button 1 spans 140 to 280) open. The open points are only
    // checked against 0x458CE7.
    struct Case {
        int select; // -1: the pin
        int pressed;
        COLORREF color;
        std::vector<int> filled, open; // x of the underline row
    };
    const Case cases[] = {
        {0, 0, 0xECAF3B, {150, 470}, {10, 130}},
        {1, 1, 0x458CE7, {10, 300, 470}, {150, 270}},
        {2, 2, 0x77BA9A, {10, 270, 430}, {290, 410}},
        {-1, 2, 0, {}, {10, 150, 300}}, // the pin: the last button keeps its look, no underline
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.select);
        // A pin click in an earlier case folds the bar, so each case unfolds it first to see the
        // buttons drawn.
        bar.SetCollapsed(false);
        if (c.select >= 0) {
            ASSERT_TRUE(bar.SelectById(c.select));
        } else {
            bar.OnLButtonDown(450, 50);
            ASSERT_TRUE(bar.OnLButtonUp(450, 50));
            bar.SetCollapsed(false);
        }
        Fill(*surface, kSentinel);
        bar.Draw(surface.get());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(i == c.pressed ? kPressed[i] : kNormal[i], PixelAt(*surface, i * kButton + 70, 50))
                << i;
        // The pin keeps its normal image in every case, including when the pin is selected.
        EXPECT_EQ(kPinNormal, PixelAt(*surface, 450, 50));
        for (int x : c.filled)
            EXPECT_EQ(raster::To565(raster::FromColorRef(c.color)), PixelAt(*surface, x, 95)) << x;
        for (int x : c.open)
            EXPECT_NE(raster::To565(raster::FromColorRef(0x458CE7)), PixelAt(*surface, x, 95)) << x;
    }
}

// Folded, the bar draws neither the buttons nor the underline. The pinned image appears at rows 10
// and 49 of the pin but not at row 60.
TEST_F(ToolbarTest, FoldedDrawsOnlyThePinnedPin) {
    MakeBar(0, 480);
    bar.SetCollapsed(true);
    bar.Draw(surface.get());
    EXPECT_EQ(kSentinel, PixelAt(*surface, 70, 50));
    EXPECT_EQ(kSentinel, PixelAt(*surface, 300, 95));
    EXPECT_EQ(kPinned, PixelAt(*surface, 450, 10));
    EXPECT_EQ(kPinned, PixelAt(*surface, 450, 49));
    EXPECT_EQ(kSentinel, PixelAt(*surface, 450, 60));
}

struct Fold {
    const char* name;
    int left, right;
    bool folding;
};
void PrintTo(const Fold& c, std::ostream* os) {
    *os << c.name;
}

class ToolbarFold : public ToolbarTest, public ::testing::WithParamInterface<Fold> {};

TEST_P(ToolbarFold, TheSlideStaysBetweenTheBarsLeftEdgeAndThePin) {
    const Fold& f = GetParam();
    MakeBar(f.left, f.right);
    bar.SetCollapsed(f.folding);
    // The slide runs from the bar's left edge to the pin's left edge. For example, a bar from 30
    // to 600 gives an edge of 540 and a distance of 510.
    const int edge = f.right - kPin;
    DDAnimation a(&panel, 30, DDToolbar::kKindFold);
    a.SetDistance(edge - f.left);
    bool drew = false;
    while (!a.IsLastFrame()) {
        a.Advance();
        EXPECT_TRUE(bar.IsAnimating());
        // On every frame before the last, the pin's columns at y 10 and the column left of the bar
        // stay untouched. At least one frame draws just left of the edge.
        for (int x : {edge, edge + 4, f.right - 1})
            EXPECT_EQ(kSentinel, PixelAt(*surface, x, 10)) << "frame " << a.GetElapsedFrames() << " x " << x;
        if (f.left > 0)
            EXPECT_EQ(kSentinel, PixelAt(*surface, f.left - 1, 50));
        drew = drew || PixelAt(*surface, edge - 1, 50) != kSentinel;
    }
    EXPECT_TRUE(drew);
    // Once the last frame is drawn, the animation state is cleared and the spinner is back on
    // frame 0.
    a.Advance(); // the last frame draws the bar itself
    EXPECT_FALSE(bar.IsAnimating());
    EXPECT_EQ(0, bar.GetSpinnerFrame());
}

INSTANTIATE_TEST_SUITE_P(Folds, ToolbarFold,
                         ::testing::Values(Fold{"FoldingANarrowBar", 0, 300, true},
                                           Fold{"UnfoldingANarrowBar", 0, 300, false},
                                           Fold{"FoldingAnOffsetBar", 30, 600, true},
                                           Fold{"UnfoldingAnOffsetBar", 30, 600, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ToolbarTest, TheSpinnerTurnsEveryThirdFrameForwardWhenFoldingBackWhenUnfolding) {
    MakeBar(0, 480);
    for (bool folding : {true, false}) {
        SCOPED_TRACE(folding);
        bar.SetCollapsed(folding);
        DDAnimation a(&panel, 30, DDToolbar::kKindFold);
        a.SetDistance(420);
        std::vector<int> frames;
        for (int i = 0; i < 7; ++i) {
            a.Advance();
            frames.push_back(bar.GetSpinnerFrame());
        }
        // Folding moves the spinner forward on frames 3 and 6. Unfolding moves it back, wrapping
        // from 0 to 7. Either way it returns to frame 0 once the animation finishes.
        if (folding)
            EXPECT_EQ((std::vector<int>{0, 0, 1, 1, 1, 2, 2}), frames);
        else
            EXPECT_EQ((std::vector<int>{0, 0, 7, 7, 7, 6, 6}), frames);
        while (!a.IsFinished())
            a.Advance();
        EXPECT_EQ(0, bar.GetSpinnerFrame());
    }
}

// Writes an image of the current image set: `frames` squares of `size` stacked, each in its colour.
void WriteImageSetPng(const CRegData& settings, const char16_t* name, const std::vector<uint32_t>& colors,
                      int size) {
    // The file goes to res192 in the configuration folder, mapped to a host path, and its folders
    // are created first.
    const auto path = DevicePathToHost(settings.GetConfigFolder() + u"res192\\" + name);
    std::filesystem::create_directories(path.parent_path());
    std::vector<uint32_t> argb;
    // Each colour fills size * size pixels in turn, giving an image size wide and size * count
    // high, with one square per colour.
    for (uint32_t c : colors)
        argb.insert(argb.end(), static_cast<size_t>(size) * size, c);
    ASSERT_TRUE(WritePng(path, argb, size, size * static_cast<int>(colors.size())));
}

constexpr uint32_t kFrameColors[] = {0xFF000080, 0xFF008000, 0xFF800000, 0xFF808000,
                                     0xFF800080, 0xFF008080, 0xFFFFFF00, 0xFF00FFFF};

TEST_F(ToolbarTest, TheSpinnerShowsItsFrameOfTheLoadingImage) {
    CRegData settings;
    settings.Load();
    WriteImageSetPng(settings, DDToolbar::kLoadingImageName,
                     std::vector<uint32_t>(std::begin(kFrameColors), std::end(kFrameColors)), 50);
    DDViewManager::Instance()->SetSettings(&settings);
    MakeBar(0, 480);
    const RECT spin = bar.GetSpinnerRect();
    // Both cases run on the same bar, folding first. Each one checks the spinner frame after three
    // Advances and the colour of that frame's square in the loading image.
    for (auto [folding, frame] : {std::pair{true, 1}, std::pair{false, 0}}) {
        bar.SetCollapsed(folding);
        DDAnimation a(&panel, 30, DDToolbar::kKindFold);
        a.SetDistance(420);
        for (int i = 0; i < 3; ++i)
            a.Advance();
        ASSERT_EQ(folding ? 1 : 0, bar.GetSpinnerFrame());
        // The spinner's centre, 25 pixels in, shows its frame's square, while the pixel just left
        // of the spinner is untouched.
        EXPECT_EQ(raster::To565(kFrameColors[frame]), PixelAt(*surface, spin.left + 25, spin.top + 25));
        EXPECT_EQ(kSentinel, PixelAt(*surface, spin.left - 1, spin.top + 25));
    }
}

TEST_F(ToolbarTest, ImagesComeFromTheImageSetFolderAndAreCachedById) {
    CRegData settings;
    settings.Load();
    WriteImageSetPng(settings, u"tipbar.png", {0xFF00FF00}, 8);
    DDViewManager* vm = DDViewManager::Instance();
    // With no settings, the lookup fails and caches nothing, so the same id loads normally once
    // settings are given.
    EXPECT_EQ(nullptr, vm->GetImage(2030, u"tipbar.png")); // no settings yet: nothing, nothing cached
    vm->SetSettings(&settings);
    HBITMAP image = vm->GetImage(2030, u"tipbar.png");
    ASSERT_NE(nullptr, image);
    // Images are cached by id, so a later request for id 2030 returns the first handle even with
    // another name.
    EXPECT_EQ(image, vm->GetImage(2030, u"other.png"));
    EXPECT_EQ(nullptr, vm->GetImage(2031, u"missing.png"));
    EXPECT_EQ(nullptr, vm->GetImage(2031, u"tipbar.png")); // a failure is cached too
    vm->FreeImage(2031);
    // FreeImage drops the cached failure, so the next request for id 2031 loads the file.
    EXPECT_NE(nullptr, vm->GetImage(2031, u"tipbar.png"));
}

TEST_F(ToolbarTest, TheFoldAnimationsLastFrameBringsBackTheLastSelectedButton) {
    MakeBar(0, 480);
    ASSERT_TRUE(bar.SelectById(1));
    bar.OnLButtonDown(450, 50);
    ASSERT_TRUE(bar.OnLButtonUp(450, 50));
    ASSERT_EQ(kPinId, bar.GetSelectedId());
    // A one-frame fold animation is already on its last frame. That frame brings back button 1 and
    // draws the bar folded.
    DDAnimation a(&panel, 1, DDToolbar::kKindFold);
    a.Advance();
    EXPECT_EQ(1, bar.GetSelectedId());
    EXPECT_EQ(kPinned, PixelAt(*surface, 450, 10)); // drawn folded
}

TEST_F(ToolbarTest, AWiderDisplayMovesThePinAndSpinnerSidewaysOnly) {
    MakeBar(0, 480);
    const RECT spin = bar.GetSpinnerRect();
    // The bar grows 160 wider. The pin moves from 420 to 580 and the spinner shifts 160 to the
    // right, but neither moves up by the -160 given for the height.
    bar.Move(160, -160); // portrait to landscape
    EXPECT_EQ(640, bar.GetRect().right);
    EXPECT_EQ(580, bar.GetPinButton()->GetRect().left);
    EXPECT_EQ(0, bar.GetPinButton()->GetRect().top);
    EXPECT_EQ(spin.left + 160, bar.GetSpinnerRect().left);
    EXPECT_EQ(spin.top, bar.GetSpinnerRect().top);
    EXPECT_EQ(spin.bottom, bar.GetSpinnerRect().bottom);
}

TEST_F(ToolbarTest, DestructorWritesItsLine) {
    DebugCapture capture;
    { TestBar gone; }
    // The destructor's line ends with a space and a newline, and it is written only while debug
    // output is on, which DebugCapture ensures.
    EXPECT_EQ("DDToolbar::~DDToolbar. \n", capture.Take());
}

} // namespace
