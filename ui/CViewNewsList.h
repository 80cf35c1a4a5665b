// The entries of a news or watch channel.
#pragma once

#include "ui/CViewList.h"

class CViewNewsList : public CViewList {
public:
    explicit CViewNewsList(DDViewManager* owner = nullptr);
    ~CViewNewsList() override;
};
