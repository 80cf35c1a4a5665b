// The main frame: its menus and context menus, the exit question and compaction at exit, and the
// frame in the running reader (start-up, notifications, keys, settings and the refresh timer, the
// free-space question).
#include "FrameTestSupport.h"
#include "MessageBoxRecorder.h"
#include "ui/screens/DDTestSupport.h"

#include "platform/controls/MenuBar.h"
#include "platform/controls/PopupMenu.h"
#include "platform/files/Files.h"
#include "resources/AppTitle.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/CredentialStoreAdapter.h"
#include "runtime/DBAgentProcessor.h"
#include "runtime/ModuleVersion.h"
#include "runtime/ShellNotify.h"
#include "runtime/TaskItem.h"
#include "storage/Channel.h"
#include "storage/DBAgent.h"
#include "storage/DataFactory.h"
#include "storage/LibChannel.h"
#include "storage/LibItem.h"
#include "storage/PlayChannel.h"
#include "storage/PlayItem.h"
#include "storage/PodChannel.h"
#include "storage/PodItem.h"
#include "storage/WatchChannel.h"
#include "storage/WatchItem.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace frametest;

// The rows of a menu as one text: "|" between rows, "-" for a separator, "*" before a checked row.
std::string Describe(HMENU menu) {
    std::string out;
    for (const controls::MenuEntry& e : controls::ReadMenu(menu)) {
        if (!out.empty())
            out += "|";
        out += e.separator ? "-" : (e.checked ? "*" : "") + WideToUtf8(e.text);
    }
    return out;
}

std::vector<UINT> Commands(HMENU menu) {
    std::vector<UINT> ids;
    for (const controls::MenuEntry& e : controls::ReadMenu(menu))
        if (!e.separator)
            ids.push_back(e.id);
    return ids;
}

struct ContextCase {
    uint32_t kind;
    int state = 0;
    bool enclosure = true;
    bool nullLink = false;
    int platform = 66;
    int mode = 0;       // the stored item view mode before
    const char* rows;   // what the menu shows
    int modeAfter = -1; // the stored mode afterwards, when it changes
};

// Kind x state x enclosure x link x platform version -> rows, their order, texts and check marks.
TEST(MainFrameMenuTest, ContextMenusFollowKindStateEnclosureLinkAndPlatform) {
    const HINSTANCE module = GetProgramResourceModule();
    const char* news = "Text-only|*Summary|-|Full Page|Share|-|Delete";
    const ContextCase cases[] = {
        {KIND_RSS_CHANNEL, 0, true, false, 66, 0, "Refresh|Share|Properties|-|Delete|Remove All"},
        {KIND_RSS_CHANNEL, 0, true, false, 60, 0, "Refresh|Properties|-|Delete|Remove All"},
        {KIND_POD_CHANNEL, 7, true, false, 65, 0, "Refresh|Share|Properties|-|Delete|Remove All"},
        {KIND_WATCH_CHANNEL, 0, true, false, 66, 0, "Delete"},
        {KIND_PLAY_CHANNEL, 0, true, false, 66, 0, "Play All|-|Delete"},
        {KIND_LIB_CHANNEL, 0, true, false, 66, 0, "Delete"},
        {KIND_RSS_ITEM, 0, true, false, 66, 0, news},
        {KIND_RSS_ITEM, 3, true, false, 66, 1, "*Text-only|Summary|-|Full Page|Share|-|Delete"},
        // A play mode left from an episode goes back to the summary.
        {KIND_RSS_ITEM, 0, true, false, 66, 2, news, 0},
        {KIND_WATCH_ITEM, 0, true, true, 66, 0, "Text-only|*Summary|-|Share|-|Delete"},
        {KIND_RSS_ITEM, 0, true, true, 64, 0, "Text-only|*Summary|-|-|Delete"},
        {KIND_POD_ITEM, 0, true, false, 66, 0, "Download|*Summary|-|Full Page|Share|-|Delete"},
        {KIND_POD_ITEM, 7, true, false, 66, 2, "*Play|Summary|-|Full Page|Share|-|Delete"},
        {KIND_POD_ITEM, 7, true, true, 60, 0, "Play|*Summary|-|-|Delete"},
        // Text-only is no mode of an episode.
        {KIND_POD_ITEM, 4, true, false, 66, 1, "Stop Download|*Summary|-|Full Page|Share|-|Delete", 0},
        {KIND_POD_ITEM, 0, false, false, 66, 2, "Summary|-|Full Page|Share|-|Delete"},
        // A playlist entry always plays and is never shared.
        {KIND_PLAY_ITEM, 0, true, false, 66, 0, "Play|*Summary|-|Full Page|-|Delete"},
        {KIND_PLAY_ITEM, 3, true, true, 66, 2, "*Play|Summary|-|-|Delete"},
        {KIND_LIB_ITEM, 0, true, false, 66, 0, "Delete"},
    };
    for (const ContextCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << "kind 0x" << c.kind << std::dec << " state " << c.state
                                        << " platform " << c.platform << " mode " << c.mode);
        auto object = CreateDataOfKind(c.kind);
        object->SetState(c.state);
        if (auto* entry = dynamic_cast<Item*>(object.get()))
            entry->SetLink(c.nullLink ? READER_NULL_LINK : u"http://feeds.test/entry");
        if (auto* episode = dynamic_cast<PodItem*>(object.get()); episode && c.enclosure)
            episode->SetEnclosureLink(u"http://feeds.test/episode.mp3");
        CRegData settings;
        settings.SetItemViewMode(c.mode);
        LoadedMenu menu = CMainFrame::LoadContextMenu(module, *object, c.platform, settings);
        ASSERT_NE(menu.Rows(), nullptr);
        EXPECT_EQ(Describe(menu.Rows()), c.rows);
        EXPECT_EQ(settings.GetItemViewMode(), c.modeAfter < 0 ? c.mode : c.modeAfter);
    }
}

// An episode with an enclosure, state by state: fetched, being fetched, or there to play. A failed
// download can be fetched again; there is nothing of it to stop.
TEST(MainFrameMenuTest, AnEpisodesFirstRowFollowsItsDownloadState) {
    const HINSTANCE module = GetProgramResourceModule();
    for (int state = 0; state <= 8; ++state) {
        SCOPED_TRACE(state);
        PodItem episode;
        episode.SetEnclosureLink(u"http://feeds.test/e.mp3");
        episode.SetState(state);
        CRegData settings;
        LoadedMenu menu = CMainFrame::LoadContextMenu(module, episode, 66, settings);
        const UINT expected = state >= 1 && state <= 6 ? IDM_STOP_DOWNLOAD
                              : state == 7             ? IDM_PLAY
                                                       : IDM_DOWNLOAD;
        ASSERT_FALSE(Commands(menu.Rows()).empty());
        EXPECT_EQ(Commands(menu.Rows()).front(), expected);
    }
    // A downloaded episode reports the done state whatever its state field says.
    PodItem downloaded;
    downloaded.SetEnclosureLink(u"http://feeds.test/e.mp3");
    downloaded.SetPreloaded(true);
    CRegData settings;
    EXPECT_EQ(Commands(CMainFrame::LoadContextMenu(module, downloaded, 66, settings).Rows()).front(),
              IDM_PLAY);
}

// The softkey bars and the "Menu" popups by view, list level and service, as the resources hold them.
TEST(MainFrameMenuTest, SoftkeyBarsAndMenusByViewLevelAndService) {
    const HINSTANCE module = GetProgramResourceModule();
    const struct {
        int mode;
        bool collapsed;
        const char* keys;
    } bars[] = {
        {VIEW_MENU, false, "Cancel"},       {VIEW_CHANNELS, false, "Hide|Menu"},
        {VIEW_CHANNELS, true, "Show|Menu"}, {VIEW_NEWS, false, "Back|Menu"},
        {VIEW_PODITEMS, true, "Back|Menu"}, {VIEW_LIBITEMS, false, "Back|Menu"},
    };
    for (const auto& b : bars) {
        SCOPED_TRACE(b.mode);
        const int id = CMainFrame::MenuBarId(b.mode, b.collapsed);
        ASSERT_GT(id, 0);
        LoadedMenu bar(LoadMenu(module, MAKEINTRESOURCE(static_cast<UINT>(id))));
        EXPECT_EQ(Describe(bar.Get()), b.keys);
    }
    EXPECT_EQ(CMainFrame::MenuBarId(VIEW_TASKDETAIL, false), 0); // made at run time
    EXPECT_EQ(CMainFrame::MenuBarId(VIEW_STARTUP, false), -1);   // an empty bar

    const char* feedChannels =
        "New Channel|Refresh All|-|Setting|Export OPML|Purge Data|-|About Nuvra Zavive|Exit";
    const char* syncedChannels = "Setting|-|About Nuvra Zavive|Exit";
    const char* feedEntries = "Next|Previous|Refresh|-|Remove All";
    const struct {
        uint32_t service;
        const char* channels;
        const char* entries;
    } menus[] = {
        {KIND_RSS, feedChannels, feedEntries},
        {KIND_PODCAST, feedChannels, feedEntries},
        {KIND_WATCH, syncedChannels, "Next|Previous"},
        {KIND_PLAYLIST, syncedChannels, "Next|Previous|Play All"},
        {KIND_LIBRARY, syncedChannels, "Next|Previous"},
    };
    for (const auto& m : menus) {
        SCOPED_TRACE(m.service);
        LoadedMenu channels(LoadMenu(module, MAKEINTRESOURCE(CMainFrame::SoftkeyMenuId(m.service, true))));
        LoadedMenu entries(LoadMenu(module, MAKEINTRESOURCE(CMainFrame::SoftkeyMenuId(m.service, false))));
        EXPECT_EQ(Describe(channels.Rows()), m.channels);
        EXPECT_EQ(Describe(entries.Rows()), m.entries);
    }
    LoadedMenu news(LoadMenu(module, MAKEINTRESOURCE(IDR_MENU_NEWS_ENTRIES)));
    EXPECT_EQ(Commands(news.Rows()), (std::vector<UINT>{IDM_NEXT_CHANNEL, IDM_PREVIOUS_CHANNEL, IDM_REFRESH,
                                                        IDM_REMOVE_ALL_ENTRIES}));
    EXPECT_EQ(CMainFrame::SoftkeyMenuId(0x20, true), 0u);
}

TEST(MainFrameMenuTest, ExitQuestionNamesWhatStillRuns) {
    const std::u16string ask = u"Are you sure you want to close Nuvra Zavive?";
    EXPECT_EQ(CMainFrame::ExitQuestion(false, false), ask);
    EXPECT_EQ(CMainFrame::ExitQuestion(true, false), ask + u"\r\n[Sync in progress]");
    EXPECT_EQ(CMainFrame::ExitQuestion(false, true), ask + u"\r\n[Episode Download in progress]");
    EXPECT_EQ(CMainFrame::ExitQuestion(true, true),
              ask + u"\r\n[Sync in progress]\r\n[Episode Download in progress]");
}

} // namespace

namespace {

using namespace frametest;

class MainFrameAppTest : public testing::Test {
protected:
    void SetUp() override {
        ForgetReaderData();
        ASSERT_TRUE(InstallPackageConfig());
        WriteSetting(u"GFirstUse", 1);
    }
    void TearDown() override {
        app_.Stop();
        SyncManager::GetInstance().SetStartState(SYNC_START_NORMAL);
    }

    ReaderApp app_;
};

TEST_F(MainFrameAppTest, StartsThroughTheStartupScreenToTheNewsChannelsAndClosesCleanly) {
    ASSERT_TRUE(app_.Start());
    // While the start-up screen runs, the bar is empty.
    EXPECT_EQ(app_.OnUi([&] { return DDViewManager::Instance()->GetViewMode(); }), VIEW_STARTUP);
    ASSERT_TRUE(app_.WaitForMainView());
    EXPECT_EQ(app_.OnUi([&] { return ServiceAgent::GetInstance().GetCurrent()->GetId(); }), KIND_RSS);
    EXPECT_EQ(BarKeysOnceShowing(app_, "Hide|Menu"), "Hide|Menu");
    EXPECT_TRUE(app_.OnUi([&] { return app_.Frame()->GetRefreshPeriod(); }) == 0u); // RefreshFreq 0
    SaveScreenshot("main-view-empty");

    // Right and left move between the services at channel level.
    WindowServer::Instance().KeyPress(VK_RIGHT);
    EXPECT_TRUE(
        app_.WaitUntil([] { return ServiceAgent::GetInstance().GetCurrent()->GetId() == KIND_PODCAST; }));
    WindowServer::Instance().KeyPress(VK_LEFT);
    EXPECT_TRUE(app_.WaitUntil([] { return ServiceAgent::GetInstance().GetCurrent()->GetId() == KIND_RSS; }));
    // "Menu" opens the news channel menu; its bar offers Cancel, which closes it.
    app_.Command(IDM_MENU);
    ASSERT_TRUE(app_.WaitForMode(VIEW_MENU));
    EXPECT_EQ(BarKeysOnceShowing(app_, "Cancel"), "Cancel");
    SaveScreenshot("main-menu");
    // In the popup menu right and left change nothing.
    WindowServer::Instance().KeyPress(VK_RIGHT);
    app_.Settle();
    EXPECT_EQ(app_.OnUi([] { return ServiceAgent::GetInstance().GetCurrent()->GetId(); }), KIND_RSS);
    EXPECT_EQ(app_.OnUi([] { return DDViewManager::Instance()->GetViewMode(); }), VIEW_MENU);
    app_.Command(IDM_CANCEL_MENU);
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
    EXPECT_EQ(BarKeysOnceShowing(app_, "Hide|Menu"), "Hide|Menu");

    // Minimizing asks the exit question; Cancel keeps the reader running.
    nztest::MessageBoxRecorder boxes;
    boxes.Answer(IDCANCEL);
    PostMessage(app_.FrameWindow(), WM_SIZE, SIZE_MINIMIZED, 0);
    app_.Settle();
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].caption, u"Exit");
    EXPECT_TRUE(app_.FrameAlive());

    EXPECT_EQ(app_.Stop(), 0);
    EXPECT_EQ(FindWindowOfThisProcess(nullptr, APP_TITLE), nullptr);
}

// The data volume is nearly full and the user declines to go on: the frame closes at once, and the
// start-up screen is never put on the view manager that goes with it.
TEST_F(MainFrameAppTest, DecliningToRunWithoutStorageClosesBeforeTheStartupScreen) {
    const DiskSpaceHook previous = SetDiskSpaceHook(
        [](std::u16string_view, ULONGLONG* freeToCaller, ULONGLONG* total, ULONGLONG* totalFree) {
            for (ULONGLONG* v : {freeToCaller, total, totalFree})
                if (v)
                    *v = 1u << 20;
            return TRUE;
        });
    nztest::MessageBoxRecorder boxes;
    boxes.Answer(IDCANCEL);
    ddtest::DebugCapture trace;
    ASSERT_TRUE(app_.Start({}, false));
    EXPECT_EQ(app_.Join(), 0);
    const std::string out = trace.Take();
    SetDiskSpaceHook(previous);

    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text,
              u"Not enough storage space! Do you want to continue using Nuvra Zavive?");
    EXPECT_EQ(boxes.Boxes()[0].caption, APP_TITLE);
    EXPECT_EQ(boxes.Boxes()[0].flags, static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION));
    // No start-up animation was ever made, so none was deleted with the window.
    EXPECT_EQ(out.find("DDAnimation::~DDAnimation"), std::string::npos) << out;
    EXPECT_NE(out.find("DDrawPanel::~DDrawPanel"), std::string::npos); // the panels did go
    EXPECT_FALSE(DDViewManager::HasInstance());
}

// The welcome wizard opens at the first start only, and never when the sync bridge started the
// reader.
TEST_F(MainFrameAppTest, TheWelcomeWizardOpensOnFirstUseUnlessTheSyncBridgeStartedTheReader) {
    int welcomes = 0;
    FrameDialogs dialogs;
    dialogs.welcome = [&] { ++welcomes; };
    ScopedDialogs scoped(dialogs);

    WriteSetting(u"GFirstUse", 0);
    ASSERT_TRUE(app_.Start({u"/sync", u"start"}));
    ASSERT_TRUE(app_.WaitForMainView());
    EXPECT_EQ(welcomes, 0);
    EXPECT_EQ(SyncManager::GetInstance().GetStartState(), SYNC_START_HANDLED);
    EXPECT_EQ(app_.Stop(), 0);

    SyncManager::GetInstance().SetStartState(SYNC_START_NORMAL);
    ASSERT_TRUE(app_.Start({u"-SYNC", u"Restart"}));
    ASSERT_TRUE(app_.WaitForMainView());
    EXPECT_EQ(welcomes, 1);
    EXPECT_EQ(app_.Stop(), 0);
}

// Task summaries reach the strip whichever service they name; detail progress only matters while
// the task list shows; everything else must name the current service.
TEST_F(MainFrameAppTest, NotificationsReachTheScreenByKindAndService) {
    ASSERT_TRUE(app_.Start());
    ASSERT_TRUE(app_.WaitForMainView());
    auto send = [&](ShellNotify& n) {
        return app_.OnUi([&] {
            return SendMessage(app_.FrameWindow(), WM_SHELL_NOTIFY, reinterpret_cast<WPARAM>(&n), 0);
        });
    };
    ShellNotify summary(NOTIFY_TASK_SUMMARY, KIND_PODCAST);
    auto record = std::make_unique<TaskProgress>();
    record->group = -1;
    record->total = 3;
    record->finished = 1;
    record->unfinishedGroups = {TASK_GROUP_REFRESH};
    summary.SetPayload(std::move(record));
    EXPECT_EQ(send(summary), 1);
    EXPECT_TRUE(app_.OnUi([] { return DDViewManager::Instance()->IsTaskStripShown(); }));
    EXPECT_EQ(app_.OnUi([] { return DDViewManager::Instance()->GetTaskStripTotal(); }), 3);

    ShellNotify progress(NOTIFY_TASK_PROGRESS, KIND_RSS);
    progress.SetPayload(std::make_unique<TaskProgress>());
    EXPECT_EQ(send(progress), 0);
    EXPECT_EQ(app_.OnUi([] { return DDViewManager::Instance()->GetViewMode(); }), VIEW_CHANNELS);

    ShellNotify other(NOTIFY_CHANNELS_RELOADED, KIND_WATCH);
    EXPECT_EQ(send(other), 1);
    Service* news = app_.OnUi([] { return ServiceAgent::GetInstance().GetService(KIND_RSS); });
    ShellNotify reload(NOTIFY_CHANNELS_RELOADED, KIND_RSS);
    reload.SetLists(&news->GetListHandleManager());
    EXPECT_EQ(send(reload), 0);
    EXPECT_EQ(send(*std::make_unique<ShellNotify>(NOTIFY_LIST_CHANGED, KIND_RSS)), 1) << "no list manager";
}

// The settings sheet says whether the refresh period changed; after its save the stored period is
// already the new one, so only its word can restart the timer.
TEST_F(MainFrameAppTest, TheRefreshTimerRestartsWhenTheSettingsSheetChangedThePeriod) {
    WriteSetting(u"RefreshFreq", 60);
    int freq = 30;
    bool changed = true;
    FrameDialogs dialogs;
    dialogs.settings = [&] {
        CRegData::GetInstance().SetRefreshFreq(freq); // what the General page saves
        SettingSheetOutcome outcome;
        outcome.refreshFreqChanged = changed;
        return outcome;
    };
    ScopedDialogs scoped(dialogs);
    ASSERT_TRUE(app_.Start());
    ASSERT_TRUE(app_.WaitForMainView());
    EXPECT_EQ(app_.OnUi([&] { return app_.Frame()->GetRefreshPeriod(); }), 60u * 60000);
    app_.Command(IDM_SETTING);
    EXPECT_EQ(app_.OnUi([&] { return app_.Frame()->GetRefreshPeriod(); }), 30u * 60000);
    freq = 0;
    app_.Command(IDM_SETTING);
    EXPECT_EQ(app_.OnUi([&] { return app_.Frame()->GetRefreshPeriod(); }), 0u);
    freq = 15;
    changed = false; // the sheet was cancelled
    CRegData::GetInstance().GetRefreshFreq();
    app_.Command(IDM_SETTING);
    EXPECT_EQ(app_.OnUi([&] { return app_.Frame()->GetRefreshPeriod(); }), 0u);
}

// The list commands on stored channels: opening, Next and Previous at the ends, Remove All, the
// lock on a busy channel, Back, Delete, the context menu of a held row and the exit question.
TEST_F(MainFrameAppTest, ListCommandsActOnTheCurrentChannelAndEntry) {
    ASSERT_TRUE(app_.Start());
    ASSERT_TRUE(app_.WaitForMainView());
    ASSERT_NE(Subscribe(app_, u"Alpha", {u"a1", u"a2", u"a3"}), 0u);
    const uint32_t bravo = Subscribe(app_, u"Bravo", {u"b1", u"b2"});
    const uint32_t charlie = Subscribe(app_, u"Charlie", {u"c1"});
    ASSERT_NE(bravo, 0u);
    ASSERT_NE(charlie, 0u);
    ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).size() == 3; }));
    // The subscriptions' notifications are all in: one arriving during the tap would reload the
    // rows under the finger.
    ASSERT_TRUE(app_.WaitUntil([] { return !IsBackgroundBusy(); }));
    ASSERT_TRUE(app_.Settle());
    auto lists = [] { return &ServiceAgent::GetInstance().GetService(KIND_RSS)->GetListHandleManager(); };
    auto channelSelection = [] { return DDViewManager::Instance()->GetChannelList()->GetSelection(); };

    // A tap on the last row opens its entries.
    TapAt(app_.OnUi([] { return RowPoint(ShownList(), 2); }));
    ASSERT_TRUE(app_.WaitForMode(VIEW_NEWS));
    EXPECT_EQ(app_.OnUi([] { return RowTitles(ShownList()); }), std::vector<std::u16string>{u"c1"});
    EXPECT_EQ(BarKeysOnceShowing(app_, "Back|Menu"), "Back|Menu");
    SaveScreenshot("entries");

    // Next on the last channel loads the same one again; the channel list stays where it is.
    const int selected = app_.OnUi(channelSelection);
    app_.Command(IDM_NEXT_CHANNEL);
    ASSERT_TRUE(app_.WaitForMode(VIEW_NEWS));
    EXPECT_EQ(app_.OnUi([&] { return lists()->GetCurrentChannel(); }), charlie);
    EXPECT_EQ(app_.OnUi(channelSelection), selected);
    app_.Command(IDM_PREVIOUS_CHANNEL);
    ASSERT_TRUE(app_.WaitUntil([&] { return RowTitles(ShownList()).size() == 2; }));
    EXPECT_EQ(app_.OnUi([&] { return lists()->GetCurrentChannel(); }), bravo);
    EXPECT_EQ(app_.OnUi(channelSelection), selected - 1);

    // Remove All asks first.
    nztest::MessageBoxRecorder boxes;
    boxes.Answer(IDCANCEL);
    app_.Command(IDM_REMOVE_ALL_ENTRIES);
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, u"Do you want to clear this channel?");
    EXPECT_EQ(boxes.Boxes()[0].caption, u"Remove All");
    EXPECT_EQ(app_.OnUi([] { return RowTitles(ShownList()).size(); }), 2u);
    boxes.Answer(IDOK);
    app_.Command(IDM_REMOVE_ALL_ENTRIES);
    ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).empty(); }));
    EXPECT_EQ(app_.OnUi([&] {
        return static_cast<Channel*>(ResourcePool::GetInstance().GetDataByHandle(bravo))->GetTotalCount();
    }),
              0);

    app_.Command(IDM_BACK);
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
    EXPECT_EQ(BarKeysOnceShowing(app_, "Hide|Menu"), "Hide|Menu");

    // A busy channel is not deleted.
    app_.OnUi([&] {
        SendMessage(app_.FrameWindow(), WM_LIST_SELECT, bravo, 0);
        ResourcePool::GetInstance().LockData(bravo);
    });
    app_.Command(IDM_DELETE_CHANNEL);
    ASSERT_EQ(boxes.Count(), 3u);
    EXPECT_EQ(boxes.Boxes()[2].text, u"Data in use, please try later.");
    EXPECT_EQ(boxes.Boxes()[2].caption, u"Delete Channel");
    app_.OnUi([&] { ResourcePool::GetInstance().UnlockData(bravo); });
    boxes.Answer(IDOK);
    app_.Command(IDM_DELETE_CHANNEL);
    ASSERT_EQ(boxes.Count(), 4u);
    EXPECT_EQ(boxes.Boxes()[3].text, u"Do you want to delete this channel?");
    // Channel rows show the unread count after the title.
    ASSERT_TRUE(app_.WaitUntil([] {
        return RowTitles(ShownList()) == std::vector<std::u16string>{u"Alpha(3)", u"Charlie(1)"};
    }));

    // Holding a row opens its context menu.
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
    HoldAt(app_.OnUi([] { return RowPoint(ShownList(), 0); }));
    ASSERT_TRUE(app_.WaitForMode(VIEW_MENU));
    std::vector<std::u16string> rows{u"Refresh", u"Share", u"Properties", u"Delete", u"Remove All"};
    if (GetPlatformVersion() < 65)
        rows.erase(rows.begin() + 1);
    EXPECT_EQ(app_.OnUi([] { return RowTitles(ShownList()); }), rows);
    EXPECT_EQ(BarKeysOnceShowing(app_, "Cancel"), "Cancel");
    SaveScreenshot("context-menu");
    app_.Command(IDM_CANCEL_MENU);
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));

    // Export OPML asks where to save the list, "My Subscribed Channels" in My Documents to begin with.
    fs::create_directories(DevicePathToHost(u"\\My Documents"));
    PostMessage(app_.FrameWindow(), WM_COMMAND, IDM_EXPORT_OPML, 0);
    ASSERT_TRUE(wintest::PumpUntil([] { return FindWindowOfThisProcess(nullptr, u"Save As") != nullptr; }));
    app_.Settle();
    WindowServer::Instance().KeyPress(VK_RETURN); // OK
    const fs::path opml = DevicePathToHost(u"\\My Documents\\My Subscribed Channels.opml");
    ASSERT_TRUE(wintest::PumpUntil([&] { return fs::exists(opml) && fs::file_size(opml) > 0; }));
    app_.Settle();
    const std::string exported = nztest::ReadFileBytes(opml);
    EXPECT_NE(exported.find("http://feeds.test/Alpha"), std::string::npos);
    EXPECT_NE(exported.find("http://feeds.test/Charlie"), std::string::npos);
    EXPECT_EQ(exported.find("http://feeds.test/Bravo"), std::string::npos);

    boxes.Answer(IDOK);
    app_.Command(IDM_EXIT);
    EXPECT_EQ(app_.Join(), 0);
    ASSERT_EQ(boxes.Count(), 5u);
    EXPECT_EQ(boxes.Boxes()[4].text, u"Are you sure you want to close Nuvra Zavive?");
    EXPECT_EQ(boxes.Boxes()[4].caption, u"Exit");
}

// F1 and F2 are the left and right softkeys of the channel and entry lists, as they are in dialogs.
TEST_F(MainFrameAppTest, F1AndF2PressTheSoftkeysOfTheLists) {
    ASSERT_TRUE(app_.Start());
    ASSERT_TRUE(app_.WaitForMainView());
    ASSERT_NE(Subscribe(app_, u"Alpha", {u"a1", u"a2"}), 0u);
    ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).size() == 1; }));
    auto press = [&](UINT vk) {
        WindowServer::Instance().KeyPress(vk);
        app_.Settle();
    };
    auto keys = [&] { return app_.OnUi([&] { return BarKeys(app_.FrameWindow()); }); };

    press(VK_F2); // Menu
    ASSERT_TRUE(app_.WaitForMode(VIEW_MENU));
    EXPECT_EQ(keys(), "Cancel");
    press(VK_F1); // Cancel
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
    EXPECT_EQ(keys(), "Hide|Menu");
    // At entry level the left softkey goes back to the channels.
    TapAt(app_.OnUi([] { return RowPoint(ShownList(), 0); }));
    ASSERT_TRUE(app_.WaitForMode(VIEW_NEWS));
    EXPECT_EQ(keys(), "Back|Menu");
    press(VK_F2);
    ASSERT_TRUE(app_.WaitForMode(VIEW_MENU));
    EXPECT_EQ(app_.OnUi([] { return RowTitles(ShownList()).front(); }), u"Next");
    press(VK_F1);
    ASSERT_TRUE(app_.WaitForMode(VIEW_NEWS));
    press(VK_F1); // Back
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
    EXPECT_EQ(keys(), "Hide|Menu");

    press(VK_F1); // Hide: the tab bar folds
    EXPECT_TRUE(app_.WaitUntil([&] { return BarKeys(app_.FrameWindow()) == "Show|Menu"; }));
    press(VK_F1); // Show
    EXPECT_TRUE(app_.WaitUntil([&] { return BarKeys(app_.FrameWindow()) == "Hide|Menu"; }));
}

// Compaction at exit: every ReorganizeCount-th start (a count of 0 never), or when asked for at this
// exit; the wish is used up either way.
TEST(MainFrameExitTest, CompactionAtExitIsDueByUseCountReorganizeCountOrTheWish) {
    ForgetReaderData();
    const struct {
        DWORD uses;
        DWORD reorganize;
        BYTE wish;
        bool due;
    } cases[] = {
        {100, 100, 0, true}, {99, 100, 0, false}, {200, 100, 0, true}, {50, 50, 0, true},
        {100, 0, 0, false},  {7, 0, 1, true},     {3, 100, 1, true},   {1, 1, 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.uses << " starts, every " << c.reorganize << ", wish " << int(c.wish));
        WriteSetting(u"GUSECOUNT", c.uses - 1); // this start counts one more
        WriteSetting(u"ReorganizeCount", c.reorganize);
        CRegData& settings = CRegData::GetInstance();
        settings.Load();
        ASSERT_EQ(settings.GetUseCount(), static_cast<int>(c.uses));
        settings.SetCompactOnExit(c.wish);
        nztest::MessageBoxRecorder boxes;
        boxes.Answer(IDCANCEL); // no compaction after all
        {
            CMainFrame frame;
            frame.CompactOnExit(true);
        }
        ASSERT_EQ(boxes.Count(), c.due ? 1u : 0u);
        if (c.due) {
            EXPECT_EQ(boxes.Boxes()[0].text, u"Do you want to compress DB?");
            EXPECT_EQ(boxes.Boxes()[0].caption, u"DB Compressing");
            EXPECT_EQ(boxes.Boxes()[0].flags, static_cast<UINT>(MB_OKCANCEL | MB_ICONINFORMATION));
        }
        EXPECT_EQ(settings.GetCompactOnExit(), 0);
    }
}

// A task that runs until the test lets it end.
class HeldTask : public CTaskItem {
public:
    explicit HeldTask(HANDLE release) : release_(release) { SetCategory(TASK_CAT_DOWNLOAD); }
    int Execute() override {
        WaitForSingleObject(release_, wintest::kWaitMs);
        return TASK_STATE_DONE;
    }

private:
    HANDLE release_;
};

// The exit question names an open sync session and a running episode download.
TEST(MainFrameExitTest, TheExitQuestionNamesASyncSessionAndARunningDownload) {
    ForgetReaderData();
    CRegData::GetInstance().Load();
    HANDLE release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::make_unique<HeldTask>(release).release()->Submit(); // the scheduler owns it from here on
    SyncManager& sync = SyncManager::GetInstance();
    ASSERT_EQ(sync.Dispatch(WM_SYNC_START, u""), SYNC_OK);

    nztest::MessageBoxRecorder boxes;
    {
        CMainFrame frame;
        boxes.Answer(IDCANCEL);
        frame.ConfirmExit();
        ASSERT_EQ(sync.Dispatch(WM_SYNC_END, u""), SYNC_OK);
        boxes.Answer(IDCANCEL);
        frame.ConfirmExit();
        SetEvent(release);
        ASSERT_TRUE(wintest::PumpUntil([] { return !IsBackgroundBusy(); }));
        boxes.Answer(IDCANCEL);
        frame.ConfirmExit();
    }
    ASSERT_EQ(boxes.Count(), 3u);
    EXPECT_EQ(boxes.Boxes()[0].text, CMainFrame::ExitQuestion(true, true));
    EXPECT_EQ(boxes.Boxes()[0].caption, u"Exit");
    EXPECT_EQ(boxes.Boxes()[0].flags, static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION));
    EXPECT_EQ(boxes.Boxes()[1].text, CMainFrame::ExitQuestion(false, true));
    EXPECT_EQ(boxes.Boxes()[2].text, CMainFrame::ExitQuestion(false, false));
    CTaskAgent::DestroyInstance();
    CloseHandle(release);
}

} // namespace
