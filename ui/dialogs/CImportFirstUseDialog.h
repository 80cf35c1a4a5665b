// The welcome page shown on first use: import the default news and podcast lists at once, pick
// channels from them, be reminded at the next start, or import nothing.
#pragma once

#include "ui/dialogs/CBaseStyleDialog.h"

class CImportFirstUseDialog : public CBaseStyleDialog {
public:
    CImportFirstUseDialog();

    void OnNext();

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // GFIRSTUSE 1, saved: the welcome page does not come again.
    static void MarkWelcomed();
};
