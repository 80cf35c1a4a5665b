// The item reader: one entry of the current list as an HTML page, full screen, with its own
// softkey menu; Next and Previous walk the list, text-only shows the readable text of the entry's
// web page, and the theme and the text size change in place.
#pragma once

#include "platform/controls/Dialog.h"
#include "platform/res/Menu.h"
#include "ui/reader/CBaseHtmlCtrl.h"
#include "ui/reader/ItemPageComposer.h"

#include <string>

class CRegData;
class Channel;
class Item;
class Service;

// Messages between the reader and the main frame.
constexpr UINT WM_READER_REBUILDMENU = 0x4D3;
constexpr UINT WM_READER_DOWNLOAD = 0x4D4;
constexpr UINT WM_READER_DELETETASK = 0x4D5;

constexpr UINT READER_HTML_ID = 50001;

// An entry stored without a link carries this marker in its place.
inline constexpr char16_t READER_NULL_LINK[] = u"nuvraNullLink";

// What the reader needs of the main frame that opens it.
class IReaderOwner {
public:
    virtual ~IReaderOwner() = default;
    // The frame's window: it gets WM_READER_DOWNLOAD and WM_READER_DELETETASK.
    virtual HWND GetOwnerWindow() const = 0;
    // The reader's window while it runs, so the frame can post WM_READER_REBUILDMENU to it.
    virtual void SetReaderWindow(HWND reader) = 0;
    // Asks the frame to reload the entry list when the reader closes.
    virtual void RequestListReload() = 0;
};

// The reader's softkey menu for one entry: menu 171 as loaded, shaped by the entry's kind,
// enclosure, download state and link, the view mode, the list the view manager shows, the
// platform generation and the text size.
struct ReaderMenuState {
    const Item* entry = nullptr;
    int viewMode = READER_SUMMARY;
    bool taskList = false; // the view manager shows the task list
    int platformVersion = 0;
    int zoomLevel = 2;
};
void ShapeReaderMenu(HMENU menu, const ReaderMenuState& state);

class CRssNewsDialog : public CDialog {
public:
    // The current channel and entry are those of the service's list; either may be missing, and the
    // reader then shows nothing.
    CRssNewsDialog(Service* service, CRegData* settings, IReaderOwner* owner);
    ~CRssNewsDialog() override;

    void RebuildMenuBar();
    void ShowNext();
    void ShowPrevious();
    void ToggleTextOnly();
    void SwitchTheme();
    void ChangeTextSize(bool larger);
    void OpenFullPage();
    void ShareEntry();
    void PlayEnclosure();
    // Composes the current entry's page and shows it; with `fetch`, text-only mode reads the
    // entry's web page (or its stored text) first.
    void ComposeItemPage(bool fetch);

    Item* GetCurrentEntry() const { return entry_; }
    int GetViewMode() const { return viewMode_; }
    const std::u16string& GetFullText() const { return fullText_; }
    HMENU GetMenu() const { return menu_; }
    CBaseHtmlCtrl& GetHtmlCtrl() { return html_; }

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    LRESULT WindowProc(UINT msg, WPARAM wParam, LPARAM lParam) override;
    void OnSize(UINT type, int cx, int cy) override;
    void OnDestroy() override;

private:
    void ShowAdjacent(int offset);
    void FetchFullText();
    bool IsTaskListShown() const;

    Service* service_;
    CRegData* settings_;
    Channel* channel_ = nullptr;
    Item* entry_ = nullptr;
    int viewMode_ = READER_SUMMARY;
    CBaseHtmlCtrl html_;
    IReaderOwner* readerOwner_;
    HMENU menu_ = nullptr;
    std::u16string fullText_;
};
