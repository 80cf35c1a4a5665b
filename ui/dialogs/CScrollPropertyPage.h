// A settings page whose client area below the title header is a scrolling container hosting a
// page taller than the screen (template 214, an empty page).
#pragma once

#include "ui/dialogs/CNuvraPropertyPage.h"
#include "ui/dialogs/CPageContainer.h"

class CScrollPropertyPage : public CNuvraPropertyPage {
public:
    explicit CScrollPropertyPage(std::u16string title);

    CPageContainer& GetContainer() { return container_; }

protected:
    BOOL OnInitDialog() override;
    void OnSize(UINT type, int cx, int cy) override;

private:
    CPageContainer container_;
    std::u16string givenTitle_;
};
