// The "Database" page of the settings sheet: compress the databases every N starts, or at this
// exit. It changes the settings object only; the "General" page's save (before it) or the exit
// writes the registry.
#pragma once

#include "ui/dialogs/CNuvraPropertyPage.h"

#include <string>

class DialogSettingReorganization : public CNuvraPropertyPage {
public:
    explicit DialogSettingReorganization(const std::u16string& title);

    // The start counts offered, by list position; 100 for anything else.
    static int ReorganizeCountAt(int position);
    // The position that shows a start count: 50 the first, 200 the third, anything else the second.
    static int PositionOfReorganizeCount(int count);

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
};
