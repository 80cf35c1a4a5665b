// The channel list's tree: folders with their channels, each with a check box. A tap ticks a
// channel; on a folder's label or icon it opens or closes the folder, elsewhere on the folder it
// ticks or unticks the folder with all its channels; Space ticks the selected item as a tap on its
// box does. Pen down, double taps and focus changes do nothing, so one tap is one change.
#pragma once

#include "platform/controls/TreeView.h"
#include "platform/controls/Wnd.h"

class CImportTreeView : public CWnd {
public:
    // The tick of an item (false for none).
    bool IsChecked(HTREEITEM item) const;
    void SetChecked(HTREEITEM item, bool checked);

protected:
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;

private:
    void OnLButtonUp(POINT pt);
    // Ticks or unticks the item, a folder with all its channels.
    void Toggle(HTREEITEM item);
};
