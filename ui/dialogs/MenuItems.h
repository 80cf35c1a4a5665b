// Menu helpers of the main frame: counting items, and replacing one by command id or position.
#pragma once

#include "platform/res/Menu.h"

// The number of items of a menu, counted by asking for each position's information; at most 256.
int CountMenuItems(HMENU menu);
// Replaces the item (a command id, or a position with MF_BYPOSITION in `flags`) by a new one with
// `flags`, `newId` and `text` at the same position. Nonzero only when the old item was deleted and
// the new one inserted; an id the menu does not hold changes nothing.
BOOL ReplaceMenuItem(HMENU menu, UINT item, UINT flags, UINT_PTR newId, LPCWSTR text);
