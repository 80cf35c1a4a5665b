#include "resources/ProgramResources.h"

#include "platform/gfx/Gdi.h"
#include "platform/res/Menu.h"
#include "platform/res/Resource.h"
#include "platform/window/Screen.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

namespace {

TEST(ProgramResources, EnglishModuleHoldsMenusStringsAndImages) {
    HINSTANCE english = GetProgramResourceModule();
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(GetProgramResourceModule(), english);
    EXPECT_EQ(GetResourceHandle(), english); // nothing else was current

    char16_t text[64] = {};
    ASSERT_GT(LoadString(english, IDS_INTERNET_CONNECTION, text, 64), 0);
    EXPECT_EQ(std::u16string(text), LoadProgramString(IDS_INTERNET_CONNECTION));

    HMENU menu = LoadMenu(english, MAKEINTRESOURCE(IDR_MENU_CANCEL_OK));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_EQ(GetMenuItemID(menu, 0), IDM_PAGE_CANCEL);
    EXPECT_EQ(GetMenuItemID(menu, 1), IDM_PAGE_OK);
    EXPECT_EQ(GetMenuString(menu, IDM_PAGE_OK, text, 64, MF_BYCOMMAND), 2);
    EXPECT_EQ(std::u16string(text), u"OK");
    DestroyMenu(menu);

    EXPECT_NE(FindIconResource(english, IDI_PROGRAM), nullptr);
}

// Bitmaps come at the screen's density: the 96-DPI image is half the size of the 192-DPI one.
TEST(ProgramResources, TitleBitmapsFollowTheScreenDensity) {
    HINSTANCE english = GetProgramResourceModule();
    Screen& screen = Screen::Instance();
    const ScreenMode original{screen.Width(), screen.Height(), screen.Dpi()};
    struct Case {
        ScreenMode mode;
        UINT id;
        LONG side;
    };
    for (const Case& c :
         {Case{{480, 640, 192}, IDB_DIALOG_TITLE_HIGH, 52}, Case{{240, 320, 96}, IDB_DIALOG_TITLE, 26},
          Case{{480, 640, 192}, IDB_DIALOG_TITLE, 52}}) {
        screen.Resize(c.mode);
        HBITMAP bitmap = LoadBitmap(english, MAKEINTRESOURCE(c.id));
        ASSERT_NE(bitmap, nullptr) << c.id;
        BITMAP info{};
        ASSERT_NE(GetObject(bitmap, sizeof info, &info), 0);
        EXPECT_EQ(info.bmWidth, c.side) << c.id << " at " << c.mode.dpi;
        EXPECT_EQ(info.bmHeight, c.side) << c.id << " at " << c.mode.dpi;
        DeleteObject(bitmap);
    }
    screen.Resize(original);
    EXPECT_EQ(LoadBitmap(english, MAKEINTRESOURCE(9999)), nullptr);
    EXPECT_EQ(LoadBitmap(english, u"TITLE"), nullptr);
    EXPECT_EQ(LoadBitmap(nullptr, MAKEINTRESOURCE(IDB_DIALOG_TITLE)), nullptr);
}

} // namespace
