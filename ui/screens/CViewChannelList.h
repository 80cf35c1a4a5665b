// The channel list under the tab bar: it moves up by its header offset when the tab bar folds.
#pragma once

#include "ui/screens/CViewList.h"

class CViewChannelList : public CViewList {
public:
    explicit CViewChannelList(DDViewHost* owner = nullptr);
    ~CViewChannelList() override;

    bool Create(int left, int top, int right, int bottom) override;
};
