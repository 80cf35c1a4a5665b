/*
 * Runs the storage page. On init it lists main memory and every storage card, selects the one
 * holding the current data root, and shows the used and free space there. On OK, MoveData compares
 * the chosen location's data root with the current one. It then takes over news data already at
 * the target, moves the data of a program installed on that card, or moves the current tree once
 * the space check passes. Background work is suspended around the move, and ApplyDataRoot switches
 * settings, databases and channel lists to the new root.
 */
#include "ui/dialogs/DialogSettingStorage.h"

#include "platform/controls/ComboBox.h"
#include "platform/text/Text.h"
#include "platform/window/MessageBox.h"
#include "resources/ResourceIds.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/FileUtil.h"
#include "runtime/RegData.h"
#include "runtime/ServiceAgent.h"
#include "runtime/TaskAgent.h"
#include "runtime/TextUtil.h"
#include "storage/DBAgent.h"

namespace {

// Bytes in one mebibyte (2^20), the unit of the space fields.
constexpr ULONGLONG kMegabyte = 1048576;

// A function-local static, so the list lives for the whole process and ListStorageCards can hand
// out a pointer to it.
std::vector<std::u16string>& StorageCards() {
    static std::vector<std::u16string> cards;
    return cards;
}

std::u16string DataRootName() {
    return std::u16string(DATA_ROOT_NAME) + u"\\";
}

// The program's own data root in main memory, or on a card where the program is installed.
std::u16string ProgramDataRoot() {
    return GetProgramFilesFolder() + u"\\Nuvra\\" + DataRootName();
}

// Compares the prefix without regard to case; a prefix longer than the text never matches.
bool StartsWithNoCase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && EqualsNoCase(text.substr(0, prefix.size()), prefix);
}

// A root counts as holding data only when the news database file exists under its RSS folder.
bool HoldsNewsDatabase(const std::u16string& root) {
    return FileExists(root + u"RSS\\RSS.db");
}

int Ask(HWND owner, const std::u16string& text, UINT flags) {
    return MessageBox(owner, text.c_str(), LoadLocalizedString(IDS_MOVE_STORAGE_LOCATION).c_str(), flags);
}

} // namespace

// The list is cleared on every call, so a pointer from an earlier call sees the new result; when
// no card is found the list stays empty and null is returned.
const std::vector<std::u16string>* ListStorageCards(const StorageCardSearch& search) {
    auto& cards = StorageCards();
    cards.clear();
    WIN32_FIND_DATA found;
    HANDLE find = search.first(&found);
    if (find == INVALID_HANDLE_VALUE)
        return nullptr;
    // The list grows with the cards: the platform may report more than a fixed buffer holds.
    do {
        const std::u16string name(TrimBlanks(std::u16string_view(found.cFileName)));
        // Only neighbours are compared, so A, A, B gives A, B, while A, B, A keeps all three.
        if (!name.empty() && (cards.empty() || cards.back() != name))
            cards.push_back(name);
    } while (search.next(find, &found));
    // Reached only after a first search that found a card; the failing case returns before any
    // handle exists.
    search.close(find);
    return &cards;
}

DialogSettingStorage::DialogSettingStorage(const std::u16string& title)
    : CNuvraPropertyPage(IDD_SETTING_STORAGE, title) {}

std::u16string DialogSettingStorage::DataRootOf(const std::u16string& rssPath) {
    // The search starts at index 1, so a match at the very first character is skipped. Example:
    // "\A\<root name>\RSS" gives "\A\<root name>\", that is the name's length plus one character
    // for its backslash.
    const size_t at = rssPath.find(DATA_ROOT_NAME, 1);
    if (at != std::u16string::npos)
        return rssPath.substr(0, at + DATA_ROOT_NAME.size() + 1);
    // A news folder outside any "Nuvra2": the root is the folder that holds it.
    std::u16string root = rssPath;
    // Trailing backslashes go first, so "\Docs\RSS\" and "\Docs\RSS" both give "\Docs\"; a path
    // with no backslash left, or only one at the front, gives "\".
    while (!root.empty() && root.back() == u'\\')
        root.pop_back();
    const size_t slash = root.find_last_of(u'\\');
    return slash == std::u16string::npos ? std::u16string(u"\\") : root.substr(0, slash + 1);
}

std::u16string DialogSettingStorage::DataRootOn(const std::u16string& location) {
    // The localized main-memory text is what FillLocations adds as the list's first item, so a
    // selection is compared with that same string.
    if (location == LoadLocalizedString(IDS_MAIN_MEMORY))
        return ProgramDataRoot();
    return u"\\" + location + u"\\" + DataRootName();
}

BOOL DialogSettingStorage::OnInitDialog() {
    CNuvraPropertyPage::OnInitDialog();
    SetDlgItemText(IDC_STORAGE_LOCATION_LABEL, LoadLocalizedString(IDS_DATA_STORAGE_LOCATION).c_str());
    SetDlgItemText(IDC_STORAGE_USED_LABEL, LoadLocalizedString(IDS_USED_SPACE).c_str());
    SetDlgItemText(IDC_STORAGE_FREE_LABEL, LoadLocalizedString(IDS_AVAILABLE_SPACE).c_str());
    FillLocations();
    ShowSpace();
    return TRUE;
}

void DialogSettingStorage::FillLocations() {
    HWND locations = GetDlgItem(IDC_STORAGE_LOCATION);
    const std::u16string mainMemory = LoadLocalizedString(IDS_MAIN_MEMORY);
    ::SendMessage(locations, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(mainMemory.c_str()));
    ::SendMessage(locations, CB_SETCURSEL, 0, 0);
    // current_ is derived before the cards are listed so each card can be matched against it;
    // without cards, main memory stays selected.
    current_ = DataRootOf(CRegData::GetInstance().GetRssPath());
    const auto* cards = ListStorageCards();
    if (!cards)
        return;
    for (const std::u16string& card : *cards) {
        const LRESULT at = ::SendMessage(locations, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(card.c_str()));
        // The card whose "\<card>\" begins the current root becomes the selection, compared
        // without case; a later match replaces an earlier one.
        if (StartsWithNoCase(current_, u"\\" + card + u"\\"))
            ::SendMessage(locations, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
    }
}

void DialogSettingStorage::ShowSpace() {
    ULONGLONG freeBytes = 0, totalBytes = 0;
    // When the query fails both counts stay at 0, and both fields read 0.00 MB.
    GetDiskFreeSpaceEx(current_, &freeBytes, &totalBytes, nullptr);
    // Each count is cut to whole megabytes before subtracting, so the two decimals are always .00;
    // 3.5 MB free of 10 MB shows 7.00 used and 3.00 free.
    const double used = static_cast<double>(totalBytes / kMegabyte - freeBytes / kMegabyte);
    const double available = static_cast<double>(freeBytes / kMegabyte);
    SetDlgItemText(IDC_STORAGE_USED, FormatW(u"%.2f MB", used).c_str());
    SetDlgItemText(IDC_STORAGE_FREE, FormatW(u"%.2f MB", available).c_str());
}

void DialogSettingStorage::OnOK() {
    MoveData();
}

void DialogSettingStorage::MoveData() {
    const std::u16string selection = GetDlgItemText(IDC_STORAGE_LOCATION);
    // An empty selection text leaves everything as it is.
    if (selection.empty())
        return;
    const std::u16string target = DataRootOn(selection);
    // The data is already there when the current root begins with the target root, compared
    // without case.
    if (StartsWithNoCase(current_, target))
        return;
    // Nothing is moved while background work is busy; the user is only told that the data is in
    // use.
    if (IsBackgroundBusy()) {
        Ask(m_hWnd, LoadLocalizedString(IDS_DATA_IN_USE), MB_OK | MB_ICONEXCLAMATION);
        return;
    }
    // Every path from here reaches ResumeBackgroundWork at the end; ApplyDataRoot also resumes it
    // when a switch succeeds.
    SuspendBackgroundWork();
    const bool onCard = selection != LoadLocalizedString(IDS_MAIN_MEMORY);
    // The data of a program installed on that card.
    const std::u16string installed = onCard ? u"\\" + selection + ProgramDataRoot() : std::u16string();
    DBAgent& databases = DBAgent::GetInstance();
    // Three cases, checked in order: the target already holds data, which is taken over without
    // copying; a program installed on the card holds data, which is moved to the target; otherwise
    // the current data is moved if it fits.
    if (HoldsNewsDatabase(target)) {
        if (Ask(m_hWnd, LoadLocalizedString(IDS_DATA_EXISTS_IN_TARGET), MB_OKCANCEL | MB_ICONQUESTION) ==
            IDOK) {
            // The databases are closed before the root changes; ApplyDataRoot then checks them at
            // the new root.
            databases.CloseDatabases();
            ApplyDataRoot(target);
        }
    } else if (onCard && HoldsNewsDatabase(installed)) {
        if (Ask(m_hWnd, LoadLocalizedString(IDS_DATA_EXISTS_IN_TARGET), MB_OKCANCEL | MB_ICONQUESTION) ==
            IDOK)
            MoveTree(installed, target);
    } else {
        // The comparison is strict: the move goes ahead only when the folder is smaller than the
        // free space at the target, and a refusal shows both sizes.
        const ULONGLONG needed = GetFolderSize(current_, true);
        const ULONGLONG available = GetDiskSpace(target, true);
        if (needed < available) {
            if (Ask(m_hWnd, FormatW(LoadLocalizedString(IDS_MOVE_DATA_TO), selection),
                    MB_OKCANCEL | MB_ICONQUESTION) == IDOK)
                MoveTree(current_, target);
        } else {
            Ask(m_hWnd,
                FormatW(LoadLocalizedString(IDS_NEEDED_AVAILABLE), FormatByteSize(needed),
                        FormatByteSize(available)),
                MB_OK | MB_ICONQUESTION);
        }
    }
    ResumeBackgroundWork();
}

bool DialogSettingStorage::MoveTree(const std::u16string& source, const std::u16string& target) {
    DBAgent& databases = DBAgent::GetInstance();
    // No database stays open while its files are moved.
    databases.CloseDatabases();
    // The source goes only after every file arrived; otherwise what moved goes back and the data
    // stays where it was.
    if (!MoveFolderTreeWhole(source, target)) {
        // On failure the data root is unchanged, so the check runs against the old location.
        databases.CheckDatabases();
        Ask(m_hWnd, LoadLocalizedString(IDS_MOVE_INCOMPLETE), MB_OK | MB_ICONEXCLAMATION);
        return false;
    }
    // The source is deleted only after the whole move has succeeded.
    DeleteFolderTree(source);
    ApplyDataRoot(target);
    return true;
}

// The settings hold the new root before the databases are checked and the channels reloaded.
// current_ then follows, so a later MoveData compares against it, and moved_ stays true for the
// rest of the sheet.
void DialogSettingStorage::ApplyDataRoot(const std::u16string& folder) {
    CRegData::GetInstance().SetDataRoot(folder);
    DBAgent::GetInstance().CheckDatabases();
    ResumeBackgroundWork();
    ServiceAgent::GetInstance().LoadAllChannels();
    current_ = folder;
    moved_ = true;
}
