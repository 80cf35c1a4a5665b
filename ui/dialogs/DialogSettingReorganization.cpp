/*
 * Shows and saves the database page's two settings: the reorganize count chosen from a three-item
 * list, and the compact-on-exit box. The list texts and kCounts share positions. The two static
 * mappings convert between a stored count and a list position, so OnInitDialog and OnOK agree on
 * what a position means. OnOK writes into the settings object only.
 */
#include "ui/dialogs/DialogSettingReorganization.h"

#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "resources/ResourceIds.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/RegData.h"

#include <array>

namespace {
// The texts shown in the list; they must stay in step with kCounts, position by position.
constexpr std::array<const char16_t*, 3> kCountTexts = {u"50", u"100", u"200"};
constexpr std::array<int, 3> kCounts = {50, 100, 200};
constexpr int kDefaultPosition = 1;
} // namespace

DialogSettingReorganization::DialogSettingReorganization(const std::u16string& title)
    : CNuvraPropertyPage(IDD_SETTING_REORGANIZATION, title) {}

// Example: position 2 gives 200; CB_ERR (-1) for no selection, or any position outside 0 to 2,
// gives kCounts[1], that is 100.
int DialogSettingReorganization::ReorganizeCountAt(int position) {
    return position >= 0 && position < static_cast<int>(kCounts.size())
               ? kCounts[static_cast<size_t>(position)]
               : kCounts[kDefaultPosition];
}

// Only the first and last counts are tested, so a stored 100 and any count not offered, such as
// 75, both show position 1.
int DialogSettingReorganization::PositionOfReorganizeCount(int count) {
    if (count == kCounts[0])
        return 0;
    if (count == kCounts[2])
        return 2;
    return kDefaultPosition;
}

BOOL DialogSettingReorganization::OnInitDialog() {
    CNuvraPropertyPage::OnInitDialog();
    SetDlgItemText(IDC_REORG_AUTO_LABEL, LoadLocalizedString(IDS_AUTO_COMPRESS).c_str());
    SetDlgItemText(IDC_REORG_COUNT_LABEL, LoadLocalizedString(IDS_OPEN_COUNT).c_str());
    const CRegData& settings = CRegData::GetInstance();
    HWND counts = GetDlgItem(IDC_REORG_COUNT);
    ::SendMessage(counts, CB_RESETCONTENT, 0, 0);
    for (const char16_t* text : kCountTexts)
        ::SendMessage(counts, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    ::SendMessage(counts, CB_SETCURSEL,
                  static_cast<WPARAM>(PositionOfReorganizeCount(settings.GetReorganizeCount())), 0);
    SetDlgItemText(IDC_REORG_AT_EXIT, LoadLocalizedString(IDS_COMPRESS_THIS_TIME).c_str());
    CheckDlgButton(IDC_REORG_AT_EXIT, settings.GetCompactOnExit() ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void DialogSettingReorganization::OnOK() {
    CRegData& settings = CRegData::GetInstance();
    settings.SetReorganizeCount(
        ReorganizeCountAt(static_cast<int>(::SendMessage(GetDlgItem(IDC_REORG_COUNT), CB_GETCURSEL, 0, 0))));
    // Stored as 1 when ticked and 0 otherwise.
    settings.SetCompactOnExit(IsDlgButtonChecked(IDC_REORG_AT_EXIT) == BST_CHECKED ? 1 : 0);
}
