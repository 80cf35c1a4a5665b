/*
 * A list view for podcast items: the generic list with the podicon.png strip, adding nothing else
 * to it.
 */
#include "ui/screens/CViewPodItemList.h"

#include "platform/kernel/Debug.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewHost.h"

CViewPodItemList::CViewPodItemList(DDViewHost* owner)
    : CViewList(VIEW_PODITEMS, IconStrip{2033, 2034, u"podicon.png", kRowColor, kSelectionBrush}, owner) {}

CViewPodItemList::~CViewPodItemList() {
    DebugTrace(u"CViewPodItemList::~CViewPodItemList. \n");
}
