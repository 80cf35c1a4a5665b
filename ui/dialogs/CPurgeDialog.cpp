/*
 * Runs the purge dialog of one service. OnInitDialog labels the controls and fills the day and
 * count lists, and the menu bar's OK reaches OnPurge through OnCommand. OnPurge checks that a
 * condition is ticked, that the service has channels and that none is locked. Only then does
 * DoPurge read the choices and hand them to the service's PurgeItems. A refused purge leaves the
 * dialog open with its choices; a purge ends it with IDOK.
 */
#include "ui/dialogs/CPurgeDialog.h"

#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/MenuBar.h"
#include "platform/text/Text.h"
#include "platform/window/MessageBox.h"
#include "resources/AppTitle.h"
#include "resources/ResourceIds.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/Service.h"
#include "ui/dialogs/CWaitCursor.h"

#include <array>

namespace {
// The day list's offers; kDefaultDays indexes this array, so its position 4 preselects 14.
constexpr std::array<int, 7> kDays = {3, 5, 7, 10, 14, 20, 30};
constexpr int kDefaultDays = 4; // 14
constexpr std::array<int, 6> kCounts = {5, 10, 20, 30, 50, 100};
constexpr int kDefaultCount = 2; // 20

// Adds each number as text in array order, so list position i shows numbers[i], then selects
// position `selected`; ChosenNumber later reads the selected text back rather than its position.
template <size_t N> void Fill(HWND list, const std::array<int, N>& numbers, int selected) {
    for (int n : numbers)
        ::SendMessage(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(FormatW(u"%d", n).c_str()));
    ::SendMessage(list, CB_SETCURSEL, static_cast<WPARAM>(selected), 0);
}
} // namespace

CPurgeDialog::CPurgeDialog(Service& service) : CBaseStyleDialog(IDD_PURGE), service_(service) {}

BOOL CPurgeDialog::OnInitDialog() {
    CBaseStyleDialog::OnInitDialog();
    // The podcast service gets its own title; every other service id gets the news title.
    m_title = LoadLocalizedString(service_.GetId() == KIND_PODCAST ? IDS_PURGE_TITLE_PODCAST
                                                                   : IDS_PURGE_TITLE_NEWS);
    SetDlgItemText(IDC_PURGE_SCOPE_LABEL, LoadLocalizedString(IDS_PURGE_SCOPE).c_str());
    SetDlgItemText(IDC_PURGE_SELECTED, LoadLocalizedString(IDS_PURGE_SELECTED_CHANNEL).c_str());
    SetDlgItemText(IDC_PURGE_ALL, LoadLocalizedString(IDS_PURGE_ALL_CHANNELS).c_str());
    SetDlgItemText(IDC_PURGE_CONDITIONS_LABEL, LoadLocalizedString(IDS_PURGE_CONDITIONS).c_str());
    SetDlgItemText(IDC_PURGE_BY_DAY, LoadLocalizedString(IDS_PURGE_BY_DAY).c_str());
    SetDlgItemText(IDC_PURGE_BY_COUNT, LoadLocalizedString(IDS_PURGE_BY_QUANTITY).c_str());
    // The dialog starts on the selected channel, purged by count with 20 preselected; the day list
    // is filled too, but its box starts unticked.
    CheckRadioButton(m_hWnd, IDC_PURGE_SELECTED, IDC_PURGE_ALL, IDC_PURGE_SELECTED);
    CheckDlgButton(IDC_PURGE_BY_DAY, BST_UNCHECKED);
    CheckDlgButton(IDC_PURGE_BY_COUNT, BST_CHECKED);
    Fill(GetDlgItem(IDC_PURGE_DAYS), kDays, kDefaultDays);
    Fill(GetDlgItem(IDC_PURGE_COUNT), kCounts, kDefaultCount);
    CreateDialogMenuBar(m_hWnd, IDR_MENU_PURGE);
    return TRUE;
}

// A negative number means the text has nothing to format, and caption 0 falls back to the
// application title; Say(IDS_PURGE_DONE, IDS_PURGE_DATA, 0) formats 0 into the done text.
int CPurgeDialog::Say(UINT text, UINT caption, int number) {
    const std::u16string message =
        number >= 0 ? FormatW(LoadLocalizedString(text), number) : LoadLocalizedString(text);
    const std::u16string title = caption ? LoadLocalizedString(caption) : std::u16string(APP_TITLE);
    return MessageBox(m_hWnd, message.c_str(), title.c_str(), MB_OK | MB_ICONEXCLAMATION);
}

// Example: with the count box ticked and position 2 selected, the text "20" gives 20; an unticked
// box or a list with no selection gives 0, which DoPurge passes on as it is.
int CPurgeDialog::ChosenNumber(int box, int list) const {
    if (IsDlgButtonChecked(box) != BST_CHECKED)
        return 0;
    const LRESULT at = ::SendMessage(GetDlgItem(list), CB_GETCURSEL, 0, 0);
    if (at == CB_ERR)
        return 0;
    const std::u16string text = GetDlgItemText(list);
    return static_cast<int>(WideToInt64(text));
}

void CPurgeDialog::OnPurge() {
    if (IsDlgButtonChecked(IDC_PURGE_BY_DAY) != BST_CHECKED &&
        IsDlgButtonChecked(IDC_PURGE_BY_COUNT) != BST_CHECKED) {
        Say(IDS_PURGE_SELECT_CONDITIONS, IDS_PURGE_DATA);
        return;
    }
    // With no channels the purge is reported as done with 0 entries, without calling the service.
    if (service_.GetListHandleManager().GetChannelCount() == 0) {
        Say(IDS_PURGE_DONE, IDS_PURGE_DATA, 0);
        return;
    }
    if (service_.IsAnyChannelLocked()) {
        Say(IDS_DATA_IN_USE, 0);
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        return;
    }
    // The softkey bar is swapped for an empty one before the purge, so no softkey command is
    // offered while the work runs and the dialog closes.
    SHMENUBARINFO empty;
    empty.cbSize = SHMENUBARINFO_PLATFORM_SIZE;
    empty.hwndParent = m_hWnd;
    empty.dwFlags = SHCMBF_EMPTYBAR;
    SHCreateMenuBar(&empty);
    DoPurge();
    EndDialog(IDOK);
}

void CPurgeDialog::DoPurge() {
    // Filled by PurgeItems; the result is shown after the wait cursor's scope has ended, so the
    // message box comes up with the arrow cursor.
    LONG removed = 0;
    {
        CWaitCursor wait;
        const int days = ChosenNumber(IDC_PURGE_BY_DAY, IDC_PURGE_DAYS);
        const int count = ChosenNumber(IDC_PURGE_BY_COUNT, IDC_PURGE_COUNT);
        const bool all = IsDlgButtonChecked(IDC_PURGE_ALL) == BST_CHECKED;
        service_.PurgeItems(all, days, count, removed, 1);
    }
    Say(IDS_PURGE_DONE, IDS_PURGE_DATA, removed);
}

// OK may leave the dialog open when OnPurge refuses; Cancel ends it with IDCANCEL; every other
// command goes to the base dialog.
BOOL CPurgeDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDM_PURGE_OK:
        OnPurge();
        return TRUE;
    case IDM_PURGE_CANCEL:
        EndDialog(IDCANCEL);
        return TRUE;
    default:
        return CBaseStyleDialog::OnCommand(wParam, lParam);
    }
}
