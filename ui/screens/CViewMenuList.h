// The popup menu: a framed list over the dimmed snapshot of the screen. It covers the whole
// display, closes when pressed outside its frame and sends its rows' command ids to the frame.
#pragma once

#include "ui/screens/CViewList.h"

class CViewMenuList : public CViewList {
public:
    static constexpr WORD kBackground = 0x0841;
    static constexpr COLORREF kRowColor = 0x0B0B0B;
    static constexpr COLORREF kSelectionBrush = 0x785D3B;
    static constexpr COLORREF kSelectionPen = 0x9E8E7D;
    // Layout in design pixels: the frame's margin, where a row's text starts (after the icon column
    // when a row has an icon) and the room kept after it.
    static constexpr int kMargin = 16;
    static constexpr int kTextLeft = 24;
    static constexpr int kTextLeftAfterIcon = 64;
    static constexpr int kTextRight = 16;

    explicit CViewMenuList(DDViewHost* owner = nullptr);
    ~CViewMenuList() override;

    // The whole display: the menu presents the snapshot around its frame too.
    RECT GetRect() const override;
    RECT GetDrawRect() const override;
    // The menu's frame; the panel itself is the display.
    bool Create(int left, int top, int right, int bottom) override;
    void Draw() override;
    void OnLButtonDown(int x, int y) override;
    void DrawItemText(HDC hdc, const ListRow& row, const RECT& cell, int inset) override;
    // Closes the overlay, then sends WM_COMMAND with the row's command id.
    void OpenCurrent() override;
    void DrawBackground(HDC hdc) override;

    // The panel holding the dimmed snapshot drawn under the menu (the lock screen); not owned.
    void SetLockScreen(DDrawPanel* lockScreen) { lockScreen_ = lockScreen; }
    RECT GetMenuRect() const { return rect_; }
    // The width a row's text has to itself.
    int GetTextSpace() const;

private:
    int TextLeft() const;
    DDrawPanel* lockScreen_ = nullptr;
};
