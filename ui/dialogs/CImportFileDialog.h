// The OPML file page of the new-channel wizard: a list file on the device, and the reader its
// channels go to.
#pragma once

#include "ui/dialogs/CBaseStyleDialog.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class COpmlParser;

// The reader the destination radio buttons (News Reader, Podcast Reader) name, and ticking them.
uint32_t GetDestination(HWND dialog);
void SetDestination(HWND dialog, uint32_t category);

// Loads an OPML list into the parser: no value when it could not be had at all (a failed download,
// which has told the user already), false when its text does not load as XML.
using OpmlListLoad = std::function<std::optional<bool>(COpmlParser&)>;

enum class OpmlListResult { Added, Invalid, NotLoaded };

// Reads the list that `load` loads, in the kind of the category's reader, and gives its channels
// to the reader's service, which stores them in one go and reports them to the UI; entries without
// a feed address are left out. The document is let go before the channels are stored. Invalid, and
// nothing added, when the list does not import. On any thread.
OpmlListResult AddOpmlList(uint32_t category, const OpmlListLoad& load);

// AddOpmlList as an import page runs it: aside from the UI thread, which stays responsive under
// the wait cursor, then "Invalid OPML format!" when the list did not import. True when added.
bool ImportOpmlList(uint32_t category, const OpmlListLoad& load);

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
