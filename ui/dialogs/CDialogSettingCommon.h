// The "General" page of the settings sheet: refresh period, entries kept per channel, and whether
// the welcome wizard runs at the next start.
#pragma once

#include "ui/dialogs/CNuvraPropertyPage.h"

#include <string>

class CDialogSettingCommon : public CNuvraPropertyPage {
public:
    explicit CDialogSettingCommon(const std::u16string& title);

    // False when the page never opened; otherwise whether the refresh period differs from the one
    // it showed when it opened.
    bool IsRefreshFreqChanged() const;

    // The refresh periods the page offers, in minutes by list position ("Disable" first).
    static int RefreshFreqAt(int position);
    // The list position that shows a refresh period; "Disable" (0) for a period not offered.
    static int PositionOfRefreshFreq(int minutes);

protected:
    BOOL OnInitDialog() override;
    // The page's save: the three values into the settings, and the settings into the registry.
    void OnOK() override;

private:
    int refreshAtOpening_ = -1;
    bool opened_ = false;
};
