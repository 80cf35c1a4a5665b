/*
 * Counts a menu's items by probing positions until the platform refuses one. Replaces an item by
 * deleting it and inserting the new one at its position, turning a command id into a position
 * first.
 */
#include "ui/dialogs/MenuItems.h"

namespace {
constexpr int kMaxItems = 256;
} // namespace

int CountMenuItems(HMENU menu) {
    int count = 0;
    // Stops at the first position that has no item, or at 256, whichever comes first.
    while (count < kMaxItems) {
        MENUITEMINFO info;
        info.fMask = MIIM_ID;
        if (!GetMenuItemInfo(menu, static_cast<UINT>(count), TRUE, &info))
            break;
        ++count;
    }
    return count;
}

BOOL ReplaceMenuItem(HMENU menu, UINT item, UINT flags, UINT_PTR newId, LPCWSTR text) {
    if (!(flags & MF_BYPOSITION)) {
        const int count = CountMenuItems(menu);
        int position = 0;
        // The first item whose id equals `item` gives the position.
        while (position < count && GetMenuItemID(menu, position) != item)
            ++position;
        item = static_cast<UINT>(position); // past the last item when none matched: nothing to delete
        flags |= MF_BYPOSITION;
    }
    if (!DeleteMenu(menu, item, MF_BYPOSITION))
        return FALSE;
    // Inserted by position where the old item stood, so the new item takes its place.
    return InsertMenu(menu, item, flags, newId, text);
}
