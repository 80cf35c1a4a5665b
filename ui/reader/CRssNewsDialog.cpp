/*
 * Shows one entry of the service's current list in a full-screen dialog. The constructor looks up
 * the channel and entry by their list handles. OnInitDialog creates the HTML control, then the
 * menu and the first page. Each later change of entry, mode, theme or size recomposes the page
 * through ComposeItemPage and reshapes the softkey menu through RebuildMenuBar and
 * ShapeReaderMenu. Commands arrive three ways: menu items in OnCommand, swipes and the frame's
 * rebuild request in WindowProc, and keys and the wheel in PreTranslateMessage; only ShowAdjacent
 * replaces the entry they all share.
 */
#include "ui/reader/CRssNewsDialog.h"

#include "acquisition/HttpRequest.h"
#include "acquisition/ReadableText.h"
#include "platform/controls/MenuBar.h"
#include "platform/files/Files.h"
#include "platform/text/Text.h"
#include "platform/window/Cursor.h"
#include "platform/window/MessageBox.h"
#include "resources/AppTitle.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "runtime/IPreloadService.h"
#include "runtime/LanguageManger.h"
#include "runtime/MainWindow.h"
#include "runtime/ModuleVersion.h"
#include "runtime/RegData.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/Service.h"
#include "runtime/ShareLink.h"
#include "runtime/TextUtil.h"
#include "storage/Channel.h"
#include "storage/Item.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewManager.h"

#include <climits>
#include <cstdlib>

namespace {

// A handle whose data is missing or of another type gives nullptr, since dynamic_cast yields null
// for either.
template <class T> T* Lookup(uint32_t handle) {
    return dynamic_cast<T*>(ResourcePool::GetInstance().GetDataByHandle(handle));
}

bool IsNewsKind(uint32_t kind) {
    return kind == KIND_RSS_ITEM || kind == KIND_WATCH_ITEM;
}

// Podcast entries, which are marked read in both the summary and the text-only view.
bool IsPodKind(uint32_t kind) {
    return kind == KIND_POD_ITEM || kind == KIND_PLAY_ITEM;
}

// Inserted by command just before the full-page item, so it needs that item still present;
// ShapeReaderMenu therefore inserts before it may remove the full-page item.
void InsertBeforeFullPage(HMENU menu, UINT id, UINT text) {
    const std::u16string label = LoadLocalizedString(text);
    InsertMenu(menu, IDM_READER_FULL_PAGE, MF_BYCOMMAND | MF_STRING, id, label.c_str());
}

bool IsSeparator(HMENU menu, int position) {
    // GetMenuState returns -1 for a position past the end, so that position counts as no
    // separator.
    const UINT state = GetMenuState(menu, static_cast<UINT>(position), MF_BYPOSITION);
    return state != static_cast<UINT>(-1) && (state & MF_SEPARATOR);
}

// Items taken out can leave a separator at an end of the popup or two in a row: those go too.
void TidySeparators(HMENU popup) {
    // The index advances only when nothing is removed, because removal shifts the next item into
    // position i: [A, sep, sep, B] becomes [A, sep, B], and [sep, A, sep] loses both separators.
    for (int i = 0; i < GetMenuItemCount(popup);) {
        const bool orphan = IsSeparator(popup, i) &&
                            (i == 0 || i == GetMenuItemCount(popup) - 1 || IsSeparator(popup, i + 1));
        if (orphan)
            RemoveMenu(popup, static_cast<UINT>(i), MF_BYPOSITION);
        else
            ++i;
    }
}

} // namespace

void ShapeReaderMenu(HMENU menu, const ReaderMenuState& state) {
    const Item* entry = state.entry;
    if (!menu || !entry)
        return;
    // Podcast entries get at most one enclosure command and no text-mode item; one without an
    // enclosure link gets neither.
    if (const auto* pod = dynamic_cast<const PodItem*>(entry)) {
        if (!pod->GetEnclosureLink().empty()) {
            const int32_t downloadState = pod->GetState();
            // A stored file can be played; a download from queued through the last step can be
            // stopped; any other state offers the download.
            if (pod->IsPreloaded())
                InsertBeforeFullPage(menu, IDM_READER_PLAY, IDS_PLAY);
            else if (downloadState >= DATA_STATE_QUEUED && downloadState <= DATA_STATE_STEP_LAST)
                InsertBeforeFullPage(menu, IDM_STOP_DOWNLOAD, IDS_STOP_DOWNLOAD);
            else
                InsertBeforeFullPage(menu, IDM_READER_DOWNLOAD, IDS_DOWNLOAD);
        }
    } else {
        // The item names the mode it switches to: the summary view offers text-only, any other
        // mode offers the summary.
        InsertBeforeFullPage(menu, IDM_READER_TEXT_MODE,
                             state.viewMode == READER_SUMMARY ? IDS_TEXT_ONLY : IDS_SUMMARY);
    }
    // Entries stored without a link have no page to open.
    if (entry->GetLink() == READER_NULL_LINK)
        RemoveMenu(menu, IDM_READER_FULL_PAGE, MF_BYCOMMAND);
    // Sharing needs platform 65 or later, and play-list entries are never offered it.
    if (state.platformVersion < 65 || entry->GetKind() == KIND_PLAY_ITEM)
        RemoveMenu(menu, IDM_SHARE, MF_BYCOMMAND);
    // In the task-list view the reader does not walk the list, so navigation, download and play
    // go; ShowAdjacent refuses the same case.
    if (state.taskList)
        for (UINT id : {IDM_READER_NEXT, IDM_READER_PREVIOUS, IDM_READER_DOWNLOAD, IDM_READER_PLAY})
            RemoveMenu(menu, id, MF_BYCOMMAND);
    // The graying matches ChangeTextSize's limits of 0 and 4.
    EnableMenuItem(menu, IDM_READER_FONT_UP, MF_BYCOMMAND | (state.zoomLevel == 4 ? MF_GRAYED : MF_ENABLED));
    EnableMenuItem(menu, IDM_READER_FONT_DOWN,
                   MF_BYCOMMAND | (state.zoomLevel == 0 ? MF_GRAYED : MF_ENABLED));
    // Only the first level of popups is tidied; the bar's own items are not checked.
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
        if (HMENU popup = GetSubMenu(menu, i))
            TidySeparators(popup);
}

CRssNewsDialog::CRssNewsDialog(Service* service, CRegData* settings, IReaderOwner* owner)
    : CDialog(IDD_READER), service_(service), settings_(settings), readerOwner_(owner) {
    if (service_) {
        ListHandleManager& lists = service_->GetListHandleManager();
        channel_ = Lookup<Channel>(lists.GetCurrentChannel());
        entry_ = Lookup<Item>(lists.GetCurrentItem());
    }
    if (settings_)
        viewMode_ = settings_->GetItemViewMode();
    if (readerOwner_)
        owner_ = readerOwner_->GetOwnerWindow();
    // An empty menu until RebuildMenuBar loads the real one; the destructor frees whichever is
    // held.
    menu_ = CreateMenu();
}

CRssNewsDialog::~CRssNewsDialog() {
    if (m_hWnd && IsWindow(m_hWnd))
        ::DestroyWindow(m_hWnd);
    if (menu_)
        DestroyMenu(menu_);
}

BOOL CRssNewsDialog::OnInitDialog() {
    CDialog::OnInitDialog();
    // Returning TRUE lets the dialog set the default focus; with no channel or entry no control is
    // made, and every later ComposeItemPage returns early.
    if (!channel_ || !entry_)
        return TRUE; // nothing to show: an empty dialog
    RECT client;
    GetClientRect(&client);
    // The dialog is the control's owner, so swipes come back here as WM_READER_NEXT and
    // WM_READER_PREV.
    if (!html_.Create(u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, client, this, READER_HTML_ID))
        return TRUE;
    // The frame is told the reader's window only after the menu and the first page exist.
    RebuildMenuBar();
    // Level 2, the middle of 0..4, stands in when there are no settings; the menu state uses the
    // same default.
    html_.SetZoomLevel(settings_ ? settings_->GetZoomLevel() : 2);
    ComposeItemPage(true);
    if (readerOwner_)
        readerOwner_->SetReaderWindow(m_hWnd);
    return TRUE;
}

bool CRssNewsDialog::IsTaskListShown() const {
    return DDViewManager::HasInstance() && DDViewManager::Instance()->GetViewMode() == VIEW_TASKDETAIL;
}

void CRssNewsDialog::RebuildMenuBar() {
    if (!m_hWnd)
        return;
    // The menu comes in the UI language: from the translation library while it is built.
    CLanguageManger* language = CLanguageManger::GetInstance();
    if (language)
        language->UseTranslationResources();
    // A resource handle set for the program wins over the program's resource module.
    HINSTANCE resources = GetResourceHandle() ? GetResourceHandle() : GetProgramResourceModule();
    // The old menu is destroyed first; when LoadMenu then fails, no bar is made.
    if (menu_)
        DestroyMenu(menu_);
    menu_ = LoadMenu(resources, MAKEINTRESOURCE(IDR_MENU_READER));
    if (menu_) {
        ReaderMenuState state;
        state.entry = entry_;
        state.viewMode = viewMode_;
        state.taskList = IsTaskListShown();
        state.platformVersion = GetPlatformVersion();
        state.zoomLevel = settings_ ? settings_->GetZoomLevel() : 2;
        ShapeReaderMenu(menu_, state);
        SHMENUBARINFO bar;
        bar.cbSize = SHMENUBARINFO_PLATFORM_SIZE;
        bar.hwndParent = m_hWnd;
        bar.dwFlags = SHCMBF_HMENU;
        // With SHCMBF_HMENU the bar takes the menu handle in the toolbar-id field.
        bar.nToolBarId = reinterpret_cast<UINT_PTR>(menu_);
        bar.hInstRes = resources;
        SHCreateMenuBar(&bar);
    }
    // Program resources come back after the bar is built, and also when loading failed.
    if (language)
        language->UseProgramResources();
}

void CRssNewsDialog::ShowNext() {
    ShowAdjacent(+1);
}

void CRssNewsDialog::ShowPrevious() {
    ShowAdjacent(-1);
}

void CRssNewsDialog::ShowAdjacent(int offset) {
    // The task-list view is not walked, matching the menu without Next and Previous.
    if (!service_ || IsTaskListShown())
        return;
    ListHandleManager& lists = service_->GetListHandleManager();
    if (lists.GetItemCount() == 0)
        return;
    // At either end the entry stays: the same page again.
    lists.MoveCurrentItem(offset);
    entry_ = Lookup<Item>(lists.GetCurrentItem());
    // The new entry may be of another kind, so its page is fetched and the menu reshaped; the view
    // manager's selection then moves the same way so the list follows the reader.
    ComposeItemPage(true);
    RebuildMenuBar();
    if (DDViewManager::HasInstance())
        DDViewManager::Instance()->MoveSelection(offset > 0);
}

void CRssNewsDialog::ToggleTextOnly() {
    // Only entering text-only asks the owner to reload its list on close; in that mode
    // ComposeItemPage marks news entries read. A mode that is neither stays as it is and is only
    // recomposed.
    if (viewMode_ == READER_SUMMARY) {
        viewMode_ = READER_TEXT_ONLY;
        if (settings_)
            settings_->SetItemViewMode(READER_TEXT_ONLY);
        if (readerOwner_)
            readerOwner_->RequestListReload();
    } else if (viewMode_ == READER_TEXT_ONLY) {
        viewMode_ = READER_SUMMARY;
        if (settings_)
            settings_->SetItemViewMode(READER_SUMMARY);
    }
    ComposeItemPage(true);
    RebuildMenuBar();
}

void CRssNewsDialog::SwitchTheme() {
    if (!settings_)
        return;
    // Any type other than 0 becomes 0; type 1 picks the WT_ templates, any other the BT_ ones.
    settings_->SetTemplateType(settings_->GetTemplateType() == 0 ? 1 : 0);
    // The readable text composed before is shown again: no new request.
    ComposeItemPage(false);
}

void CRssNewsDialog::ChangeTextSize(bool larger) {
    if (!settings_)
        return;
    const int zoom = settings_->GetZoomLevel();
    // The level is stored first and read back from the settings before the control gets it.
    if (larger ? zoom >= 4 : zoom <= 0)
        return;
    settings_->SetZoomLevel(zoom + (larger ? 1 : -1));
    html_.SetZoomLevel(settings_->GetZoomLevel());
    // Rebuilt so the font items gray at the new limits.
    RebuildMenuBar();
}

void CRssNewsDialog::OpenFullPage() {
    if (entry_ && !entry_->GetLink().empty() && entry_->GetLink() != READER_NULL_LINK)
        OpenLinkInBrowser(entry_->GetLink());
}

void CRssNewsDialog::ShareEntry() {
    if (!entry_)
        return;
    const auto* pod = dynamic_cast<const PodItem*>(entry_);
    // Only an entry of the podcast kind that is also a PodItem shares its enclosure, labelled by
    // its media type; any other shares its own link as a Link.
    const bool podcast = entry_->IsKind(KIND_PODCAST) && pod;
    const std::u16string kind = podcast ? GetMediaKind(pod->GetEnclosureType()) : u"Link";
    const std::u16string& address = podcast ? pod->GetEnclosureLink() : entry_->GetLink();
    StartPlatformProgram(u"iexplore.exe",
                         BuildShareLink(kind, address, entry_->GetTitle(), entry_->GetDescription()));
}

void CRssNewsDialog::PlayEnclosure() {
    auto* pod = dynamic_cast<PodItem*>(entry_);
    if (!pod)
        return;
    // An entry with no enclosure link gets no message; one with a link that is not yet downloaded
    // is told so.
    if (!pod->IsPreloaded()) {
        if (!pod->GetEnclosureLink().empty())
            MessageBox(m_hWnd, LoadLocalizedString(IDS_FILE_NOT_DOWNLOADED).c_str(), APP_TITLE,
                       MB_ICONEXCLAMATION);
        return;
    }
    // The stored path is taken relative to the podcast folder; without settings it is used as it
    // is.
    const std::u16string path =
        (settings_ ? settings_->GetPodcastPath() : std::u16string()) + pod->GetLocalFilePath();
    if (GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES) {
        const std::u16string text =
            FormatW(u"%s\n%s", LoadLocalizedString(IDS_FILE_NOT_FOUND), pod->GetFileName());
        MessageBox(m_hWnd, text.c_str(), APP_TITLE, MB_ICONEXCLAMATION);
        return;
    }
    // The path is quoted so spaces in it stay one argument.
    StartPlatformProgram(u"wmplayer.exe", u"\"" + path + u"\"");
}

void CRssNewsDialog::FetchFullText() {
    // Cleared first, so a failed fetch or a missing preload service never shows the previous
    // entry's text.
    fullText_.clear();
    // entry_ must not be null; ComposeItemPage checks it before calling.
    if (entry_->IsPreloaded()) {
        // The article was stored with the entry: the service loads it into the entry shown.
        if (auto* preload = dynamic_cast<IPreloadService*>(service_)) {
            // A service without IPreloadService leaves the text empty.
            preload->PreloadItem();
            fullText_ = entry_->GetContent();
        }
        return;
    }
    const std::u16string& link = entry_->GetLink();
    WORD status = HTTPREQ_STATUS_FAILED;
    CHttpRequest request;
    // An empty link or the null-link marker sends no request, so status stays failed and the page
    // shows the unavailable message.
    if (!link.empty() && link != READER_NULL_LINK) {
        request.SetUserAgent(u"Nuvra");
        request.SetUrl(link);
        request.SetCheckMime(true);
        status = request.Execute();
    }
    // Any status but 200 counts as a failure.
    if (status != 200) {
        fullText_ = LoadLocalizedString(IDS_ORIGINAL_PAGE_UNAVAILABLE);
        return;
    }
    ReadableTextPtr text(ExtractReadableText(request.GetResponseText(), entry_->GetTitle()));
    // When no readable text is found, fullText_ stays empty.
    if (text)
        fullText_ = text.get();
}

void CRssNewsDialog::ComposeItemPage(bool fetch) {
    // No entry (an empty list) or no control: nothing to compose.
    if (!entry_ || !html_.GetControlWindow())
        return;
    // The previous cursor is put back at the end, or the arrow when there was none.
    const HCURSOR before = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    const uint32_t kind = entry_->GetKind();
    entry_->ResetState();
    // News entries count as read only when their text is shown, podcasts in either the summary or
    // the text-only view; other kinds are never marked.
    const bool marksRead =
        (IsNewsKind(kind) && viewMode_ == READER_TEXT_ONLY) ||
        (IsPodKind(kind) && (viewMode_ == READER_SUMMARY || viewMode_ == READER_TEXT_ONLY));
    // Only an unread entry is changed and written back through the service.
    if (marksRead && !entry_->IsRead() && service_) {
        entry_->SetRead(true);
        service_->UpdateItem();
    }
    // Without fetch the text from the last fetch is shown again, which SwitchTheme uses.
    if (fetch && viewMode_ == READER_TEXT_ONLY && IsNewsKind(kind))
        FetchFullText();

    ItemPageRequest request;
    request.entry = entry_;
    request.channelTitle = channel_ ? channel_->GetTitle() : std::u16string();
    if (service_) {
        ListHandleManager& lists = service_->GetListHandleManager();
        // The page counts from one: index 0 of 12 shows as 1/12; without a service both stay at
        // the request's defaults.
        request.position = lists.GetCurrentItemIndex() + 1;
        request.count = lists.GetItemCount();
    }
    request.viewMode = viewMode_;
    request.templateType = settings_ ? settings_->GetTemplateType() : 0;
    request.configFolder = settings_ ? settings_->GetConfigFolder() : std::u16string();
    request.dpi = GetScreenDpi();
    request.fullText = fullText_;
    // The composer at global scope builds the page; a missing or broken template yields an error
    // page, not an exception.
    html_.SetHtml(::ComposeItemPage(request));
    SetCursor(before ? before : LoadCursor(nullptr, IDC_ARROW));
}

BOOL CRssNewsDialog::OnCommand(WPARAM wParam, LPARAM) {
    switch (LOWORD(wParam)) {
    case IDM_READER_BACK:
        OnCancel();
        return TRUE;
    case IDM_READER_NEXT:
        ShowNext();
        return TRUE;
    case IDM_READER_PREVIOUS:
        ShowPrevious();
        return TRUE;
    case IDM_READER_TEXT_MODE:
        ToggleTextOnly();
        return TRUE;
    case IDM_READER_FULL_PAGE:
        OpenFullPage();
        return TRUE;
    case IDM_SHARE:
        ShareEntry();
        return TRUE;
    case IDM_READER_SWITCH_BG:
        SwitchTheme();
        return TRUE;
    case IDM_READER_FONT_UP:
        ChangeTextSize(true);
        return TRUE;
    case IDM_READER_FONT_DOWN:
        ChangeTextSize(false);
        return TRUE;
    case IDM_READER_PLAY:
        PlayEnclosure();
        return TRUE;
    case IDM_READER_DOWNLOAD:
        // SendMessage returns once the frame has handled the request, so the menu is rebuilt after
        // it; without an owner nothing happens.
        if (readerOwner_) {
            ::SendMessage(readerOwner_->GetOwnerWindow(), WM_READER_DOWNLOAD, 0, 0);
            RebuildMenuBar();
        }
        return TRUE;
    case IDM_STOP_DOWNLOAD:
        if (readerOwner_) {
            ::SendMessage(readerOwner_->GetOwnerWindow(), WM_READER_DELETETASK, 0, 0);
            RebuildMenuBar();
        }
        return TRUE;
    default:
        // Other commands go to default handling.
        return FALSE;
    }
}

LRESULT CRssNewsDialog::WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) {
    switch (msg) {
    // Posted by the frame to the window it got from SetReaderWindow.
    case WM_READER_REBUILDMENU:
        RebuildMenuBar();
        return 0;
    // Swipes posted by the HTML control to its owner, this dialog.
    case WM_READER_NEXT:
        ShowNext();
        return 0;
    case WM_READER_PREV:
        ShowPrevious();
        return 0;
    default:
        return CDialog::WindowProc(msg, wParam, lParam);
    }
}

void CRssNewsDialog::OnSize(UINT, int cx, int cy) {
    // Does nothing before the control's window exists, as Resize checks for it.
    html_.Resize(cx, cy);
}

void CRssNewsDialog::OnDestroy() {
    Default();
}

BOOL CRssNewsDialog::PreTranslateMessage(MSG* msg) {
    if (!msg)
        return FALSE;
    // The wheel stands for the device's Up and Down keys, a scroll step a notch.
    if (msg->message == WM_MOUSEWHEEL) {
        // Each full notch of 120 is one scroll step: a delta of -240 scrolls two steps down; a
        // delta under one notch scrolls nothing but is still eaten.
        const int notches = GET_WHEEL_DELTA_WPARAM(msg->wParam) / WHEEL_DELTA;
        for (int i = 0; i < std::abs(notches); ++i)
            html_.ScrollLine(notches < 0);
        return TRUE;
    }
    if (msg->message != WM_KEYDOWN)
        return FALSE;
    switch (msg->wParam) {
    case VK_NEXT:
    case VK_PRIOR:
        html_.ScrollPages(msg->wParam == VK_NEXT ? 1 : -1);
        return TRUE;
    case VK_HOME:
    case VK_END:
        // A quarter of INT_MAX pages reaches either end of any page: ScrollPages clamps the
        // product and SetScrollInfo clamps the position.
        html_.ScrollPages(msg->wParam == VK_END ? INT_MAX / 4 : -INT_MAX / 4);
        return TRUE;
    case VK_ESCAPE:
    case VK_BACK: // the reader has no field to type in: both step back as the Back softkey does
        TranslateSoftKey(m_hWnd, VK_F1);
        return TRUE;
    case VK_RIGHT:
        ShowNext();
        return TRUE;
    case VK_LEFT:
        ShowPrevious();
        return TRUE;
    case VK_DOWN:
        html_.ScrollLine(true);
        return TRUE;
    case VK_UP:
        html_.ScrollLine(false);
        return TRUE;
    case VK_TAB:
    case VK_RETURN:
        // The page's links: Tab steps to the next (Shift+Tab back), Enter follows it as a tap.
        ::SendMessage(html_.GetContentWindow(), WM_KEYDOWN, msg->wParam, msg->lParam);
        return TRUE;
    case VK_F1:
    case VK_F2:
        return FALSE; // the softkeys still reach the menu bar
    default:
        // Every other key is eaten, so the control never sees it.
        return TRUE;
    }
}
