// The entries of a podcast channel or a playlist.
#pragma once

#include "ui/CViewList.h"

class CViewPodItemList : public CViewList {
public:
    explicit CViewPodItemList(DDViewManager* owner = nullptr);
    ~CViewPodItemList() override;
};
