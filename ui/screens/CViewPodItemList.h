// The entries of a podcast channel or a playlist.
#pragma once

#include "ui/screens/CViewList.h"

class CViewPodItemList : public CViewList {
public:
    explicit CViewPodItemList(DDViewHost* owner = nullptr);
    ~CViewPodItemList() override;
};
