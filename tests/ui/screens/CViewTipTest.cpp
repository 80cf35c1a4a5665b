// The title bar and the section tooltip: texts cut to their lengths, the title-bar image, a long
// title giving way to its counts, and the tooltip's look.
#include "ViewManagerTestSupport.h"

#include "ui/screens/CViewTip.h"

#include <gtest/gtest.h>

using namespace ddtest;
using namespace viewtest;

namespace {

class CViewTipTest : public ViewFixture {
protected:
    void SetUp() override {
        ViewFixture::SetUp();
        vm->EndStartup();
        bar = vm->GetTitleBar();
        ASSERT_TRUE(bar);
    }
    // Pixels of a colour within a rectangle of the screen.
    int Count(const RECT& r, WORD color) const {
        int n = 0;
        for (int y = r.top; y < r.bottom; ++y)
            for (int x = r.left; x < r.right; ++x)
                n += ScreenPixel(x, y) == color;
        return n;
    }

    CViewTip* bar = nullptr;
};

TEST_F(CViewTipTest, LongTextsAreCutAtTheirLengths) {
    struct Case {
        size_t title, subtitle;
    };
    for (const Case& c : {Case{10, 5}, Case{255, 49}, Case{256, 50}, Case{1000, 300}}) {
        bar->SetTexts(std::u16string(c.title, u'T'), std::u16string(c.subtitle, u'S'));
        EXPECT_EQ(std::min<size_t>(c.title, 255), bar->GetTitle().size());
        EXPECT_EQ(std::min<size_t>(c.subtitle, 49), bar->GetSubtitle().size());
    }
    // A cut never leaves half of a character outside the basic plane.
    bar->SetTexts(std::u16string(254, u'a') + u"\U0001F600", u"");
    EXPECT_EQ(254u, bar->GetTitle().size());
}

TEST_F(CViewTipTest, TheTitleBarIsTheImageWithItsTextsCentred) {
    bar->SetTexts(u"Channel", u"(3/10)");
    EXPECT_TRUE(bar->HasTexts());
    // The image's highlight and shadow lines run across, between its darker ends.
    for (int x : {20, 100, 240, 460}) {
        EXPECT_EQ(To565(0x6E6E6E), ScreenPixel(x, 0)) << x;
        EXPECT_EQ(To565(0x141414), ScreenPixel(x, 49)) << x;
    }
    const WORD white = To565(0xFFFFFF);
    EXPECT_GT(Count(RECT{160, 5, 320, 45}, white), 20); // both texts, around the middle
    EXPECT_EQ(0, Count(RECT{0, 0, 140, 50}, white));
    EXPECT_EQ(0, Count(RECT{340, 0, 480, 50}, white));
}

TEST_F(CViewTipTest, ALongTitleGivesWayToItsCounts) {
    bar->SetTexts(std::u16string(120, u'W'), u"(12/345)");
    const WORD white = To565(0xFFFFFF);
    // The counts keep their place at the right margin, the title fills the rest with an ellipsis.
    EXPECT_GT(Count(RECT{400, 5, 472, 45}, white), 20);
    EXPECT_GT(Count(RECT{8, 5, 100, 45}, white), 20);
    EXPECT_EQ(0, Count(RECT{0, 0, 8, 50}, white));
    EXPECT_EQ(0, Count(RECT{472, 0, 480, 50}, white));
    SaveScreenshot("titlebar_long");
}

TEST_F(CViewTipTest, TheTooltipIsAFramedBoxWithTheSectionsName) {
    CViewTip* tip = vm->GetSectionTip();
    tip->ShowSection(7);
    EXPECT_EQ(u"Library Content", tip->GetTitle());
    EXPECT_FALSE(tip->HasTexts());
    EXPECT_EQ(To565(0x989898), ScreenPixel(25, 101));
    EXPECT_EQ(To565(0x989898), ScreenPixel(454, 148));
    EXPECT_EQ(To565(0x050505), ScreenPixel(24, 100)); // the frame is inset by one
    EXPECT_EQ(To565(0x050505), ScreenPixel(30, 110));
    EXPECT_GT(Count(RECT{150, 105, 330, 145}, To565(0xFFAC5B)), 20);
    tip->ShowSection(3); // the pin has no name
    EXPECT_TRUE(tip->GetTitle().empty());
}

} // namespace
