/*
 * Builds and runs the modal settings sheet. The four pages are made on the stack, and the contents
 * page is hosted inside a scrolling page. The pages are added in a fixed order and the tabs titled
 * by position. After DoModal returns, the sheet reports whether the data moved and whether the
 * refresh period changed.
 */
#include "ui/dialogs/SettingSheet.h"

#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "ui/dialogs/CDialogSettingCommon.h"
#include "ui/dialogs/CDialogSettingContent.h"
#include "ui/dialogs/CMUIPropertySheet.h"
#include "ui/dialogs/CScrollPropertyPage.h"
#include "ui/dialogs/DialogSettingReorganization.h"
#include "ui/dialogs/DialogSettingStorage.h"

SettingSheetOutcome ShowSettingSheet() {
    CMUIPropertySheet sheet(u"Setting");
    const std::u16string title = LoadLocalizedString(IDS_SETTING);
    CDialogSettingCommon common(title);
    // Not added to the sheet itself: the scrolling page's container hosts it without owning it,
    // and it lives on this stack until the sheet has finished.
    CDialogSettingContent content;
    DialogSettingReorganization reorganization(title);
    DialogSettingStorage storage(title);
    CScrollPropertyPage contents(title);
    contents.GetContainer().SetPage(&content);
    // Tabs and the save order alike: "General" (which writes the registry), "Contents", "Save",
    // "Database".
    for (CPropertyPage* page :
         {static_cast<CPropertyPage*>(&common), static_cast<CPropertyPage*>(&contents),
          static_cast<CPropertyPage*>(&storage), static_cast<CPropertyPage*>(&reorganization)}) {
        sheet.AddPage(page);
        sheet.AddPageToList(page);
    }
    // The titles go by position, so they must follow the order of the loop above.
    sheet.SetPageTitle(0, LoadLocalizedString(IDS_GENERAL));
    sheet.SetPageTitle(1, LoadLocalizedString(IDS_CONTENTS));
    sheet.SetPageTitle(2, LoadLocalizedString(IDS_SAVE));
    sheet.SetPageTitle(3, LoadLocalizedString(IDS_DATABASE));
    sheet.DoModal();
    // Both flags are read from pages still alive on this stack, whichever button ended the sheet.
    return SettingSheetOutcome{storage.HasMoved(), common.IsRefreshFreqChanged()};
}
