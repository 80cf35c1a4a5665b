// The about box: the program's icon, name and version, and what the program is, with an "OK"
// softkey.
#pragma once

#include "ui/dialogs/CBaseStyleDialog.h"

class CAboutDialog : public CBaseStyleDialog {
public:
    CAboutDialog();

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
};
