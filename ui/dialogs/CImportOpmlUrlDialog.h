// The OPML address page of the new-channel wizard: a list on the web, and the reader its channels
// go to.
#pragma once

#include "ui/dialogs/CBaseStyleDialog.h"

#include <cstdint>

class CImportOpmlUrlDialog : public CBaseStyleDialog {
public:
    CImportOpmlUrlDialog();

    void OnImport();

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    uint32_t category_;
};
