// The entries of a news or watch channel.
#pragma once

#include "ui/screens/CViewList.h"

class CViewNewsList : public CViewList {
public:
    explicit CViewNewsList(DDViewHost* owner = nullptr);
    ~CViewNewsList() override;
};
