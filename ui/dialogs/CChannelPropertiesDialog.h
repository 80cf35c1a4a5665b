// The channel properties box: the channel's feed address and title, read only, and a "Done" softkey.
#pragma once

#include "ui/dialogs/CBaseStyleDialog.h"

class Channel;

class CChannelPropertiesDialog : public CBaseStyleDialog {
public:
    explicit CChannelPropertiesDialog(Channel* channel);

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    Channel* channel_; // not owned
};
