// The item reader's wrapper of the platform's HTML control: a window of its own holding the
// "DISPLAYCLASS" control, pages written into it, text sizes, scrolling by the reader (finger moves
// on older platforms, arrow keys), sideways swipes told to the owner as Next and Previous, and
// tapped links opened in the browser.
#pragma once

#include "platform/controls/Wnd.h"

#include <string_view>

// Swipes on the page, posted to the owner window.
constexpr UINT WM_READER_PREV = 0x4D9;
constexpr UINT WM_READER_NEXT = 0x4DA;

class CBaseHtmlCtrl : public CWnd {
public:
    static constexpr DWORD FLAG_INITIALIZED = 0x1;         // the control's classes are registered
    static constexpr DWORD FLAG_PAGE_WRITTEN = 0x80000000; // a page has been written

    // Registers the platform's HTML control for the program.
    CBaseHtmlCtrl();
    ~CBaseHtmlCtrl() override;

    // This window over `rect` of the owner, and the control inside it; FALSE when the control or
    // its content window could not be made.
    BOOL Create(LPCWSTR windowName, DWORD style, const RECT& rect, CWnd* owner, UINT id);

    // A new page in place of the shown one.
    void SetHtml(std::u16string_view page);
    // Text size 0 (smallest) .. 4 (largest); other values are ignored.
    void SetZoomLevel(int level);
    // One scroll step down or up.
    void ScrollLine(bool down);
    // Moves the page by `delta` pixels (positive: towards its top), as far as it goes.
    void ScrollBy(int delta);
    // Moves the page by `pages` windowfuls (positive: down), one scroll step of each kept in view.
    void ScrollPages(int pages);
    // The new size, where the window is.
    void Resize(int cx, int cy);

    DWORD GetFlags() const { return flags_; }
    HWND GetControlWindow() const { return control_; }
    HWND GetContentWindow() const { return content_; }
    bool IsSelfScrolling() const { return selfScroll_ != 0; }
    int GetScrollStep() const { return scrollStep_; }

    // Pen input on the content window, before the control sees it.
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result) override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    DWORD flags_ = 0;
    HWND control_ = nullptr;
    HWND content_ = nullptr;
    POINT down_{};
    POINT last_{};
    BYTE selfScroll_ = 0;
    int scrollStep_ = 0;
    HWND owner_ = nullptr;
};
