/*
 * Draws and drives a scrolling list of rows laid out in one or two columns, where topLine_ is the
 * first shown line and pixelOffset_ the partial shift of a drag or animation. ComputeMetrics turns
 * the panel size, text height and row count into row height, line pitch, visible lines, cell width
 * and scroll track, and each change of size, rows or tab bar reruns it before the top line is
 * limited. The stylus handlers turn a press, its moves and its release into a tap that opens a
 * row, a drag, a thumb drag, a swipe or a task-strip action. Flings, settles, bounces and slides
 * run as DDAnimation steps fed back through OnAnimationStep. Selection changes and opens reach the
 * frame window as messages.
 */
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

// Selects a new solid pen and brush into the DC for the scope. The SelectObject calls need pen_
// and brush_ already made, and C++ initializes members in the order they are declared, not in the
// order of this list.
ScopedPenBrush::ScopedPenBrush(HDC hdc, COLORREF pen, COLORREF brush, int penWidth)
    : hdc_(hdc), pen_(CreatePen(PS_SOLID, penWidth, pen)), brush_(CreateSolidBrush(brush)),
      oldPen_(SelectObject(hdc, pen_)), oldBrush_(SelectObject(hdc, brush_)) {}

// Puts the DC's previous pen and brush back before deleting the new ones, because a GDI object
// should not be deleted while it is still selected into a DC.
ScopedPenBrush::~ScopedPenBrush() {
    SelectObject(hdc_, oldPen_);
    SelectObject(hdc_, oldBrush_);
    DeleteObject(pen_);
    DeleteObject(brush_);
}

// Keeps only the list kind and the icon strip description; nothing is loaded until Create and
// LoadImages.
CViewList::CViewList(int listType, IconStrip icons, DDViewHost* owner)
    : DDrawPanel(owner), listType_(listType), icons_(icons) {}

CViewList::~CViewList() {
    DebugTrace(u"CViewList::~CViewList. \n");
}

// Converts design pixels to device pixels through the owner's scale; without an owner the value
// passes through unchanged, e.g. S(48) stays 48.
int CViewList::S(int designPixels) const {
    return owner_ ? owner_->Scale(designPixels) : designPixels;
}

// Fails without an owner or when the base panel cannot be created. The shared images are fetched
// by id, so later calls can reuse them.
bool CViewList::Create(int left, int top, int right, int bottom) {
    if (!owner_ || !DDrawPanel::Create(left, top, right, bottom))
        return false;
    scrollButton_ = owner_->GetImage(kScrollButtonId, u"scroll_btn.png");
    scrollTip_ = owner_->GetImage(kScrollTipId, u"scroll_tip.png");
    stateIcons_ = owner_->GetImage(kStateIconsId, u"channel_status.png");
    taskProgress_ = owner_->GetImage(kTaskProgressId, u"task_progress.png");
    // When the panel has no surface of its own it draws on the owner's back buffer. The Resize
    // with no shift then sets the metrics and the top line.
    DDSurfacePtr surface = GetSurface() ? GetSurface() : owner_->GetBackBuffer();
    Resize(std::move(surface), 0, 0);
    return true;
}

// Loads the normal and the selected icon strip into surface slots 1 and 2, from one file with two
// background colors. It returns true in every case, with or without an owner or a file.
bool CViewList::LoadImages() {
    if (!owner_ || !icons_.file)
        return true;
    // A missing strip leaves the icons undrawn; the list still works.
    SetSurface(owner_->LoadImageSurface(icons_.normalId, icons_.file, icons_.normalBackground), 1);
    SetSurface(owner_->LoadImageSurface(icons_.selectedId, icons_.file, icons_.selectedBackground), 2);
    return true;
}

// Empties slots 1 and 2, undoing LoadImages.
void CViewList::ReleaseImages() {
    SetSurface(nullptr, 1);
    SetSurface(nullptr, 2);
}

void CViewList::Resize(DDSurfacePtr shared, int dx, int dy) {
    DDrawPanel::Resize(std::move(shared), dx, dy);
    if (landscapeRule_ && owner_) {
        const int width = rect_.right - rect_.left;
        const int height = rect_.bottom - rect_.top;
        const int columns = width > 1.5 * (height + owner_->GetTabBarHeight()) && width > 300 ? 2 : 1;
        if (columns != columns_) {
            // The same rows stay at the top: twice the lines in one column, half in two.
            topLine_ = columns == 1 ? topLine_ * 2 : topLine_ / 2;
            columns_ = columns;
        }
    }
    // The metrics come first, so the top-line limit that follows sees the new size.
    ComputeMetrics();
    LimitTopLine();
}

// Row height is three text lines plus 2×S(2), held within S(48)..S(144). The height left over
// below the whole rows is shared out among the visible lines as extra pitch. E.g. at scale 1 with
// text 20: row 64; a usable height of 300 gives 4 lines and a remainder of 44, so the pitch is 64
// + 11 = 75.
void CViewList::ComputeMetrics() {
    const int textHeight = owner_ ? owner_->GetTextHeight() : 0;
    rowHeight_ = std::clamp(3 * textHeight + 2 * S(2), S(48), S(144));
    // Keeps the row height at least 1 if the scale yields 0, because the height is divided by
    // below.
    rowHeight_ = std::max(rowHeight_, 1);
    const int usable = (rect_.bottom - rect_.top) - margins_.top - margins_.bottom;
    visibleLines_ = usable / rowHeight_;
    if (visibleLines_ < 1) {
        // Too short for one row: still one line, so nothing divides by zero; it is drawn clipped.
        visibleLines_ = 1;
        linePitch_ = rowHeight_;
    } else {
        linePitch_ =
            rowHeight_ +
            static_cast<int>(std::trunc(static_cast<double>(usable % rowHeight_) / visibleLines_ + 0.5));
    }
    const int count = static_cast<int>(rows_.size());
    // Lines round up: 7 rows in 2 columns make 4 lines.
    totalLines_ = (count + columns_ - 1) / columns_;
    // The scroll bar shows only when there are more lines than fit, and its S(24) then comes out
    // of the cell width.
    scrollBarShown_ = visibleLines_ < totalLines_;
    const int scrollWidth = scrollBarShown_ ? S(24) : 0;
    // At least 1, so HitTest's division by cellWidth_ always has a nonzero divisor.
    cellWidth_ =
        std::max(1, ((rect_.right - rect_.left) - margins_.left - margins_.right - scrollWidth) / columns_);
    // The track is an S(16)-wide strip S(4) in from the right edge, set S(4) inside the top and
    // bottom margins.
    track_.right = rect_.right - S(4);
    track_.left = track_.right - S(16);
    track_.top = rect_.top + margins_.top + S(4);
    track_.bottom = rect_.bottom - margins_.bottom - S(4);
}

// Keeps topLine_ within 0..MaxTopLine().
void CViewList::LimitTopLine() {
    topLine_ = std::clamp(topLine_, 0, MaxTopLine());
}

// The selection is 0 on an empty list, and otherwise within the row range.
void CViewList::LimitSelection() {
    selection_ = rows_.empty() ? 0 : std::clamp(selection_, 0, static_cast<int>(rows_.size()) - 1);
}

// The panel counts as shown when the owner lists it among its shown panels.
bool CViewList::IsShown() const {
    if (!owner_)
        return false;
    const auto& shown = owner_->GetShownPanels();
    return std::find(shown.begin(), shown.end(), this) != shown.end();
}

// SendMessage waits for the frame to handle the message. Without an owner or a frame window
// nothing is sent.
void CViewList::SendToFrame(UINT message, WPARAM wParam, LPARAM lParam) const {
    if (owner_ && owner_->GetFrameWindow())
        SendMessage(owner_->GetFrameWindow(), message, wParam, lParam);
}

// Returns the handle of the selected row, or 0 when the selection is out of range, which includes
// an empty list.
uint32_t CViewList::GetSelectedHandle() const {
    return selection_ >= 0 && selection_ < static_cast<int>(rows_.size()) ? rows_[selection_].handle : 0;
}

// Linear search; when handles repeat, the first matching row wins.
ListRow* CViewList::FindRow(uint32_t handle) {
    for (ListRow& row : rows_)
        if (row.handle == handle)
            return &row;
    return nullptr;
}

// Handle 0 returns false without a search.
bool CViewList::RefreshRow(uint32_t handle) {
    ListRow* row = handle ? FindRow(handle) : nullptr;
    if (!row)
        return false;
    RefreshRowFromObject(*row);
    return true;
}

// A row counts as visible when its line lies within visibleLines_ lines from topLine_;
// pixelOffset_ is not taken into account.
bool CViewList::IsRowVisible(uint32_t handle) const {
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].handle == handle) {
            const int line = static_cast<int>(i) / columns_;
            return line >= topLine_ && line < topLine_ + visibleLines_;
        }
    return false;
}

// Moves the top edge by headerOffset_, up when folding and down when unfolding, then recomputes
// the metrics. A repeated call with the same state returns early, so the shift is never applied
// twice.
void CViewList::SetTabBarFolded(bool folded) {
    if (folded == tabBarFolded_)
        return;
    tabBarFolded_ = folded;
    const int dy = folded ? -headerOffset_ : headerOffset_;
    rect_.top += dy;
    drawRect_.top += dy;
    ComputeMetrics();
    LimitTopLine();
}

// Clears every press and drag flag, including the strip press; fling and slide state are left as
// they are.
void CViewList::ResetTouch() {
    pressed_ = false;
    dragging_ = false;
    thumbDragging_ = false;
    horizontalTracking_ = false;
    strip_.pressed = false;
}

void CViewList::ResetState() {
    ResetTouch();
}

// ---------------------------------------------------------------------------------------------
// Rows and selection

void CViewList::ScrollIntoView(int index) {
    const int line = index / columns_;
    if (line >= topLine_ + visibleLines_)
        topLine_ = line - visibleLines_ + 1;
    else if (line < topLine_)
        topLine_ = line;
}

// Replaces the rows after stopping this panel's animations and clearing all touch state, then sets
// the top line and the selection by reason. The frame gets WM_LIST_SELECT for every reason except
// ROWS_BACK, ROWS_RESET and ROWS_SELECT_QUIET.
void CViewList::SetRows(std::vector<ListRow> rows, int reason, int direction, int index) {
    if (owner_)
        owner_->StopAnimations(this);
    ResetTouch();
    pixelOffset_ = 0;
    slideOffset_ = 0;
    sliding_ = false;
    flingRunning_ = false;
    stoppedFling_ = false;
    rows_ = std::move(rows);
    // The metrics must match the new row count before MaxTopLine is used below.
    ComputeMetrics();
    bool notify = true;
    switch (reason) {
    case ROWS_RELOAD:
        topLine_ = 0;
        selection_ = 0;
        break;
    case ROWS_REFRESH:
        // When the new rows no longer reach the current top line, the top moves to the last page
        // and the selection steps back one row.
        if (topLine_ > MaxTopLine()) {
            topLine_ = MaxTopLine();
            --selection_;
        }
        break;
    case ROWS_BACK:
        notify = false;
        break;
    case ROWS_RESET:
        topLine_ = 0;
        selection_ = 0;
        notify = false;
        break;
    case ROWS_SELECT:
    case ROWS_SELECT_QUIET:
        selection_ = index;
        LimitSelection();
        ScrollIntoView(selection_);
        notify = reason == ROWS_SELECT;
        break;
    case ROWS_SELECT_NO_SCROLL:
        // The index is used as is and the top line does not move to show it; the LimitSelection
        // below still clamps it.
        selection_ = index;
        break;
    default:
        break;
    }
    // Runs for every reason, so the ROWS_REFRESH decrement or an out-of-range index still ends in
    // a valid selection.
    LimitSelection();
    LimitTopLine();
    if (!notify) {
        if (IsShown())
            Redraw();
        return;
    }
    SendToFrame(WM_LIST_SELECT, GetSelectedHandle());
    // Only a reload of a non-empty, shown list goes on to pre-measuring and the entrance
    // animation; every other case just redraws when shown.
    if (reason != ROWS_RELOAD || rows_.empty() || !IsShown()) {
        if (IsShown())
            Redraw();
        return;
    }
    if (!menuLayout_) {
        // Lay out the texts of the first screens once, off the panel, so that the first frames of
        // the reveal or a fling find their glyphs ready.
        HDC hdc = nullptr;
        if (DirectDrawSurface* surface = GetSurface().get(); surface && surface->GetDC(&hdc) == DD_OK) {
            // Measures at most kPreMeasureScreens screens' worth of rows: each title word-wrapped
            // in the cell width less S(64), each detail on one line.
            const size_t n =
                std::min(rows_.size(), static_cast<size_t>(kPreMeasureScreens * visibleLines_ * columns_));
            for (size_t i = 0; i < n; ++i) {
                RECT r{0, 0, cellWidth_ - S(64), linePitch_};
                DrawText(hdc, rows_[i].title.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
                r = RECT{0, 0, cellWidth_, linePitch_};
                DrawText(hdc, rows_[i].detail.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
            }
            // The DC is released only when GetDC succeeded.
            surface->ReleaseDC(hdc);
        }
    }
    const int width = rect_.right - rect_.left;
    switch (direction) {
    case SLIDE_FROM_RIGHT:
    case SLIDE_FROM_LEFT:
        // The slide starts one panel width to the side the rows come from and runs back to 0.
        slideOffset_ = direction == SLIDE_FROM_RIGHT ? width : -width;
        sliding_ = true;
        StartListAnimation(kSlideFrames, ANIM_LIST_SLIDE, slideOffset_);
        break;
    default:
        // The channel list just redraws. Other lists start one panel height off and bounce back to
        // offset 0.
        if (listType_ == VIEW_CHANNELS) {
            Redraw();
        } else {
            pixelOffset_ = rect_.bottom - rect_.top;
            StartListAnimation(kBounceFrames, ANIM_LIST_BOUNCE, pixelOffset_);
        }
        break;
    }
}

// Empties the list and resets scrolling, selection, touch and animation offsets, without notifying
// the frame or redrawing.
void CViewList::ClearRows() {
    if (owner_)
        owner_->StopAnimations(this);
    rows_.clear();
    ResetTouch();
    topLine_ = 0;
    selection_ = 0;
    pixelOffset_ = 0;
    slideOffset_ = 0;
    sliding_ = false;
    flingRunning_ = false;
    ComputeMetrics();
}

// The same index returns early, so no repeated WM_LIST_SELECT is sent. Callers pass an index in
// range, e.g. OnTapAndHold passes a HitTest result.
void CViewList::SelectRow(int index, bool notify) {
    if (index == selection_)
        return;
    selection_ = index;
    if (notify)
        SendToFrame(WM_LIST_SELECT, GetSelectedHandle());
}

// When the selection is off screen, it first jumps to the first or last visible row instead of
// stepping. Otherwise it moves one row, and the top line follows to keep it in view. E.g. 2
// columns, top 3, 4 visible lines and 20 rows: visible rows 6..13.
void CViewList::MoveSelection(bool down, bool redraw) {
    if (rows_.empty())
        return;
    const int count = static_cast<int>(rows_.size());
    const int firstVisible = topLine_ * columns_;
    const int lastVisible = std::min(count, (topLine_ + visibleLines_) * columns_) - 1;
    if (selection_ < firstVisible)
        selection_ = firstVisible;
    else if (selection_ > lastVisible)
        selection_ = std::max(lastVisible, 0);
    else
        selection_ = std::clamp(selection_ + (down ? 1 : -1), 0, count - 1);
    const int line = selection_ / columns_;
    if (down && line >= topLine_ + visibleLines_)
        topLine_ = line - visibleLines_ + 1;
    else if (!down && line < topLine_)
        topLine_ = line;
    LimitTopLine();
    pixelOffset_ = 0;
    SendToFrame(WM_LIST_SELECT, GetSelectedHandle());
    if (redraw)
        Redraw();
}

// Moves the selection by whole lines (lines × columns rows) and the top line by the same count. It
// computes in 64 bits so a large line count cannot overflow, then clamps both.
void CViewList::MoveSelectionLines(int lines, bool redraw) {
    if (rows_.empty())
        return;
    const int64_t count = static_cast<int64_t>(rows_.size());
    selection_ = static_cast<int>(
        std::clamp<int64_t>(selection_ + static_cast<int64_t>(lines) * columns_, 0, count - 1));
    topLine_ = static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(topLine_) + lines, 0, MaxTopLine()));
    ScrollIntoView(selection_);
    LimitTopLine();
    pixelOffset_ = 0;
    SendToFrame(WM_LIST_SELECT, GetSelectedHandle());
    if (redraw)
        Redraw();
}

// Does nothing unless this list allows a task strip. The state is only stored; there is no redraw
// here.
void CViewList::SetTaskStrip(bool shown, bool folded, int total, int finished, std::vector<LONG> groups) {
    if (!taskStripAllowed_)
        return;
    strip_.shown = shown;
    strip_.folded = folded;
    strip_.total = total;
    strip_.finished = finished;
    strip_.groups = std::move(groups);
}

// Returns the row index under a point, or -1. A point within S(60) of the track's right edge
// belongs to the scroll bar. E.g. top 3, 2 columns, dy / pitch = 1 and column 1 give (3 + 1) × 2 +
// 1 = 9.
int CViewList::HitTest(int x, int y) const {
    if (scrollBarShown_ && x >= track_.right - S(60))
        return -1;
    if (!Contains(rect_, x, y))
        return -1;
    const int dy = y - rect_.top - margins_.top;
    const int dx = x - rect_.left - margins_.left;
    if (dy < 0 || dx < 0 || y >= rect_.bottom - margins_.bottom)
        return -1;
    const int column = dx / cellWidth_;
    if (column >= columns_)
        return -1;
    const int index = (topLine_ + dy / linePitch_) * columns_ + column;
    return index < static_cast<int>(rows_.size()) ? index : -1;
}

// ---------------------------------------------------------------------------------------------
// Scrolling

void CViewList::ScrollToPixel(int p) {
    // Turns the drag distance p, measured from the press, into a top line and a pixel remainder;
    // any positive p counts one more line. E.g. pitch 75, top at press 10, p = 100: 2 lines, top
    // 8, offset 100 − 150 = −50.
    int lines = p / linePitch_;
    partialLineDown_ = p >= 1;
    if (partialLineDown_)
        ++lines;
    const int top = topLineAtPress_ - lines;
    // Past the top, the top line is 0 and the rest of p stays as a positive offset, the overscroll
    // that ReleaseDrag bounces back.
    if (top < 0) {
        topLine_ = 0;
        pixelOffset_ = p - topLineAtPress_ * linePitch_;
    } else {
        // At the bottom, the top line stops at MaxTopLine and the offset keeps growing with the
        // drag.
        topLine_ = std::min(top, MaxTopLine());
        pixelOffset_ = p - (topLineAtPress_ - topLine_) * linePitch_;
    }
}

// Track height times the share of lines that are visible, plus one. E.g. a track of 400 with 5 of
// 20 lines visible gives 101.
int CViewList::ShareOfTrack() const {
    const int trackHeight = track_.bottom - track_.top;
    return totalLines_ > 0
               ? static_cast<int>(static_cast<double>(trackHeight) * visibleLines_ / totalLines_ + 1)
               : trackHeight;
}

// Never shorter than S(kMinThumbHeight), never longer than the track.
int CViewList::ThumbHeight() const {
    const int trackHeight = track_.bottom - track_.top;
    return std::min(trackHeight, std::max(ShareOfTrack(), S(kMinThumbHeight)));
}

// Maps the pen's y on the track to a top line, snapping y to an end when it is within S(50) of it,
// and puts the date group of the new top row in positionText_.
void CViewList::DragThumb(int y) {
    const int trackHeight = track_.bottom - track_.top;
    // A panel too short for a track has nothing to drag along (and nothing to divide by).
    if (trackHeight <= 0 || totalLines_ <= 0)
        return;
    const int thumbHeight = ThumbHeight();
    if (y < track_.top + S(50))
        y = track_.top + 1;
    else if (y > track_.bottom - S(50))
        y = track_.bottom - 1;
    int line = 0;
    if (thumbHeight > ShareOfTrack()) {
        // A marker held at its least size runs the track less its height: its middle follows the pen.
        const int run = trackHeight - thumbHeight;
        line = run > 0 ? static_cast<int>(static_cast<int64_t>(y - track_.top - thumbHeight / 2) *
                                          MaxTopLine() / run)
                       : 0;
    } else {
        y = std::min(y, track_.bottom - thumbHeight + 2);
        line = static_cast<int>(static_cast<int64_t>(std::abs(y - track_.top)) * totalLines_ / trackHeight);
    }
    topLine_ = std::clamp(line, 0, MaxTopLine());
    pixelOffset_ = 0;
    // Computed as size_t, so a large top line times the columns cannot overflow int.
    const size_t first = static_cast<size_t>(topLine_) * columns_;
    if (first < rows_.size())
        positionText_ = DateGroupText(rows_[first]);
    Redraw();
}

// Hands the owner a new animation for this panel, then sends the view window WM_DDTIMER_FAST. A
// positive variance also sets the variance and the half-bell option.
void CViewList::StartListAnimation(int frames, int kind, int distance, double start, double variance,
                                   bool stoppable) {
    if (!owner_)
        return;
    auto animation = std::make_unique<DDAnimation>(this, frames, kind);
    if (variance > 0.0) {
        animation->SetVariance(variance);
        animation->SetHalfBell();
    }
    animation->SetDistance(distance);
    animation->SetStartValue(start);
    animation->SetStoppable(stoppable);
    owner_->StartAnimation(std::move(animation));
    if (HWND window = owner_->GetDDWindow())
        SendMessage(window, WM_DDTIMER_FAST, 0, 0);
}

// Applies one animation frame to the offsets it drives, then redraws; unknown kinds return without
// drawing.
void CViewList::OnAnimationStep(DDAnimation* animation) {
    const int step = animation->Step();
    const bool last = animation->IsLastFrame();
    switch (animation->GetKind()) {
    case ANIM_LIST_FLING:
        // The fling's start value is the drag distance at release, so the content keeps moving
        // from where the pen left it.
        ScrollToPixel(static_cast<int>(animation->GetStartValue()) + step);
        if (std::abs(pixelOffset_) > 1.5 * linePitch_ || (last && std::abs(pixelOffset_) >= linePitch_ / 2)) {
            // Past an end (or left between lines): spring back from where it is. A flick fast enough
            // to leave the panel in one frame comes back from no further than the panel's height.
            const int height = rect_.bottom - rect_.top;
            pixelOffset_ = std::clamp(pixelOffset_, -height, height);
            animation->Init(kBounceFrames, ANIM_LIST_BOUNCE);
            animation->SetDistance(pixelOffset_);
        } else if (last) {
            pixelOffset_ = 0;
            flingRunning_ = false;
        }
        break;
    case ANIM_LIST_SETTLE:
        // A settle toward a partial line counts down from its distance. Otherwise it counts down
        // from the start offset, and on the last frame the top line advances one.
        pixelOffset_ = partialLineDown_ ? animation->GetDistance() - step
                                        : static_cast<int>(animation->GetStartValue()) - step;
        if (last) {
            if (!partialLineDown_) {
                ++topLine_;
                LimitTopLine();
            }
            pixelOffset_ = 0;
            flingRunning_ = false;
        }
        break;
    case ANIM_LIST_BOUNCE:
        // The offset shrinks from the distance toward 0 and is exactly 0 on the last frame.
        pixelOffset_ = last ? 0 : animation->GetDistance() - step;
        if (last)
            flingRunning_ = false;
        break;
    case ANIM_LIST_SLIDE:
        slideOffset_ = last ? 0 : animation->GetDistance() - step;
        if (last)
            sliding_ = false;
        break;
    default:
        return;
    }
    Redraw();
}

// ---------------------------------------------------------------------------------------------
// Stylus

void CViewList::OnLButtonDown(int x, int y) {
    // The press is checked against the scroll bar first, then the task strip, then the rows.
    ResetTouch();
    // A press during a fling has stopped it: the release is no tap, and the content stays put.
    stoppedFling_ = flingRunning_;
    flingRunning_ = false;
    offsetAtPress_ = stoppedFling_ ? pixelOffset_ : 0;
    pressTime_ = GetMessageTime(); // the pen's own times, however late this thread reads them
    moveTime_ = pressTime_;
    down_ = POINT{x, y};
    move_ = down_;
    // A press in the S(60) band at the right of the track grabs the thumb and jumps there at once.
    if (scrollBarShown_ && x >= track_.right - S(60) && y >= track_.top && y <= track_.bottom) {
        thumbDragging_ = true;
        DragThumb(y);
        return;
    }
    const RECT strip = GetTaskStripRect();
    // The strip's hit area reaches two cells above its bottom and one cell past its right edge.
    if (!IsEmptyRect(strip) &&
        Contains(RECT{strip.left, strip.bottom - 2 * S(48), strip.right + S(48), strip.bottom}, x, y)) {
        strip_.pressed = true;
        return;
    }
    // topLineAtPress_ anchors ScrollToPixel for the whole drag.
    if (HitTest(x, y) >= 0 || stoppedFling_) {
        pressed_ = true;
        topLineAtPress_ = topLine_;
    }
}

void CViewList::OnTapAndHold(int x, int y) {
    // Acts only before a drag starts: it selects the row under the point and notifies the frame.
    if (!pressed_ || dragging_)
        return;
    const int row = HitTest(x, y);
    // Nothing under the point (below the last row): the selection stays.
    if (row < 0)
        return;
    SelectRow(row, true);
    Redraw();
}

void CViewList::OnMouseMove(int x, int y) {
    moveTime_ = GetMessageTime();
    if (thumbDragging_) {
        move_ = POINT{x, y};
        if (scrollBarShown_)
            DragThumb(y);
        return;
    }
    if (!pressed_)
        return;
    // The first move past S(30) decides the drag. Vertical wins when both axes pass, and a
    // horizontal drag is only tracked as a swipe.
    const int dx = x - down_.x, dy = y - down_.y;
    const int threshold = S(30);
    if (!dragging_) {
        if (std::abs(dy) >= threshold) {
            dragging_ = true;
        } else if (std::abs(dx) >= threshold) {
            dragging_ = true;
            horizontalTracking_ = true;
        }
    }
    // A list whose rows all fit does not scroll.
    if (dragging_ && !horizontalTracking_ && scrollBarShown_) {
        // The offset at the press is added, so a drag that stopped a fling carries on from where
        // the content stood.
        ScrollToPixel(dy + offsetAtPress_);
        Redraw();
    }
}

// A row of S(48) cells at the bottom left: one cell when folded, otherwise one per group plus one.
// Unfolded with no groups, the rect is empty.
RECT CViewList::GetTaskStripRect() const {
    if (!taskStripAllowed_ || !strip_.shown)
        return RECT{};
    const int cell = S(48);
    const int cells = strip_.folded ? 1 : static_cast<int>(strip_.groups.size()) + 1;
    if (cells < 2 && !strip_.folded)
        return RECT{};
    return RECT{rect_.left + 1, rect_.bottom - cell, rect_.left + 1 + cells * cell, rect_.bottom};
}

// The first cell of the hit area toggles folding and tells the owner; the rest asks the frame to
// show the tasks. It returns false outside the area, and the release is then handled as an
// ordinary one.
bool CViewList::ReleaseOnStrip(int x, int y) {
    const RECT strip = GetTaskStripRect();
    const int cell = S(48);
    const RECT area{strip.left, strip.bottom - 2 * cell, strip.right + cell, strip.bottom};
    if (IsEmptyRect(strip) || !Contains(area, x, y))
        return false;
    if (x < area.left + cell) {
        strip_.folded = !strip_.folded;
        if (owner_)
            owner_->SetTaskStripExpanded(!strip_.folded);
        Redraw();
    } else {
        SendToFrame(WM_LIST_SHOWTASKS, 0);
    }
    return true;
}

void CViewList::OnLButtonUp(int x, int y) {
    if (strip_.pressed && ReleaseOnStrip(x, y)) {
        ResetTouch();
        return;
    }
    releaseTime_ = GetMessageTime();
    // The thumb is drawn again in place of the grip.
    thumbDragging_ = false;
    // A release after stopping a fling counts as a drag, so it is never taken as a tap.
    if (stoppedFling_) {
        dragging_ = true;
        stoppedFling_ = false;
    }
    if (owner_)
        owner_->SetFlingActive(false);
    // A horizontal track becomes a swipe only past one line pitch and above a speed of S(2) × 0.1.
    // Either way, the release ends here.
    if (horizontalTracking_) {
        const int dx = x - down_.x;
        releaseSpeed_ = PenSpeed(dx, pressTime_, releaseTime_);
        if (std::abs(dx) > linePitch_ && std::abs(releaseSpeed_) > S(2) * 0.1)
            SendToFrame(dx > 0 ? WM_LIST_SWIPERIGHT : WM_LIST_SWIPELEFT, 0);
        ResetTouch();
        return;
    }
    // A press long enough with no drag, over a row, is a tap. A drag with a scroll bar flings or
    // settles. Every other case snaps to a whole line.
    if (!rows_.empty()) {
        if (pressed_ && !dragging_) {
            // A tap needs more than 60 ms, and a row under the release point.
            if (PressDuration(pressTime_, releaseTime_) > static_cast<DWORD>(kTapMinMs) &&
                HitTest(x, y) >= 0) {
                // OnTapAndHold needs pressed_ still set, so it runs before ResetTouch; the row it
                // selects is the one OpenCurrent opens.
                OnTapAndHold(x, y);
                ResetTouch();
                OpenCurrent();
                return;
            }
        } else if (dragging_ && scrollBarShown_) {
            ReleaseDrag(x, y);
            ResetTouch();
            return;
        }
        Snap();
    }
    ResetTouch();
}

void CViewList::OnPressCancelled() {
    const bool moved = dragging_ || thumbDragging_ || stoppedFling_;
    stoppedFling_ = false;
    if (owner_)
        owner_->SetFlingActive(false);
    ResetTouch();
    // A dragged row comes to rest; the thumb is drawn again in place of the grip.
    if (moved && !rows_.empty())
        Snap();
}

void CViewList::ReleaseDrag(int /*x*/, int y) {
    const bool atEnd = topLine_ <= 0 || topLine_ >= MaxTopLine();
    if (atEnd && !(topLine_ == 0 && pixelOffset_ < 0)) {
        StartListAnimation(kBounceFrames, ANIM_LIST_BOUNCE, pixelOffset_);
        return;
    }
    const int dy = y - down_.y + offsetAtPress_;
    dragDistanceAtRelease_ = dy;
    // Press and release in one tick count as one millisecond.
    const DWORD elapsed = PressDuration(pressTime_, releaseTime_);
    releaseSpeed_ = PenSpeed(dy, pressTime_, releaseTime_);
    const bool fast = std::abs(releaseSpeed_) > S(2) * 0.5;
    // Frames follow the press time in 33 ms steps, held within 30..60; e.g. 1.5 s gives 45.
    const int frames = std::clamp(static_cast<int>(elapsed / 33), 30, 60);
    // Distance is speed × frames × 33, scaled by 0.75 for a fast release or 0.5 otherwise, then
    // cut to whole lines. E.g. speed 2, 45 frames, fast: 2227; with pitch 75, whole is 2175.
    const int distance = static_cast<int>(std::trunc(releaseSpeed_ * frames * 33 * (fast ? 0.75 : 0.5)));
    const int whole = distance / linePitch_ * linePitch_;
    if (std::abs(whole) > linePitch_) {
        const int fling = whole + std::abs(pixelOffset_) - (partialLineDown_ ? 1 : 0);
        StartListAnimation(frames, ANIM_LIST_FLING, fling, dy, fast ? 0.5 : 1.0, true);
    } else {
        // A release too short for a fling settles: toward the partial line it came from, or over
        // one more line's pitch.
        const int settle = partialLineDown_ ? pixelOffset_ : pixelOffset_ + linePitch_;
        StartListAnimation(kSettleFrames, ANIM_LIST_SETTLE, settle, pixelOffset_, 1.0, true);
    }
    // Marks the fling as running, so a press during it stops it rather than tapping.
    flingRunning_ = true;
    if (owner_)
        owner_->SetFlingActive(true);
}

void CViewList::Snap() {
    // An offset of −(pitch/2 + 1) or lower advances one line. E.g. with pitch 75, an offset of −40
    // gives −3 < 1, so the next line; −30 stays.
    if (pixelOffset_ + linePitch_ / 2 < 1)
        ++topLine_;
    topLine_ = std::min(topLine_, MaxTopLine());
    pixelOffset_ = 0;
    Redraw();
}

// Asks the frame to open the selected row's handle; an out-of-range selection sends nothing.
void CViewList::OpenCurrent() {
    if (selection_ >= 0 && selection_ < static_cast<int>(rows_.size()))
        SendToFrame(WM_LIST_OPEN, rows_[selection_].handle);
}

// ---------------------------------------------------------------------------------------------
// Drawing
