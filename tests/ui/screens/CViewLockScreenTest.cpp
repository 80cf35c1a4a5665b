// The lock screen: a dimmed copy of the back buffer that it puts back under the popup menu.
#include "ViewManagerTestSupport.h"

#include "ui/screens/CViewLockScreen.h"
#include "ui/screens/DDDrawing.h"

#include <gtest/gtest.h>

using namespace ddtest;
using namespace viewtest;

namespace {

using CViewLockScreenTest = ViewFixture;

TEST_F(CViewLockScreenTest, TheSnapshotIsTheScreenAtHalfOverGrey) {
    const RECT display = vm->GetDisplayRect();
    Fill(*vm->GetBackBuffer(), 0xFFFF);
    const RECT black{0, 0, 240, 640};
    Fill(*vm->GetBackBuffer(), 0x0000, &black);
    CViewLockScreen lock(vm);
    ASSERT_TRUE(lock.Create(display.left, display.top, display.right, display.bottom));
    ASSERT_TRUE(lock.GetSurface());
    ASSERT_TRUE(lock.Snapshot(vm->GetBackBuffer().get()));
    // Half of white or black over 0x39C7 (56, 56, 56).
    const WORD light = PixelAt(*lock.GetSurface(), 400, 300), dark = PixelAt(*lock.GetSurface(), 100, 300);
    EXPECT_NEAR(155 >> 3, light >> 11, 1);
    EXPECT_NEAR(28 >> 3, dark >> 11, 1);
    EXPECT_GT(light, dark);

    // Drawing it puts the snapshot into the back buffer, whatever is there now.
    Fill(*vm->GetBackBuffer(), 0xF800);
    lock.Draw();
    EXPECT_EQ(light, PixelAt(*vm->GetBackBuffer(), 400, 300));
    EXPECT_EQ(dark, PixelAt(*vm->GetBackBuffer(), 100, 300));
}

TEST_F(CViewLockScreenTest, WithoutASurfaceThereIsNoSnapshot) {
    CViewLockScreen lock(vm);
    EXPECT_FALSE(lock.Snapshot(vm->GetBackBuffer().get()));
    lock.Draw(); // harmless
}

} // namespace
