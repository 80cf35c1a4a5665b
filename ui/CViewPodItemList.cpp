/*
 * A list view registered as VIEW_PODITEMS whose rows use the podicon.png icon strip; its
 * destructor does nothing but write a debug trace.
 */
#include "ui/CViewPodItemList.h"

#include "platform/kernel/Debug.h"
#include "ui/DDMessages.h"
#include "ui/DDViewManager.h"

CViewPodItemList::CViewPodItemList(DDViewManager* owner)
    : CViewList(VIEW_PODITEMS, IconStrip{2033, 2034, u"podicon.png", kRowColor, kSelectionBrush}, owner) {}

CViewPodItemList::~CViewPodItemList() {
    DebugTrace(u"CViewPodItemList::~CViewPodItemList. \n");
}
