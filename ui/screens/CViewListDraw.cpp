// Drawing the list view: background, rows, scroll bar, position box and task strip.
#include "ui/screens/CViewList.h"

#include "platform/kernel/Debug.h"
#include "platform/kernel/Time.h"
#include "platform/window/Window.h"
#include "resources/StringTable.h"
#include "ui/screens/CViewListStyle.h"
#include "ui/screens/DDAnimation.h"
#include "ui/screens/DDDrawing.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewHost.h"

#include <cmath>
#include <cstdlib>

using namespace viewlist;

// DrawContent reads owner_ for the text height, so without an owner, a surface or the drawable
// flag nothing at all is drawn.
void CViewList::Draw() {
    if (!drawable_ || !owner_ || !GetSurface())
        return;
    // A sliding list draws over what the screen showed before, filling only where it has arrived.
    if (!sliding_)
        DDrawPanel::Draw();
    // DrawContent runs in both cases: when not sliding it draws over the base panel's fill, and
    // while sliding it draws over the previous screen.
    DrawContent();
}

// Every path after a successful GetDC reaches the ReleaseDC at the end, so a new early return
// between them must release the DC too.
void CViewList::DrawContent() {
    DirectDrawSurface* surface = GetSurface().get();
    HDC hdc = nullptr;
    if (!surface || surface->GetDC(&hdc) != DD_OK)
        return;
    // Transparent text lets titles lie over the selection fill without a box behind each string.
    SetBkMode(hdc, TRANSPARENT);
    // With no rows, only the no-data text is drawn: background, rows, scroll bar and position box
    // are skipped, but the task strip still is.
    if (rows_.empty() && emptyTextShown_) {
        SetTextColor(hdc, kWhite);
        const int top = rect_.top + margins_.top + S(30);
        // The message box is two text lines high and sits 30 design pixels below the top margin.
        // The max with 1 keeps the box from being empty when the text height is 0.
        RECT r{rect_.left, top, rect_.right, top + 2 * std::max(owner_->GetTextHeight(), 1)};
        DrawText(hdc, LoadLocalizedString(IDS_NO_DATA).c_str(), -1, &r,
                 DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    } else {
        // Virtual: the base version fills only while a slide runs, and derived lists may fill
        // differently.
        DrawBackground(hdc);
        DrawRows(hdc);
        if (scrollBarShown_ && !sliding_)
            DrawScrollBar(hdc);
        if (sliding_ && !positionText_.empty())
            DrawPositionBox(hdc);
    }
    // The strip is drawn after the rows and the scroll bar, so it lies over them.
    DrawTaskStrip(hdc);
    surface->ReleaseDC(hdc);
}

// A positive offset moves the rows right, so the covered part runs from left + offset to the right
// edge. With rect 0..480 and offset 100, the fill covers 100..480 and the edge line is at x 100;
// with offset -100 it covers 0..380, edge at 379. An offset past the width leaves the edge outside
// the panel, and no line is drawn.
void CViewList::DrawBackground(HDC hdc) {
    if (!sliding_ || slideOffset_ == 0)
        return;
    RECT covered = rect_;
    int edge;
    if (slideOffset_ > 0) {
        covered.left = std::min(rect_.right, rect_.left + slideOffset_);
        edge = covered.left;
    } else {
        covered.right = std::max(rect_.left, rect_.right + slideOffset_);
        edge = covered.right - 1;
    }
    FillSolidRect(hdc, covered, kSlideFill);
    if (edge >= rect_.left && edge < rect_.right)
        FillSolidRect(hdc, RECT{edge, rect_.top, edge + 1, rect_.bottom}, kSlideEdge);
}

void CViewList::DrawRows(HDC hdc) {
    const int clipTop = rect_.top + margins_.top;
    const int clipBottom = rect_.bottom - margins_.bottom;
    // The clip cuts partly scrolled rows at the top and bottom margins. It is removed again at the
    // end of the method.
    IntersectClipRect(hdc, rect_.left, clipTop, rect_.right, clipBottom);
    const int textHeight = owner_->GetTextHeight();
    // Centres three text lines in a row's pitch: a pitch of 120 with text 30 gives (120 - 90) / 2
    // = 15. A negative result becomes 0.
    const int inset = std::max(0, (linePitch_ - 3 * textHeight) / 2);
    const int icon = S(48);
    // Surfaces 1 and 2 hold the icon strip on the row colour and on the selection colour. If GetDC
    // fails, that DC stays null and every icon needing it is skipped.
    DirectDrawSurface* strips[2] = {GetSurface(1).get(), GetSurface(2).get()};
    HDC stripDc[2] = {nullptr, nullptr};
    for (int i = 0; i < 2; ++i)
        if (strips[i] && strips[i]->GetDC(&stripDc[i]) != DD_OK)
            stripDc[i] = nullptr;
    // Without state icons the size is zero, so the bounds check below rejects each state icon.
    const SIZE stateSize = stateIconsShown_ ? BitmapSize(stateIcons_) : SIZE{0, 0};
    HBRUSH selBrush = CreateSolidBrush(selectionBrush_);
    HPEN selPen = CreatePen(PS_SOLID, 1, selectionPen_);
    const int count = static_cast<int>(rows_.size());
    // One line past the visible ones is included for the line partly shown at the bottom when
    // pixelOffset_ shifts the rows, capped at totalLines_.
    const int lastLine = std::min(topLine_ + visibleLines_ + 1, totalLines_);
    for (int line = topLine_; line < lastLine; ++line) {
        const int y = clipTop + pixelOffset_ + (line - topLine_) * linePitch_;
        if (y >= clipBottom || y + linePitch_ <= clipTop)
            continue;
        for (int column = 0; column < columns_; ++column) {
            const int index = line * columns_ + column;
            // The last line may be only partly filled.
            if (index >= count)
                break;
            const ListRow& row = rows_[index];
            const int x = rect_.left + margins_.left + slideOffset_ + column * cellWidth_;
            // An indented row starts 24 design pixels further right and keeps its right edge.
            const RECT cell{x + (row.indented ? S(24) : 0), y, x + cellWidth_, y + linePitch_};
            const bool selected = index == selection_;
            // The separator is a one-pixel gradient line on the cell's bottom edge, 20 design
            // pixels in from each side, pale in the middle.
            if (row.separatorAfter) {
                const int middle = (cell.left + cell.right) / 2;
                GradientFillRect(hdc, cell.left + S(20), cell.bottom - 1, middle, cell.bottom, kSeparatorEdge,
                                 kSeparatorMiddle, false);
                GradientFillRect(hdc, middle, cell.bottom - 1, cell.right - S(20), cell.bottom,
                                 kSeparatorMiddle, kSeparatorEdge, false);
            }
            if (selected) {
                HGDIOBJ oldBrush = SelectObject(hdc, selBrush), oldPen = SelectObject(hdc, selPen);
                if (roundedSelection_)
                    RoundRect(hdc, cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1, S(20),
                              S(20));
                else
                    Rectangle(hdc, cell.left + 1, cell.top + 1, cell.right - 1, cell.bottom - 1);
                // The previous objects go back before the row's text is drawn, and so before the
                // brush and pen are deleted at the end.
                SelectObject(hdc, oldBrush);
                SelectObject(hdc, oldPen);
            }
            DrawItemText(hdc, row, cell, inset);
            const int iconX = cell.left + S(8);
            // Menu rows centre the icon vertically; other rows align it with the title's top at
            // the inset.
            const int iconY = menuLayout_ ? cell.top + (linePitch_ - icon) / 2 : cell.top + inset;
            DirectDrawSurface* strip = strips[selected ? 1 : 0];
            // An icon is copied only if its 48-pixel cell lies inside the strip: at 48 pixels,
            // index 3 needs a strip at least 192 wide. A negative index means no icon.
            if (row.icon >= 0 && stripDc[selected ? 1 : 0] && (row.icon + 1) * icon <= strip->Width() &&
                icon <= strip->Height())
                BitBlt(hdc, iconX, iconY, icon, icon, stripDc[selected ? 1 : 0], row.icon * icon, 0, SRCCOPY);
            const int state = S(32);
            // The 32-pixel state icon overlaps the icon's lower right corner and sticks out 8
            // design pixels right and down, alpha-blended.
            if (row.stateIcon >= 0 && (row.stateIcon + 1) * state <= stateSize.cx && state <= stateSize.cy)
                AlphaBlendBitmap(hdc, stateIcons_,
                                 RECT{iconX + icon - state + S(8), iconY + icon - state + S(8),
                                      iconX + icon + S(8), iconY + icon + S(8)},
                                 StripCell(row.stateIcon, state));
        }
    }
    DeleteObject(selBrush);
    DeleteObject(selPen);
    for (int i = 0; i < 2; ++i)
        if (stripDc[i])
            strips[i]->ReleaseDC(stripDc[i]);
    // Removing the clip lets the scroll bar, the position box and the task strip draw outside the
    // row area.
    SelectClipRgn(hdc, nullptr);
}

std::u16string CViewList::FitTitle(HDC hdc, const ListRow& row, const RECT& box) {
    // Measures the wrapped height at the box's width, starting from a zero-height rect, and
    // compares it with the box's height.
    const auto fits = [&](const std::u16string& text) {
        RECT r{box.left, box.top, box.right, box.top};
        DrawText(hdc, text.c_str(), -1, &r, DT_WORDBREAK | DT_CALCRECT | DT_NOPREFIX);
        return r.bottom <= box.bottom;
    };
    // The kept tail is clamped to 0 and the title's length. With no tail, a title that does not
    // fit is left to the DT_END_ELLIPSIS of DrawItemText.
    const size_t tail = std::min<size_t>(std::max(row.keptTail, 0), row.title.size());
    if (tail == 0 || fits(row.title))
        return row.title;
    // The longest start of the title that fits with an ellipsis and the kept tail after it.
    const std::u16string_view head(row.title.data(), row.title.size() - tail);
    const std::u16string end = u"\u2026" + row.title.substr(row.title.size() - tail);
    // Binary search for the longest head prefix that still fits with the ellipsis and the tail.
    // Rounding mid up makes low = mid always progress. If no prefix fits, low stays 0 and only the
    // ellipsis and tail are returned.
    size_t low = 0, high = head.size();
    while (low < high) {
        const size_t mid = (low + high + 1) / 2;
        if (fits(std::u16string(head.substr(0, mid)) + end))
            low = mid;
        else
            high = mid - 1;
    }
    return std::u16string(head.substr(0, low)) + end;
}

void CViewList::DrawItemText(HDC hdc, const ListRow& row, const RECT& cell, int inset) {
    const int textHeight = owner_->GetTextHeight();
    // Text starts 64 design pixels into the cell, past the icon.
    const int left = cell.left + S(64);
    const int right = cell.right - std::max(inset, S(8));
    const bool hasDetail = !row.detail.empty();
    SetTextColor(hdc, kWhite);
    // With a detail, the title box gives up one text line at its bottom, and the detail is drawn
    // right-aligned in that line.
    RECT title{left, cell.top + inset, right, cell.bottom - inset - (hasDetail ? textHeight : 0)};
    const std::u16string text = FitTitle(hdc, row, title);
    DrawText(hdc, text.c_str(), -1, &title, DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX);
    if (!hasDetail)
        return;
    SetTextColor(hdc, kDetailText);
    RECT detail{left, cell.bottom - inset - textHeight, right, cell.bottom - inset};
    DrawText(hdc, row.detail.c_str(), -1, &detail, DT_SINGLELINE | DT_RIGHT | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void CViewList::DrawScrollBar(HDC hdc) {
    const int trackHeight = track_.bottom - track_.top;
    // A track of two pixels or less has no inside after its 1-pixel inset, and no lines means
    // there is nothing to divide by.
    if (trackHeight <= 2 || totalLines_ <= 0)
        return;
    {
        ScopedPenBrush pb(hdc, kTrackPen, kTrackBrush);
        Rectangle(hdc, track_.left + 1, track_.top + 1, track_.right - 1, track_.bottom - 1);
    }
    const int thumbHeight = ThumbHeight();
    const double scrolled = static_cast<double>(linePitch_) * topLine_ - pixelOffset_;
    int thumbTop = track_.top +
                   static_cast<int>(trackHeight * scrolled / (static_cast<double>(linePitch_) * totalLines_));
    // Once the thumb is enlarged past its share, the proportional top would push it off the track.
    // Instead the scroll range, pitch times MaxTopLine, maps onto the track less the thumb, so the
    // last top line puts the thumb at the bottom.
    if (thumbHeight > ShareOfTrack() && MaxTopLine() > 0) // held at its least size: it runs the rest
        thumbTop = track_.top + static_cast<int>((trackHeight - thumbHeight) * scrolled /
                                                 (static_cast<double>(linePitch_) * MaxTopLine()));
    // The clamp keeps the thumb in the track while rubber-band scrolling goes past either end.
    thumbTop = std::clamp(thumbTop, static_cast<int>(track_.top),
                          std::max<int>(track_.top, track_.bottom - thumbHeight));
    // Kept in thumbRect_ for GetThumbRect.
    thumbRect_ =
        RECT{track_.left, thumbTop, track_.right, std::min<int>(thumbTop + thumbHeight, track_.bottom)};
    if (!thumbDragging_) {
        {
            ScopedPenBrush pb(hdc, kThumbPen, kThumbBrush);
            Rectangle(hdc, thumbRect_.left, thumbRect_.top, thumbRect_.right, thumbRect_.bottom);
        }
        // The grip line across the middle appears only when the thumb is taller than 26 design
        // pixels.
        if (thumbRect_.bottom - thumbRect_.top > S(26)) {
            HPEN grip = CreatePen(PS_SOLID, 1, kGripPen);
            HGDIOBJ old = SelectObject(hdc, grip);
            const int middle = (thumbRect_.top + thumbRect_.bottom) / 2;
            MoveToEx(hdc, thumbRect_.left + S(4), middle, nullptr);
            LineTo(hdc, thumbRect_.right - S(4), middle);
            SelectObject(hdc, old);
            DeleteObject(grip);
        }
        return;
    }
    // The grip under the finger, and left of it the bubble with the date group of the top line.
    const SIZE button = BitmapSize(scrollButton_);
    const int buttonWidth = S(60), buttonHeight = S(100);
    // While dragging, the button image is stretched to 60 by 100 design pixels, centred on the
    // finger's y and held inside the panel vertically.
    const int buttonTop = std::clamp<int>(move_.y - buttonHeight / 2, rect_.top, rect_.bottom - buttonHeight);
    const RECT buttonRect{track_.right - buttonWidth, buttonTop, track_.right, buttonTop + buttonHeight};
    if (button.cx > 0)
        AlphaBlendBitmap(hdc, scrollButton_, buttonRect, RECT{0, 0, button.cx, button.cy});
    const SIZE tip = BitmapSize(scrollTip_);
    const int slice = S(20);
    // The bubble needs text, both flags, and a tip image wider than its two 20-pixel end slices.
    if (positionText_.empty() || !groupTipAllowed_ || !tipShown_ || tip.cx < 2 * slice + 1)
        return;
    SIZE text{};
    GetTextExtentPoint32(hdc, positionText_.c_str(), static_cast<int>(positionText_.size()), &text);
    // The text width is capped at 240 design pixels. The bubble's end slices are copied unscaled
    // and only the middle stretches, so the ends keep their shape at any width. The bubble's right
    // edge meets the button's left edge.
    const int textWidth = std::min<int>(text.cx, S(240));
    const int middle = (buttonRect.top + buttonRect.bottom) / 2;
    const RECT bubble{buttonRect.left - 2 * slice - textWidth, middle - tip.cy / 2, buttonRect.left,
                      middle - tip.cy / 2 + tip.cy};
    AlphaBlendBitmap(hdc, scrollTip_, RECT{bubble.left, bubble.top, bubble.left + slice, bubble.bottom},
                     RECT{0, 0, slice, tip.cy});
    AlphaBlendBitmap(hdc, scrollTip_,
                     RECT{bubble.left + slice, bubble.top, bubble.right - slice, bubble.bottom},
                     RECT{slice, 0, tip.cx - slice, tip.cy});
    AlphaBlendBitmap(hdc, scrollTip_, RECT{bubble.right - slice, bubble.top, bubble.right, bubble.bottom},
                     RECT{tip.cx - slice, 0, tip.cx, tip.cy});
    SetTextColor(hdc, kWhite);
    RECT textRect{bubble.left + slice, bubble.top, bubble.right - slice, bubble.bottom};
    DrawText(hdc, positionText_.c_str(), -1, &textRect,
             DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void CViewList::DrawPositionBox(HDC hdc) {
    const int middle = (rect_.top + rect_.bottom) / 2;
    // The box is 150 by 60 design pixels, with its right edge at the track's left, vertically
    // centred on the panel.
    const RECT box{track_.left - S(150), middle - S(30), track_.left, middle + S(30)};
    {
        ScopedPenBrush pb(hdc, kBoxPen, kBoxBrush);
        RoundRect(hdc, box.left, box.top, box.right, box.bottom, S(10), S(10));
    }
    SetTextColor(hdc, kWhite);
    RECT text = box;
    DrawText(hdc, positionText_.c_str(), -1, &text, DT_SINGLELINE | DT_VCENTER | DT_CENTER | DT_NOPREFIX);
}

void CViewList::DrawTaskStrip(HDC hdc) {
    const RECT strip = GetTaskStripRect();
    // An empty rectangle from GetTaskStripRect means the strip is not drawn.
    if (IsEmptyRect(strip))
        return;
    const int cell = S(48);
    const SIZE icons = BitmapSize(taskProgress_);
    auto drawIcon = [&](int index, int slot) {
        // Each icon is a 48-pixel cell of the progress image, drawn only if it lies inside the
        // bitmap.
        if ((index + 1) * cell <= icons.cx && cell <= icons.cy)
            AlphaBlendBitmap(
                hdc, taskProgress_,
                RECT{strip.left + slot * cell, strip.top, strip.left + (slot + 1) * cell, strip.bottom},
                StripCell(index, cell));
    };
    // Folded, the strip is a rounded box showing icon 1 alone.
    if (strip_.folded) {
        {
            ScopedPenBrush pb(hdc, kStripPen, kStripBrush);
            RoundRect(hdc, strip.left, strip.top, strip.right, strip.bottom, S(10), S(10));
        }
        drawIcon(1, 0);
        return;
    }
    {
        ScopedPenBrush pb(hdc, kStripPen, kStripBrush);
        Rectangle(hdc, strip.left, strip.top, strip.right, strip.bottom);
    }
    const RECT bar{strip.left + cell, strip.top + 1, strip.right - 1, strip.bottom - 1};
    // Nothing to show as done while the total is unknown (sync mode with no task gives 0 of 0).
    if (strip_.total > 0 && strip_.finished > 0) {
        const int done = std::min(strip_.finished, strip_.total);
        // The product is computed in 64 bits. With a 400-pixel bar and 3 of 4 finished, the width
        // is 300. Finished is capped at total, so the bar never overruns.
        const int width = static_cast<int>(static_cast<int64_t>(bar.right - bar.left) * done / strip_.total);
        GradientFillRect(hdc, bar.left, bar.top, bar.left + width, bar.bottom, kStripBarLeft, kStripBarRight,
                         false);
    }
    drawIcon(0, 0);
    int slot = 1;
    // Group g shows icon g + 1. Slots count up only for positive groups, so skipped groups leave
    // no gap.
    for (LONG group : strip_.groups)
        if (group > 0)
            drawIcon(static_cast<int>(group) + 1, slot++);
}
