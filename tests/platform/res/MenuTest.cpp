/*
 * Tests for a menu layer. A resource module built in memory with one menu template is registered
 * to get an instance handle, and LoadMenu turns that template into a live tree of menus. The
 * fixture tests read and edit that tree by position or by command id, and a lookup by command id
 * also searches nested popups. The plain tests build menus by hand to check insertion positions,
 * string buffer sizes, which removals free popups, a menu that contains itself, and masked
 * MENUITEMINFO reads and writes. SetUp must register the module before loading, and TearDown
 * destroys the menu before unregistering the module.
 */
#include "platform/res/Menu.h"
#include "platform/res/Resource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Uses the returned count as the string length, so a lookup that fails and returns 0 gives an
// empty string; the unknown-command check relies on this.
std::u16string Text(HMENU menu, UINT item, UINT flags) {
    char16_t buffer[64] = {};
    int n = GetMenuString(menu, item, buffer, 64, flags);
    return std::u16string(buffer, n);
}

// File(100: Open 101, --, Recent popup(Clear 102)), Edit popup (Copy 200 checked, Paste 201 greyed)
std::shared_ptr<ResourceModule> SampleModule() {
    auto module = std::make_shared<ResourceModule>();
    MenuTemplate menu;
    menu.id = 300;
    // Popup entries carry id 0 and keep their children in the last field, which is filled by the
    // push_back calls that follow.
    MenuItemTemplate file{MF_POPUP, 0, u"File", {}};
    file.popup.push_back({MF_STRING, 101, u"Open", {}});
    file.popup.push_back({MF_SEPARATOR, 0, u"", {}});
    MenuItemTemplate recent{MF_POPUP, 0, u"Recent", {}};
    recent.popup.push_back({MF_STRING, 102, u"Clear", {}});
    file.popup.push_back(recent);
    MenuItemTemplate edit{MF_POPUP, 0, u"Edit", {}};
    edit.popup.push_back({MF_STRING | MF_CHECKED, 200, u"Copy", {}});
    edit.popup.push_back({MF_STRING | MF_GRAYED, 201, u"Paste", {}});
    menu.items = {file, edit};
    // The key must match the id that SetUp passes through MAKEINTRESOURCE, or LoadMenu finds
    // nothing.
    module->menus[300] = menu;
    return module;
}

class MenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The returned instance is how LoadMenu finds this module; the ASSERT stops the test
        // before its body if the load fails.
        instance = RegisterResourceModule(SampleModule());
        menu = LoadMenu(instance, MAKEINTRESOURCE(300));
        ASSERT_NE(menu, nullptr);
    }
    void TearDown() override {
        // The menu is destroyed before the module that it was loaded from is unregistered.
        DestroyMenu(menu);
        UnregisterResourceModule(instance);
    }
    HINSTANCE instance = nullptr;
    HMENU menu = nullptr;
};

TEST_F(MenuTest, LoadedTemplateKeepsShapeTextsAndStates) {
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    HMENU file = GetSubMenu(menu, 0);
    HMENU edit = GetSubMenu(menu, 1);
    ASSERT_TRUE(IsMenu(file));
    ASSERT_TRUE(IsMenu(edit));
    EXPECT_EQ(Text(menu, 0, MF_BYPOSITION), u"File");
    EXPECT_EQ(GetMenuItemID(menu, 0), static_cast<UINT>(-1)); // a popup has no command
    EXPECT_EQ(GetMenuItemCount(file), 3);
    EXPECT_EQ(GetMenuItemID(file, 0), 101u);
    // Position 1 of File is the separator, and its state is exactly MF_SEPARATOR with no other
    // bits set.
    EXPECT_EQ(GetMenuState(file, 1, MF_BYPOSITION), MF_SEPARATOR);
    // A position past the end gives the same -1 as a popup does.
    EXPECT_EQ(GetMenuItemID(file, 5), static_cast<UINT>(-1));
    // A command item has no submenu.
    EXPECT_EQ(GetSubMenu(file, 0), nullptr);
    // A popup's state carries its item count in the high byte.
    EXPECT_EQ(GetMenuState(menu, 1, MF_BYPOSITION), (2u << 8) | MF_POPUP);
    // Command 200 sits inside the Edit popup but is found from the top bar.
    EXPECT_EQ(GetMenuState(menu, 200, MF_BYCOMMAND), MF_CHECKED);
    EXPECT_EQ(GetMenuState(menu, 201, MF_BYCOMMAND), MF_GRAYED);
    // Each load is a copy of its own.
    HMENU second = LoadMenu(instance, MAKEINTRESOURCE(300));
    EXPECT_NE(second, menu);
    // Deleting File from the second copy leaves the first copy with 2 items, which shows the two
    // loads share no items.
    DeleteMenu(second, 0, MF_BYPOSITION);
    EXPECT_EQ(GetMenuItemCount(menu), 2);
    DestroyMenu(second);
    // An unknown template id and a null instance both give a null menu.
    EXPECT_EQ(LoadMenu(instance, MAKEINTRESOURCE(999)), nullptr);
    EXPECT_EQ(LoadMenu(nullptr, MAKEINTRESOURCE(300)), nullptr);
}

TEST_F(MenuTest, ByCommandReachesIntoNestedPopups) {
    EXPECT_EQ(Text(menu, 102, MF_BYCOMMAND), u"Clear");
    // CheckMenuItem returns the state from before the call, so the first call gives MF_UNCHECKED
    // and the second gives MF_CHECKED.
    EXPECT_EQ(CheckMenuItem(menu, 102, MF_BYCOMMAND | MF_CHECKED), MF_UNCHECKED);
    EXPECT_EQ(CheckMenuItem(menu, 102, MF_BYCOMMAND | MF_UNCHECKED), MF_CHECKED);
    // EnableMenuItem also returns the state from before the call.
    EXPECT_EQ(EnableMenuItem(menu, 101, MF_BYCOMMAND | MF_GRAYED), static_cast<BOOL>(MF_ENABLED));
    EXPECT_EQ(EnableMenuItem(menu, 101, MF_BYCOMMAND | MF_ENABLED), static_cast<BOOL>(MF_GRAYED));
    // The new id 103 replaces 102, so afterwards 102 is no longer found and gives -1.
    EXPECT_TRUE(ModifyMenu(menu, 102, MF_BYCOMMAND | MF_STRING, 103, u"Clear all"));
    EXPECT_EQ(Text(menu, 103, MF_BYCOMMAND), u"Clear all");
    EXPECT_EQ(GetMenuState(menu, 102, MF_BYCOMMAND), static_cast<UINT>(-1));

    // Inserting before a command puts the item into the popup that holds it.
    HMENU edit = GetSubMenu(menu, 1);
    // Paste (201) is at position 1 of Edit, so Cut takes position 1 and Paste moves to 2.
    EXPECT_TRUE(InsertMenu(menu, 201, MF_BYCOMMAND | MF_STRING, 205, u"Cut"));
    EXPECT_EQ(GetMenuItemCount(edit), 3);
    EXPECT_EQ(GetMenuItemID(edit, 1), 205u);
    EXPECT_TRUE(RemoveMenu(menu, 205, MF_BYCOMMAND));
    EXPECT_EQ(GetMenuItemCount(edit), 2);

    // Unknown commands fail everywhere.
    EXPECT_EQ(CheckMenuItem(menu, 999, MF_BYCOMMAND), static_cast<DWORD>(-1));
    EXPECT_EQ(EnableMenuItem(menu, 999, MF_BYCOMMAND), -1);
    EXPECT_FALSE(ModifyMenu(menu, 999, MF_BYCOMMAND, 1, u"x"));
    EXPECT_FALSE(RemoveMenu(menu, 999, MF_BYCOMMAND));
    EXPECT_FALSE(DeleteMenu(menu, 999, MF_BYCOMMAND));
    EXPECT_FALSE(InsertMenu(menu, 999, MF_BYCOMMAND, 1, u"x"));
    EXPECT_EQ(Text(menu, 999, MF_BYCOMMAND), u"");
}

TEST(Menu, BuiltMenusInsertByPositionAndCountAsThePlatformDoes) {
    HMENU menu = CreatePopupMenu();
    EXPECT_EQ(GetMenuItemCount(menu), 0);
    EXPECT_TRUE(AppendMenu(menu, MF_STRING, 1, u"One"));
    EXPECT_TRUE(AppendMenu(menu, MF_SEPARATOR, 0, nullptr));
    // Trace: the two appends give [1, sep]; inserting at 0 gives [2, 1, sep]; position 77 appends
    // to give [2, 1, sep, 3].
    EXPECT_TRUE(InsertMenu(menu, 0, MF_BYPOSITION | MF_STRING, 2, u"Two"));
    EXPECT_TRUE(InsertMenu(menu, 77, MF_BYPOSITION | MF_STRING, 3, u"Three")); // past the end appends
    // Command -1 matches no item, yet this insert appends to give [2, 1, sep, 3, 4], unlike the
    // failing insert before 999.
    EXPECT_TRUE(InsertMenu(menu, static_cast<UINT>(-1), MF_BYCOMMAND | MF_STRING, 4, u"Four"));
    ASSERT_EQ(GetMenuItemCount(menu), 5);
    const UINT ids[] = {2, 1, 0, 3, 4};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(GetMenuItemID(menu, i), ids[i]) << i;

    // Buffer sizes: a null buffer asks for the length; a short one truncates.
    EXPECT_EQ(GetMenuString(menu, 3, nullptr, 0, MF_BYCOMMAND), 5);
    char16_t small[3] = {};
    // A buffer of 3 holds 2 characters and the terminator, and the call returns 2.
    EXPECT_EQ(GetMenuString(menu, 3, small, 3, MF_BYCOMMAND), 2);
    EXPECT_EQ(std::u16string(small), u"Th");

    // Positions past the end fail.
    EXPECT_FALSE(RemoveMenu(menu, 5, MF_BYPOSITION));
    EXPECT_EQ(GetMenuState(menu, 5, MF_BYPOSITION), static_cast<UINT>(-1));
    MENUITEMINFO info;
    info.fMask = MIIM_ID;
    EXPECT_FALSE(GetMenuItemInfo(menu, 5, TRUE, &info));
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(menu));
    // After the first destroy the handle is no longer a menu, so a second destroy fails.
    EXPECT_FALSE(DestroyMenu(menu));
    EXPECT_EQ(GetMenuItemCount(menu), -1);
    EXPECT_FALSE(AppendMenu(menu, MF_STRING, 1, u"x"));
    EXPECT_FALSE(AppendMenu(nullptr, MF_STRING, 1, u"x"));
}

TEST(Menu, RemoveKeepsThePopupDeleteAndDestroyFreeIt) {
    HMENU bar = CreateMenu();
    HMENU kept = CreatePopupMenu();
    HMENU deleted = CreatePopupMenu();
    HMENU nested = CreatePopupMenu();
    // The Deleted popup owns Nested, so freeing Deleted must free Nested as well.
    AppendMenu(deleted, MF_POPUP, reinterpret_cast<UINT_PTR>(nested), u"Nested");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(kept), u"Kept");
    AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(deleted), u"Deleted");
    // A value that is not a live menu handle is refused as a popup.
    EXPECT_FALSE(AppendMenu(bar, MF_POPUP, 12345, u"Not a menu"));

    // Kept was at position 0; removing it leaves it alive and moves Deleted to position 0, which
    // the next line deletes.
    EXPECT_TRUE(RemoveMenu(bar, 0, MF_BYPOSITION));
    EXPECT_TRUE(IsMenu(kept));
    EXPECT_TRUE(DeleteMenu(bar, 0, MF_BYPOSITION));
    EXPECT_FALSE(IsMenu(deleted));
    EXPECT_FALSE(IsMenu(nested));

    // Modifying a popup item into a command frees the popup; destroying a menu frees its popups.
    HMENU replaced = CreatePopupMenu();
    AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(replaced), u"Replaced");
    // A popup that was detached earlier can be attached again.
    AppendMenu(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(kept), u"Kept");
    EXPECT_TRUE(ModifyMenu(bar, 0, MF_BYPOSITION | MF_STRING, 7, u"Seven"));
    EXPECT_FALSE(IsMenu(replaced));
    EXPECT_EQ(GetMenuItemID(bar, 0), 7u);
    // Kept belongs to bar again, so destroying bar frees it.
    EXPECT_TRUE(DestroyMenu(bar));
    EXPECT_FALSE(IsMenu(kept));
}

TEST(Menu, MenuContainingItselfDoesNotHang) {
    HMENU menu = CreatePopupMenu();
    // Both the command search and the destroy must stop although the menu reaches itself.
    AppendMenu(menu, MF_POPUP, reinterpret_cast<UINT_PTR>(menu), u"Self");
    EXPECT_EQ(CheckMenuItem(menu, 42, MF_BYCOMMAND), static_cast<DWORD>(-1));
    EXPECT_TRUE(DestroyMenu(menu));
    EXPECT_FALSE(IsMenu(menu));
}

TEST(Menu, ItemInfoReadsAndWritesEachMaskedField) {
    HMENU menu = CreatePopupMenu();
    HMENU sub = CreatePopupMenu();
    AppendMenu(menu, MF_STRING | MF_CHECKED, 10, u"Ten");
    AppendMenu(menu, MF_SEPARATOR, 0, nullptr);

    MENUITEMINFO info;
    char16_t text[16] = {};
    // With a buffer given, MIIM_TYPE copies the text and sets cch to the number of characters
    // copied, 3 for "Ten".
    info.fMask = MIIM_STATE | MIIM_ID | MIIM_TYPE | MIIM_SUBMENU;
    info.dwTypeData = text;
    info.cch = 16;
    ASSERT_TRUE(GetMenuItemInfo(menu, 10, FALSE, &info));
    EXPECT_EQ(info.wID, 10u);
    EXPECT_TRUE(info.fState & MFS_CHECKED);
    EXPECT_EQ(info.fType, MFT_STRING);
    EXPECT_EQ(info.hSubMenu, nullptr);
    EXPECT_EQ(std::u16string(text), u"Ten");
    EXPECT_EQ(info.cch, 3u);

    MENUITEMINFO sep;
    // A separator is reported with its type only.
    sep.fMask = MIIM_TYPE;
    ASSERT_TRUE(GetMenuItemInfo(menu, 1, TRUE, &sep));
    EXPECT_EQ(sep.fType, MFT_SEPARATOR);

    MENUITEMINFO length;
    length.fMask = MIIM_TYPE;
    ASSERT_TRUE(GetMenuItemInfo(menu, 0, TRUE, &length));
    EXPECT_EQ(length.cch, 3u);

    // Only the masked fields change.
    MENUITEMINFO set;
    // The new state replaces the old one, so the check set at append is cleared.
    set.fMask = MIIM_STATE | MIIM_TYPE;
    set.fState = MFS_GRAYED;
    set.dwTypeData = const_cast<LPWSTR>(u"Eleven");
    set.wID = 999; // not in the mask
    ASSERT_TRUE(SetMenuItemInfo(menu, 10, FALSE, &set));
    EXPECT_EQ(Text(menu, 10, MF_BYCOMMAND), u"Eleven");
    EXPECT_TRUE(GetMenuState(menu, 10, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(menu, 10, MF_BYCOMMAND) & MF_CHECKED);

    MENUITEMINFO popup;
    popup.fMask = MIIM_SUBMENU;
    popup.hSubMenu = sub;
    // Setting a submenu on the command item at position 0 turns it into a popup.
    ASSERT_TRUE(SetMenuItemInfo(menu, 0, TRUE, &popup));
    EXPECT_EQ(GetSubMenu(menu, 0), sub);
    // A handle that is not a menu is refused.
    popup.hSubMenu = reinterpret_cast<HMENU>(static_cast<uintptr_t>(4242));
    EXPECT_FALSE(SetMenuItemInfo(menu, 0, TRUE, &popup));
    // There is no command 77, so the lookup by command fails.
    EXPECT_FALSE(SetMenuItemInfo(menu, 77, FALSE, &set));
    // Sub now belongs to menu, so destroying menu frees sub too.
    DestroyMenu(menu);
    EXPECT_FALSE(IsMenu(sub));
}

} // namespace
