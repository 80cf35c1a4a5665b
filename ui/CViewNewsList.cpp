/*
 * A list view registered as VIEW_NEWS whose rows use the rssicon.png icon strip; destruction only
 * writes a debug trace.
 */
#include "ui/CViewNewsList.h"

#include "platform/kernel/Debug.h"
#include "ui/DDMessages.h"
#include "ui/DDViewManager.h"

CViewNewsList::CViewNewsList(DDViewManager* owner)
    : CViewList(VIEW_NEWS, IconStrip{2031, 2032, u"rssicon.png", kRowColor, kSelectionBrush}, owner) {}

CViewNewsList::~CViewNewsList() {
    DebugTrace(u"CViewNewsList::~CViewNewsList. \n");
}
