#include "ui/screens/CViewChannelList.h"

#include "platform/kernel/Debug.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewHost.h"

CViewChannelList::CViewChannelList(DDViewHost* owner)
    : CViewList(VIEW_CHANNELS, IconStrip{2028, 2029, u"channelicon.png", kRowColor, kSelectionBrush}, owner) {
}

CViewChannelList::~CViewChannelList() {
    DebugTrace(u"CViewChannelList::~CViewChannelList. \n");
}

bool CViewChannelList::Create(int left, int top, int right, int bottom) {
    if (!CViewList::Create(left, top, right, bottom))
        return false;
    // How far the list moves when the tab bar folds to its pin.
    headerOffset_ = S(100) - S(50);
    return true;
}
