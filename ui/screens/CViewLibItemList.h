// The documents of a library folder.
#pragma once

#include "ui/screens/CViewList.h"

class CViewLibItemList : public CViewList {
public:
    explicit CViewLibItemList(DDViewHost* owner = nullptr);
    ~CViewLibItemList() override;
};
