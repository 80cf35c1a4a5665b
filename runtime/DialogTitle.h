// The title header at the top of every dialog and settings page: the title bitmap of the current
// resource module at the left, the title beside it, and a black line under both.
#pragma once

#include "platform/gfx/Gdi.h"

#include <string_view>

// Height of the title bitmap: bitmap 225 on a 192-DPI screen, else 211, from the current resource
// module (the program's own when the current one lacks it); 0 when neither has it.
int GetTitleBitmapHeight();
// Draws the header into the top of `rect`: the bitmap at its top left, the title on one line
// vertically centred beside it (from the bitmap's width + 3 to the right edge), and a black line of
// the border width across the whole width at the bitmap's height.
void DrawDialogTitle(HDC dc, const RECT& rect, std::u16string_view title);
