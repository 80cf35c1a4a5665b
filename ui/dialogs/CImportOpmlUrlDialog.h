// The OPML address page of the new-channel wizard: a list on the web, and the reader its channels
// go to.
#pragma once

#include "ui/dialogs/CBaseStyleDialog.h"

#include <cstdint>
#include <string>

class CImportOpmlUrlDialog : public CBaseStyleDialog {
public:
    CImportOpmlUrlDialog();

    void OnImport();

    // As the feed address page's.
    void SetAddress(const std::u16string& address) { address_ = address; }
    const std::u16string& GetAddress() const { return address_; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;

private:
    uint32_t category_;
    std::u16string address_;
};
