// The settings sheet as a person uses it: the pages it opens save, the rest do not; the values the
// "General" and "Database" pages show for what is stored and store again; the statistics of a
// seeded store; and a look at every tab on both screens.
#include "DialogTestSupport.h"

#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/ScrollBar.h"
#include "platform/controls/TabControl.h"
#include "platform/window/Screen.h"
#include "storage/LibChannel.h"
#include "storage/LibItem.h"
#include "storage/PlayChannel.h"
#include "storage/PlayItem.h"
#include "storage/WatchChannel.h"
#include "storage/WatchItem.h"
#include "ui/dialogs/CDialogSettingCommon.h"
#include "ui/dialogs/CDialogSettingContent.h"
#include "ui/dialogs/CNuvraPropertyPage.h"
#include "ui/dialogs/DialogSettingReorganization.h"
#include "ui/dialogs/SettingSheet.h"

namespace {

using namespace dlgtest;

// A tap on the middle of a tab of the sheet's tab control.
void TapTab(HWND tabs, int tab) {
    RECT r{};
    SendMessage(tabs, TCM_GETITEMRECT, static_cast<WPARAM>(tab), reinterpret_cast<LPARAM>(&r));
    POINT middle{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    ClientToScreen(tabs, &middle);
    WindowServer::Instance().Tap(middle.x, middle.y);
}

DWORD StoredDword(const char16_t* name) {
    DWORD v = 0xFFFFFFFFu;
    RegReadDword(HKEY_CURRENT_USER, REG_KEY_SETTINGS, name, v);
    return v;
}

class SettingSheetTest : public DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        CRegData& s = CRegData::GetInstance();
        saved_ = {s.GetRefreshFreq(), s.GetChannelLimit(), s.GetFirstUse(), s.GetReorganizeCount(),
                  s.GetCompactOnExit()};
    }
    void TearDown() override {
        CRegData& s = CRegData::GetInstance();
        s.SetRefreshFreq(saved_[0]);
        s.SetChannelLimit(saved_[1]);
        s.SetFirstUse(saved_[2]);
        s.SetReorganizeCount(saved_[3]);
        s.SetCompactOnExit(static_cast<BYTE>(saved_[4]));
        DialogTest::TearDown();
    }
    static void Store(int refresh, int limit, int firstUse, int reorganize) {
        CRegData& s = CRegData::GetInstance();
        s.SetRefreshFreq(refresh);
        s.SetChannelLimit(limit);
        s.SetFirstUse(firstUse);
        s.SetReorganizeCount(reorganize);
        s.Save();
    }
    std::vector<int> saved_;
};

// The "General" tab opens first; a change of the period by key, the welcome box ticked by a tap and
// OK store those, while "Database", never opened, leaves its unlisted count alone.
TEST_F(SettingSheetTest, OkSavesTheOpenedPageOnly) {
    Store(60, 100, 1, 75);
    SettingSheetOutcome outcome;
    std::u16string shownPeriod;
    bool closed = false;
    RunDriven([&] { return outcome = ShowSettingSheet(), 0; },
              [&] {
                  HWND sheet = WaitForFront(u"Setting");
                  ASSERT_TRUE(sheet);
                  HWND page = nullptr;
                  ASSERT_TRUE(WaitFor([&] {
                      page = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
                      return page && IsWindowVisible(page);
                  }));
                  shownPeriod = GetDlgItemTextString(page, IDC_COMMON_FREQUENCY);
                  // The period list has the focus: Down moves from "1" to "2" hours.
                  WindowServer::Instance().KeyPress(VK_DOWN);
                  ASSERT_TRUE(
                      WaitFor([&] { return GetDlgItemTextString(page, IDC_COMMON_FREQUENCY) == u"2"; }));
                  Tap(page, IDC_COMMON_WELCOME);
                  ASSERT_TRUE(WaitFor([&] { return IsChecked(page, IDC_COMMON_WELCOME); }));
                  Softkey(1);
                  closed = WaitFor([&] { return !IsWindow(sheet); });
              });
    EXPECT_TRUE(closed);
    EXPECT_EQ(shownPeriod, u"1");
    EXPECT_EQ(StoredDword(u"RefreshFreq"), 120u);
    EXPECT_EQ(StoredDword(u"GFIRSTUSE"), 0u); // ticked: the welcome wizard runs at the next start
    EXPECT_EQ(StoredDword(u"GCHANNELLIMIT"), 100u);
    EXPECT_EQ(CRegData::GetInstance().GetReorganizeCount(), 75);
    EXPECT_TRUE(outcome.refreshFreqChanged);
    EXPECT_FALSE(outcome.moved);
}

// Where the keyboard is now (the sheet runs on the test thread; the driver asks from its own).
HWND Focus() {
    GUITHREADINFO info;
    return GetGUIThreadInfo(0, &info) ? info.hwndFocus : nullptr;
}

// The sheet by keys alone, as the platform's property sheet takes them: Tab and Shift+Tab reach
// every control of the page and the tab strip; Ctrl+Tab and Ctrl+PageDown show the next page,
// Ctrl+Shift+Tab and Ctrl+PageUp the previous one, round the ends; the arrows on the strip page on
// (not round) and leave the keyboard there. A change made on "Database" by keys is saved by the OK
// softkey's key.
TEST_F(SettingSheetTest, EveryPageAndControlByKeysAlone) {
    Store(60, 100, 1, 100);
    CRegData::GetInstance().SetCompactOnExit(0);
    // What each key led to: a page index, or a control id (0: the tab strip).
    std::vector<int> focusRound, pages, arrows;
    bool stripKept = false, closed = false;
    RunDriven([&] { return ShowSettingSheet(), 0; },
              [&] {
                  HWND sheet = WaitForFront(u"Setting");
                  ASSERT_TRUE(sheet);
                  HWND tabs = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETTABCONTROL, 0, 0));
                  ASSERT_TRUE(tabs);
                  auto focused = [&] {
                      HWND f = Focus();
                      return f == tabs ? 0 : f ? GetDlgCtrlID(f) : -1;
                  };
                  auto page = [&] {
                      HWND shown = ctltest::CurrentPage(sheet);
                      return shown && IsWindowVisible(shown) ? TabCtrl_GetCurSel(tabs) : -1;
                  };
                  // Presses the key and waits for what it should give; records what it gave. After a
                  // miss the rest is skipped: the sheet is closed by the failure.
                  bool on = true;
                  auto step = [&](std::vector<int>& out, const std::function<int()>& read, int expected,
                                  UINT vk, std::initializer_list<UINT> held) {
                      if (!on)
                          return;
                      wintest::PressWith(vk, held);
                      on = WaitFor([&] { return read() == expected; });
                      out.push_back(read());
                  };
                  ASSERT_TRUE(WaitFor([&] { return focused() == static_cast<int>(IDC_COMMON_FREQUENCY); }));
                  // "General": Tab round its three controls and the strip, and back round.
                  for (int id : std::initializer_list<int>{IDC_COMMON_LIMIT, IDC_COMMON_WELCOME, 0,
                                                           IDC_COMMON_FREQUENCY})
                      step(focusRound, focused, id, VK_TAB, {});
                  for (int id : std::initializer_list<int>{0, IDC_COMMON_WELCOME, IDC_COMMON_LIMIT,
                                                           IDC_COMMON_FREQUENCY})
                      step(focusRound, focused, id, VK_TAB, {VK_SHIFT});
                  // The pages by Control: round forward, back over the start, by Page Down and Up.
                  for (int p : {1, 2, 3, 0})
                      step(pages, page, p, VK_TAB, {VK_CONTROL});
                  step(pages, page, 3, VK_TAB, {VK_CONTROL, VK_SHIFT});
                  step(pages, page, 0, VK_NEXT, {VK_CONTROL});
                  step(pages, page, 3, VK_PRIOR, {VK_CONTROL});
                  step(pages, page, 2, VK_PRIOR, {VK_CONTROL});
                  // On "Save" the keyboard is on its location list; Tab goes on to the strip.
                  step(arrows, focused, 0, VK_TAB, {});
                  for (const auto& [vk, p] : std::vector<std::pair<UINT, int>>{{VK_RIGHT, 3},
                                                                               {VK_LEFT, 2},
                                                                               {VK_LEFT, 1},
                                                                               {VK_LEFT, 0},
                                                                               {VK_LEFT, 0},
                                                                               {VK_RIGHT, 1},
                                                                               {VK_RIGHT, 2},
                                                                               {VK_RIGHT, 3}})
                      step(arrows, page, p, vk, {});
                  stripKept = focused() == 0;
                  // "Database": Tab from the strip to its count, on to the box, ticked by Space; OK.
                  HWND database = ctltest::CurrentPage(sheet);
                  step(arrows, focused, IDC_REORG_COUNT, VK_TAB, {});
                  step(arrows, focused, IDC_REORG_AT_EXIT, VK_TAB, {});
                  if (!on)
                      return;
                  WindowServer::Instance().KeyPress(VK_SPACE);
                  ASSERT_TRUE(WaitFor([&] { return IsChecked(database, IDC_REORG_AT_EXIT); }));
                  Softkey(1);
                  closed = WaitFor([&] { return !IsWindow(sheet); });
              });
    EXPECT_EQ(focusRound, (std::vector<int>{IDC_COMMON_LIMIT, IDC_COMMON_WELCOME, 0, IDC_COMMON_FREQUENCY, 0,
                                            IDC_COMMON_WELCOME, IDC_COMMON_LIMIT, IDC_COMMON_FREQUENCY}));
    EXPECT_EQ(pages, (std::vector<int>{1, 2, 3, 0, 3, 0, 3, 2}));
    EXPECT_EQ(arrows, (std::vector<int>{0, 3, 2, 1, 0, 0, 1, 2, 3, IDC_REORG_COUNT, IDC_REORG_AT_EXIT}));
    EXPECT_TRUE(stripKept) << "paging by the arrows took the keyboard from the strip";
    EXPECT_TRUE(closed);
    EXPECT_EQ(CRegData::GetInstance().GetCompactOnExit(), 1);
}

TEST_F(SettingSheetTest, CancelSavesNothing) {
    Store(60, 100, 1, 100);
    SettingSheetOutcome outcome;
    RunDriven([&] { return outcome = ShowSettingSheet(), 0; },
              [&] {
                  HWND sheet = WaitForFront(u"Setting");
                  ASSERT_TRUE(sheet);
                  HWND page = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
                  ASSERT_TRUE(page);
                  WindowServer::Instance().KeyPress(VK_DOWN);
                  ASSERT_TRUE(
                      WaitFor([&] { return GetDlgItemTextString(page, IDC_COMMON_FREQUENCY) == u"2"; }));
                  Softkey(0);
                  WaitFor([&] { return !IsWindow(sheet); });
              });
    EXPECT_EQ(CRegData::GetInstance().GetRefreshFreq(), 60);
    EXPECT_EQ(StoredDword(u"RefreshFreq"), 60u);
    EXPECT_FALSE(outcome.refreshFreqChanged);
}

TEST_F(SettingSheetTest, RefreshPeriodsShownAndStoredAgain) {
    const struct {
        int stored;
        const char16_t* shown;
        int saved;
    } cases[] = {
        {0, u"Disable", 0},  {30, u"1/2", 30},      {60, u"1", 60},    {120, u"2", 120},
        {240, u"4", 240},    {480, u"8", 480},      {720, u"12", 720}, {45, u"Disable", 0},
        {-1, u"Disable", 0}, {1440, u"Disable", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Store(c.stored, 50, 1, 100);
        HostedPage<CDialogSettingCommon> hosted(u"Setting");
        EXPECT_EQ(hosted.Text(IDC_COMMON_FREQUENCY), c.shown);
        hosted.Save();
        EXPECT_EQ(CRegData::GetInstance().GetRefreshFreq(), c.saved);
        EXPECT_EQ(StoredDword(u"RefreshFreq"), static_cast<DWORD>(c.saved));
        EXPECT_EQ(hosted.page.IsRefreshFreqChanged(), c.saved != c.stored);
    }
}

// A stored count the list does not offer selects nothing and is kept: a prefix match would show
// (and store) "50" for 5.
TEST_F(SettingSheetTest, EntriesKeptShownAndStoredAgain) {
    const struct {
        int stored;
        const char16_t* shown;
        int saved;
    } cases[] = {{50, u"50", 50}, {150, u"150", 150}, {250, u"250", 250},
                 {75, u"", 75},   {5, u"", 5},        {0, u"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Store(60, c.stored, 1, 100);
        HostedPage<CDialogSettingCommon> hosted(u"Setting");
        EXPECT_EQ(hosted.Text(IDC_COMMON_LIMIT), c.shown);
        hosted.Save();
        EXPECT_EQ(StoredDword(u"GCHANNELLIMIT"), static_cast<DWORD>(c.saved));
    }
    Store(60, 75, 1, 100);
    HostedPage<CDialogSettingCommon> hosted(u"Setting");
    hosted.Choose(IDC_COMMON_LIMIT, 4);
    hosted.Save();
    EXPECT_EQ(StoredDword(u"GCHANNELLIMIT"), 250u);
}

TEST_F(SettingSheetTest, RefreshPeriodChangeIsKnownOnlyAfterThePageOpened) {
    Store(60, 50, 1, 100);
    CDialogSettingCommon never(u"Setting");
    CRegData::GetInstance().SetRefreshFreq(120);
    EXPECT_FALSE(never.IsRefreshFreqChanged());

    Store(60, 50, 1, 100);
    HostedPage<CDialogSettingCommon> hosted(u"Setting");
    EXPECT_FALSE(hosted.page.IsRefreshFreqChanged());
    hosted.Choose(IDC_COMMON_FREQUENCY, 6);
    EXPECT_FALSE(hosted.page.IsRefreshFreqChanged()); // only what is stored counts
    hosted.Save();
    EXPECT_TRUE(hosted.page.IsRefreshFreqChanged());
    EXPECT_EQ(StoredDword(u"RefreshFreq"), 720u);
}

TEST_F(SettingSheetTest, DatabaseCountsShownAndKeptInTheSettingsOnly) {
    const struct {
        int stored;
        const char16_t* shown;
        int saved;
    } cases[] = {
        {50, u"50", 50}, {100, u"100", 100}, {200, u"200", 200}, {75, u"100", 100}, {0, u"100", 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        Store(60, 50, 1, c.stored);
        HostedPage<DialogSettingReorganization> hosted(u"Setting");
        EXPECT_EQ(hosted.Text(IDC_REORG_COUNT), c.shown);
        EXPECT_EQ(hosted.Text(IDC_REORG_AUTO_LABEL), u"Auto perform DB Compressing when exit");
        hosted.Save();
        EXPECT_EQ(CRegData::GetInstance().GetReorganizeCount(), c.saved);
        EXPECT_EQ(StoredDword(u"ReorganizeCount"), static_cast<DWORD>(c.stored)); // the registry waits
    }
    for (BYTE flag : {BYTE{0}, BYTE{1}}) {
        CRegData::GetInstance().SetCompactOnExit(flag);
        HostedPage<DialogSettingReorganization> hosted(u"Setting");
        EXPECT_EQ(IsChecked(hosted.page.m_hWnd, IDC_REORG_AT_EXIT), flag == 1);
        CheckDlgButton(hosted.page.m_hWnd, IDC_REORG_AT_EXIT, flag ? BST_UNCHECKED : BST_CHECKED);
        hosted.Save();
        EXPECT_EQ(CRegData::GetInstance().GetCompactOnExit(), flag ? 0 : 1);
    }
}

// What each reader stores, as the "Contents" tab reports it.
class ContentsTest : public SettingSheetTest {
protected:
    void Seed() {
        const int64_t now = GetWallTime();
        Subscribe(ServiceOf(KIND_RSS),
                  Feed(u"News A", u"http://a.test/rss", now, {{u"a1", now}, {u"a2", now}}));
        Subscribe(ServiceOf(KIND_RSS), Feed(u"News B", u"http://b.test/rss", now, {{u"b1", now}}));
        const uint32_t show = Feed<PodChannel, PodItem>(u"Show", u"http://s.test/rss", now,
                                                        {{u"e1", now, u"http://m.test/1.mp3"},
                                                         {u"e2", now, u"http://m.test/2.mp3"},
                                                         {u"e3", now, u"http://m.test/3.mp3"}});
        As<Channel>(show)->GetItemAt(0)->SetPreloaded(true);
        Subscribe(ServiceOf(KIND_PODCAST), show);
        auto* watch = new WatchChannel(); // the pool owns it; the service takes it over
        watch->SetTitle(u"Watched");
        for (const char16_t* link : {u"w1", u"w2", u"w3", u"w4"}) {
            auto* entry = new WatchItem(); // owned by the channel
            entry->SetTitle(link);
            entry->SetLink(link);
            watch->AddItem(entry);
        }
        Subscribe(ServiceOf(KIND_WATCH), watch->GetHandle());
        for (const char16_t* name : {u"Mix", u"Road"}) {
            auto* playlist = new PlayChannel(); // the pool owns it; the service takes it over
            playlist->SetTitle(name);
            auto* entry = new PlayItem(); // owned by the playlist
            entry->SetTitle(name);
            entry->SetLink(std::u16string(u"http://p.test/") + name);
            entry->SetEnclosureLink(std::u16string(u"http://m.test/") + name + u".mp3");
            playlist->AddItem(entry);
            Subscribe(ServiceOf(KIND_PLAYLIST), playlist->GetHandle());
        }
        auto* folder = new LibChannel(); // the pool owns it; the service takes it over
        folder->SetTitle(u"Docs");
        for (const char16_t* name : {u"d1", u"d2"}) {
            auto* doc = new LibItem(); // owned by the folder
            doc->SetTitle(name);
            doc->SetLink(name);
            folder->AddItem(doc);
        }
        Subscribe(ServiceOf(KIND_LIBRARY), folder->GetHandle());
    }
};

TEST_F(ContentsTest, ElevenCountsOfASeededStore) {
    Seed();
    HostedPage<CDialogSettingContent> hosted;
    const std::pair<int, const char16_t*> expected[] = {
        {IDC_CONTENT_NEWS, u"News Reader:"},
        {IDC_CONTENT_NEWS_CHANNELS, u"2 Channel(s)"},
        {IDC_CONTENT_NEWS_ITEMS, u"3 News"},
        {IDC_CONTENT_PODCAST, u"Podcast Reader:"},
        {IDC_CONTENT_PODCAST_CHANNELS, u"1 Channel(s)"},
        {IDC_CONTENT_PODCAST_ITEMS, u"3 Item(s)"},
        {IDC_CONTENT_PODCAST_FILES, u"1 File(s)"},
        {IDC_CONTENT_WATCH, u"Watch Content:"},
        {IDC_CONTENT_WATCH_CHANNELS, u"1 Item(s)"},
        {IDC_CONTENT_WATCH_ITEMS, u"4 News"},
        {IDC_CONTENT_PLAYLIST, u"Playlist Content:"},
        {IDC_CONTENT_PLAYLIST_CHANNELS, u"2 List(s)"},
        {IDC_CONTENT_PLAYLIST_ITEMS, u"2 Episode(s)"},
        {IDC_CONTENT_LIBRARY, u"Library Content:"},
        {IDC_CONTENT_LIBRARY_CHANNELS, u"1 Folder(s)"},
        {IDC_CONTENT_LIBRARY_ITEMS, u"2 Doc(s)"},
        {IDC_CONTENT_DB_VERSION_LABEL, u"DB version:"},
    };
    for (const auto& [id, text] : expected)
        EXPECT_EQ(hosted.Text(id), text) << id;
    EXPECT_EQ(hosted.Text(IDC_CONTENT_DB_VERSION), FormatW(u"%d", DBAgent::GetInstance().GetSchemaVersion()));
    EXPECT_GT(DBAgent::GetInstance().GetSchemaVersion(), 0);
}

// Every tab of the sheet on both screens, for a person to look at; the Contents tab scrolls.
TEST_F(ContentsTest, EveryTabOnBothScreens) {
    Seed();
    Screen& screen = Screen::Instance();
    const ScreenMode old{screen.Width(), screen.Height(), screen.Dpi()};
    const fs::path folder = fs::path(NZ_BINARY_DIR) / "screenshots";
    fs::create_directories(folder);
    for (const ScreenMode mode : {ScreenMode{480, 640, 192}, ScreenMode{240, 320, 96}}) {
        screen.Resize(mode);
        const std::string size = std::to_string(mode.width) + "x" + std::to_string(mode.height);
        RunDriven([&] { return ShowSettingSheet(), 0; },
                  [&] {
                      HWND sheet = WaitForFront(u"Setting");
                      ASSERT_TRUE(sheet);
                      HWND tabs = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETTABCONTROL, 0, 0));
                      const char* names[] = {"general", "contents", "save", "database"};
                      for (int tab = 0; tab < 4; ++tab) {
                          TapTab(tabs, tab);
                          ASSERT_TRUE(WaitFor([&] { return TabCtrl_GetCurSel(tabs) == tab; }));
                          Sleep(150);
                          PostMessage(sheet, WM_NULL, 0, 0);
                          const fs::path shot =
                              folder / ("settings-" + std::string(names[tab]) + "-" + size + ".png");
                          EXPECT_TRUE(WaitFor([&] { return screen.SaveScreenPng(shot); }));
                      }
                      Softkey(0);
                      WaitFor([&] { return !IsWindow(sheet); });
                  });
    }
    screen.Resize(old);
}

// Where the thumb of a vertical bar shows in the column `x` from `top` to `bottom` (screen
// coordinates): its first and last rows in `color`, or {-1, -1}.
std::pair<int, int> ThumbRows(int x, int top, int bottom, COLORREF color) {
    std::pair<int, int> rows{-1, -1};
    auto lock = Screen::Instance().Lock(); // one picture, not rows of two
    for (int y = top; y < bottom; ++y)
        if (ctltest::On565(ctltest::ScreenColor(x, y)) == ctltest::On565(color)) {
            if (rows.first < 0)
                rows.first = y;
            rows.second = y;
        }
    return rows;
}

// The thumb as the bar shows it once its painting is done: a reading read before a paint of the bar
// ends shows part of it (a busy machine can stop the painting thread half-way). The reading counts
// when it is the same on both sides of a round trip through `bar`'s thread, with nothing of the bar
// left to paint.
std::pair<int, int> SettledThumbRows(HWND bar, int x, int top, int bottom, COLORREF color) {
    const std::pair<int, int> seen = ThumbRows(x, top, bottom, color);
    SendMessage(bar, WM_NULL, 0, 0);
    RECT pending{};
    if (GetUpdateRect(bar, &pending, FALSE) || ThumbRows(x, top, bottom, color) != seen)
        return {-1, -1};
    return seen;
}

// The Contents tab's bar as a person uses it: the pen goes down on the thumb, which shows pressed,
// moves down, and is lifted over the page beside the bar. The thumb followed the pen and lets go,
// the page moved with it, and the next tap, on the Save tab, opens Save at once without paging.
TEST_F(ContentsTest, TheBarsThumbFollowsThePenAndLetsGoWhereverItIsLifted) {
    Seed();
    struct {
        std::pair<int, int> before{-1, -1}, pressed{-1, -1}, after{-1, -1}, stillPressed{-1, -1};
        int scrolled = -1, afterSave = -1, pageTopBefore = 0, pageTopAfter = 0;
        bool saveOpened = false;
    } seen;
    const fs::path shots = fs::path(NZ_BINARY_DIR) / "screenshots";
    fs::create_directories(shots);
    RunDriven([&] { return ShowSettingSheet(), 0; },
              [&] {
                  HWND sheet = WaitForFront(u"Setting");
                  ASSERT_TRUE(sheet);
                  HWND tabs = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETTABCONTROL, 0, 0));
                  TapTab(tabs, 1);
                  ASSERT_TRUE(WaitFor([&] { return TabCtrl_GetCurSel(tabs) == 1; }));
                  HWND scrollPage = nullptr;
                  ASSERT_TRUE(WaitFor([&] {
                      scrollPage = ctltest::CurrentPage(sheet);
                      return scrollPage && IsWindowVisible(scrollPage) && GetDlgItem(scrollPage, 1001);
                  }));
                  HWND container = GetDlgItem(scrollPage, 1001);
                  HWND contents = GetWindow(container, GW_CHILD);
                  while (contents && !GetDlgItem(contents, IDC_CONTENT_DB_VERSION))
                      contents = GetWindow(contents, GW_HWNDNEXT);
                  ASSERT_TRUE(contents);
                  RECT box{};
                  GetWindowRect(container, &box);
                  const int x = box.right - GetSystemMetrics(SM_CXVSCROLL) / 2;
                  HWND bar = WindowFromPoint(POINT{x, (box.top + box.bottom) / 2});
                  ASSERT_TRUE(WaitFor([&] {
                      seen.before = SettledThumbRows(bar, x, box.top, box.bottom, controls::kThumb);
                      return seen.before.first >= 0;
                  })) << "the Contents tab shows no thumb";
                  RECT pageRect{};
                  GetWindowRect(contents, &pageRect);
                  seen.pageTopBefore = pageRect.top;
                  const int grip = (seen.before.first + seen.before.second) / 2;
                  WindowServer& server = WindowServer::Instance();
                  server.PenDown(x, grip);
                  ASSERT_TRUE(WaitFor([&] {
                      seen.pressed = ThumbRows(x, box.top, box.bottom, controls::kAccent);
                      return seen.pressed.first >= 0;
                  })) << "the thumb does not show pressed";
                  const int drop = (box.bottom - box.top) / 4;
                  for (int step = 1; step <= 4; ++step)
                      server.PenMove(x, grip + drop * step / 4);
                  // Lifted beside the bar, over the page's labels.
                  server.PenMove(box.left + (box.right - box.left) / 3, grip + drop);
                  server.PenUp(box.left + (box.right - box.left) / 3, grip + drop);
                  const bool letGo = WaitFor([&] {
                      seen.stillPressed = ThumbRows(x, box.top, box.bottom, controls::kAccent);
                      seen.after = ThumbRows(x, box.top, box.bottom, controls::kThumb);
                      return seen.stillPressed.first < 0 && seen.after.first > seen.before.first;
                  });
                  EXPECT_TRUE(
                      WaitFor([&] { return server.SaveScreenPng(shots / "settings-contents-dragged.png"); }));
                  ASSERT_TRUE(letGo) << "the thumb stays pressed or did not move";
                  seen.scrolled = GetScrollPos(container, SB_VERT);
                  GetWindowRect(contents, &pageRect);
                  seen.pageTopAfter = pageRect.top;
                  TapTab(tabs, 2);
                  seen.saveOpened = WaitFor([&] { return TabCtrl_GetCurSel(tabs) == 2; });
                  seen.afterSave = GetScrollPos(container, SB_VERT);
                  Softkey(0);
                  WaitFor([&] { return !IsWindow(sheet); });
              });
    EXPECT_GT(seen.scrolled, 0);
    EXPECT_LT(seen.pageTopAfter, seen.pageTopBefore) << "the page did not move with the thumb";
    EXPECT_TRUE(seen.saveOpened) << "the tap on Save was swallowed";
    EXPECT_EQ(seen.afterSave, seen.scrolled) << "the tap on Save paged the Contents tab";
}

} // namespace
