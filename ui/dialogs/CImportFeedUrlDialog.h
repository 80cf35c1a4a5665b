// The feed address page of the new-channel wizard, in two steps: the address, fetched and read on
// "Next"; then the feed's title (which the user may change) and the reader it goes to, stored on
// "Add". The fetched feed stays in the parser between the steps.
#pragma once

#include "acquisition/FeedParser.h"
#include "ui/dialogs/CBaseStyleDialog.h"

class CImportFeedUrlDialog : public CBaseStyleDialog {
public:
    CImportFeedUrlDialog();

    // A channel title is cut to this many characters (and "...").
    static constexpr size_t kTitleLength = 80;

    void OnNext();
    void OnReturn();
    void OnAdd();

    // The address the page starts with, and, once it has closed, the one its field held: the
    // wizard brings a page left with Return back with what was typed.
    void SetAddress(const std::u16string& address) { address_ = address; }
    const std::u16string& GetAddress() const { return address_; }

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void OnDestroy() override;

private:
    // Shows or hides the controls of the second step.
    void ShowSecondStep(bool show);
    void SayInvalidFeed();
    // The address as both steps read it: trimmed, and a web address (http or https). False, with
    // the focus back on the field, for an empty or refused one.
    bool ReadAddress(std::u16string& url);

    CFeedParser parser_;
    std::u16string address_;
};
