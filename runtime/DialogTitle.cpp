/*
 * Loads the dialog title bitmap and uses it to measure and draw dialog headers. The bitmap comes
 * from the current resource module, falling back to the program's own, and a high-resolution
 * variant is picked at 192 DPI. Each call loads and deletes its own bitmap, so nothing is cached
 * between calls.
 */
#include "runtime/DialogTitle.h"

#include "platform/controls/ControlLook.h"
#include "platform/res/Resource.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "runtime/MainWindow.h"

#include <string>

namespace {

// The title bitmap for the screen in use; the caller deletes it.
HBITMAP LoadTitleBitmap() {
    // Only exactly 192 DPI selects the high variant; 144, for example, uses the normal one.
    const UINT id = GetScreenDpi() == 192 ? IDB_DIALOG_TITLE_HIGH : IDB_DIALOG_TITLE;
    if (HBITMAP bitmap = LoadBitmap(GetResourceHandle(), MAKEINTRESOURCE(id)))
        return bitmap;
    return LoadBitmap(GetProgramResourceModule(), MAKEINTRESOURCE(id));
}

} // namespace

int GetTitleBitmapHeight() {
    HBITMAP bitmap = LoadTitleBitmap();
    BITMAP bm;
    // 0 when the bitmap is missing or GetObject fails.
    const int height = bitmap && GetObject(bitmap, sizeof bm, &bm) ? bm.bmHeight : 0;
    DeleteObject(bitmap);
    return height;
}

void DrawDialogTitle(HDC dc, const RECT& rect, std::u16string_view title) {
    HBITMAP bitmap = LoadTitleBitmap();
    BITMAP bm;
    if (!bitmap || !GetObject(bitmap, sizeof bm, &bm)) {
        DeleteObject(bitmap);
        return;
    }
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bitmap);
    // Constant alpha 255 with AC_SRC_ALPHA blends by the bitmap's own per-pixel alpha.
    const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    // Drawn at the bitmap's own size, not stretched to the rect.
    AlphaBlend(dc, rect.left, rect.top, bm.bmWidth, bm.bmHeight, mem, 0, 0, bm.bmWidth, bm.bmHeight, blend);
    SelectObject(mem, old);
    DeleteDC(mem);
    // Deleted only after it has been selected out of the memory DC.
    DeleteObject(bitmap);
    // Example: with rect.left 10 and a bitmap 40 wide, the text starts at 53; the band is as tall
    // as the bitmap, not the rect.
    const RECT band{rect.left + bm.bmWidth + 3, rect.top, rect.right, rect.top + bm.bmHeight};
    controls::DrawLabel(dc, title, band, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS,
                        controls::ControlFont(controls::FontKind::Title), RGB(0, 0, 0));
    // The border metric sets the line's thickness.
    const int line = GetSystemMetrics(SM_CXBORDER);
    controls::FillSolid(
        dc, RECT{rect.left, rect.top + bm.bmHeight, rect.right, rect.top + bm.bmHeight + line}, RGB(0, 0, 0));
}
