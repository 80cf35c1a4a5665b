/*
 * Checks the English resource module returned by GetProgramResourceModule: its strings, the
 * Cancel/OK menu, the program icon, the title bitmaps at two screen densities, and whether every
 * dialog's static text fits its box. Density-dependent loading and layout are driven by resizing
 * the single Screen instance, and each test that does so puts back the mode it found so that later
 * tests see the original screen. Every menu, bitmap and device context created here is released
 * inside the test that made it.
 */
#include "resources/ProgramResources.h"

#include "platform/controls/DialogBox.h"
#include "platform/controls/Static.h"
#include "platform/gfx/Gdi.h"
#include "platform/res/Menu.h"
#include "platform/res/Resource.h"
#include "platform/text/Text.h"
#include "platform/window/Screen.h"
#include "resources/ResourceIds.h"
#include "resources/StringTable.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Asking twice shows the module is one handle for the process; GetResourceHandle equals it only
// while no other module has been made current earlier in the run.
TEST(ProgramResources, EnglishModuleHoldsMenusStringsAndImages) {
    HINSTANCE english = GetProgramResourceModule();
    ASSERT_NE(english, nullptr);
    EXPECT_EQ(GetProgramResourceModule(), english);
    EXPECT_EQ(GetResourceHandle(), english); // nothing else was current

    // The same 64-unit buffer serves LoadString and GetMenuString below; LoadString returns the
    // number of characters copied, so a positive count means the id exists in the module.
    char16_t text[64] = {};
    ASSERT_GT(LoadString(english, IDS_INTERNET_CONNECTION, text, 64), 0);
    EXPECT_EQ(std::u16string(text), LoadProgramString(IDS_INTERNET_CONNECTION));

    HMENU menu = LoadMenu(english, MAKEINTRESOURCE(IDR_MENU_CANCEL_OK));
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    EXPECT_EQ(GetMenuItemID(menu, 0), IDM_PAGE_CANCEL);
    EXPECT_EQ(GetMenuItemID(menu, 1), IDM_PAGE_OK);
    // With MF_BYCOMMAND the second argument is the command id, not a position; the result 2 is the
    // length of "OK".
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
    // The third case asks for the 96-DPI id IDB_DIALOG_TITLE at 192 DPI and still expects 52, so
    // the screen's density, not the id, picks the image: 26 pixels at 96 DPI, 52 at 192.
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
    // Failing lookups: an id the module lacks, a name instead of an integer id, and a null module
    // each give a null bitmap.
    EXPECT_EQ(LoadBitmap(english, MAKEINTRESOURCE(9999)), nullptr);
    EXPECT_EQ(LoadBitmap(english, u"TITLE"), nullptr);
    EXPECT_EQ(LoadBitmap(nullptr, MAKEINTRESOURCE(IDB_DIALOG_TITLE)), nullptr);
}

// Every text static of every dialog shows its whole text at both screen sizes: each template is
// laid out as the dialog layer does it there, and each text measured as its static draws it.
TEST(ProgramResources, EveryDialogsStaticTextsFitTheirBoxesAtBothScreenSizes) {
    HINSTANCE english = GetProgramResourceModule();
    const auto module = GetResourceModule(english);
    ASSERT_NE(module, nullptr);
    ASSERT_FALSE(module->dialogs.empty());
    Screen& screen = Screen::Instance();
    const ScreenMode original{screen.Width(), screen.Height(), screen.Dpi()};
    // Handles no message, so each template is created and laid out with only the dialog layer's
    // own behaviour.
    const DLGPROC quiet = [](HWND, UINT, WPARAM, LPARAM) -> INT_PTR { return FALSE; };
    int measured = 0;
    for (const ScreenMode mode : {ScreenMode{480, 640, 192}, ScreenMode{240, 320, 96}}) {
        screen.Resize(mode);
        for (const auto& [id, dialog] : module->dialogs) {
            HWND window = CreateDialogIndirectParam(english, &dialog, nullptr, quiet, 0);
            ASSERT_NE(window, nullptr) << "dialog " << id;
            for (HWND c = GetWindow(window, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
                char16_t kind[32] = {};
                GetClassName(c, kind, 32);
                const DWORD style = static_cast<DWORD>(GetWindowLong(c, GWL_STYLE));
                const DWORD type = style & SS_TYPEMASK;
                const std::u16string text = GetWindowTextString(c);
                // Only STATIC-class children with text are measured; class names are compared
                // without case, and icon and bitmap statics show an image rather than text.
                if (!EqualsNoCase(kind, WC_STATIC) || type == SS_ICON || type == SS_BITMAP || text.empty())
                    continue;
                RECT box{};
                GetClientRect(c, &box);
                // need starts as the client box so DT_CALCRECT measures from the same origin and
                // width the static draws into, then widens or lengthens it to what the text needs.
                RECT need = box;
                // A memory DC holds the control's own font so the text is measured in the face the
                // static draws; the previous font is selected back before the DC is deleted.
                HDC dc = CreateCompatibleDC(nullptr);
                HGDIOBJ old = SelectObject(dc, controls::FontOf(c));
                DrawText(dc, text.c_str(), static_cast<int>(text.size()), &need,
                         controls::StaticTextFormat(style) | DT_CALCRECT);
                SelectObject(dc, old);
                DeleteDC(dc);
                // A client rectangle has left and top 0, so right and bottom are the width and
                // height being compared.
                EXPECT_TRUE(need.right <= box.right && need.bottom <= box.bottom)
                    << "dialog " << id << ", static " << GetDlgCtrlID(c) << " \"" << WideToUtf8(text)
                    << "\" at " << mode.width << "x" << mode.height << ": needs " << need.right << "x"
                    << need.bottom << ", has " << box.right << "x" << box.bottom;
                ++measured;
            }
            DestroyWindow(window);
        }
    }
    screen.Resize(original);
    // More than 20 measured statics shows the loop really found text controls in the dialogs
    // rather than skipping them all.
    EXPECT_GT(measured, 20);
}

} // namespace
