// The statistics of the "Contents" tab: what each reader stores and the database version. Shown
// inside the scroll page's container; it saves nothing.
#pragma once

#include "platform/controls/PropertyPage.h"

class CDialogSettingContent : public CPropertyPage {
public:
    CDialogSettingContent();

protected:
    // Eleven count requests, one after the other, each waited for.
    BOOL OnInitDialog() override;
};
