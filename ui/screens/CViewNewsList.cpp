/*
 * A list view for news entries: the generic list with the rssicon.png strip and no behaviour of
 * its own.
 */
#include "ui/screens/CViewNewsList.h"

#include "platform/kernel/Debug.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewHost.h"

CViewNewsList::CViewNewsList(DDViewHost* owner)
    : CViewList(VIEW_NEWS, IconStrip{2031, 2032, u"rssicon.png", kRowColor, kSelectionBrush}, owner) {}

CViewNewsList::~CViewNewsList() {
    DebugTrace(u"CViewNewsList::~CViewNewsList. \n");
}
