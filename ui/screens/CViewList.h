// The list panel of the DirectDraw screen: rows of icon and text drawn into the shared back buffer,
// scrolled under the finger by top line and pixel offset with kinetic flings and rubber-band ends,
// taps, swipes, thumb drags with a date bubble, slide and reveal animations, and the task strip.
// The channel, entry, library, popup-menu and task lists derive from it.
#pragma once

#include "platform/gfx/Gdi.h"
#include "ui/screens/DDrawPanel.h"
#include "ui/screens/ListRow.h"

#include <algorithm>
#include <string>
#include <vector>

// Why the rows are set (CViewList::SetRows).
enum ListRowsReason : int {
    ROWS_RELOAD = 0,           // top, first row, reveal or slide
    ROWS_REFRESH = 1,          // keep the position, clamped
    ROWS_BACK = 2,             // keep, no notification
    ROWS_RESET = 3,            // top, first row, no notification
    ROWS_SELECT = 4,           // select the index and scroll it into view
    ROWS_SELECT_QUIET = 5,     // the same without notification
    ROWS_SELECT_NO_SCROLL = 6, // select the index without scrolling
};

// Where new rows come from on a reload.
enum ListSlide : int {
    SLIDE_NONE = 0, // the channel list redraws, the other lists reveal from below
    SLIDE_FROM_RIGHT = 1,
    SLIDE_FROM_LEFT = 2,
};

// Animation kinds of the lists.
enum ListAnimation : int {
    ANIM_LIST_FLING = 6,
    ANIM_LIST_SETTLE = 7,
    ANIM_LIST_BOUNCE = 8, // also the reveal
    ANIM_LIST_SLIDE = 9,
};

// Selects a pen and a solid brush into a device context for one scope, then deletes them.
class ScopedPenBrush {
public:
    ScopedPenBrush(HDC hdc, COLORREF pen, COLORREF brush, int penWidth = 1);
    ~ScopedPenBrush();
    ScopedPenBrush(const ScopedPenBrush&) = delete;
    ScopedPenBrush& operator=(const ScopedPenBrush&) = delete;

private:
    HDC hdc_;
    HPEN pen_;
    HBRUSH brush_;
    HGDIOBJ oldPen_;
    HGDIOBJ oldBrush_;
};

class CViewList : public DDrawPanel {
public:
    // The icon strip of a list kind: two surfaces of one image, on the row and selection colours.
    struct IconStrip {
        int normalId = 0;
        int selectedId = 0;
        const char16_t* file = nullptr;
        COLORREF normalBackground = 0;
        COLORREF selectedBackground = 0;
    };

    static constexpr COLORREF kRowColor = 0x373937;
    static constexpr COLORREF kSelectionBrush = 0x577695;
    static constexpr COLORREF kSelectionPen = 0x0279FE;
    static constexpr int kTapMinMs = 60; // a press this short or shorter is no tap
    static constexpr int kBounceFrames = 18;
    static constexpr int kSettleFrames = 15;
    static constexpr int kSlideFrames = 30;
    static constexpr int kMinThumbHeight = 40; // design pixels: a long list's marker stays in reach

    CViewList(int listType, IconStrip icons, DDViewHost* owner = nullptr);
    ~CViewList() override;

    bool Create(int left, int top, int right, int bottom) override;
    bool LoadImages() override;
    void ReleaseImages() override;
    void Draw() override;
    void OnAnimationStep(DDAnimation* animation) override;
    void OnLButtonDown(int x, int y) override;
    void OnTapAndHold(int x, int y) override;
    void OnMouseMove(int x, int y) override;
    void OnLButtonUp(int x, int y) override;
    void OnPressCancelled() override;
    void ResetState() override;
    void Resize(DDSurfacePtr shared, int dx, int dy) override;
    // The row under a point, -1 for none (the thumb zone, outside the panel, beyond the last row).
    int HitTest(int x, int y) const override;

    virtual void DrawItemText(HDC hdc, const ListRow& row, const RECT& cell, int inset);
    // Sends WM_LIST_OPEN with the selected row's handle.
    virtual void OpenCurrent();
    // Fills behind a sliding list.
    virtual void DrawBackground(HDC hdc);

    void SetRows(std::vector<ListRow> rows, int reason, int direction = SLIDE_NONE, int index = 0);
    void ClearRows();
    void SetTaskStrip(bool shown, bool folded, int total, int finished, std::vector<LONG> groups);
    void MoveSelection(bool down, bool redraw);
    // Moves the selection by `lines` and the view with it (Page Up/Down, Home, End), within the rows.
    void MoveSelectionLines(int lines, bool redraw);
    // Rebuilds the row of the object from the object; false when no row has the handle.
    bool RefreshRow(uint32_t handle);
    // The row's title as it fits in `box` (word-wrapped): whole, or cut with an ellipsis before the
    // characters the row keeps at its end.
    static std::u16string FitTitle(HDC hdc, const ListRow& row, const RECT& box);
    bool IsRowVisible(uint32_t handle) const;
    // The channel list follows the tab bar: folded moves it up by its header offset.
    void SetTabBarFolded(bool folded);
    // The content position for a drag of p pixels since the press.
    void ScrollToPixel(int p);
    // Puts the top line where the thumb is dragged to.
    void DragThumb(int y);

    int GetListType() const { return listType_; }
    const std::vector<ListRow>& GetRows() const { return rows_; }
    ListRow* FindRow(uint32_t handle);
    int GetSelection() const { return selection_; }
    // Handle of the selected row; 0 when none.
    uint32_t GetSelectedHandle() const;
    int GetTopLine() const { return topLine_; }
    int GetPixelOffset() const { return pixelOffset_; }
    int GetSlideOffset() const { return slideOffset_; }
    int GetLinePitch() const { return linePitch_; }
    int GetRowHeight() const { return rowHeight_; }
    int GetVisibleLines() const { return visibleLines_; }
    int GetTotalLines() const { return totalLines_; }
    int GetColumns() const { return columns_; }
    int GetCellWidth() const { return cellWidth_; }
    bool IsScrollBarShown() const { return scrollBarShown_; }
    RECT GetScrollTrack() const { return track_; }
    RECT GetThumbRect() const { return thumbRect_; }
    bool IsThumbDragging() const { return thumbDragging_; }
    bool IsFlingRunning() const { return flingRunning_; }
    bool IsSliding() const { return sliding_; }
    bool IsTaskStripFolded() const { return strip_.folded; }
    bool IsTabBarFolded() const { return tabBarFolded_; }
    int GetHeaderOffset() const { return headerOffset_; }
    const std::u16string& GetPositionText() const { return positionText_; }
    void SetPositionText(std::u16string text) { positionText_ = std::move(text); }
    void SetRoundedSelection(bool on) { roundedSelection_ = on; }
    void SetGroupTipAllowed(bool on) { groupTipAllowed_ = on; }
    // The strip's rectangle as drawn; empty when it is not drawn.
    RECT GetTaskStripRect() const;

protected:
    int S(int designPixels) const;
    int MaxTopLine() const { return std::max(0, totalLines_ - visibleLines_); }
    // The scroll marker: its share of the track (the rows shown of all), and its height as drawn,
    // never below kMinThumbHeight.
    int ShareOfTrack() const;
    int ThumbHeight() const;
    void ComputeMetrics();
    void LimitTopLine();
    void LimitSelection();
    // Whether the view manager shows this list now (a hidden list neither draws nor animates).
    bool IsShown() const;
    void SendToFrame(UINT message, WPARAM wParam, LPARAM lParam = 0) const;
    void StartListAnimation(int frames, int kind, int distance, double start = 0.0, double variance = 0.0,
                            bool stoppable = false);
    // The rows, the scroll bar, the position box and the task strip, on the panel's device context.
    void DrawContent();
    void DrawRows(HDC hdc);
    void DrawScrollBar(HDC hdc);
    void DrawPositionBox(HDC hdc);
    void DrawTaskStrip(HDC hdc);
    void ResetTouch();
    // A release on the pressed strip; false when it lands outside the strip's touch area.
    bool ReleaseOnStrip(int x, int y);
    void ReleaseDrag(int x, int y);
    void Snap();
    void SelectRow(int index, bool notify);
    void ScrollIntoView(int index);

    int listType_;
    IconStrip icons_;
    int cellWidth_ = 1;
    int linePitch_ = 1;
    int rowHeight_ = 1;
    int headerOffset_ = 0;
    bool tabBarFolded_ = false;
    int columns_ = 1;
    int slideOffset_ = 0;
    int pixelOffset_ = 0;
    POINT down_{};
    bool pressed_ = false;
    bool thumbDragging_ = false;
    COLORREF selectionBrush_ = kSelectionBrush;
    COLORREF selectionPen_ = kSelectionPen;
    int topLine_ = 0;
    int totalLines_ = 0;
    int visibleLines_ = 1;
    int topLineAtPress_ = 0;
    int offsetAtPress_ = 0;
    int selection_ = 0;
    std::vector<ListRow> rows_;
    bool dragging_ = false;
    POINT move_{};
    RECT track_{};
    RECT thumbRect_{};
    bool scrollBarShown_ = false;
    bool menuLayout_ = false;
    RECT margins_{}; // left, top, right, bottom
    bool roundedSelection_ = true;
    bool tipShown_ = true;
    bool groupTipAllowed_ = true;
    std::u16string positionText_;
    HBITMAP scrollButton_ = nullptr; // images of the view manager's cache, not owned
    HBITMAP scrollTip_ = nullptr;
    HBITMAP stateIcons_ = nullptr;
    HBITMAP taskProgress_ = nullptr;
    DWORD pressTime_ = 0;
    DWORD releaseTime_ = 0;
    DWORD moveTime_ = 0;
    double releaseSpeed_ = 0.0;
    bool partialLineDown_ = false;
    bool horizontalTracking_ = false;
    bool flingRunning_ = false;
    bool stoppedFling_ = false;
    bool sliding_ = false;
    int dragDistanceAtRelease_ = 0;
    struct TaskStrip {
        bool shown = false;
        bool folded = false;
        int total = 0;
        int finished = 0;
        std::vector<LONG> groups;
        bool pressed = false;
    } strip_;
    // What differs between the list kinds.
    bool landscapeRule_ = true;
    bool taskStripAllowed_ = true;
    bool stateIconsShown_ = true;
    bool emptyTextShown_ = true;
};
