// The OPML file page of the new-channel wizard: a list file on the device, and the reader its
// channels go to.
#pragma once

#include "ui/dialogs/CBaseStyleDialog.h"

#include <cstdint>
#include <string>

class COpmlParser;

// The reader the destination radio buttons (News Reader, Podcast Reader) name, and ticking them.
uint32_t GetDestination(HWND dialog);
void SetDestination(HWND dialog, uint32_t category);

// The channels of a loaded OPML list go to the reader's service, which reports them to the UI. A
// list that does not import shows "Invalid OPML format!" and adds nothing; entries without a feed
// address are left out. False when the list did not import.
bool ImportOpmlList(COpmlParser& parser, bool loaded, uint32_t category);

class CImportFileDialog : public CBaseStyleDialog {
public:
    CImportFileDialog();

    void OnBrowse();
    void OnImport();

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

private:
    uint32_t category_;
};
