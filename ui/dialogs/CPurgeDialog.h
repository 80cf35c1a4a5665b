// The purge dialog: removes old entries from the selected channel or from every channel of one
// service, by age in days and/or by keeping the newest entries.
#pragma once

#include "ui/dialogs/CBaseStyleDialog.h"

class Service;

class CPurgeDialog : public CBaseStyleDialog {
public:
    explicit CPurgeDialog(Service& service);

    void OnPurge();

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    void DoPurge();
    // The number written in the selected item of a list, when its box is ticked; else 0.
    int ChosenNumber(int box, int list) const;
    int Say(UINT text, UINT caption, int number = -1);

    Service& service_;
};
