/*
 * Implements a scrolling, stylus-driven list panel that paints onto a DirectDraw surface, with
 * rows laid out in one or two columns of lines, each line linePitch_ pixels tall. ComputeMetrics
 * derives row height, visible lines, cell width and the scroll track from the panel rect; it must
 * run after any change to size, rows or columns, and LimitTopLine follows it. A press goes from
 * OnLButtonDown through OnMouseMove to OnLButtonUp, which opens a tapped row, sends a swipe, snaps
 * to a line, or hands a drag to ReleaseDrag to start a fling, settle or bounce animation.
 * OnAnimationStep then moves pixelOffset_, topLine_ or slideOffset_ frame by frame. Selection
 * changes and opens reach the frame window as synchronous messages. Draw paints the rows with
 * their icons, the scroll bar or drag grip, the slide position box and an optional task progress
 * strip.
 */
#include "ui/CViewList.h"

#include "platform/kernel/Debug.h"
#include "platform/kernel/Time.h"
#include "platform/window/Window.h"
#include "resources/StringTable.h"
#include "ui/DDAnimation.h"
#include "ui/DDDrawing.h"
#include "ui/DDMessages.h"
#include "ui/DDViewManager.h"

#include <cmath>
#include <cstdlib>

namespace {

// COLORREF literals are laid out as 0x00BBGGRR, so the lowest byte is the red channel.
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kDetailText = 0xA6A6A6;
constexpr COLORREF kSeparatorEdge = 0x6C6B6D;
constexpr COLORREF kSeparatorMiddle = 0xABABAB;
constexpr COLORREF kTrackPen = 0x050505;
constexpr COLORREF kTrackBrush = 0x7E7E7F;
constexpr COLORREF kThumbPen = 0xC5B420;
constexpr COLORREF kThumbBrush = 0xF3D776;
constexpr COLORREF kGripPen = 0x5E5E5F;
constexpr COLORREF kBoxPen = 0x858585;
constexpr COLORREF kBoxBrush = 0x0B0B0B;
constexpr COLORREF kSlideFill = 0x393839;
constexpr COLORREF kSlideEdge = 0xABABAB;
constexpr COLORREF kStripPen = 0x989898;
constexpr COLORREF kStripBrush = 0x545454;
constexpr COLORREF kStripBarLeft = 0xEED1AD;
constexpr COLORREF kStripBarRight = 0xDF8F2B;

// Resource ids for the images the owner supplies in Create; each one is passed together with its
// file name.
constexpr int kScrollButtonId = 2044;
constexpr int kScrollTipId = 2045;
constexpr int kStateIconsId = 2046;
constexpr int kTaskProgressId = 2047;

// Rows measured after a reload to warm the glyph cache: this many screens.
constexpr int kPreMeasureScreens = 8;

// Half-open test: a point on the right or bottom edge is outside, matching how GDI rectangles
// exclude those edges.
bool Contains(const RECT& r, int x, int y) {
    return x >= r.left && x < r.right && y >= r.top && y < r.bottom;
}

// Inverted or zero-size rectangles count as empty; GetTaskStripRect returns a zeroed RECT to mean
// there is no strip.
bool IsEmptyRect(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Gives 0 by 0 for a null handle or a failed GetObject, so the callers' size checks refuse to draw
// from that bitmap.
SIZE BitmapSize(HBITMAP bitmap) {
    BITMAP info{};
    if (!bitmap || !GetObject(bitmap, sizeof(info), &info))
        return SIZE{0, 0};
    return SIZE{info.bmWidth, info.bmHeight};
}

// The index-th square of a strip laid out left to right.
RECT StripCell(int index, int size) {
    // For index 2 and size 48 this gives {96, 0, 144, 48}.
    return RECT{index * size, 0, (index + 1) * size, size};
}

} // namespace

// Creates a pen and a brush and selects both into the DC for the lifetime of the object, keeping
// the previously selected ones to restore.
ScopedPenBrush::ScopedPenBrush(HDC hdc, COLORREF pen, COLORREF brush, int penWidth)
    : hdc_(hdc), pen_(CreatePen(PS_SOLID, penWidth, pen)), brush_(CreateSolidBrush(brush)),
      oldPen_(SelectObject(hdc, pen_)), oldBrush_(SelectObject(hdc, brush_)) {}

// The saved objects are reselected first, so the pen and brush are no longer selected into the DC
// when they are deleted.
ScopedPenBrush::~ScopedPenBrush() {
    SelectObject(hdc_, oldPen_);
    SelectObject(hdc_, oldBrush_);
    DeleteObject(pen_);
    DeleteObject(brush_);
}

// The icon strip description is only stored here; LoadImages turns it into surfaces later.
CViewList::CViewList(int listType, IconStrip icons, DDViewManager* owner)
    : DDrawPanel(owner), listType_(listType), icons_(icons) {}

CViewList::~CViewList() {
    DebugTrace(u"CViewList::~CViewList. \n");
}

// Without an owner, design pixels are used unscaled.
int CViewList::S(int designPixels) const {
    return owner_ ? owner_->Scale(designPixels) : designPixels;
}

// Fails without an owner or when the base panel cannot be created. After fetching its images it
// sizes itself through Resize with no offset, on its own surface if it already has one, else on
// the owner's back buffer.
bool CViewList::Create(int left, int top, int right, int bottom) {
    if (!owner_ || !DDrawPanel::Create(left, top, right, bottom))
        return false;
    scrollButton_ = owner_->GetImage(kScrollButtonId, u"scroll_btn.png");
    scrollTip_ = owner_->GetImage(kScrollTipId, u"scroll_tip.png");
    stateIcons_ = owner_->GetImage(kStateIconsId, u"channel_status.png");
    taskProgress_ = owner_->GetImage(kTaskProgressId, u"task_progress.png");
    DDSurfacePtr surface = GetSurface() ? GetSurface() : owner_->GetBackBuffer();
    Resize(std::move(surface), 0, 0);
    return true;
}

bool CViewList::LoadImages() {
    // Reports success even when no strip is configured or a load yields no surface. Slot 1 holds
    // the normal strip and slot 2 the selected one, and DrawRows picks between them by selection
    // state.
    if (!owner_ || !icons_.file)
        return true;
    // A missing strip leaves the icons undrawn; the list still works.
    SetSurface(owner_->LoadImageSurface(icons_.normalId, icons_.file, icons_.normalBackground), 1);
    SetSurface(owner_->LoadImageSurface(icons_.selectedId, icons_.file, icons_.selectedBackground), 2);
    return true;
}

void CViewList::ReleaseImages() {
    // With both slots empty, DrawRows opens no strip DCs and draws the rows without icons.
    SetSurface(nullptr, 1);
    SetSurface(nullptr, 2);
}

void CViewList::Resize(DDSurfacePtr shared, int dx, int dy) {
    DDrawPanel::Resize(std::move(shared), dx, dy);
    if (landscapeRule_ && owner_) {
        const int width = rect_.right - rect_.left;
        const int height = rect_.bottom - rect_.top;
        // Two columns only when the width is over 300 and over 1.5 times the height plus the tab
        // bar. For example, width 800, height 400 and tab bar 40 give 800 > 660, so two columns.
        const int columns = width > 1.5 * (height + owner_->GetTabBarHeight()) && width > 300 ? 2 : 1;
        if (columns != columns_) {
            // The same rows stay at the top: twice the lines in one column, half in two.
            topLine_ = columns == 1 ? topLine_ * 2 : topLine_ / 2;
            columns_ = columns;
        }
    }
    // Metrics are recomputed before the clamp so that LimitTopLine works with the updated line
    // counts.
    ComputeMetrics();
    LimitTopLine();
}

void CViewList::ComputeMetrics() {
    const int textHeight = owner_ ? owner_->GetTextHeight() : 0;
    // A row is three text lines plus 2 scaled pixels, held between 48 and 144 scaled pixels.
    rowHeight_ = std::clamp(3 * textHeight + 2 * S(2), S(48), S(144));
    // Keeps the divisions below off zero should scaling yield a zero height.
    rowHeight_ = std::max(rowHeight_, 1);
    const int usable = (rect_.bottom - rect_.top) - margins_.top - margins_.bottom;
    visibleLines_ = usable / rowHeight_;
    if (visibleLines_ < 1) {
        // Too short for one row: still one line, so nothing divides by zero; it is drawn clipped.
        visibleLines_ = 1;
        linePitch_ = rowHeight_;
    } else {
        // The leftover height is spread over the visible lines and rounded half up. For example,
        // usable 500 and row 64 give 7 lines with 52 left over; 52/7 = 7.43 rounds to 7, so the
        // pitch is 71.
        linePitch_ =
            rowHeight_ +
            static_cast<int>(std::trunc(static_cast<double>(usable % rowHeight_) / visibleLines_ + 0.5));
    }
    const int count = static_cast<int>(rows_.size());
    // Ceiling division: 7 rows in 2 columns take 4 lines.
    totalLines_ = (count + columns_ - 1) / columns_;
    // The bar appears only when some lines lie off screen, and its 24 scaled pixels then come out
    // of the cell width.
    scrollBarShown_ = visibleLines_ < totalLines_;
    const int scrollWidth = scrollBarShown_ ? S(24) : 0;
    // Kept at least 1, so HitTest can divide by it.
    cellWidth_ =
        std::max(1, ((rect_.right - rect_.left) - margins_.left - margins_.right - scrollWidth) / columns_);
    // The track is 16 scaled pixels wide and 4 in from the right edge, inset 4 scaled pixels
    // inside the top and bottom margins.
    track_.right = rect_.right - S(4);
    track_.left = track_.right - S(16);
    track_.top = rect_.top + margins_.top + S(4);
    track_.bottom = rect_.bottom - margins_.bottom - S(4);
}

void CViewList::LimitTopLine() {
    topLine_ = std::clamp(topLine_, 0, MaxTopLine());
}

void CViewList::LimitSelection() {
    // An empty list leaves the selection at 0, which GetSelectedHandle and OpenCurrent treat as
    // out of range.
    selection_ = rows_.empty() ? 0 : std::clamp(selection_, 0, static_cast<int>(rows_.size()) - 1);
}

bool CViewList::IsShown() const {
    // The list counts as shown only while the owner lists it among its shown panels; row changes
    // skip their Redraw otherwise.
    if (!owner_)
        return false;
    const auto& shown = owner_->GetShownPanels();
    return std::find(shown.begin(), shown.end(), this) != shown.end();
}

void CViewList::SendToFrame(UINT message, WPARAM wParam, LPARAM lParam) const {
    // SendMessage is synchronous, so the frame has handled the message before this returns.
    // Without an owner or frame window the message is dropped.
    if (owner_ && owner_->GetFrameWindow())
        SendMessage(owner_->GetFrameWindow(), message, wParam, lParam);
}

uint32_t CViewList::GetSelectedHandle() const {
    // Gives handle 0 when nothing valid is selected, including when the list is empty.
    return selection_ >= 0 && selection_ < static_cast<int>(rows_.size()) ? rows_[selection_].handle : 0;
}

ListRow* CViewList::FindRow(uint32_t handle) {
    // Returns the first row with that handle; the pointer is only good until rows_ is replaced or
    // cleared.
    for (ListRow& row : rows_)
        if (row.handle == handle)
            return &row;
    return nullptr;
}

bool CViewList::RefreshRow(uint32_t handle) {
    // Handle 0 is never looked up, so it always yields false.
    ListRow* row = handle ? FindRow(handle) : nullptr;
    if (!row)
        return false;
    RefreshRowFromObject(*row);
    return true;
}

bool CViewList::IsRowVisible(uint32_t handle) const {
    // Tests only whole visible lines of the row's line; pixelOffset_ and the extra partial line
    // that DrawRows paints are ignored.
    for (size_t i = 0; i < rows_.size(); ++i)
        if (rows_[i].handle == handle) {
            const int line = static_cast<int>(i) / columns_;
            return line >= topLine_ && line < topLine_ + visibleLines_;
        }
    return false;
}

void CViewList::SetTabBarFolded(bool folded) {
    // The early return keeps a repeated call from shifting the panel twice. Folding raises the top
    // of both rects by headerOffset_ and unfolding lowers it back; the metrics then follow the new
    // height.
    if (folded == tabBarFolded_)
        return;
    tabBarFolded_ = folded;
    const int dy = folded ? -headerOffset_ : headerOffset_;
    rect_.top += dy;
    drawRect_.top += dy;
    ComputeMetrics();
    LimitTopLine();
}

void CViewList::ResetTouch() {
    // Clears only the press and drag flags; flingRunning_, stoppedFling_ and sliding_ are left to
    // the code that owns them.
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
    // Scrolls the shortest distance: a line below the window becomes its last line, one above
    // becomes its first. With 5 visible lines, top 0 and one column, index 12 sets the top to 8.
    const int line = index / columns_;
    if (line >= topLine_ + visibleLines_)
        topLine_ = line - visibleLines_ + 1;
    else if (line < topLine_)
        topLine_ = line;
}

// Replaces the rows and uses the reason to decide how the top line and selection carry over,
// whether the frame hears of the selection, and whether the rows arrive animated.
void CViewList::SetRows(std::vector<ListRow> rows, int reason, int direction, int index) {
    // Running animations stop first, so none of them steps against the new rows.
    if (owner_)
        owner_->StopAnimations(this);
    ResetTouch();
    pixelOffset_ = 0;
    slideOffset_ = 0;
    sliding_ = false;
    flingRunning_ = false;
    stoppedFling_ = false;
    rows_ = std::move(rows);
    // Runs before the switch so that MaxTopLine reflects the new row count.
    ComputeMetrics();
    bool notify = true;
    switch (reason) {
    case ROWS_RELOAD:
        topLine_ = 0;
        selection_ = 0;
        break;
    case ROWS_REFRESH:
        // When the shorter list can no longer reach the old top line, the top line is clamped and
        // the selection moves back by one.
        if (topLine_ > MaxTopLine()) {
            topLine_ = MaxTopLine();
            --selection_;
        }
        break;
    case ROWS_BACK:
        // Keeps the top line and selection as they were, subject to the clamps below, and sends
        // nothing.
        notify = false;
        break;
    case ROWS_RESET:
        topLine_ = 0;
        selection_ = 0;
        notify = false;
        break;
    case ROWS_SELECT:
    case ROWS_SELECT_QUIET:
        // Both reasons place and reveal the selection; only ROWS_SELECT notifies the frame.
        selection_ = index;
        LimitSelection();
        ScrollIntoView(selection_);
        notify = reason == ROWS_SELECT;
        break;
    case ROWS_SELECT_NO_SCROLL:
        // Leaves the top line alone; the selection is clamped below and the frame is still
        // notified.
        selection_ = index;
        break;
    default:
        break;
    }
    // These clamps apply to every reason, including the default.
    LimitSelection();
    LimitTopLine();
    if (!notify) {
        if (IsShown())
            Redraw();
        return;
    }
    SendToFrame(WM_LIST_SELECT, GetSelectedHandle());
    // Only a reload of a shown, non-empty list goes on to the glyph warm-up and the entrance
    // animation; every other notifying reason ends with a redraw.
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
            // At most eight screens of rows: 6 visible lines in 2 columns measure 96 rows.
            // DT_CALCRECT only measures and paints nothing.
            const size_t n =
                std::min(rows_.size(), static_cast<size_t>(kPreMeasureScreens * visibleLines_ * columns_));
            for (size_t i = 0; i < n; ++i) {
                // The title width leaves out the 64 scaled pixels that DrawItemText keeps clear
                // before its text.
                RECT r{0, 0, cellWidth_ - S(64), linePitch_};
                DrawText(hdc, rows_[i].title.c_str(), -1, &r, DT_CALCRECT | DT_WORDBREAK | DT_NOPREFIX);
                r = RECT{0, 0, cellWidth_, linePitch_};
                DrawText(hdc, rows_[i].detail.c_str(), -1, &r, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
            }
            surface->ReleaseDC(hdc);
        }
    }
    const int width = rect_.right - rect_.left;
    // A slide starts a full panel width to one side and runs back to 0. Otherwise the channel list
    // only redraws, and other lists start a panel height lower and bounce up into place.
    switch (direction) {
    case SLIDE_FROM_RIGHT:
    case SLIDE_FROM_LEFT:
        slideOffset_ = direction == SLIDE_FROM_RIGHT ? width : -width;
        sliding_ = true;
        StartListAnimation(kSlideFrames, ANIM_LIST_SLIDE, slideOffset_);
        break;
    default:
        if (listType_ == VIEW_CHANNELS) {
            Redraw();
        } else {
            pixelOffset_ = rect_.bottom - rect_.top;
            StartListAnimation(kBounceFrames, ANIM_LIST_BOUNCE, pixelOffset_);
        }
        break;
    }
}

void CViewList::ClearRows() {
    // Empties the list and resets scrolling without notifying the frame or redrawing.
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

void CViewList::SelectRow(int index, bool notify) {
    // The early return avoids repeat notifications for the same row. The index is stored as given,
    // and the handle sent is 0 if the index is out of range.
    if (index == selection_)
        return;
    selection_ = index;
    if (notify)
        SendToFrame(WM_LIST_SELECT, GetSelectedHandle());
}

void CViewList::MoveSelection(bool down, bool redraw) {
    if (rows_.empty())
        return;
    const int count = static_cast<int>(rows_.size());
    const int firstVisible = topLine_ * columns_;
    const int lastVisible = std::min(count, (topLine_ + visibleLines_) * columns_) - 1;
    // A selection off screen jumps into view instead of stepping: from above it lands on the first
    // visible row, from below on the last. Only a visible selection moves by one, and it stays
    // within the list.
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
    // Drops any drag offset so the rows sit on line boundaries again.
    pixelOffset_ = 0;
    SendToFrame(WM_LIST_SELECT, GetSelectedHandle());
    if (redraw)
        Redraw();
}

void CViewList::SetTaskStrip(bool shown, bool folded, int total, int finished, std::vector<LONG> groups) {
    // Ignored entirely when the list does not allow a task strip.
    if (!taskStripAllowed_)
        return;
    strip_.shown = shown;
    strip_.folded = folded;
    strip_.total = total;
    strip_.finished = finished;
    strip_.groups = std::move(groups);
}

int CViewList::HitTest(int x, int y) const {
    // The 60 scaled pixels left of the track's right edge belong to the scroll grip while the bar
    // is shown.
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
    // Lines are counted from the top margin in steps of linePitch_, without pixelOffset_. With top
    // 3, pitch 70, two columns, dy 150 and column 1, the line is 5 and the index 11.
    const int index = (topLine_ + dy / linePitch_) * columns_ + column;
    return index < static_cast<int>(rows_.size()) ? index : -1;
}

// ---------------------------------------------------------------------------------------------
// Scrolling

void CViewList::ScrollToPixel(int p) {
    // Maps a drag distance p (positive when the pen moves down) to whole lines before the top line
    // at press plus a leftover offset. With p 100, pitch 70 and top 5, lines go 1 to 2, the top
    // becomes 3 and the offset -40, so the content sits 100 pixels lower.
    int lines = p / linePitch_;
    partialLineDown_ = p >= 1;
    if (partialLineDown_)
        ++lines;
    const int top = topLineAtPress_ - lines;
    // Past the start, the top line stays 0 and the remainder becomes a positive overscroll offset.
    // At the far end the clamp leaves a negative overscroll instead.
    if (top < 0) {
        topLine_ = 0;
        pixelOffset_ = p - topLineAtPress_ * linePitch_;
    } else {
        topLine_ = std::min(top, MaxTopLine());
        pixelOffset_ = p - (topLineAtPress_ - topLine_) * linePitch_;
    }
}

void CViewList::DragThumb(int y) {
    const int trackHeight = track_.bottom - track_.top;
    // A panel too short for a track has nothing to drag along (and nothing to divide by).
    if (trackHeight <= 0 || totalLines_ <= 0)
        return;
    // Thumb height matches DrawScrollBar, so the pen stops where the drawn thumb would reach the
    // bottom.
    const int thumbHeight =
        static_cast<int>(static_cast<double>(trackHeight) * visibleLines_ / totalLines_ + 1);
    // Within 50 scaled pixels of either end the pen snaps to that end, which makes the first and
    // last lines easy to reach.
    if (y < track_.top + S(50))
        y = track_.top + 1;
    else if (y > track_.bottom - S(50))
        y = track_.bottom - 1;
    y = std::min(y, track_.bottom - thumbHeight + 2);
    const int line =
        static_cast<int>(static_cast<int64_t>(std::abs(y - track_.top)) * totalLines_ / trackHeight);
    topLine_ = std::clamp(line, 0, MaxTopLine());
    pixelOffset_ = 0;
    const size_t first = static_cast<size_t>(topLine_) * columns_;
    // The position text comes from the first row on the new top line.
    if (first < rows_.size())
        positionText_ = DateGroupText(rows_[first]);
    Redraw();
}

void CViewList::StartListAnimation(int frames, int kind, int distance, double start, double variance,
                                   bool stoppable) {
    // Builds an animation for this list, hands it to the owner, then sends the owner window a
    // fast-timer message so stepping starts at once. A positive variance also sets that variance
    // and the half-bell option.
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

void CViewList::OnAnimationStep(DDAnimation* animation) {
    // Each frame applies the animation's Step value against its start value or distance, according
    // to the kind. Unknown kinds return without redrawing.
    const int step = animation->Step();
    const bool last = animation->IsLastFrame();
    switch (animation->GetKind()) {
    case ANIM_LIST_FLING:
        // The fling goes through the same ScrollToPixel mapping as a drag, continuing from the
        // drag distance at release.
        ScrollToPixel(static_cast<int>(animation->GetStartValue()) + step);
        // With pitch 70, an offset above 105 turns the fling into a bounce in place, as does a
        // last frame left 35 or more pixels off a line. Init reuses the same animation object with
        // new frames and kind.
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
        // The last frame sets the offset to 0; without a partial line down it also moves the top
        // line on by one, clamped.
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
        // The last frame forces exactly 0, whatever the easing leaves, and clears the running
        // flag.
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
    ResetTouch();
    // A press during a fling has stopped it: the release is no tap, and the content stays put.
    stoppedFling_ = flingRunning_;
    flingRunning_ = false;
    // The stopped offset is kept so that a following drag continues from where the content stands.
    offsetAtPress_ = stoppedFling_ ? pixelOffset_ : 0;
    pressTime_ = GetTickCount();
    moveTime_ = pressTime_;
    down_ = POINT{x, y};
    move_ = down_;
    // A press on the scroll area while the bar is shown starts thumb dragging at once.
    if (scrollBarShown_ && x >= track_.right - S(60) && y >= track_.top && y <= track_.bottom) {
        thumbDragging_ = true;
        DragThumb(y);
        return;
    }
    const RECT strip = GetTaskStripRect();
    if (!IsEmptyRect(strip) &&
        Contains(RECT{strip.left, strip.bottom - 2 * S(48), strip.right + S(48), strip.bottom}, x, y)) {
        strip_.pressed = true;
        return;
    }
    // Only a press on a row, or one that stopped a fling, arms a tap or drag, measured from the
    // current top line.
    if (HitTest(x, y) >= 0 || stoppedFling_) {
        pressed_ = true;
        topLineAtPress_ = topLine_;
    }
}

void CViewList::OnTapAndHold(int x, int y) {
    // Acts only during a press that has not become a drag, and selects the row with a
    // notification.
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
    moveTime_ = GetTickCount();
    // A thumb drag follows the pen directly and skips gesture detection.
    if (thumbDragging_) {
        move_ = POINT{x, y};
        if (scrollBarShown_)
            DragThumb(y);
        return;
    }
    if (!pressed_)
        return;
    const int dx = x - down_.x, dy = y - down_.y;
    const int threshold = S(30);
    // The first 30 scaled pixels of travel decide the gesture, and vertical wins when both
    // directions pass. The choice holds until release.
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
        // offsetAtPress_ lets a stopped fling continue from its offset rather than jump back to a
        // line boundary.
        ScrollToPixel(dy + offsetAtPress_);
        Redraw();
    }
}

RECT CViewList::GetTaskStripRect() const {
    // The strip sits at the bottom left and is one 48-scaled-pixel cell tall. It is one cell wide
    // when folded and a cell plus one per group when unfolded, so three groups give four cells;
    // unfolded with no groups there is no strip.
    if (!taskStripAllowed_ || !strip_.shown)
        return RECT{};
    const int cell = S(48);
    const int cells = strip_.folded ? 1 : static_cast<int>(strip_.groups.size()) + 1;
    if (cells < 2 && !strip_.folded)
        return RECT{};
    return RECT{rect_.left + 1, rect_.bottom - cell, rect_.left + 1 + cells * cell, rect_.bottom};
}

bool CViewList::ReleaseOnStrip(int x, int y) {
    const RECT strip = GetTaskStripRect();
    const int cell = S(48);
    const RECT area{strip.left, strip.bottom - 2 * cell, strip.right + cell, strip.bottom};
    if (IsEmptyRect(strip) || !Contains(area, x, y))
        return false;
    // The first cell column toggles folding and tells the owner; the rest of the area asks the
    // frame to show the tasks.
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
    // A release off the strip falls through to the ordinary release handling below.
    if (strip_.pressed && ReleaseOnStrip(x, y)) {
        ResetTouch();
        return;
    }
    releaseTime_ = GetTickCount();
    // The thumb is drawn again in place of the grip.
    thumbDragging_ = false;
    // A release after a stopped fling is treated as a drag, never as a tap, so the list settles
    // from where it stopped.
    if (stoppedFling_) {
        dragging_ = true;
        stoppedFling_ = false;
    }
    if (owner_)
        owner_->SetFlingActive(false);
    if (horizontalTracking_) {
        const int dx = x - down_.x;
        releaseSpeed_ = PenSpeed(dx, pressTime_, releaseTime_);
        // A swipe needs more than one line pitch of travel and a speed above 0.1 times S(2); the
        // sign of dx picks the message.
        if (std::abs(dx) > linePitch_ && std::abs(releaseSpeed_) > S(2) * 0.1)
            SendToFrame(dx > 0 ? WM_LIST_SWIPERIGHT : WM_LIST_SWIPELEFT, 0);
        ResetTouch();
        return;
    }
    if (!rows_.empty()) {
        if (pressed_ && !dragging_) {
            // A tap needs more than 60 ms, and a row under the release point.
            if (PressDuration(pressTime_, releaseTime_) > static_cast<DWORD>(kTapMinMs) &&
                HitTest(x, y) >= 0) {
                // Selects the row and notifies the frame before OpenCurrent sends it.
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
        // A press too short, or released off every row, also ends here.
        Snap();
    }
    ResetTouch();
}

void CViewList::ReleaseDrag(int /*x*/, int y) {
    // At either end the offset only bounces back. The exception is the top with the content pulled
    // up (negative offset), which may still fling on down the list.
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
    // Frames are the press time in 33 ms steps, held between 30 and 60. The distance is speed
    // times frames times 33, scaled by 0.75 when fast and 0.5 otherwise, then cut to whole lines:
    // speed 2, 45 frames, fast gives 2227, or 2170 at pitch 70.
    const int frames = std::clamp(static_cast<int>(elapsed / 33), 30, 60);
    const int distance = static_cast<int>(std::trunc(releaseSpeed_ * frames * 33 * (fast ? 0.75 : 0.5)));
    const int whole = distance / linePitch_ * linePitch_;
    // More than one whole line flings from the release distance dy; less settles the content onto
    // a line boundary.
    if (std::abs(whole) > linePitch_) {
        const int fling = whole + std::abs(pixelOffset_) - (partialLineDown_ ? 1 : 0);
        StartListAnimation(frames, ANIM_LIST_FLING, fling, dy, fast ? 0.5 : 1.0, true);
    } else {
        const int settle = partialLineDown_ ? pixelOffset_ : pixelOffset_ + linePitch_;
        StartListAnimation(kSettleFrames, ANIM_LIST_SETTLE, settle, pixelOffset_, 1.0, true);
    }
    // Marked as running, so a press during it counts as stopping a fling.
    flingRunning_ = true;
    if (owner_)
        owner_->SetFlingActive(true);
}

void CViewList::Snap() {
    // Rounds to the nearest line. With pitch 70, an offset of -36 gives -1, so the top line moves
    // on; -34 gives 1, so it stays. A positive overscroll simply drops to 0.
    if (pixelOffset_ + linePitch_ / 2 < 1)
        ++topLine_;
    topLine_ = std::min(topLine_, MaxTopLine());
    pixelOffset_ = 0;
    Redraw();
}

void CViewList::OpenCurrent() {
    // Does nothing without a valid selection.
    if (selection_ >= 0 && selection_ < static_cast<int>(rows_.size()))
        SendToFrame(WM_LIST_OPEN, rows_[selection_].handle);
}

// ---------------------------------------------------------------------------------------------
// Drawing

void CViewList::Draw() {
    // Draws nothing until the panel is drawable, has an owner and has a surface.
    if (!drawable_ || !owner_ || !GetSurface())
        return;
    // A sliding list draws over what the screen showed before, filling only where it has arrived.
    if (!sliding_)
        DDrawPanel::Draw();
    DrawContent();
}

void CViewList::DrawContent() {
    // The GDI DC is taken from the panel surface for this call only and released at the end.
    DirectDrawSurface* surface = GetSurface().get();
    HDC hdc = nullptr;
    if (!surface || surface->GetDC(&hdc) != DD_OK)
        return;
    SetBkMode(hdc, TRANSPARENT);
    // An empty list shows the localized no-data text when that is enabled. The task strip below is
    // drawn in either case.
    if (rows_.empty() && emptyTextShown_) {
        SetTextColor(hdc, kWhite);
        const int top = rect_.top + margins_.top + S(30);
        RECT r{rect_.left, top, rect_.right, top + 2 * std::max(owner_->GetTextHeight(), 1)};
        DrawText(hdc, LoadLocalizedString(IDS_NO_DATA).c_str(), -1, &r,
                 DT_CENTER | DT_SINGLELINE | DT_NOPREFIX);
    } else {
        DrawBackground(hdc);
        DrawRows(hdc);
        if (scrollBarShown_ && !sliding_)
            DrawScrollBar(hdc);
        if (sliding_ && !positionText_.empty())
            DrawPositionBox(hdc);
    }
    DrawTaskStrip(hdc);
    surface->ReleaseDC(hdc);
}

void CViewList::DrawBackground(HDC hdc) {
    // During a slide, fills the part of the panel the incoming list already covers and marks its
    // leading side with a one-pixel line. For a rect from 0 to 480 and an offset of 200, the fill
    // runs from x 200 to 480, with the line at x 200.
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
    // Rows are clipped to the margins, so a partly scrolled line is cut at the top and bottom
    // edges.
    IntersectClipRect(hdc, rect_.left, clipTop, rect_.right, clipBottom);
    const int textHeight = owner_->GetTextHeight();
    // The inset centres three text lines in the pitch: pitch 70 with text 18 gives (70 - 54) / 2 =
    // 8.
    const int inset = std::max(0, (linePitch_ - 3 * textHeight) / 2);
    const int icon = S(48);
    DirectDrawSurface* strips[2] = {GetSurface(1).get(), GetSurface(2).get()};
    HDC stripDc[2] = {nullptr, nullptr};
    // The strip DCs are opened once for the whole loop and released after it; a strip whose DC
    // cannot be opened is skipped.
    for (int i = 0; i < 2; ++i)
        if (strips[i] && strips[i]->GetDC(&stripDc[i]) != DD_OK)
            stripDc[i] = nullptr;
    const SIZE stateSize = stateIconsShown_ ? BitmapSize(stateIcons_) : SIZE{0, 0};
    HBRUSH selBrush = CreateSolidBrush(selectionBrush_);
    HPEN selPen = CreatePen(PS_SOLID, 1, selectionPen_);
    const int count = static_cast<int>(rows_.size());
    // The extra line covers the partial row that a nonzero pixelOffset_ reveals.
    const int lastLine = std::min(topLine_ + visibleLines_ + 1, totalLines_);
    for (int line = topLine_; line < lastLine; ++line) {
        const int y = clipTop + pixelOffset_ + (line - topLine_) * linePitch_;
        // Lines entirely outside the clip are skipped; a negative offset can lift the first line
        // above it.
        if (y >= clipBottom || y + linePitch_ <= clipTop)
            continue;
        for (int column = 0; column < columns_; ++column) {
            const int index = line * columns_ + column;
            if (index >= count)
                break;
            const ListRow& row = rows_[index];
            const int x = rect_.left + margins_.left + slideOffset_ + column * cellWidth_;
            // Indented rows start 24 scaled pixels in, and the separator, selection, text and icon
            // all follow that left edge.
            const RECT cell{x + (row.indented ? S(24) : 0), y, x + cellWidth_, y + linePitch_};
            const bool selected = index == selection_;
            // The separator is a one-pixel line along the bottom of the cell, shaded from its ends
            // toward the middle and stopping 20 scaled pixels short of each side.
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
                SelectObject(hdc, oldBrush);
                SelectObject(hdc, oldPen);
            }
            DrawItemText(hdc, row, cell, inset);
            const int iconX = cell.left + S(8);
            // Menu layouts centre the icon vertically; other layouts align it with the text inset.
            const int iconY = menuLayout_ ? cell.top + (linePitch_ - icon) / 2 : cell.top + inset;
            DirectDrawSurface* strip = strips[selected ? 1 : 0];
            // The icon is copied only when its 48-pixel column lies inside the strip: icon n reads
            // from x = n × 48.
            if (row.icon >= 0 && stripDc[selected ? 1 : 0] && (row.icon + 1) * icon <= strip->Width() &&
                icon <= strip->Height())
                BitBlt(hdc, iconX, iconY, icon, icon, stripDc[selected ? 1 : 0], row.icon * icon, 0, SRCCOPY);
            const int state = S(32);
            // The state icon overlaps the lower right corner of the main icon, shifted 8 scaled
            // pixels outward, and comes from a strip of 32-pixel cells.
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
    // Removes the clip so later drawing on this DC is not confined to the rows.
    SelectClipRgn(hdc, nullptr);
}

void CViewList::DrawItemText(HDC hdc, const ListRow& row, const RECT& cell, int inset) {
    const int textHeight = owner_->GetTextHeight();
    // Text starts 64 scaled pixels into the cell, past the icon. The title wraps above the detail
    // line; a detail takes the bottom text line, dimmer and right-aligned. Without a detail the
    // title gets the full height.
    const int left = cell.left + S(64);
    const int right = cell.right - std::max(inset, S(8));
    const bool hasDetail = !row.detail.empty();
    SetTextColor(hdc, kWhite);
    RECT title{left, cell.top + inset, right, cell.bottom - inset - (hasDetail ? textHeight : 0)};
    DrawText(hdc, row.title.c_str(), -1, &title, DT_WORDBREAK | DT_END_ELLIPSIS | DT_NOPREFIX);
    if (!hasDetail)
        return;
    SetTextColor(hdc, kDetailText);
    RECT detail{left, cell.bottom - inset - textHeight, right, cell.bottom - inset};
    DrawText(hdc, row.detail.c_str(), -1, &detail, DT_SINGLELINE | DT_RIGHT | DT_END_ELLIPSIS | DT_NOPREFIX);
}

void CViewList::DrawScrollBar(HDC hdc) {
    const int trackHeight = track_.bottom - track_.top;
    if (trackHeight <= 2 || totalLines_ <= 0)
        return;
    {
        ScopedPenBrush pb(hdc, kTrackPen, kTrackBrush);
        Rectangle(hdc, track_.left + 1, track_.top + 1, track_.right - 1, track_.bottom - 1);
    }
    const int thumbHeight =
        static_cast<int>(static_cast<double>(trackHeight) * visibleLines_ / totalLines_ + 1);
    const double scrolled = static_cast<double>(linePitch_) * topLine_ - pixelOffset_;
    int thumbTop = track_.top +
                   static_cast<int>(trackHeight * scrolled / (static_cast<double>(linePitch_) * totalLines_));
    // The upper bound is at least the track top, so a thumb taller than the track still has a
    // valid clamp range.
    thumbTop = std::clamp(thumbTop, static_cast<int>(track_.top),
                          std::max<int>(track_.top, track_.bottom - thumbHeight));
    thumbRect_ =
        RECT{track_.left, thumbTop, track_.right, std::min<int>(thumbTop + thumbHeight, track_.bottom)};
    if (!thumbDragging_) {
        {
            ScopedPenBrush pb(hdc, kThumbPen, kThumbBrush);
            Rectangle(hdc, thumbRect_.left, thumbRect_.top, thumbRect_.right, thumbRect_.bottom);
        }
        // The grip line is drawn only on a thumb taller than 26 scaled pixels.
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
    // The grip is centred on the pen's y and kept inside the panel.
    const int buttonTop = std::clamp<int>(move_.y - buttonHeight / 2, rect_.top, rect_.bottom - buttonHeight);
    const RECT buttonRect{track_.right - buttonWidth, buttonTop, track_.right, buttonTop + buttonHeight};
    if (button.cx > 0)
        AlphaBlendBitmap(hdc, scrollButton_, buttonRect, RECT{0, 0, button.cx, button.cy});
    const SIZE tip = BitmapSize(scrollTip_);
    const int slice = S(20);
    // Needs position text, both allow flags and a tip image wider than its two 20-pixel ends. The
    // ends are copied as they are and the middle is stretched to the text width, at most 240
    // scaled pixels.
    if (positionText_.empty() || !groupTipAllowed_ || !tipShown_ || tip.cx < 2 * slice + 1)
        return;
    SIZE text{};
    GetTextExtentPoint32(hdc, positionText_.c_str(), static_cast<int>(positionText_.size()), &text);
    const int textWidth = std::min<int>(text.cx, S(240));
    const int middle = (buttonRect.top + buttonRect.bottom) / 2;
    // The bubble's right edge meets the grip's left edge, centred on it vertically.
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
    // Shown during a slide: the position text in a rounded box, centred vertically just left of
    // the scroll track.
    const int middle = (rect_.top + rect_.bottom) / 2;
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
    if (IsEmptyRect(strip))
        return;
    const int cell = S(48);
    const SIZE icons = BitmapSize(taskProgress_);
    auto drawIcon = [&](int index, int slot) {
        // Icons whose cell lies outside the progress bitmap are skipped.
        if ((index + 1) * cell <= icons.cx && cell <= icons.cy)
            AlphaBlendBitmap(
                hdc, taskProgress_,
                RECT{strip.left + slot * cell, strip.top, strip.left + (slot + 1) * cell, strip.bottom},
                StripCell(index, cell));
    };
    // Folded, the strip is a rounded single-cell box holding progress icon 1.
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
    // The bar fills the strip after its first cell; group icons drawn later sit over it.
    const RECT bar{strip.left + cell, strip.top + 1, strip.right - 1, strip.bottom - 1};
    // Nothing to show as done while the total is unknown (sync mode with no task gives 0 of 0).
    if (strip_.total > 0 && strip_.finished > 0) {
        const int done = std::min(strip_.finished, strip_.total);
        // The 64-bit product keeps large widths or counts from overflowing before the division.
        // For 3 of 12 finished on a 144-pixel bar, the fill is 36 pixels wide.
        const int width = static_cast<int>(static_cast<int64_t>(bar.right - bar.left) * done / strip_.total);
        GradientFillRect(hdc, bar.left, bar.top, bar.left + width, bar.bottom, kStripBarLeft, kStripBarRight,
                         false);
    }
    drawIcon(0, 0);
    int slot = 1;
    // Each positive group g draws icon g + 1 in the next cell, so groups that are zero or negative
    // take no cell.
    for (LONG group : strip_.groups)
        if (group > 0)
            drawIcon(static_cast<int>(group) + 1, slot++);
}
