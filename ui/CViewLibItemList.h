// The documents of a library folder.
#pragma once

#include "ui/CViewList.h"

class CViewLibItemList : public CViewList {
public:
    explicit CViewLibItemList(DDViewManager* owner = nullptr);
    ~CViewLibItemList() override;
};
