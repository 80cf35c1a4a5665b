/*
 * Loads a channel list as folders and channels held in the resource pool by handle and shows them
 * in a checkable tree. The user's picks, or every channel for ImportAll, then go to the service of
 * the category. The loaded objects belong to this dialog until ImportChecked or ImportAll hands
 * channels over. Whatever is left is released by ReleaseLoaded and the destructor. Reading runs
 * aside from the UI thread through RunAside. The online directory is tried while firstLoad_ holds,
 * and welcome mode falls back to the local lists.
 */
#include "ui/dialogs/CImportChannelListDialog.h"

#include "acquisition/HttpRequest.h"
#include "acquisition/OpmlParser.h"
#include "platform/controls/ImageList.h"
#include "platform/res/Resource.h"
#include "platform/text/Text.h"
#include "platform/window/Cursor.h"
#include "platform/window/MessageBox.h"
#include "resources/AppTitle.h"
#include "resources/ResourceIds.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/ChannelDirectory.h"
#include "runtime/DialogTitle.h"
#include "runtime/FileUtil.h"
#include "runtime/MainWindow.h"
#include "runtime/RegData.h"
#include "runtime/ServiceAgent.h"
#include "runtime/ServiceLocator.h"
#include "runtime/TextUtil.h"
#include "storage/Channel.h"
#include "storage/ResourcePool.h"
#include "ui/dialogs/CWaitCursor.h"
#include "ui/dialogs/WorkAside.h"

#include <algorithm>
#include <unordered_set>

// Cleared by the first two-step Next, so later welcome lists in the same run finish after one
// step.
BYTE FirstUseTwoStep = 1;

namespace {

constexpr int kFolderImage = 0;
constexpr int kNewsImage = 1;
constexpr int kPodcastImage = 2;
constexpr int kHighDpi = 192;

// Null when the handle is not in the pool or its object is not a Channel.
Channel* ChannelOf(uint32_t handle) {
    return dynamic_cast<Channel*>(ResourcePool::GetInstance().GetDataByHandle(handle));
}

// Folders are entries without a feed address; only entries with one count as channels to add.
bool HasFeedAddress(uint32_t handle) {
    const Channel* channel = ChannelOf(handle);
    return channel && !channel->GetXmlUrl().empty();
}

// Any current service other than podcasts, or none at all, gives the news category.
uint32_t CategoryOfCurrentService() {
    Service* current = ServiceAgent::GetInstance().GetCurrent();
    return current && current->GetId() == KIND_PODCAST ? KIND_PODCAST : KIND_RSS;
}

// The chosen channels go to the service, which keeps those it adds and releases the rest.
void AddToService(uint32_t category, HandleList& channels, int notify) {
    // With no service for the category, ownership returns to the pool at once; an empty list is
    // never sent.
    Service* service = ServiceAgent::GetInstance().GetService(category);
    if (!service) {
        ResourcePool::GetInstance().ReleaseHandles(channels);
        return;
    }
    if (!channels.empty())
        service->AddChannels(channels, notify);
}

} // namespace

// The category follows the service current when the dialog is built; SetCategory or the two-step
// Next can change it later.
CImportChannelListDialog::CImportChannelListDialog()
    : CBaseStyleDialog(IDD_IMPORT_CHANNEL_LIST), category_(CategoryOfCurrentService()) {}

// Releases whatever was loaded and not handed to a service.
CImportChannelListDialog::~CImportChannelListDialog() {
    ReleaseLoaded();
    if (images_)
        ImageList_Destroy(images_);
}

void CImportChannelListDialog::SetCategory(uint32_t category) {
    // Any value other than KIND_PODCAST becomes KIND_RSS.
    category_ = category == KIND_PODCAST ? KIND_PODCAST : KIND_RSS;
}

void CImportChannelListDialog::ReleaseLoaded() {
    // Cleared after release so a later release or reload does not release the same handles twice.
    ResourcePool::GetInstance().ReleaseHandles(loadedObjects_);
    loadedObjects_.clear();
}

std::u16string CImportChannelListDialog::GetLanguageCode(LANGID language) {
    switch (language) {
    case 0x404:
        return u"TCTW";
    case 0x405:
        return u"CZ";
    case 0x407:
        return u"DE";
    case 0x409:
        return u"ENUS";
    case 0x40B:
        return u"FI";
    case 0x40C:
        return u"FRFR";
    case 0x410:
        return u"IT";
    case 0x411:
        return u"JP";
    case 0x412:
        return u"KO";
    case 0x413:
        return u"DU";
    case 0x419:
        return u"RU";
    case 0x41D:
        return u"SV";
    case 0x804:
        return u"SCCN";
    case 0x816:
        return u"PT";
    case 0xC0A:
        return u"ES";
    default:
        return u"ENUS";
    }
}

std::u16string CImportChannelListDialog::GetServiceAddress() {
    return FindServiceAddress();
}

std::u16string CImportChannelListDialog::GetLocalListPath(uint32_t category) {
    // The UI language id arrives as text and is parsed as a number.
    const auto language = static_cast<LANGID>(WideToInt64(GetUiLanguageIdText()));
    const std::u16string folder = CRegData::GetInstance().GetConfigFolder();
    const std::u16string prefix = category == KIND_PODCAST ? u"POD_Default\\POD_" : u"RSS_Default\\RSS_";
    // For a language coded "DE" and the news category this is the configuration folder plus
    // "RSS_Default\RSS_DE_Default.xml".
    const std::u16string path = folder + prefix + GetLanguageCode(language) + u"_Default.xml";
    // Only the English lists come with every installation.
    if (FileExists(path))
        return path;
    // The fallback is the ENUS list, whether or not that file exists.
    return folder + prefix + GetLanguageCode(0x409) + u"_Default.xml";
}

bool CImportChannelListDialog::ImportLoaded(bool parsed, COpmlParser& parser) {
    if (!parsed)
        return true; // a text that is no list adds nothing, and says nothing
    // Success only when the parser's Import returns exactly 1.
    return parser.Import(loadedObjects_) == 1;
}

bool CImportChannelListDialog::LoadOnlineList(const std::u16string& address, bool& told) {
    COpmlParser parser;
    // Podcast lists use channel class 0 and every other category uses 1; folder entries are kept
    // so that the tree can group channels.
    parser.SetChannelClass(category_ == KIND_PODCAST ? 0 : 1);
    parser.SetFolderEntries(1);
    bool parsed = false;
    {
        std::string text;
        // A failed download returns false, and `told` says whether its box already explained why.
        if (!DownloadXmlUtf8(address, text, true, &told))
            return false;
        parsed = parser.LoadXmlUtf8(text);
    }
    return ImportLoaded(parsed, parser);
}

bool CImportChannelListDialog::LoadLocalList() {
    COpmlParser parser;
    parser.SetChannelClass(category_ == KIND_PODCAST ? 0 : 1);
    parser.SetFolderEntries(1);
    return ImportLoaded(parser.LoadXmlFile(GetLocalListPath(category_)), parser);
}

bool CImportChannelListDialog::ReadList(bool& offline, bool& told) {
    // After a fallback has cleared firstLoad_, every later load reads the local file only.
    if (!firstLoad_)
        return LoadLocalList();
    const ChannelDirectoryAnswer answer = RequestChannelDirectory(GetServiceAddress(), welcome_, category_);
    answered_ = answer.answered;
    // The online list is used only when the directory answered with a non-empty list address and
    // that list loaded.
    if (answer.answered && !answer.listAddress.empty() && LoadOnlineList(answer.listAddress, told))
        return true;
    // Outside welcome mode there is no local fallback: the highlights report offline instead.
    if (!welcome_) {
        offline = true;
        return false;
    }
    // Cleared only on the welcome fallback, so a second welcome step also reads locally.
    firstLoad_ = false;
    return LoadLocalList();
}

bool CImportChannelListDialog::LoadList() {
    bool offline = false;
    bool told = false;
    bool done = false;
    // Runs the read through RunAside; the captured flags are read after it, so RunAside is taken
    // to return only when the read is done.
    RunAside([&] { done = ReadList(offline, told); });
    if (offline) {
        // Restores the arrow cursor before the box, since the wait cursor is still held by the
        // caller.
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        // One failure, one box: a download whose box said what failed is not followed by a second.
        if (!told)
            MessageBox(m_hWnd ? m_hWnd : GetMainWindow(), LoadLocalizedString(IDS_ACCESS_ONLINE).c_str(),
                       APP_TITLE, MB_OK | MB_ICONQUESTION);
        closed_ = true;
        // ImportAll can run with no window, so the dialog is ended only when it exists.
        if (m_hWnd)
            EndDialog(IDCANCEL);
        return false;
    }
    if (done)
        loaded_ = true;
    return done;
}

// Entries come in list order: each folder starts a root item, and the channels after it go under
// that folder.
void CImportChannelListDialog::FillTree() {
    if (!LoadList())
        return;
    HWND tree = tree_.m_hWnd;
    HTREEITEM folder = nullptr;
    for (uint32_t handle : loadedObjects_) {
        const Channel* object = ChannelOf(handle);
        if (!object)
            continue;
        const std::u16string title = object->GetTitle();
        TVINSERTSTRUCT insert;
        insert.hInsertAfter = TVI_LAST;
        insert.item.mask = TVIF_TEXT | TVIF_IMAGE | TVIF_SELECTEDIMAGE | TVIF_PARAM;
        insert.item.pszText = const_cast<LPWSTR>(title.c_str());
        insert.item.lParam = static_cast<LPARAM>(handle);
        if (object->GetXmlUrl().empty()) {
            insert.hParent = TVI_ROOT;
            insert.item.iImage = insert.item.iSelectedImage = kFolderImage;
            folder = TreeView_InsertItem(tree, &insert);
        } else {
            // A channel before any folder goes to the root.
            insert.hParent = folder ? folder : TVI_ROOT;
            insert.item.iImage = insert.item.iSelectedImage =
                category_ == KIND_PODCAST ? kPodcastImage : kNewsImage;
            TreeView_InsertItem(tree, &insert);
        }
    }
    // In welcome mode every root item is expanded; otherwise only the first.
    for (HTREEITEM top = TreeView_GetRoot(tree); top; top = TreeView_GetNextSibling(tree, top)) {
        TreeView_Expand(tree, top, TVE_EXPAND);
        if (!welcome_)
            break;
    }
}

void CImportChannelListDialog::ShowMode() {
    if (!welcome_)
        m_title = LoadLocalizedString(IDS_NEW_CHANNEL);
    else
        m_title = LoadLocalizedString(category_ == KIND_PODCAST ? IDS_IMPORT_PODCAST_CHANNEL
                                                                : IDS_IMPORT_NEWS_CHANNEL);
    // The window's own title names the step too, for whoever lists the windows.
    SetWindowText(m_title.c_str());
    Invalidate();
}

BOOL CImportChannelListDialog::OnInitDialog() {
    CBaseStyleDialog::OnInitDialog();
    tree_.SubclassDlgItem(IDC_IMPORT_TREE, this);
    // 32-pixel icons at 192 DPI or more, 16 pixels below that.
    const bool high = GetScreenDpi() >= kHighDpi;
    const int size = high ? 32 : 16;
    images_ = ImageList_Create(size, size, ILC_COLOR32 | ILC_MASK, 3, 0);
    const HINSTANCE module = GetResourceHandle();
    HBITMAP strip = LoadBitmap(module, MAKEINTRESOURCE(high ? IDB_IMPORT_TREE_HIGH : IDB_IMPORT_TREE));
    HBITMAP mask =
        LoadBitmap(module, MAKEINTRESOURCE(high ? IDB_IMPORT_TREE_HIGH_MASK : IDB_IMPORT_TREE_MASK));
    // Without the strip the list stays empty and the items have no icons.
    if (strip)
        ImageList_Add(images_, strip, mask);
    // The bitmaps are deleted after ImageList_Add, which copies them into the image list.
    if (strip)
        DeleteObject(strip);
    if (mask)
        DeleteObject(mask);
    TreeView_SetImageList(tree_.m_hWnd, images_, TVSIL_NORMAL);

    {
        // The wait cursor covers the load and is released before the menu bar is created.
        CWaitCursor wait;
        FillTree();
        if (HTREEITEM first = TreeView_GetRoot(tree_.m_hWnd))
            TreeView_EnsureVisible(tree_.m_hWnd, first);
    }
    if (closed_)
        return FALSE; // the load failed and closed the list
    ShowMode();
    // Welcome mode gets Cancel and Next; the directory gets Back and Import.
    CreateDialogMenuBar(m_hWnd, welcome_ ? IDR_MENU_CANCEL_NEXT : IDR_MENU_BACK_IMPORT);
    return TRUE;
}

void CImportChannelListDialog::OnSize(UINT type, int cx, int cy) {
    CBaseStyleDialog::OnSize(type, cx, cy);
    if (tree_.m_hWnd) {
        // The tree fills the area below the title header, one pixel lower; its height is clamped
        // at 0 in a very short window.
        const int top = GetTitleBitmapHeight() + 1;
        tree_.MoveWindow(0, top, cx, std::max(0, cy - top));
    }
}

void CImportChannelListDialog::ImportChecked() {
    HWND tree = tree_.m_hWnd;
    HandleList chosen;
    // Only checked items whose tree data still resolves to a channel with a feed address are
    // taken; checked folders are skipped.
    auto take = [&](HTREEITEM item) {
        TVITEM it;
        it.mask = TVIF_PARAM | TVIF_HANDLE;
        it.hItem = item;
        if (!TreeView_GetItem(tree, &it) || !tree_.IsChecked(item))
            return;
        const auto handle = static_cast<uint32_t>(it.lParam);
        if (HasFeedAddress(handle))
            chosen.push_back(handle);
    };
    for (HTREEITEM top = TreeView_GetRoot(tree); top; top = TreeView_GetNextSibling(tree, top)) {
        take(top);
        for (HTREEITEM child = TreeView_GetChild(tree, top); child;
             child = TreeView_GetNextSibling(tree, child))
            take(child);
    }
    // The service takes the chosen objects over.
    const std::unordered_set<uint32_t> taken(chosen.begin(), chosen.end());
    // Handed-over handles leave loadedObjects_ so that ReleaseLoaded does not release objects the
    // service now owns.
    std::erase_if(loadedObjects_, [&](uint32_t h) { return taken.contains(h); });
    // Welcome mode adds with notify 0 and the directory with notify 1.
    RunAside([&] { AddToService(category_, chosen, welcome_ ? 0 : 1); });
}

void CImportChannelListDialog::ImportAll() {
    // Releases any earlier list first; folders stay in loadedObjects_ until release.
    ReleaseLoaded();
    LoadList();
    HandleList channels;
    std::erase_if(loadedObjects_, [&](uint32_t h) {
        if (!HasFeedAddress(h))
            return false;
        channels.push_back(h);
        return true;
    });
    // Always adds with notify 0.
    AddToService(category_, channels, 0);
}

void CImportChannelListDialog::ImportAllDefault() {
    // Both lists, whichever service is current.
    category_ = KIND_RSS;
    ImportAll();
    category_ = KIND_PODCAST;
    ImportAll();
}

BOOL CImportChannelListDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case IDM_LIST_IMPORT: {
        CWaitCursor wait;
        ImportChecked();
        EndDialog(IDOK);
        return TRUE;
    }
    case IDM_WIZARD_NEXT: {
        CWaitCursor wait;
        // First step: the news picks are added, the rest is released, and the tree is reloaded
        // with the podcast list. The flag is then cleared, so the next Next imports and ends.
        if (FirstUseTwoStep) {
            ImportChecked();
            TreeView_DeleteAllItems(tree_.m_hWnd);
            ReleaseLoaded();
            category_ = KIND_PODCAST;
            ShowMode();
            FillTree();
            FirstUseTwoStep = 0;
        } else {
            ImportChecked();
            EndDialog(IDOK);
        }
        return TRUE;
    }
    // Back and Cancel both end with IDCANCEL; nothing is imported.
    case IDM_LIST_BACK:
    case IDM_WIZARD_CANCEL:
        EndDialog(IDCANCEL);
        return TRUE;
    default:
        return CBaseStyleDialog::OnCommand(wParam, lParam);
    }
}
