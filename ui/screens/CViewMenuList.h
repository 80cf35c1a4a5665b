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

private:
    DDrawPanel* lockScreen_ = nullptr;
};
