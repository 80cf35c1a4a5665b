// A window's own scroll information: kept with the window, page and position held in range.
#include "WindowTestSupport.h"

#include "platform/window/ScrollInfo.h"

using namespace wintest;

TEST(ScrollInfo, PageAndPositionStayInsideTheRange) {
    Handlers keep;
    HWND w = MakeWindow(keep, nullptr);
    struct Case {
        int min, max;
        UINT page;
        int pos;
        UINT expectedPage;
        int expectedPos;
    } cases[] = {
        {0, 999, 100, 50, 100, 50},   // inside
        {0, 999, 100, 950, 100, 900}, // the last position shows the last page
        {0, 999, 100, -5, 100, 0},
        {0, 99, 500, 10, 100, 0}, // a page bigger than the range: nothing to scroll
        {10, 20, 0, 30, 0, 20},   // no page: the maximum itself
        {0, 0, 0, 5, 0, 0},
    };
    for (const auto& c : cases) {
        SCROLLINFO si;
        si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        si.nMin = c.min;
        si.nMax = c.max;
        si.nPage = c.page;
        si.nPos = c.pos;
        EXPECT_EQ(c.expectedPos, SetScrollInfo(w, SB_VERT, &si, TRUE)) << c.max << " " << c.pos;
        SCROLLINFO out;
        out.fMask = SIF_ALL;
        ASSERT_TRUE(GetScrollInfo(w, SB_VERT, &out));
        EXPECT_EQ(c.expectedPage, out.nPage);
        EXPECT_EQ(c.expectedPos, out.nPos);
        EXPECT_EQ(c.expectedPos, GetScrollPos(w, SB_VERT));
    }
    // The bars are separate; other windows and bars know nothing.
    EXPECT_EQ(0, GetScrollPos(w, SB_HORZ));
    SCROLLINFO si;
    si.fMask = SIF_POS;
    EXPECT_FALSE(GetScrollInfo(w, 7, &si));
    DestroyWindow(w);
    EXPECT_FALSE(GetScrollInfo(w, SB_VERT, &si));
}
