/*
 * The General settings page. OnInitDialog fills the channel-limit and refresh-period lists from
 * fixed tables and selects the stored values. OnOK maps the list positions back through the same
 * tables and saves the settings. The refresh period read at opening is kept, so a caller can ask
 * afterwards whether it changed.
 */
#include "ui/dialogs/CDialogSettingCommon.h"

#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/text/Text.h"
#include "resources/ResourceIds.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/RegData.h"

#include <array>

namespace {

// Minutes of each position of the period list: "Disable", 1/2, 1, 2, 4, 8, 12 hours.
constexpr std::array<int, 7> kRefreshMinutes = {0, 30, 60, 120, 240, 480, 720};
// The six labels follow the localized "Disable" item, so list positions 1 to 6 line up with
// kRefreshMinutes[1] to [6].
constexpr std::array<const char16_t*, 6> kRefreshHours = {u"1/2", u"1", u"2", u"4", u"8", u"12"};
// Added to the list in this order, so a list position is also the index OnOK uses.
constexpr std::array<int, 5> kChannelLimits = {50, 100, 150, 200, 250};

} // namespace

CDialogSettingCommon::CDialogSettingCommon(const std::u16string& title)
    : CNuvraPropertyPage(IDD_SETTING_COMMON, title) {}

// Any position outside the table, including CB_ERR (-1) when nothing is selected, gives 0 minutes,
// the disabled period.
int CDialogSettingCommon::RefreshFreqAt(int position) {
    return position >= 0 && position < static_cast<int>(kRefreshMinutes.size())
               ? kRefreshMinutes[static_cast<size_t>(position)]
               : 0;
}

// The search starts at 1 because 0 is already the fallback: 120 gives position 3, while 90 is not
// offered and gives 0.
int CDialogSettingCommon::PositionOfRefreshFreq(int minutes) {
    for (size_t i = 1; i < kRefreshMinutes.size(); ++i)
        if (kRefreshMinutes[i] == minutes)
            return static_cast<int>(i);
    return 0;
}

BOOL CDialogSettingCommon::OnInitDialog() {
    CNuvraPropertyPage::OnInitDialog();
    SetDlgItemText(IDC_COMMON_FREQUENCY_LABEL, LoadLocalizedString(IDS_FREQUENCY_HOUR).c_str());
    SetDlgItemText(IDC_COMMON_WELCOME, LoadLocalizedString(IDS_RESTART_WELCOME).c_str());
    SetDlgItemText(IDC_COMMON_LIMIT_LABEL, LoadLocalizedString(IDS_BY_QUANTITY).c_str());
    const CRegData& settings = CRegData::GetInstance();

    // The list shows the five limits as decimal text, "50" to "250".
    HWND limits = GetDlgItem(IDC_COMMON_LIMIT);
    for (int n : kChannelLimits)
        ::SendMessage(limits, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FormatW(u"%d", n).c_str()));
    // Only the item that is the stored number: a prefix match would show "50" for a stored 5, and
    // OK would then store 50 without the user choosing it.
    const std::u16string limit = FormatW(u"%d", settings.GetChannelLimit());
    ::SendMessage(limits, CB_SETCURSEL,
                  static_cast<WPARAM>(::SendMessage(limits, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                    reinterpret_cast<LPARAM>(limit.c_str()))),
                  0);

    HWND periods = GetDlgItem(IDC_COMMON_FREQUENCY);
    const std::u16string disable = LoadLocalizedString(IDS_DISABLE);
    ::SendMessage(periods, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(disable.c_str()));
    for (const char16_t* text : kRefreshHours)
        ::SendMessage(periods, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    // Remembered before opened_ is set; IsRefreshFreqChanged compares this value with the saved
    // one after OnOK.
    refreshAtOpening_ = settings.GetRefreshFreq();
    opened_ = true;
    ::SendMessage(periods, CB_SETCURSEL, static_cast<WPARAM>(PositionOfRefreshFreq(refreshAtOpening_)), 0);

    // A checked box means a first-use value of 0; OnOK writes 0 when checked and 1 when unchecked.
    CheckDlgButton(IDC_COMMON_WELCOME, settings.GetFirstUse() == 0 ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

void CDialogSettingCommon::OnOK() {
    CRegData& settings = CRegData::GetInstance();
    HWND limits = GetDlgItem(IDC_COMMON_LIMIT);
    const LRESULT limit = ::SendMessage(limits, CB_GETCURSEL, 0, 0);
    // No item chosen (a stored number the list does not offer): the stored number stays.
    if (limit != CB_ERR)
        settings.SetChannelLimit(kChannelLimits[static_cast<size_t>(limit)]);
    settings.SetFirstUse(IsDlgButtonChecked(IDC_COMMON_WELCOME) == BST_CHECKED ? 0 : 1);
    // The current period item maps through RefreshFreqAt; no selection stores 0.
    settings.SetRefreshFreq(
        RefreshFreqAt(static_cast<int>(::SendMessage(GetDlgItem(IDC_COMMON_FREQUENCY), CB_GETCURSEL, 0, 0))));
    // All three values are written in one Save, after every setter has run.
    settings.Save();
}

// False until OnInitDialog ran, even if the stored period has changed in the meantime.
bool CDialogSettingCommon::IsRefreshFreqChanged() const {
    return opened_ && CRegData::GetInstance().GetRefreshFreq() != refreshAtOpening_;
}
