// A scrolling child window ("PageContainer") that hosts a property page taller than the screen: the
// page is moved up and down as the container's own vertical bar scrolls.
#pragma once

#include "platform/controls/PropertyPage.h"
#include "platform/controls/ScrollBar.h"

constexpr int PAGE_CONTAINER_LINE = 8; // pixels of one line of scrolling

class CPageContainer : public CWnd {
public:
    // Registers the window class "PageContainer" once per process; throws CResourceException when
    // it cannot.
    CPageContainer();

    // A window of class "PageContainer" with the style plus WS_VSCROLL; a page set before is made
    // inside it and shown.
    BOOL Create(DWORD style, const RECT& rect, HWND parent, UINT id);
    // Hosts the page (not owned); made and shown at once when the container exists.
    void SetPage(CPropertyPage* page);
    CPropertyPage* GetPage() const { return page_; }
    int GetPageOffsetY() const { return yOffset_; }

    // The scroll position a WM_VSCROLL request leads to from the current scroll information.
    static int ScrollPositionFor(UINT code, int thumb, const SCROLLINFO& info);
    // How far a resize scrolls to keep the focused control (top and bottom in container
    // coordinates) inside a container `height` pixels high.
    static int FocusCorrection(int top, int bottom, int height);

    // A finger dragged over the hosted page scrolls it, as in the lists: past a short threshold the
    // page follows the pen, and the release after a drag is not a tap on the control under it.
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    // With the keyboard the arrows scroll by a line, Page Up and Down by a page, Home and End to
    // the ends, as the bar's own parts do.
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnVScroll(UINT code, UINT pos, HWND scrollBar) override;

private:
    void MakePage();

    CPropertyPage* page_ = nullptr;
    int xOffset_ = 0;
    int yOffset_ = 0; // minus the scroll position
    // The pen on the page: where it went down (screen y), the scroll position then, and whether it
    // has moved far enough to drag.
    bool penDown_ = false;
    bool dragging_ = false;
    int downY_ = 0;
    int downPos_ = 0;
};
