/*
 * Keeps the range, page and position of a window's horizontal and vertical bars in its window
 * record. SetWindowScrollRecord applies only the fields fMask names, then clamps the whole record
 * so page and position stay consistent. GetWindowScrollRecord copies back the fields asked for.
 * Both run inside WithWindow and return its fallback for an unknown window.
 */
#include "platform/window/ScrollInfo.h"

#include "platform/window/WindowTable.h"

#include <algorithm>

using namespace wintable;

namespace {

bool ValidBar(int bar) {
    return bar == SB_HORZ || bar == SB_VERT;
}

// The page is limited to 0 through span. Span is max - min + 1, computed in 64 bits so that
// extreme int ranges cannot overflow. Position and track position are limited to min through max -
// page + 1, with a zero page counted as 1. Example: min 0, max 99 and page 10 give last 90, so pos
// 95 becomes 90.
void Clamp(Wnd::ScrollBar& s) {
    const long long span = static_cast<long long>(s.max) - s.min + 1;
    s.page = static_cast<UINT>(std::clamp<long long>(s.page, 0, std::max(span, 0LL)));
    const long long last = std::max<long long>(s.min, s.max - std::max<long long>(s.page, 1) + 1);
    s.pos = static_cast<int>(std::clamp<long long>(s.pos, s.min, last));
    s.trackPos = static_cast<int>(std::clamp<long long>(s.trackPos, s.min, last));
}

} // namespace

int SetWindowScrollRecord(HWND hwnd, int bar, const SCROLLINFO* info) {
    if (!info || !ValidBar(bar))
        return 0;
    return WithWindow(hwnd, 0, [&](Wnd& w) {
        Wnd::ScrollBar& s = w.scroll[bar];
        if (info->fMask & SIF_RANGE) {
            s.min = info->nMin;
            // A max below min is raised to min, so the span is at least 1.
            s.max = std::max(info->nMin, info->nMax);
        }
        if (info->fMask & SIF_PAGE)
            s.page = info->nPage;
        if (info->fMask & SIF_POS)
            s.pos = s.trackPos = info->nPos;
        Clamp(s);
        return s.pos;
    });
}

BOOL GetWindowScrollRecord(HWND hwnd, int bar, SCROLLINFO* info) {
    if (!info || !ValidBar(bar))
        return FALSE;
    return WithWindow(hwnd, FALSE, [&](Wnd& w) {
        const Wnd::ScrollBar& s = w.scroll[bar];
        if (info->fMask & SIF_RANGE) {
            info->nMin = s.min;
            info->nMax = s.max;
        }
        if (info->fMask & SIF_PAGE)
            info->nPage = s.page;
        if (info->fMask & SIF_POS)
            info->nPos = s.pos;
        if (info->fMask & SIF_TRACKPOS)
            info->nTrackPos = s.trackPos;
        return TRUE;
    });
}
