// The item reader against the real engine and stores, a recording owner window, a loopback web
// server and recording stand-ins for the browser and the media player: its menu for every kind of
// entry, Next and Previous at the ends of the list, text-only mode, theme and text size, links,
// full page, play and download.
#include "HttpTestSupport.h"
#include "ItemPageTestSupport.h"
#include "MessageBoxRecorder.h"
#include "ScopedEnv.h"
#include "WindowTestSupport.h"
#include "runtime/ServiceTestSupport.h"

#include "platform/html/HtmlControl.h"
#include "platform/html/HtmlImages.h"
#include "platform/window/Screen.h"
#include "platform/window/ScrollInfo.h"
#include "platform/window/WindowServer.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "runtime/IPreloadService.h"
#include "runtime/PodService.h"
#include "runtime/RssService.h"
#include "storage/PlayItem.h"
#include "storage/WatchItem.h"
#include "ui/reader/CRssNewsDialog.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewManager.h"

#include <atomic>
#include <fstream>
#include <thread>

using namespace servicetest;

namespace {

// Waits on the driver thread for what the reader's UI thread does, as long as a window test may.
bool WaitOnReader(const std::function<bool()>& done) {
    // Polls `done` through tasktest::WaitUntil with the window tests' own limit, so a driver
    // thread waits exactly as long as the pumping helpers do; the result is false when that limit
    // passes before `done` holds.
    return tasktest::WaitUntil(done, std::chrono::milliseconds(wintest::kWaitMs));
}

// ---- the menu ----

struct MenuItem {
    // Zero for a separator, whatever the resource gives it, so that every separator compares equal
    // to kSep.
    UINT id;
    std::u16string text;
    // Only MF_GRAYED is kept from the item's state; any other state bit is left out of the
    // comparison.
    bool grey;
    // Defaulted equality over id, text and grey lets EXPECT_EQ compare whole popups, since vectors
    // compare element by element.
    bool operator==(const MenuItem&) const = default;
};

// Lets gtest print a mismatched popup readably: the id, " grey" for a greyed item, then the label
// in UTF-8, so an item shows as its id followed by " grey Font +".
std::ostream& operator<<(std::ostream& os, const MenuItem& m) {
    return os << m.id << (m.grey ? " grey" : "") << " " << WideToUtf8(m.text);
}

// Reads the submenu at top-level position 1 item by item, in order; position 0 is the Back item,
// which the test checks apart by its id.
std::vector<MenuItem> PopupItems(HMENU menu) {
    std::vector<MenuItem> items;
    HMENU popup = GetSubMenu(menu, 1);
    for (int i = 0; i < GetMenuItemCount(popup); ++i) {
        const UINT state = GetMenuState(popup, static_cast<UINT>(i), MF_BYPOSITION);
        // Zero-filled so a separator, whose string call writes nothing useful, keeps an empty
        // label; a label of 64 or more characters would be cut short.
        char16_t text[64] = {};
        GetMenuString(popup, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        // A separator is stored with id 0 rather than what GetMenuItemID reports for it.
        items.push_back(
            MenuItem{(state & MF_SEPARATOR) ? 0u : GetMenuItemID(popup, i), text, (state & MF_GRAYED) != 0});
    }
    return items;
}

// The expected popup items; each grey variant is the same command greyed at an end of the
// text-size range, and kSep matches a separator as PopupItems reports it.
const MenuItem kNext{IDM_READER_NEXT, u"Next", false}, kPrevious{IDM_READER_PREVIOUS, u"Previous", false},
    kSep{0, u"", false}, kFull{IDM_READER_FULL_PAGE, u"Full Page", false}, kShare{IDM_SHARE, u"Share", false},
    kBg{IDM_READER_SWITCH_BG, u"Switch BG", false}, kUp{IDM_READER_FONT_UP, u"Font +", false},
    kUpGrey{IDM_READER_FONT_UP, u"Font +", true}, kDown{IDM_READER_FONT_DOWN, u"Font -", false},
    kDownGrey{IDM_READER_FONT_DOWN, u"Font -", true}, kTextOnly{IDM_READER_TEXT_MODE, u"Text-only", false},
    kSummary{IDM_READER_TEXT_MODE, u"Summary", false}, kPlay{IDM_READER_PLAY, u"Play", false},
    kDownload{IDM_READER_DOWNLOAD, u"Download", false}, kStop{IDM_STOP_DOWNLOAD, u"Stop Download", false};

// Each case builds a fresh entry and a freshly loaded menu, shapes it with ShapeReaderMenu and
// compares the whole popup; per the table, zoom 4 greys Font + and zoom 0 greys Font -, and the
// task-list cases lose Next, Previous and their separator. They also lose Play and Download, while
// the cases in states 1, 3 and 6 keep Stop Download.
TEST(ReaderMenu, ItemsFollowTheEntryTheViewAndTheSettings) {
    struct Case {
        const char* name;
        uint32_t kind;
        bool enclosure, preloaded;
        int state;
        bool nullLink;
        int platform, viewMode;
        bool taskList;
        int zoom;
        std::vector<MenuItem> popup;
    };
    // clang-format off
    const std::vector<Case> cases = {
        // name, kind, enclosure, preloaded, state, null link, platform, view mode, task list, zoom: popup
        {"news summary", KIND_RSS_ITEM, false, false, 0, false, 66, 0, false, 2,
         {kNext, kPrevious, kSep, kTextOnly, kFull, kSep, kShare, kBg, kUp, kDown}},
        {"news text-only", KIND_RSS_ITEM, false, false, 0, false, 66, 1, false, 2,
         {kNext, kPrevious, kSep, kSummary, kFull, kSep, kShare, kBg, kUp, kDown}},
        {"watch without link, old platform, largest text", KIND_WATCH_ITEM, false, false, 0, true, 60, 0, false, 4,
         {kNext, kPrevious, kSep, kTextOnly, kSep, kBg, kUpGrey, kDown}},
        {"episode downloaded", KIND_POD_ITEM, true, true, 0, false, 66, 0, false, 2,
         {kNext, kPrevious, kSep, kPlay, kFull, kSep, kShare, kBg, kUp, kDown}},
        {"episode queued", KIND_POD_ITEM, true, false, 1, false, 66, 0, false, 2,
         {kNext, kPrevious, kSep, kStop, kFull, kSep, kShare, kBg, kUp, kDown}},
        {"episode downloading, smallest text", KIND_POD_ITEM, true, false, 6, false, 66, 1, false, 0,
         {kNext, kPrevious, kSep, kStop, kFull, kSep, kShare, kBg, kUp, kDownGrey}},
        {"episode whose download failed", KIND_POD_ITEM, true, false, 8, false, 66, 0, false, 2,
         {kNext, kPrevious, kSep, kDownload, kFull, kSep, kShare, kBg, kUp, kDown}},
        {"episode idle", KIND_POD_ITEM, true, false, 0, false, 66, 0, false, 2,
         {kNext, kPrevious, kSep, kDownload, kFull, kSep, kShare, kBg, kUp, kDown}},
        {"episode done with new entries", KIND_POD_ITEM, true, false, 10, false, 66, 0, false, 2,
         {kNext, kPrevious, kSep, kDownload, kFull, kSep, kShare, kBg, kUp, kDown}},
        {"episode without enclosure", KIND_POD_ITEM, false, true, 0, false, 66, 0, false, 2,
         {kNext, kPrevious, kSep, kFull, kSep, kShare, kBg, kUp, kDown}},
        {"playlist entry never shares", KIND_PLAY_ITEM, true, true, 0, false, 66, 0, false, 2,
         {kNext, kPrevious, kSep, kPlay, kFull, kSep, kBg, kUp, kDown}},
        {"task list: downloaded episode", KIND_POD_ITEM, true, true, 0, false, 66, 0, true, 2,
         {kFull, kSep, kShare, kBg, kUp, kDown}},
        {"task list: idle episode", KIND_POD_ITEM, true, false, 0, false, 66, 0, true, 2,
         {kFull, kSep, kShare, kBg, kUp, kDown}},
        {"task list: downloading episode keeps Stop", KIND_POD_ITEM, true, false, 3, false, 66, 0, true, 2,
         {kStop, kFull, kSep, kShare, kBg, kUp, kDown}},
        {"task list: news without link on the old platform", KIND_RSS_ITEM, false, false, 0, true, 60, 0, true, 0,
         {kTextOnly, kSep, kBg, kUp, kDownGrey}},
    };
    // clang-format on
    for (const Case& c : cases) {
        // Names the case in any failure below, since all cases run in one test.
        SCOPED_TRACE(c.name);
        std::unique_ptr<Item> entry;
        // The entry's class follows the case's kind; any other kind, here KIND_RSS_ITEM, gets a
        // plain Item.
        if (c.kind == KIND_POD_ITEM)
            entry = std::make_unique<PodItem>();
        else if (c.kind == KIND_PLAY_ITEM)
            entry = std::make_unique<PlayItem>();
        else if (c.kind == KIND_WATCH_ITEM)
            entry = std::make_unique<WatchItem>();
        else
            entry = std::make_unique<Item>();
        // READER_NULL_LINK stands for an entry stored without a link; the other cases share one
        // ordinary web address.
        entry->SetLink(c.nullLink ? READER_NULL_LINK : u"http://example.com/entry");
        entry->SetPreloaded(c.preloaded);
        entry->SetState(c.state);
        // Only an entry that casts to PodItem gets an enclosure link; for any other class the
        // case's enclosure flag changes nothing.
        if (auto* pod = dynamic_cast<PodItem*>(entry.get()); pod && c.enclosure)
            pod->SetEnclosureLink(u"http://example.com/episode.mp3");
        // Loaded anew for every case so that items removed by an earlier case's shaping do not
        // carry over; it is destroyed at the end of the loop.
        HMENU menu = LoadMenu(GetProgramResourceModule(), MAKEINTRESOURCE(IDR_MENU_READER));
        ASSERT_NE(nullptr, menu);
        // ReaderMenuState is filled by position: the entry, view mode, task-list flag, platform
        // and zoom.
        ShapeReaderMenu(menu, ReaderMenuState{entry.get(), c.viewMode, c.taskList, c.platform, c.zoom});
        // Whatever the case, the first top-level item stays Back.
        EXPECT_EQ(IDM_READER_BACK, GetMenuItemID(menu, 0));
        EXPECT_EQ(c.popup, PopupItems(menu));
        // Reached only when the comparisons ran, because a failed ASSERT_NE leaves the loop with
        // no menu to destroy.
        DestroyMenu(menu);
    }
}

// ---- the reader on the engine ----

// The main frame as the reader sees it: a window that records what it is sent, and the calls.
class RecordingOwner : public IReaderOwner {
public:
    // The owner window's handler is stored in `keep`, which must outlive this object; keep_ is
    // declared before owner_ in ReaderTest for that reason.
    explicit RecordingOwner(wintest::Handlers& keep) {
        window_ = wintest::MakeWindow(keep, [this](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
            // Records only the reader's download and delete-task requests and answers them with 0;
            // std::nullopt hands every other message to the default handling.
            if (m == WM_READER_DOWNLOAD || m == WM_READER_DELETETASK) {
                sent.push_back(m);
                return 0;
            }
            return std::nullopt;
        });
    }
    ~RecordingOwner() override { DestroyWindow(window_); }
    HWND GetOwnerWindow() const override { return window_; }
    // The reader reports its window here when it creates one; tests read it to post to the reader
    // or to check that it was destroyed.
    void SetReaderWindow(HWND reader) override { readerWindow = reader; }
    // Counted so that a test can check that a change of view mode asked the main frame to reload
    // its list once.
    void RequestListReload() override { ++reloads; }

    // In arrival order, so a test can check both which requests came and their order.
    std::vector<UINT> sent;
    HWND readerWindow = nullptr;
    int reloads = 0;

private:
    HWND window_ = nullptr;
};

// A stand-in for the browser or the media player: each start appends its arguments to a log.
class ProgramRecorder {
public:
    // Points `variable` at a shell script in its own folder beside the device root; the program
    // under test starts that script instead of the real browser or player.
    ProgramRecorder(const char* variable, const std::string& name)
        : dir_(nztest::DeviceRoot().parent_path() / (nztest::DeviceRoot().filename().string() + "-" + name)),
          env_(variable, (dir_ / "recorder").c_str()) {
        std::filesystem::create_directories(dir_);
        // The loop prints each argument on its own line, and the append applies to the whole loop,
        // so each start adds its arguments below those of earlier starts.
        std::ofstream(dir_ / "recorder") << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done >> \""
                                         << (dir_ / "log.txt").string() << "\"\n";
        // Sets the permissions to owner read, write and execute only, so the script can be run.
        std::filesystem::permissions(dir_ / "recorder", std::filesystem::perms::owner_all);
        // Removes a log left by an earlier run so that Lines() counts only this test's starts.
        std::filesystem::remove(dir_ / "log.txt");
    }
    // The destructor body removes the folder; env_ then puts the variable back as its member
    // destructor runs.
    ~ProgramRecorder() { std::filesystem::remove_all(dir_); }
    // Reads the log anew on every call; until the first start writes it, the file is missing and
    // the result is empty.
    std::vector<std::string> Lines() const {
        std::ifstream in(dir_ / "log.txt");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }
    // Waits for `count` starts to have written their line.
    std::vector<std::string> WaitFor(size_t count) const {
        // The wait's own result is dropped: after at most 20 seconds the lines there are are
        // returned, and the caller's comparison reports any shortfall.
        tasktest::WaitUntil([&] { return Lines().size() >= count; }, std::chrono::seconds(20));
        return Lines();
    }

private:
    // Declared before env_, since members are built in declaration order and env_'s initializer
    // uses dir_.
    std::filesystem::path dir_;
    nztest::ScopedEnv env_;
};

class ReaderTest : public ServiceTest {
protected:
    // Loads the settings before the service fixture starts, saves the theme, zoom and view mode,
    // and forces them to theme 0, zoom 2 and summary mode so every test starts alike; TearDown
    // puts the saved values back.
    void SetUp() override {
        CRegData& settings = CRegData::GetInstance();
        settings.Load(); // the configuration folder of the program's own folder
        ServiceTest::SetUp();
        // Installs the item page files into the configuration folder that Load chose; a failure
        // here ends the test before it opens any reader.
        ASSERT_TRUE(readertest::InstallItemPageFiles(settings.GetConfigFolder()));
        GetProgramResourceModule();
        savedTheme_ = settings.GetTemplateType();
        savedZoom_ = settings.GetZoomLevel();
        savedMode_ = settings.GetItemViewMode();
        settings.SetTemplateType(0);
        settings.SetZoomLevel(2);
        settings.SetItemViewMode(READER_SUMMARY);
        HtmlImageLimits noNetwork;
        // No images at all per page, so composing a page never starts an image fetch.
        noNetwork.maxPerPage = 0;
        SetHtmlImageLimits(noNetwork);
    }
    void TearDown() override {
        // The reader goes first, while the service, the settings and the owner window it refers to
        // still exist.
        dialog_.reset();
        // An always-true condition runs the messages already queued once, so the reader's leftover
        // messages are handled before anything it refers to goes away.
        wintest::PumpUntil([] { return true; });
        CRegData& settings = CRegData::GetInstance();
        settings.SetTemplateType(savedTheme_);
        settings.SetZoomLevel(savedZoom_);
        settings.SetItemViewMode(savedMode_);
        SetHtmlImageLimits(HtmlImageLimits{});
        // Empties the service's channel list so that nothing listed outlives the test.
        service_.GetListHandleManager().SetChannels({});
        // A test that put the view manager into a mode leaves its instance behind; deleting it
        // means the next test starts with no view mode set.
        if (DDViewManager::HasInstance())
            DDViewManager::DeleteInstance();
        ServiceTest::TearDown();
    }

    // A stored news channel with entries titled (and linked) as given, listed in that order (the
    // list shows the newest first), opened with the first entry current.
    void OpenList(const std::vector<std::u16string>& links) {
        // Creation times count down from 1000 plus the count, so with three links they are 1003,
        // 1002, 1001 and the newest-first list keeps the given order, which the loop below checks.
        std::vector<EntrySpec> entries;
        int64_t created = 1000 + static_cast<int64_t>(links.size());
        for (const auto& link : links)
            entries.push_back(EntrySpec{link, created--});
        // Subscribe answers 0 when the channel could not be stored.
        channel_ = Subscribe(service_, Feed(u"Channel", u"http://example.com/feed", 1, entries));
        ASSERT_NE(0u, channel_);
        HandleList rows = OpenChannel(service_, channel_);
        ASSERT_EQ(links.size(), rows.size());
        for (size_t i = 0; i < rows.size(); ++i)
            ASSERT_EQ(links[i], As<Data>(rows[i])->GetTitle());
        // Makes the first row current, which is the entry the reader opens on.
        service_.GetListHandleManager().SetCurrentItem(rows.front());
    }

    // Builds the reader on `service` (the fixture's own when null) with the owner or none, creates
    // it under the owner window and shows it; the reference stays valid until dialog_ is reset or
    // replaced.
    CRssNewsDialog& OpenReader(Service* service = nullptr, bool withOwner = true) {
        dialog_ = std::make_unique<CRssNewsDialog>(service ? service : &service_, &CRegData::GetInstance(),
                                                   withOwner ? &owner_ : nullptr);
        EXPECT_TRUE(dialog_->Create(owner_.GetOwnerWindow()));
        ShowWindow(dialog_->m_hWnd, SW_SHOW);
        return *dialog_;
    }
    // The text of the HTML control's window, which tests search for the title, header and mode
    // labels.
    std::u16string PageText() const { return GetHtmlControlText(dialog_->GetHtmlCtrl().GetControlWindow()); }
    // Taps down the content's left edge, from y `top` to `bottom`, until the program has been
    // started `count` times; false when it never was.
    bool TapDownUntilStarted(const ProgramRecorder& program, size_t count, int top, int bottom) {
        // Taps at x 60 of the content window, stepping 8 pixels down, until the log holds `count`
        // lines; from y 100 to 500 that is at most 50 taps.
        HWND content = dialog_->GetHtmlCtrl().GetContentWindow();
        for (int y = top; y < bottom; y += 8) {
            POINT p{60, y};
            ClientToScreen(content, &p);
            WindowServer::Instance().Tap(p.x, p.y);
            // Runs the queued messages once without waiting so the tap reaches the reader before
            // the log is checked.
            wintest::PumpUntil([] { return true; }, 0);
            if (program.Lines().size() >= count ||
                tasktest::WaitUntil([&] { return program.Lines().size() >= count; },
                                    std::chrono::milliseconds(50)))
                return true;
        }
        return false;
    }
    // One entry of `lines` paragraphs, open as the current one.
    void OpenLongEntry(int lines) {
        // The paragraphs make the entry many screens tall, so the scrolling tests have room to
        // move.
        OpenList({u"long entry"});
        auto* entry = As<Item>(service_.GetListHandleManager().GetCurrentItem());
        std::u16string text;
        for (int i = 0; i < lines; ++i)
            text += u"<p>Line of text number " + IntToWide(i) + u" in a long entry.</p>";
        entry->SetDescription(text);
    }
    std::u16string Title() const {
        // An empty title when the reader has no current entry.
        return dialog_->GetCurrentEntry() ? dialog_->GetCurrentEntry()->GetTitle() : u"";
    }

    // The reader is declared last so it is destroyed first, before the owner, the handler store
    // and the service it refers to.
    RssService service_;
    wintest::Handlers keep_;
    RecordingOwner owner_{keep_};
    std::unique_ptr<CRssNewsDialog> dialog_;
    uint32_t channel_ = 0;
    // Replaced in SetUp by the values found in the settings.
    int savedTheme_ = 0, savedZoom_ = 2, savedMode_ = 0;
};

// Beyond the control's id and its child content window, the page header shows the channel and the
// entry's place in the list, here the first of two.
TEST_F(ReaderTest, OpensWithItsControlMenuAndPageAndTellsTheOwner) {
    OpenList({u"alpha", u"beta"});
    CRssNewsDialog& reader = OpenReader();
    EXPECT_EQ(reader.m_hWnd, owner_.readerWindow);
    HWND control = reader.GetHtmlCtrl().GetControlWindow();
    ASSERT_NE(nullptr, control);
    EXPECT_EQ(static_cast<int>(READER_HTML_ID), GetDlgCtrlID(control));
    EXPECT_EQ(reader.GetHtmlCtrl().GetContentWindow(), GetWindow(control, GW_CHILD));
    EXPECT_TRUE(reader.GetHtmlCtrl().GetFlags() & CBaseHtmlCtrl::FLAG_PAGE_WRITTEN);
    EXPECT_NE(std::u16string::npos, PageText().find(u"alpha"));
    EXPECT_NE(std::u16string::npos, PageText().find(u"Channel (1/2)"));
    EXPECT_EQ(IDM_READER_BACK, GetMenuItemID(reader.GetMenu(), 0));
}

// The posted message waits in the queue until DoModal's loop runs; by then the reader exists and
// has reported its window, so the presser can post Back to it.
TEST_F(ReaderTest, RunsModallyUntilBack) {
    OpenList({u"alpha"});
    // Once the reader runs, the owner presses Back for the user.
    constexpr UINT kPressBack = WM_APP + 41;
    HWND presser = wintest::MakeWindow(keep_, [this](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (m != kPressBack)
            return std::nullopt;
        PostMessage(owner_.readerWindow, WM_COMMAND, IDM_READER_BACK, 0);
        return 0;
    });
    PostMessage(presser, kPressBack, 0, 0);
    CRssNewsDialog reader(&service_, &CRegData::GetInstance(), &owner_);
    EXPECT_EQ(IDCANCEL, reader.DoModal());
    EXPECT_NE(nullptr, owner_.readerWindow);
    // readerWindow still holds the old handle after the reader closes; IsWindow being false shows
    // that the modal run destroyed it.
    EXPECT_FALSE(IsWindow(owner_.readerWindow));
    DestroyWindow(presser);
}

// `step` moves through a pointer to member, then records the title and checks that the page shows
// it; Previous at the first entry and Next at the last leave the current entry as it is.
TEST_F(ReaderTest, NextAndPreviousStopAtTheEndsOfTheList) {
    OpenList({u"first", u"second", u"third"});
    CRssNewsDialog& reader = OpenReader();
    std::vector<std::u16string> seen;
    auto step = [&](void (CRssNewsDialog::*move)()) {
        (reader.*move)();
        seen.push_back(Title());
        EXPECT_NE(std::u16string::npos, PageText().find(Title()));
    };
    step(&CRssNewsDialog::ShowPrevious); // at the first entry: it stays
    step(&CRssNewsDialog::ShowNext);
    step(&CRssNewsDialog::ShowNext);
    step(&CRssNewsDialog::ShowNext); // at the last entry: it stays
    step(&CRssNewsDialog::ShowPrevious);
    EXPECT_EQ((std::vector<std::u16string>{u"first", u"second", u"third", u"third", u"second"}), seen);
    EXPECT_NE(std::u16string::npos, PageText().find(u"(2/3)"));

    // The arrow keys and the swipes of the page do the same; other keys are swallowed, the
    // softkeys are not.
    MSG key{reader.m_hWnd, WM_KEYDOWN, VK_RIGHT, 0, 0};
    // From the second entry, Right goes to the third; 'A' is swallowed without moving, and F2, a
    // softkey, is passed on.
    EXPECT_TRUE(reader.PreTranslateMessage(&key));
    EXPECT_EQ(u"third", Title());
    key.wParam = 'A';
    EXPECT_TRUE(reader.PreTranslateMessage(&key));
    EXPECT_EQ(u"third", Title());
    key.wParam = VK_F2;
    EXPECT_FALSE(reader.PreTranslateMessage(&key));
    // The page's swipe arrives as a posted WM_READER_PREV, so it only takes effect once the
    // messages are pumped.
    PostMessage(reader.m_hWnd, WM_READER_PREV, 0, 0);
    EXPECT_TRUE(wintest::PumpUntil([&] { return Title() == u"second"; }));

    // While the view manager shows the task list nothing moves.
    DDViewManager::Instance()->SetViewMode(VIEW_TASKDETAIL);
    reader.ShowNext();
    reader.ShowPrevious();
    EXPECT_EQ(u"second", Title());
}

// With nothing current the reader never calls SetReaderWindow, so the owner's window stays null,
// and the arrow key is still swallowed.
TEST_F(ReaderTest, WithoutACurrentEntryTheReaderStaysEmpty) {
    // Nothing listed: no control, no menu bar, and the commands do nothing.
    CRssNewsDialog& reader = OpenReader();
    EXPECT_EQ(nullptr, reader.GetCurrentEntry());
    EXPECT_EQ(nullptr, reader.GetHtmlCtrl().GetControlWindow());
    reader.ShowNext();
    reader.ShowPrevious();
    reader.ComposeItemPage(true);
    reader.SwitchTheme();
    MSG key{reader.m_hWnd, WM_KEYDOWN, VK_DOWN, 0, 0};
    EXPECT_TRUE(reader.PreTranslateMessage(&key));
    EXPECT_EQ(nullptr, reader.GetCurrentEntry());
    EXPECT_EQ(nullptr, owner_.readerWindow);
}

// A web server for text-only mode that counts what it is asked.
class TextOnlyTest : public ReaderTest {
protected:
    // Both routes count their requests; the article page carries a navigation link besides its
    // text, so a test can check that only the article's paragraphs are taken.
    void SetUp() override {
        ReaderTest::SetUp();
        server_->Get("/article", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            res.set_content(
                "<html><head><title>Story</title></head><body><div id='nav'><a href='/'>Home</a></div>"
                "<div class='article'><p>The first paragraph of the story, long enough to be the "
                "article's text and not a menu.</p><p>The second paragraph goes on with more of the "
                "story, again with plenty of words in it.</p></div></body></html>",
                "text/html");
        });
        server_->Get("/missing", [this](const httplib::Request&, httplib::Response& res) {
            ++requests_;
            // A 404 for an address that does exist on the server, so the reader meets an error
            // answer rather than a failed connection.
            res.status = 404;
            res.set_content("gone", "text/html");
        });
        // Started only after both routes are in place.
        server_.Start();
    }
    void TearDown() override {
        // Stopped before the base fixture's teardown.
        server_.Stop();
        ReaderTest::TearDown();
    }
    std::u16string Url(const char* path) const { return Utf8ToWide(server_.Url(path)); }

    nztest::LoopbackServer server_;
    // Atomic because the handlers run on the server's threads while the test reads the count.
    std::atomic<int> requests_{0};
};

// Started only to get an address, then stopped, so the third case's link points at a server that
// no longer answers.
TEST_F(TextOnlyTest, TheReadableTextOfTheEntrysPageOrWhyThereIsNone) {
    nztest::LoopbackServer closed;
    closed.Start();
    const std::u16string closedUrl = Utf8ToWide(closed.Url("/article"));
    closed.Stop();
    struct Case {
        std::u16string link;
        const char16_t* expected;
    } cases[] = {
        {Url("/article"), u"The first paragraph of the story"},
        {Url("/missing"), u"Unable to access the original page."},
        {closedUrl, u"Unable to access the original page."},
    };
    // Each entry is titled by its link, so Title() tells which case is current.
    OpenList({cases[0].link, cases[1].link, cases[2].link});
    CRegData::GetInstance().SetItemViewMode(READER_TEXT_ONLY);
    CRssNewsDialog& reader = OpenReader();
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(WideToUtf8(cases[i].link));
        if (i > 0)
            reader.ShowNext();
        ASSERT_EQ(cases[i].link, Title());
        EXPECT_NE(std::u16string::npos, reader.GetFullText().find(cases[i].expected));
        EXPECT_NE(std::u16string::npos, PageText().find(cases[i].expected));
        EXPECT_NE(std::u16string::npos, PageText().find(u"[Text-only]"));
        EXPECT_EQ(std::u16string::npos, PageText().find(u"Home")); // the page's navigation is not text
    }
    // Only the article and the missing page are counted, once each: every entry's text is fetched
    // once, and the closed server is not this server.
    EXPECT_EQ(2, requests_.load());
}

// An entry stored without a link asks no one for its page: with every request going through a
// loopback proxy that would answer with the article, none arrives there.
TEST_F(TextOnlyTest, AnEntryWithoutALinkMakesNoRequest) {
    // Every request that reaches the proxy is answered with an article, so any fetch made through
    // it would both count and show text.
    std::atomic<int> proxied{0};
    nztest::LoopbackServer proxy;
    proxy->set_pre_routing_handler([&](const httplib::Request&, httplib::Response& res) {
        ++proxied;
        res.set_content("<html><body><p>The first paragraph of the story, long enough to be the "
                        "article's text and not a menu.</p></body></html>",
                        "text/html");
        return httplib::Server::HandlerResponse::Handled;
    });
    proxy.Start();
    // Stops the proxy when the test ends, including through a failed assertion.
    nztest::StopServerOnExit stop(proxy);
    // The proxy's base address, used as the http_proxy value.
    const std::string address = proxy.Url("");
    nztest::ScopedEnv viaProxy("http_proxy", address.c_str());
    // Both spellings of the exception list are removed, so no address is left out of the proxy.
    nztest::ScopedEnv noExceptions("no_proxy", nullptr), noExceptionsEither("NO_PROXY", nullptr);
    OpenList({READER_NULL_LINK});
    CRegData::GetInstance().SetItemViewMode(READER_TEXT_ONLY);
    CRssNewsDialog& reader = OpenReader();
    EXPECT_NE(std::u16string::npos, reader.GetFullText().find(u"Unable to access the original page."));
    EXPECT_NE(std::u16string::npos, PageText().find(u"Unable to access the original page."));
    EXPECT_EQ(0, proxied.load());
}

// Summary mode fetches nothing; switching to text-only stores the mode, asks the owner once to
// reload its list and fetches the page once, and two theme switches go from 0 to 1 and back,
// showing the same text with no further request.
TEST_F(TextOnlyTest, ThemeSwitchShowsTheSameTextWithoutAnotherRequest) {
    OpenList({Url("/article")});
    CRssNewsDialog& reader = OpenReader();
    EXPECT_EQ(0, requests_.load()); // summary mode fetches nothing
    reader.ToggleTextOnly();
    EXPECT_EQ(READER_TEXT_ONLY, CRegData::GetInstance().GetItemViewMode());
    EXPECT_EQ(1, owner_.reloads);
    EXPECT_EQ(1, requests_.load());
    const std::u16string text = reader.GetFullText();
    ASSERT_NE(std::u16string::npos, text.find(u"second paragraph"));
    reader.SwitchTheme();
    EXPECT_EQ(1, CRegData::GetInstance().GetTemplateType());
    reader.SwitchTheme();
    EXPECT_EQ(0, CRegData::GetInstance().GetTemplateType());
    EXPECT_EQ(1, requests_.load());
    EXPECT_EQ(text, reader.GetFullText());
    EXPECT_NE(std::u16string::npos, PageText().find(u"second paragraph"));
    // Back to the summary: the menu offers text-only again.
    reader.ToggleTextOnly();
    EXPECT_EQ(READER_SUMMARY, CRegData::GetInstance().GetItemViewMode());
    // Nine characters from the first "[S" are exactly "[Summary]", the mode label in the page.
    EXPECT_EQ(u"[Summary]", PageText().substr(PageText().find(u"[S"), 9));
}

// A news service whose entries carry their article: it records the preloads it is asked for.
class StoredTextService : public Service, public IPreloadService {
public:
    // Its entries carry their article text, so a preload only stores content on the current entry
    // and counts the call.
    StoredTextService() : Service(KIND_RSS) {}
    void PreloadItem() override {
        ++preloads;
        // Looks the current handle up in the pool; when it names no Item, only the count changes.
        if (auto* item = dynamic_cast<Item*>(
                ResourcePool::GetInstance().GetDataByHandle(GetListHandleManager().GetCurrentItem())))
            item->SetContent(u"<p>The stored article text.</p>");
    }
    int preloads = 0;
};

// A preloaded entry makes the reader ask the service for the preload once and show the stored
// content as it is, so the server's article is never requested.
TEST_F(TextOnlyTest, APreloadedEntryShowsItsStoredTextWithoutARequest) {
    StoredTextService stored;
    auto* channel = new Channel(); // the pool owns them; released at the end
    channel->SetTitle(u"Stored");
    auto* entry = new Item();
    entry->SetTitle(u"Kept");
    entry->SetLink(Url("/article"));
    entry->SetPreloaded(true);
    channel->AddItem(entry);
    stored.GetListHandleManager().SetChannels({channel->GetHandle()});
    stored.GetListHandleManager().OpenItems({entry->GetHandle()});
    CRegData::GetInstance().SetItemViewMode(READER_TEXT_ONLY);
    OpenReader(&stored);
    EXPECT_EQ(1, stored.preloads);
    EXPECT_EQ(u"<p>The stored article text.</p>", dialog_->GetFullText());
    EXPECT_NE(std::u16string::npos, PageText().find(u"The stored article text."));
    EXPECT_EQ(0, requests_.load());
    // The reader goes before the lists are emptied, since it refers to `stored`, which dies at the
    // end of the test.
    dialog_.reset();
    stored.GetListHandleManager().ClearItems();
    stored.GetListHandleManager().SetChannels({});
}

// Zoom starts at 2; four Font + presses stop at 4, the last two doing nothing, and six Font -
// presses from 4 stop at 0. Each end greys its own command only, and the page grows taller or
// shorter than it was at 2.
TEST_F(ReaderTest, TextSizesStayWithinTheirRangeAndGreyTheirEnds) {
    OpenList({u"sized"});
    CRssNewsDialog& reader = OpenReader();
    CRegData& settings = CRegData::GetInstance();
    const int height2 = GetHtmlControlPageHeight(reader.GetHtmlCtrl().GetControlWindow());
    for (int i = 0; i < 4; ++i)
        SendMessage(reader.m_hWnd, WM_COMMAND, IDM_READER_FONT_UP, 0);
    EXPECT_EQ(4, settings.GetZoomLevel());
    EXPECT_TRUE(GetMenuState(reader.GetMenu(), IDM_READER_FONT_UP, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_GT(GetHtmlControlPageHeight(reader.GetHtmlCtrl().GetControlWindow()), height2);
    for (int i = 0; i < 6; ++i)
        SendMessage(reader.m_hWnd, WM_COMMAND, IDM_READER_FONT_DOWN, 0);
    EXPECT_EQ(0, settings.GetZoomLevel());
    EXPECT_TRUE(GetMenuState(reader.GetMenu(), IDM_READER_FONT_DOWN, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_FALSE(GetMenuState(reader.GetMenu(), IDM_READER_FONT_UP, MF_BYCOMMAND) & MF_GRAYED);
    EXPECT_LT(GetHtmlControlPageHeight(reader.GetHtmlCtrl().GetControlWindow()), height2);
}

TEST_F(ReaderTest, LinksAndFullPageGoToTheBrowserAndTheReaderStays) {
    // The browser the reader starts is the recording script, so its log shows each address handed
    // to it.
    ProgramRecorder browser("NUVRA_BROWSER", "browser");
    OpenList({u"http://example.com/story"});
    // The current entry through the resource pool, or null when nothing is current.
    Item* entry = service_.GetListHandleManager().GetCurrentItem()
                      ? dynamic_cast<Item*>(ResourcePool::GetInstance().GetDataByHandle(
                            service_.GetListHandleManager().GetCurrentItem()))
                      : nullptr;
    ASSERT_NE(nullptr, entry);
    // A 30-pixel link with no margin fills the top of the page, where the taps go.
    entry->SetDescription(u"<p style='font-size:30px;margin:0'><a href='http://example.com/linked'>Linked "
                          u"story</a></p>");
    CRssNewsDialog& reader = OpenReader();
    const std::u16string before = PageText();
    // Where the link is on screen: below the header, at the content's left edge.
    ASSERT_TRUE(TapDownUntilStarted(browser, 1, 100, 500));
    EXPECT_EQ(std::vector<std::string>{"http://example.com/linked"}, browser.WaitFor(1));
    // The tap only started the browser: the reader still shows the same page.
    EXPECT_EQ(before, PageText());
    // Full Page hands the browser the entry's own link, after the tapped one.
    SendMessage(reader.m_hWnd, WM_COMMAND, IDM_READER_FULL_PAGE, 0);
    EXPECT_EQ((std::vector<std::string>{"http://example.com/linked", "http://example.com/story"}),
              browser.WaitFor(2));
}

// Link targets come from feeds: a tapped link or Full Page hands the browser web addresses only,
// never one it would read as an option, nor a data, file or script address.
TEST_F(ReaderTest, OnlyWebAddressesReachTheBrowser) {
    // The entry's own link looks like a command-line option, so Full Page has an address to
    // refuse.
    ProgramRecorder browser("NUVRA_BROWSER", "browser");
    OpenList({u"story"});
    auto* entry = As<Item>(service_.GetListHandleManager().GetCurrentItem());
    ASSERT_NE(nullptr, entry);
    entry->SetLink(u"--new-window");
    const char16_t* hostile[] = {u"--gpu-launcher=/bin/sh -c id", u"data:text/html;base64,PGI+eDwvYj4=",
                                 u"file:///etc/passwd", u"vbscript:msgbox(1)", u"javascript:alert(1)"};
    size_t good = 0;
    // Each target becomes a 60-pixel link at the top of a fresh reader, above a 200-pixel web
    // link; taps from the top start the browser only once they reach the second link, so the log
    // grows by exactly one web address per target.
    for (const char16_t* target : hostile) {
        SCOPED_TRACE(WideToUtf8(target));
        // The hostile link fills the top of the page; a web link follows it.
        entry->SetDescription(std::u16string(u"<a href='") + target +
                              u"' style='display:block;height:60px;font-size:30px'>hostile</a><a "
                              u"href='http://example.com/after' style='display:block;height:200px;font-size:"
                              u"30px'>after</a>");
        // Reset and opened again so that the reader composes the new description.
        dialog_.reset();
        OpenReader();
        // Down the page until a start is seen: taps on the hostile link start nothing.
        ASSERT_TRUE(TapDownUntilStarted(browser, good + 1, 0, 640));
        ++good;
        EXPECT_EQ(std::vector<std::string>(good, "http://example.com/after"), browser.WaitFor(good));
    }
    // Full Page of an entry whose link is an option starts nothing; of a web address it does.
    SendMessage(dialog_->m_hWnd, WM_COMMAND, IDM_READER_FULL_PAGE, 0);
    entry->SetLink(u"http://example.com/story");
    SendMessage(dialog_->m_hWnd, WM_COMMAND, IDM_READER_FULL_PAGE, 0);
    std::vector<std::string> expected(good, "http://example.com/after");
    expected.push_back("http://example.com/story");
    EXPECT_EQ(expected, browser.WaitFor(good + 1));
}

// Message boxes are recorded rather than shown, and the player is the recording script.
TEST_F(ReaderTest, EpisodesPlayOrAskTheFrameToDownload) {
    nztest::MessageBoxRecorder boxes;
    ProgramRecorder player("NUVRA_PLAYER", "player");
    const uint32_t parsed = Feed<PodChannel, PodItem>(u"Show", u"http://example.com/pod", 1,
                                                      {{u"ep", 1000, u"http://example.com/ep1.mp3"}});
    PodService pods;
    channel_ = Subscribe(pods, parsed);
    ASSERT_NE(0u, channel_);
    Select(pods, channel_, u"ep");
    auto* episode = As<PodItem>(pods.GetListHandleManager().GetCurrentItem());
    ASSERT_NE(nullptr, episode);

    CRssNewsDialog& reader = OpenReader(&pods);
    EXPECT_NE(std::u16string::npos, PageText().find(u"Enclosure Information:"));
    // Position 3 of the popup follows Next, Previous and a separator; for an idle, undownloaded
    // episode it is Download.
    EXPECT_EQ(IDM_READER_DOWNLOAD, GetMenuItemID(GetSubMenu(reader.GetMenu(), 1), 3));
    SendMessage(reader.m_hWnd, WM_COMMAND, IDM_READER_DOWNLOAD, 0);
    SendMessage(reader.m_hWnd, WM_COMMAND, IDM_STOP_DOWNLOAD, 0);
    // The reader does not download itself: Download and Stop Download reach the owner as these two
    // messages, in order.
    EXPECT_EQ((std::vector<UINT>{WM_READER_DOWNLOAD, WM_READER_DELETETASK}), owner_.sent);

    // Not downloaded yet; downloaded but the file is gone; downloaded and there.
    SendMessage(reader.m_hWnd, WM_COMMAND, IDM_READER_PLAY, 0);
    episode->SetPreloaded(true);
    SendMessage(reader.m_hWnd, WM_COMMAND, IDM_READER_PLAY, 0);
    // Not downloaded, then marked downloaded with no file: two boxes, the second naming the
    // missing file.
    ASSERT_EQ(2u, boxes.Count());
    EXPECT_EQ(u"File not downloaded yet.", boxes.Boxes()[0].text);
    EXPECT_EQ(u"File cannot be found.\nep1.mp3", boxes.Boxes()[1].text);
    EXPECT_EQ(u"Nuvra Zavive", boxes.Boxes()[1].caption);
    // The episode's file is the podcast folder joined with its local path, mapped to the host's
    // file system before it is written.
    const std::u16string file = CRegData::GetInstance().GetPodcastPath() + episode->GetLocalFilePath();
    WriteFile(DevicePathToHost(file), "audio");
    SendMessage(reader.m_hWnd, WM_COMMAND, IDM_READER_PLAY, 0);
    // With the file in place Play starts the player once with the file's host path and shows no
    // further box.
    const auto played = player.WaitFor(1);
    ASSERT_EQ(1u, played.size());
    EXPECT_EQ(DevicePathToHost(file).string(), played[0]);
    EXPECT_EQ(2u, boxes.Count());

    // The frame's rebuild request shows Play now; without an owner the download commands do nothing.
    SendMessage(reader.m_hWnd, WM_READER_REBUILDMENU, 0, 0);
    EXPECT_EQ(IDM_READER_PLAY, GetMenuItemID(GetSubMenu(reader.GetMenu(), 1), 3));
    dialog_.reset();
    owner_.sent.clear();
    // A reader without an owner has no one to send its download requests to, so the list of sent
    // messages stays empty.
    OpenReader(&pods, false);
    SendMessage(dialog_->m_hWnd, WM_COMMAND, IDM_READER_DOWNLOAD, 0);
    EXPECT_TRUE(owner_.sent.empty());
    dialog_.reset();
    // Empties the episode list before `pods` goes out of scope.
    pods.GetListHandleManager().SetChannels({});
}

TEST_F(ReaderTest, ArrowKeysAndFingerScrollThePageAndSwipesTurnIt) {
    std::vector<std::u16string> links = {u"page one", u"page two"};
    OpenList(links);
    auto* entry = As<Item>(service_.GetListHandleManager().GetCurrentItem());
    std::u16string text;
    for (int i = 0; i < 60; ++i)
        text += u"<p>Line of text number " + IntToWide(i) + u" in a long entry.</p>";
    entry->SetDescription(text);
    CRssNewsDialog& reader = OpenReader();
    HWND content = reader.GetHtmlCtrl().GetContentWindow();
    MSG down{reader.m_hWnd, WM_KEYDOWN, VK_DOWN, 0, 0};
    // Two Downs move two scroll steps and one Up moves one back, so the position ends at one step.
    reader.PreTranslateMessage(&down);
    reader.PreTranslateMessage(&down);
    const int step = reader.GetHtmlCtrl().GetScrollStep();
    ASSERT_GT(step, 0);
    EXPECT_EQ(2 * step, GetScrollPos(content, SB_VERT));
    MSG up{reader.m_hWnd, WM_KEYDOWN, VK_UP, 0, 0};
    reader.PreTranslateMessage(&up);
    EXPECT_EQ(step, GetScrollPos(content, SB_VERT));

    // A finger moved up on the page scrolls it down, by the reader when the platform leaves it to
    // the reader, by the control itself otherwise.
    CBaseHtmlCtrl& html = reader.GetHtmlCtrl();
    // The pen goes down at y 400 and moves to y 300: a finger 100 pixels up scrolls the page 100
    // down, from one step to step + 100.
    MSG pen{content, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(200, 400), 0};
    EXPECT_FALSE(html.PreTranslateMessage(&pen));
    pen.message = WM_MOUSEMOVE;
    pen.lParam = MAKELPARAM(200, 300);
    // PreTranslateMessage answers nonzero exactly when the reader, not the control, does the
    // scrolling.
    EXPECT_EQ(!html.IsSelfScrolling(), html.PreTranslateMessage(&pen) != FALSE);
    if (!html.IsSelfScrolling())
        EXPECT_EQ(step + 100, GetScrollPos(content, SB_VERT));
    pen.message = WM_LBUTTONUP;
    EXPECT_FALSE(html.PreTranslateMessage(&pen)); // a vertical move is no swipe

    // A sideways swipe to the left is Next, to the right Previous.
    pen = MSG{content, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(400, 300), 0};
    html.PreTranslateMessage(&pen);
    pen.message = WM_LBUTTONUP;
    pen.lParam = MAKELPARAM(100, 310);
    EXPECT_TRUE(html.PreTranslateMessage(&pen));
    EXPECT_TRUE(wintest::PumpUntil([&] { return Title() == u"page two"; }));
}

// Every second pixel of a screen rectangle, as the screen shows it now.
std::vector<uint32_t> ScreenArea(const RECT& r) {
    Screen& screen = Screen::Instance();
    auto lock = screen.Lock();
    const PixelBuffer buffer = screen.Buffer();
    std::vector<uint32_t> pixels;
    for (int y = r.top; y < r.bottom; y += 2)
        for (int x = r.left; x < r.right; x += 2)
            pixels.push_back(raster::GetPixel(buffer, x, y));
    return pixels;
}

// The page window of the reader in front and its scroll information; null until it shows a page.
HWND ShownReaderPage(SCROLLINFO& si, HWND* window = nullptr) {
    // The control is found by READER_HTML_ID in the front window and again inside it, and its
    // first child is the page; the page is returned only when it has vertical scroll information
    // with a nonzero page size.
    HWND front = GetForegroundWindow();
    if (window)
        *window = front;
    HWND host = GetDlgItem(front, READER_HTML_ID);
    HWND content = host ? GetWindow(GetDlgItem(host, READER_HTML_ID), GW_CHILD) : nullptr;
    si.fMask = SIF_ALL;
    // The && short-circuit skips GetScrollInfo when no page window was found.
    return content && GetScrollInfo(content, SB_VERT, &si) && si.nPage > 0 ? content : nullptr;
}

// Pressed as a person presses them while the reader runs, Down and Up move the page on the screen
// (not only its scroll position), and the left softkey goes Back.
TEST_F(ReaderTest, UpAndDownKeysMoveThePageOnTheScreen) {
    // DoModal holds the test thread, so a second thread only watches the screen and presses keys
    // while the reader runs on the test thread; the scroll step is read before the run starts.
    OpenLongEntry(60);
    struct {
        bool shown = false, movedDown = false, movedBack = false;
        int step = 0, down = -1, up = -1;
    } seen;
    CRssNewsDialog reader(&service_, &CRegData::GetInstance(), &owner_);
    seen.step = reader.GetHtmlCtrl().GetScrollStep();
    std::thread driver([&] {
        // The page's window, found as the screen knows it: the control's first child.
        auto contentWindow = [] {
            HWND host = GetDlgItem(GetForegroundWindow(), READER_HTML_ID);
            return host ? GetWindow(GetDlgItem(host, READER_HTML_ID), GW_CHILD) : nullptr;
        };
        HWND content = nullptr;
        RECT area{};
        auto shot = [&] { return ScreenArea(area); };
        // Shown once the page's area holds at least two colours; a single colour means nothing is
        // painted yet.
        seen.shown = WaitOnReader([&] {
            if (!(content = contentWindow()))
                return false;
            GetWindowRect(content, &area);
            const auto pixels = shot();
            return std::any_of(pixels.begin(), pixels.end(), [&](uint32_t p) { return p != pixels[0]; });
        });
        if (seen.shown) {
            // The first picture is complete once the screen stops changing, however slowly it
            // was painted.
            auto top = shot();
            // Shots 50 ms apart are compared in turn: after the swap `top` holds the newer shot
            // and `again` the older, so the wait ends when two shots in a row match.
            WaitOnReader([&] {
                Sleep(50);
                auto again = shot();
                std::swap(top, again);
                return top == again;
            });
            WindowServer::Instance().KeyPress(VK_DOWN);
            // Both conditions are needed: the scroll position must change and the screen must show
            // it.
            seen.movedDown =
                WaitOnReader([&] { return GetScrollPos(content, SB_VERT) > 0 && shot() != top; });
            seen.down = GetScrollPos(content, SB_VERT);
            const std::filesystem::path picture =
                std::filesystem::path(NZ_BINARY_DIR) / "screenshots" / "reader-after-down.png";
            std::filesystem::create_directories(picture.parent_path());
            // A picture of the screen after Down is kept among the build's screenshots.
            WindowServer::Instance().SaveScreenPng(picture);
            WindowServer::Instance().KeyPress(VK_UP);
            seen.movedBack =
                WaitOnReader([&] { return GetScrollPos(content, SB_VERT) == 0 && shot() == top; });
            seen.up = GetScrollPos(content, SB_VERT);
        }
        // Pressed whatever happened above, so DoModal returns and join cannot hang.
        WindowServer::Instance().KeyPress(VK_F1); // Back
    });
    const INT_PTR result = reader.DoModal();
    driver.join();
    EXPECT_EQ(IDCANCEL, result);
    ASSERT_TRUE(seen.shown) << "the reader never showed its page";
    EXPECT_TRUE(seen.movedDown) << "Down left the page where it was on the screen";
    // One Down moves exactly one scroll step.
    EXPECT_EQ(seen.step, seen.down);
    EXPECT_TRUE(seen.movedBack) << "Up did not bring the top of the page back";
    EXPECT_EQ(0, seen.up);
}

// The page's links without the pen: Tab steps to the next link, bringing it into view and framing
// it, Shift+Tab to the one before, and Enter follows the framed one as a tap does. Enter before any
// Tab follows nothing, and a script link is stepped over.
TEST_F(ReaderTest, TabStepsThroughThePagesLinksAndEnterFollowsOne) {
    ProgramRecorder browser("NUVRA_BROWSER", "browser");
    OpenList({u"linked entry"});
    auto* entry = As<Item>(service_.GetListHandleManager().GetCurrentItem());
    ASSERT_NE(nullptr, entry);
    std::u16string text = u"<p><a href='http://example.com/one'>First story</a></p>"
                          u"<p><a href='javascript:alert(1)'>Script</a></p>";
    for (int i = 0; i < 80; ++i) {
        text += u"<p>Line of text number " + IntToWide(i) + u" between the links.</p>";
        if (i == 40)
            text += u"<p>In the middle, <a href='http://example.com/mid'>another story</a>.</p>";
    }
    text += u"<a href='http://example.com/two' style='display:block'>Last story</a>";
    entry->SetDescription(text);
    struct {
        bool shown = false, framed = false, intoView = false, last = false, back = false, backToTop = false;
        int page = 0;
    } seen;
    CRssNewsDialog reader(&service_, &CRegData::GetInstance(), &owner_);
    std::thread driver([&] {
        HWND content = nullptr;
        RECT area{};
        seen.shown = WaitOnReader([&] {
            SCROLLINFO si;
            if (!(content = ShownReaderPage(si)))
                return false;
            seen.page = static_cast<int>(si.nPage);
            // nMax + 1 is the page's full height in scroll units; with a 300-unit screen and nMax
            // 999, 1000 > 900 holds, so the page is more than three screens tall.
            return si.nMax + 1 > 3 * seen.page;
        });
        auto pos = [&] { return GetScrollPos(content, SB_VERT); };
        auto& server = WindowServer::Instance();
        size_t followed = 0;
        // Enter, then a wait for one more browser start; `followed` counts the starts made so far.
        auto follow = [&] {
            server.KeyPress(VK_RETURN);
            browser.WaitFor(++followed);
        };
        if (seen.shown) {
            GetWindowRect(content, &area);
            auto top = ScreenArea(area);
            WaitOnReader([&] {
                Sleep(50);
                auto again = ScreenArea(area);
                std::swap(top, again);
                return top == again;
            });
            // Enter with no link framed must start nothing; the five-line log checked at the end
            // would show it if it did.
            server.KeyPress(VK_RETURN); // no link stepped to yet
            server.KeyPress(VK_TAB);
            // The first link is already on screen, so the frame drawn around it is the only
            // change.
            seen.framed = WaitOnReader([&] { return ScreenArea(area) != top; });
            const std::filesystem::path shots = std::filesystem::path(NZ_BINARY_DIR) / "screenshots";
            std::filesystem::create_directories(shots);
            server.SaveScreenPng(shots / "reader-link-by-tab.png");
            // Each step waits for the view to move and for the screen to show it.
            auto shown = ScreenArea(area);
            // Waits for the scroll position to satisfy `to` and the screen to change, then keeps
            // the new picture to compare the next step against.
            auto moved = [&](const std::function<bool(int)>& to) {
                const bool ok = WaitOnReader([&] { return to(pos()) && ScreenArea(area) != shown; });
                shown = ScreenArea(area);
                return ok;
            };
            follow();
            server.KeyPress(VK_TAB);
            // The Tab from the first link steps over the script link to the middle one, which lies
            // more than a screen down.
            seen.intoView = moved([&](int p) { return p > seen.page; });
            follow();
            const int middle = pos();
            server.KeyPress(VK_TAB);
            seen.last = moved([&](int p) { return p > middle; });
            const int end = pos();
            server.SaveScreenPng(shots / "reader-last-link-by-tab.png");
            follow();
            // Shift+Tab from the last link goes back to the middle one, above where the view
            // ended.
            wintest::PressWith(VK_TAB, {VK_SHIFT});
            seen.back = WaitOnReader([&] { return pos() < end; });
            follow();
            wintest::PressWith(VK_TAB, {VK_SHIFT});
            // Back to the first link, which needs the view near the top: less than half a screen
            // down.
            seen.backToTop = WaitOnReader([&] { return pos() < seen.page / 2; });
            follow();
        }
        server.KeyPress(VK_F1); // Back
    });
    reader.DoModal();
    driver.join();
    ASSERT_TRUE(seen.shown) << "the reader never showed a page longer than three screens";
    EXPECT_TRUE(seen.framed) << "Tab left the screen as it was";
    EXPECT_TRUE(seen.intoView) << "Tab to the middle link left it out of view";
    EXPECT_TRUE(seen.last) << "Tab to the last link left it out of view";
    EXPECT_TRUE(seen.back) << "Shift+Tab did not go back to the middle link";
    EXPECT_TRUE(seen.backToTop) << "Shift+Tab did not go back to the first link";
    // Each Enter followed the link framed at that moment; the script link never reached the
    // browser.
    EXPECT_EQ((std::vector<std::string>{"http://example.com/one", "http://example.com/mid",
                                        "http://example.com/two", "http://example.com/mid",
                                        "http://example.com/one"}),
              browser.WaitFor(5));
}

// Page Down and Up, End and Home move the page, the wheel moves it a scroll step a notch, and Escape
// and BackSpace leave the reader as its Back softkey does: on both screens.
TEST_F(ReaderTest, PageKeysTheWheelAndEscapeOrBackSpaceAtBothScreenSizes) {
    // Two hundred paragraphs keep the page over three screens tall at either size; two sizes times
    // two leave keys make four runs, each with its own reader.
    OpenLongEntry(200);
    Screen& screen = Screen::Instance();
    const ScreenMode old{screen.Width(), screen.Height(), screen.Dpi()};
    for (const ScreenMode mode : {ScreenMode{480, 640, 192}, ScreenMode{240, 320, 96}})
        for (const UINT leave : {VK_ESCAPE, VK_BACK}) {
            SCOPED_TRACE(testing::Message() << mode.width << "x" << mode.height << " key " << leave);
            screen.Resize(mode);
            struct {
                bool shown = false, left = false;
                int step = 0, page = 0, max = 0;
                int pageDown = -1, end = -1, pageUp = -1, home = -1, wheelDown = -1, wheelUp = -1;
            } seen;
            CRssNewsDialog reader(&service_, &CRegData::GetInstance(), &owner_);
            seen.step = reader.GetHtmlCtrl().GetScrollStep();
            std::thread driver([&] {
                HWND content = nullptr, window = nullptr;
                seen.shown = WaitOnReader([&] {
                    SCROLLINFO si;
                    if (!(content = ShownReaderPage(si, &window)))
                        return false;
                    seen.page = static_cast<int>(si.nPage);
                    // The largest scroll position: with nMax 2999 and a 640-unit screen it is
                    // 2360.
                    seen.max = si.nMax - static_cast<int>(si.nPage) + 1;
                    return seen.max > 3 * seen.page;
                });
                auto pos = [&] { return GetScrollPos(content, SB_VERT); };
                // Each key's result once the page stops at it (the next key waits for it).
                auto press = [&](UINT vk, int& at, const std::function<bool(int)>& arrived) {
                    WindowServer::Instance().KeyPress(vk);
                    WaitOnReader([&] { return arrived(pos()); });
                    at = pos();
                };
                if (seen.shown) {
                    // Page Down starts from the top; the expected stop, computed after the run, is
                    // one screen less one step, so a 640 screen and 40 step give 600.
                    press(VK_NEXT, seen.pageDown, [](int p) { return p > 0; });
                    press(VK_END, seen.end, [&](int p) { return p == seen.max; });
                    press(VK_PRIOR, seen.pageUp, [&](int p) { return p < seen.max; });
                    press(VK_HOME, seen.home, [](int p) { return p == 0; });
                    RECT r{};
                    GetWindowRect(content, &r);
                    // Two notches down at the page's centre, starting from Home's position 0, move
                    // two steps; one notch up moves one back.
                    WindowServer::Instance().Wheel((r.left + r.right) / 2, (r.top + r.bottom) / 2, -2);
                    WaitOnReader([&] { return pos() == 2 * seen.step; });
                    seen.wheelDown = pos();
                    WindowServer::Instance().Wheel((r.left + r.right) / 2, (r.top + r.bottom) / 2, 1);
                    WaitOnReader([&] { return pos() == seen.step; });
                    seen.wheelUp = pos();
                }
                WindowServer::Instance().KeyPress(leave);
                // The reader has left once the front window recorded at the start no longer
                // exists.
                seen.left = WaitOnReader([&] { return !IsWindow(window); });
                if (!seen.left)
                    WindowServer::Instance().KeyPress(VK_F1); // Back, so that the test goes on
            });
            const INT_PTR result = reader.DoModal();
            driver.join();
            // Restored before any ASSERT can end the test, so a failure cannot leave the screen
            // resized for later tests.
            screen.Resize(old);
            EXPECT_EQ(IDCANCEL, result);
            EXPECT_TRUE(seen.left) << "the key did not leave the reader";
            ASSERT_TRUE(seen.shown) << "the reader never showed a page longer than three screens";
            // Page Down keeps one scroll step of overlap, but never moves less than 1.
            const int page = std::max(1, seen.page - seen.step);
            EXPECT_EQ(page, seen.pageDown);
            EXPECT_EQ(seen.max, seen.end);
            EXPECT_EQ(seen.max - page, seen.pageUp);
            EXPECT_EQ(0, seen.home);
            EXPECT_EQ(2 * seen.step, seen.wheelDown);
            EXPECT_EQ(seen.step, seen.wheelUp);
        }
}

} // namespace

namespace {

TEST_F(TextOnlyTest, ShareOpensTheSharePageOfTheEntryOrOfItsEnclosure) {
    // The browser the reader starts for Share is the recording script.
    ProgramRecorder browser("NUVRA_BROWSER", "browser");
    // The program's web service is the loopback server; its locator knows no share host, so the
    // service's own host is used.
    CRegData& settings = CRegData::GetInstance();
    const std::u16string savedHost = settings.GetServerDomain();
    // The service's host is set to the loopback server in the stored settings, then loaded, so the
    // share address is built on it.
    ASSERT_TRUE(
        RegWriteString(HKEY_CURRENT_USER, REG_KEY_SETTINGS, u"GSERVERDOMAIN", Utf8ToWide(server_.Url(""))));
    settings.Load();
    OpenList({u"http://example.com/story?a=1&b=2"});
    auto* entry = As<Item>(service_.GetListHandleManager().GetCurrentItem());
    entry->SetDescription(u"<p>What it is about</p>");
    CRssNewsDialog& reader = OpenReader();
    SendMessage(reader.m_hWnd, WM_COMMAND, IDM_SHARE, 0);
    const auto lines = browser.WaitFor(1);
    ASSERT_EQ(1u, lines.size());
    // find returning 0 means the address starts with the share page of the loopback server, with
    // mediaType=Link for a plain entry.
    EXPECT_EQ(0u, lines[0].find(server_.Url("/share/mshare.jsp?mediaType=Link&url=http")));
    // The entry's link is percent-encoded ("/" as %2F, "?" as %3F, "=" as %3D, "&" as %26) so its
    // own query cannot split the share address's parameters.
    EXPECT_NE(std::string::npos, lines[0].find("example.com%2Fstory%3Fa%3D1%26b%3D2"));
    EXPECT_NE(std::string::npos, lines[0].find("&description=What"));

    // An episode shares its enclosure, as the kind of media its type names.
    dialog_.reset();
    PodService pods;
    const uint32_t show =
        Subscribe(pods, Feed<PodChannel, PodItem>(u"Show", u"http://example.com/pod", 1,
                                                  {{u"ep", 1000, u"http://example.com/ep1.mp3"}}));
    Select(pods, show, u"ep");
    // The enclosure type audio/mpeg makes the share use mediaType=Audio, and the enclosure's
    // address replaces the entry's link.
    As<PodItem>(pods.GetListHandleManager().GetCurrentItem())->SetEnclosureType(u"audio/mpeg");
    OpenReader(&pods);
    SendMessage(dialog_->m_hWnd, WM_COMMAND, IDM_SHARE, 0);
    const auto both = browser.WaitFor(2);
    ASSERT_EQ(2u, both.size());
    EXPECT_EQ(0u, both[1].find(server_.Url(
                      "/share/mshare.jsp?mediaType=Audio&url=http%3A%2F%2Fexample.com%2Fep1.mp3")));
    // The reader goes before the episode list is emptied.
    dialog_.reset();
    pods.GetListHandleManager().SetChannels({});
    // The saved host is written back and loaded so that later tests see the settings as they were.
    ASSERT_TRUE(RegWriteString(HKEY_CURRENT_USER, REG_KEY_SETTINGS, u"GSERVERDOMAIN", savedHost));
    settings.Load();
}

} // namespace
