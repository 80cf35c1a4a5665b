/*
 * Sets up the library-folder document list as a CViewList of kind VIEW_LIBITEMS with its own icon
 * strip; destruction only traces.
 */
#include "ui/screens/CViewLibItemList.h"

#include "platform/kernel/Debug.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewHost.h"

CViewLibItemList::CViewLibItemList(DDViewHost* owner)
    : CViewList(VIEW_LIBITEMS, IconStrip{2035, 2036, u"libicon.png", kRowColor, kSelectionBrush}, owner) {}

CViewLibItemList::~CViewLibItemList() {
    DebugTrace(u"CViewLibItemList::~CViewLibItemList. \n");
}
