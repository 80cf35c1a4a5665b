/*
 * Fills the Contents statistics page. Each reader's caption is its localized name plus the
 * localized colon, in bold. Each count field shows a number from the service task with a unit. The
 * database schema version comes last.
 */
#include "ui/dialogs/CDialogSettingContent.h"

#include "platform/controls/ControlLook.h"
#include "platform/text/Text.h"
#include "resources/ResourceIds.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/ServiceTask.h"
#include "storage/DBAgent.h"
#include "storage/Data.h"

namespace {

// Pairs a caption control with the string id of its reader's name.
struct Caption {
    UINT control;
    UINT name;
};

// Each reader's caption: its name and ":".
constexpr Caption kCaptions[] = {
    {IDC_CONTENT_NEWS, IDS_NEWS_READER},        {IDC_CONTENT_PODCAST, IDS_PODCAST_READER},
    {IDC_CONTENT_WATCH, IDS_WATCH_CONTENT},     {IDC_CONTENT_PLAYLIST, IDS_PLAYLIST_CONTENT},
    {IDC_CONTENT_LIBRARY, IDS_LIBRARY_CONTENT},
};

// One statistics field: the control to fill, the service kind asked, which count to request, and
// the string id of the unit shown after the number.
struct Count {
    UINT control;
    DWORD service;
    int request;
    UINT unit;
};

// Eleven rows, one request each; podcasts have three rows because preloaded files are counted too.
constexpr Count kCounts[] = {
    {IDC_CONTENT_NEWS_CHANNELS, KIND_RSS, SERVICE_TASK_COUNT_CHANNELS, IDS_UNIT_CHANNELS},
    {IDC_CONTENT_NEWS_ITEMS, KIND_RSS, SERVICE_TASK_COUNT_ITEMS, IDS_UNIT_NEWS},
    {IDC_CONTENT_PODCAST_CHANNELS, KIND_PODCAST, SERVICE_TASK_COUNT_CHANNELS, IDS_UNIT_CHANNELS},
    {IDC_CONTENT_PODCAST_ITEMS, KIND_PODCAST, SERVICE_TASK_COUNT_ITEMS, IDS_UNIT_ITEMS},
    {IDC_CONTENT_PODCAST_FILES, KIND_PODCAST, SERVICE_TASK_COUNT_PRELOADED, IDS_UNIT_FILES},
    {IDC_CONTENT_WATCH_CHANNELS, KIND_WATCH, SERVICE_TASK_COUNT_CHANNELS, IDS_UNIT_ITEMS},
    {IDC_CONTENT_WATCH_ITEMS, KIND_WATCH, SERVICE_TASK_COUNT_ITEMS, IDS_UNIT_NEWS},
    {IDC_CONTENT_PLAYLIST_CHANNELS, KIND_PLAYLIST, SERVICE_TASK_COUNT_CHANNELS, IDS_UNIT_LISTS},
    {IDC_CONTENT_PLAYLIST_ITEMS, KIND_PLAYLIST, SERVICE_TASK_COUNT_ITEMS, IDS_UNIT_EPISODES},
    {IDC_CONTENT_LIBRARY_CHANNELS, KIND_LIBRARY, SERVICE_TASK_COUNT_CHANNELS, IDS_UNIT_FOLDERS},
    {IDC_CONTENT_LIBRARY_ITEMS, KIND_LIBRARY, SERVICE_TASK_COUNT_ITEMS, IDS_UNIT_DOCS},
};

} // namespace

CDialogSettingContent::CDialogSettingContent() : CPropertyPage(IDD_SETTING_CONTENT) {}

BOOL CDialogSettingContent::OnInitDialog() {
    CPropertyPage::OnInitDialog();
    // Loaded once and appended to every caption.
    const std::u16string colon = LoadLocalizedString(IDS_CAPTION_COLON);
    for (const Caption& c : kCaptions) {
        SetDlgItemText(static_cast<int>(c.control), (LoadLocalizedString(c.name) + colon).c_str());
        ::SendMessage(GetDlgItem(static_cast<int>(c.control)), WM_SETFONT,
                      reinterpret_cast<WPARAM>(controls::ControlFont(controls::FontKind::Bold)), FALSE);
    }
    for (const Count& c : kCounts) {
        const LONG n = ServiceTask::Count(c.service, c.request);
        // The number, a space, then the unit, e.g. a count of 12 gives "12 " followed by the
        // unit's localized text.
        SetDlgItemText(static_cast<int>(c.control),
                       FormatW(u"%d %s", n, LoadLocalizedString(c.unit)).c_str());
    }
    SetDlgItemText(IDC_CONTENT_DB_VERSION_LABEL, LoadLocalizedString(IDS_DB_VERSION).c_str());
    // The schema version is shown as a plain decimal number.
    SetDlgItemText(IDC_CONTENT_DB_VERSION, FormatW(u"%d", DBAgent::GetInstance().GetSchemaVersion()).c_str());
    return TRUE;
}
