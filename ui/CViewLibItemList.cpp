/*
 * Sets up a CViewList for library items, giving it its view type and icon strip, and traces its
 * destruction.
 */
#include "ui/CViewLibItemList.h"

#include "platform/kernel/Debug.h"
#include "ui/DDMessages.h"
#include "ui/DDViewManager.h"

CViewLibItemList::CViewLibItemList(DDViewManager* owner)
    : CViewList(VIEW_LIBITEMS, IconStrip{2035, 2036, u"libicon.png", kRowColor, kSelectionBrush}, owner) {}

CViewLibItemList::~CViewLibItemList() {
    DebugTrace(u"CViewLibItemList::~CViewLibItemList. \n");
}
