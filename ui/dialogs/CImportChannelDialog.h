// The start page of the new-channel wizard: the channel directory, a feed address, an OPML file or
// an OPML address.
#pragma once

#include "ui/dialogs/CBaseStyleDialog.h"

#include <string>

class CImportChannelDialog : public CBaseStyleDialog {
public:
    CImportChannelDialog();

    // Opens the page of the ticked source; the wizard ends when that page added channels.
    void OnNext();

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    // What the address pages held when they were left: going back to one shows what was typed.
    std::u16string feedAddress_;
    std::u16string opmlAddress_;
};
