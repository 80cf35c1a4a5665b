// The frame's commands as a person gives them, row by row: deleting locked and unlocked objects,
// the delete questions of the synced tabs, Share, Full Page, Play All, Properties, opening library
// documents, downloading and stopping episodes; and the start-up's database check and upgrade with
// the real frame. Host programs are recorded by stand-ins for the browser, the player and "open".
// Gestures wait for what the reader shows, never for a time: a hold lasts until the context menu
// is up, rows are reached with the arrow keys.
#include "FrameTestSupport.h"
#include "HttpTestSupport.h"
#include "MessageBoxRecorder.h"
#include "ScopedEnv.h"

#include "platform/files/Files.h"
#include "resources/AppTitle.h"
#include "resources/ResourceIds.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/ModuleVersion.h"
#include "runtime/PodService.h"
#include "runtime/ShellNotify.h"
#include "storage/DBAgent.h"
#include "storage/LibChannel.h"
#include "storage/LibItem.h"
#include "storage/PlayChannel.h"
#include "storage/PlayItem.h"
#include "storage/WatchChannel.h"
#include "storage/WatchItem.h"
#include "ui/reader/CRssNewsDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace frametest;

// ---- the stand-ins for the host programs ----

// The direct children of this process that still exist (zombies included until reaped).
int LivingChildren() {
    const pid_t self = getpid();
    int count = 0;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit))
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        if (!std::getline(stat, line))
            continue;
        // "pid (command) state ppid ...": the command may hold blanks and parentheses.
        std::istringstream rest(line.substr(line.rfind(')') + 1));
        std::string state;
        pid_t parent = 0;
        if (rest >> state >> parent && parent == self)
            ++count;
    }
    return count;
}

// Records every start of the browser, the player and "open" as "<program> <argument>", one line
// each, in a file of the device root.
class HostPrograms {
public:
    HostPrograms()
        : record_(GetDeviceRoot() / "launches.txt"), script_(GetDeviceRoot() / "host-program.sh"),
          browser_("NUVRA_BROWSER", (script_.string() + " browser").c_str()),
          player_("NUVRA_PLAYER", (script_.string() + " player").c_str()),
          open_("NUVRA_OPEN", (script_.string() + " open").c_str()) {
        std::ofstream(script_) << "#!/bin/sh\nprogram=$1\nshift\nprintf '%s %s\\n' \"$program\" \"$*\" >> '"
                               << record_.string() << "'\n";
        fs::permissions(script_, fs::perms::owner_all);
        fs::remove(record_);
    }

    // Every start so far, once every started program has ended (they are this process's
    // children, started by the commands that ran before the call); cleared for the next ones.
    std::vector<std::string> Take() {
        const DWORD start = GetTickCount();
        while (LivingChildren() > 0) {
            if (GetTickCount() - start > 60000) {
                ADD_FAILURE() << "a started program did not end";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::vector<std::string> lines;
        std::ifstream in(record_);
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        in.close();
        fs::remove(record_);
        return lines;
    }

private:
    fs::path record_, script_;
    nztest::ScopedEnv browser_, player_, open_;
};

// The value of `key` in the query of a link, undecoded.
std::string LinkParameter(const std::string& link, const std::string& key) {
    for (const char* separator : {"?", "&"}) {
        const size_t at = link.find(separator + key + "=");
        if (at == std::string::npos)
            continue;
        const size_t begin = at + key.size() + 2;
        return link.substr(begin, link.find('&', begin) - begin);
    }
    return "(none)";
}

// ---- content ----

template <class ItemT> ItemT* AddEntry(Channel& channel, const std::u16string& title) {
    auto* entry = new ItemT(); // owned by the channel from AddItem on
    entry->SetTitle(title);
    entry->SetLink(u"http://feeds.test/" + title);
    entry->SetCreateTime(1'200'000'000 + channel.GetChildCount());
    entry->SetLastUpdateTime(1'200'000'000 + channel.GetChildCount());
    channel.AddItem(entry);
    return entry;
}

// Stores a channel of the service with `serviceId`, made by `make`, on the UI thread; its handle (0
// when it was not stored).
template <class ChannelT>
uint32_t Store(ReaderApp& app, uint32_t serviceId, const std::u16string& title,
               const std::function<void(ChannelT&)>& make = {}) {
    return app.OnUi([&]() -> uint32_t {
        auto* channel = new ChannelT(); // the pool owns it; the service takes it over
        channel->SetTitle(title);
        channel->SetXmlUrl(u"http://feeds.test/" + title);
        if (make)
            make(*channel);
        const uint32_t handle = channel->GetHandle();
        ServiceAgent::GetInstance().GetService(serviceId)->AddChannel(handle, 1);
        return ResourcePool::GetInstance().GetDataByHandle(handle) ? handle : 0;
    });
}

class FrameCommandTest : public testing::Test {
protected:
    void SetUp() override {
        ForgetReaderData();
        ASSERT_TRUE(InstallPackageConfig());
        WriteSetting(u"GFirstUse", 1);
        // The share host's locator is a loopback port that nobody listens on: the link falls back
        // to the service host, without leaving the machine.
        {
            nztest::LoopbackServer closed;
            closed.Start();
            closedPort_ = closed.Port();
        }
        RegWriteString(HKEY_CURRENT_USER, u"Software\\Nuvra\\Nuvra2", u"GSERVERDOMAIN",
                       Utf8ToWide("127.0.0.1:" + std::to_string(closedPort_)));
    }
    void TearDown() override { app_.Stop(); }

    void StartReader() {
        ASSERT_TRUE(app_.Start());
        ASSERT_TRUE(app_.WaitForMainView());
    }

    // The service the frame shows now, reached with the right arrow at channel level.
    void GoToService(uint32_t id, size_t channels) {
        for (int i = 0;
             i < 5 && app_.OnUi([] { return ServiceAgent::GetInstance().GetCurrent()->GetId(); }) != id;
             ++i) {
            ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
            const uint32_t from = app_.OnUi([] { return ServiceAgent::GetInstance().GetCurrent()->GetId(); });
            WindowServer::Instance().KeyPress(VK_RIGHT);
            ASSERT_TRUE(
                app_.WaitUntil([from] { return ServiceAgent::GetInstance().GetCurrent()->GetId() != from; }));
        }
        // The list on the screen is the service's own once its rows are the service's channels.
        ASSERT_TRUE(app_.WaitUntil([id, channels] {
            DDViewManager* vm = DDViewManager::Instance();
            if (vm->GetViewMode() != VIEW_CHANNELS || vm->IsAnimating() || !ShownList())
                return false;
            ListHandleManager& lists = ServiceAgent::GetInstance().GetService(id)->GetListHandleManager();
            CSingleLock guard(lists.GetLock());
            HandleList listed;
            lists.GetChannelHandles(listed);
            std::vector<uint32_t> shown;
            for (const ListRow& row : ShownList()->GetRows())
                shown.push_back(row.handle);
            return shown.size() == channels &&
                   std::is_permutation(shown.begin(), shown.end(), listed.begin(), listed.end());
        })) << "the channels of service "
            << id << " never showed";
    }

    int RowOf(const std::u16string& title) { return frametest::RowOf(app_, title); }

    // Moves the selection of the shown list (a list of rows or a popup menu) to `row` with the
    // arrow keys, one key at a time, each taken before the next.
    void SelectWithKeys(int row) {
        ASSERT_GE(row, 0);
        for (int step = 0; step < 50; ++step) {
            ASSERT_TRUE(app_.WaitUntil([] { return !DDViewManager::Instance()->IsAnimating(); }));
            const int at = app_.OnUi([] { return ShownList() ? ShownList()->GetSelection() : -2; });
            if (at == row)
                return;
            WindowServer::Instance().KeyPress(at < row ? VK_DOWN : VK_UP);
            ASSERT_TRUE(app_.WaitUntil([at] { return ShownList() && ShownList()->GetSelection() != at; }))
                << "the selection did not move from row " << at;
        }
        FAIL() << "row " << row << " was never selected";
    }

    // Opens the row with this title as a person does with the keys: selected, then Enter; the
    // command has run when this returns.
    void OpenRow(const std::u16string& title) {
        SelectWithKeys(RowOf(title));
        WindowServer::Instance().KeyPress(VK_RETURN);
        ASSERT_TRUE(app_.Settle());
    }

    // Holds the pen on the row with this title until its context menu is up: the hold ends only
    // once the reader took it as one, however late its thread runs.
    void HoldRow(const std::u16string& title) {
        ASSERT_TRUE(app_.WaitUntil([] { return !DDViewManager::Instance()->IsAnimating(); }));
        const int row = RowOf(title);
        ASSERT_GE(row, 0) << WideToUtf8(title);
        const POINT p = app_.OnUi([row] { return RowPoint(ShownList(), row); });
        ASSERT_GE(p.x, 0);
        WindowServer::Instance().PenDown(p.x, p.y);
        const bool menu = app_.WaitForMode(VIEW_MENU);
        WindowServer::Instance().PenUp(p.x, p.y);
        ASSERT_TRUE(menu) << "no context menu for " << WideToUtf8(title);
        ASSERT_TRUE(app_.Settle());
    }

    // The rows of the popup menu that is up.
    std::vector<std::u16string> MenuRows() {
        return app_.OnUi([] { return RowTitles(ShownList()); });
    }

    // Takes the row of the popup menu with `text` (arrow keys, Enter); the command has run when
    // this returns.
    void Choose(const std::u16string& text) {
        const auto rows = MenuRows();
        const auto at = std::find(rows.begin(), rows.end(), text);
        ASSERT_NE(at, rows.end()) << WideToUtf8(text);
        SelectWithKeys(static_cast<int>(at - rows.begin()));
        WindowServer::Instance().KeyPress(VK_RETURN);
        ASSERT_TRUE(app_.Settle());
        ASSERT_TRUE(app_.WaitUntil([] { return !DDViewManager::Instance()->IsAnimating(); }));
    }

    // Holds a row and takes a row of its context menu.
    void ContextCommand(const std::u16string& row, const std::u16string& command) {
        HoldRow(row);
        Choose(command);
    }

    // The shown list once it lists entries (mode) with `count` rows.
    void WaitForEntries(int mode, size_t count) {
        ASSERT_TRUE(app_.WaitUntil([mode, count] {
            return DDViewManager::Instance()->GetViewMode() == mode &&
                   !DDViewManager::Instance()->IsAnimating() && RowTitles(ShownList()).size() == count;
        }));
    }

    ReaderApp app_;
    int closedPort_ = 0;
};

// ---- deleting ----

// A locked entry is refused with "Data in use" and stays; once free it goes without a question.
TEST_F(FrameCommandTest, DeletingALockedEntryIsRefusedAndDeletesNothing) {
    StartReader();
    const uint32_t channel = Store<Channel>(app_, KIND_RSS, u"Alpha", [](Channel& c) {
        AddEntry<Item>(c, u"a1");
        AddEntry<Item>(c, u"a2");
    });
    ASSERT_NE(channel, 0u);
    ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).size() == 1; }));
    OpenRow(u"Alpha");
    WaitForEntries(VIEW_NEWS, 2);
    // The news entries in the database file.
    const fs::path db =
        DevicePathToHost(app_.OnUi([] { return CRegData::GetInstance().GetRssPath(); }) + u"RSS.db");
    auto stored = [&] {
        sqlite3* connection = nullptr;
        sqlite3_stmt* statement = nullptr;
        int n = -1;
        if (sqlite3_open_v2(db.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(connection, "SELECT COUNT(*) FROM RSSNews", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            n = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
        sqlite3_close(connection);
        return n;
    };
    const int before = stored();
    ASSERT_EQ(before, 2);

    nztest::MessageBoxRecorder boxes;
    HoldRow(u"a2");
    const uint32_t entry = app_.OnUi([] {
        return ServiceAgent::GetInstance().GetService(KIND_RSS)->GetListHandleManager().GetCurrentItem();
    });
    ASSERT_NE(entry, 0u);
    app_.OnUi([&] { ResourcePool::GetInstance().LockData(entry); }); // a task works on it
    Choose(u"Delete");
    ASSERT_EQ(boxes.Count(), 1u);
    EXPECT_EQ(boxes.Boxes()[0].text, u"Data in use, please try later.");
    EXPECT_EQ(boxes.Boxes()[0].caption, u"Confirm deletion");
    EXPECT_EQ(boxes.Boxes()[0].flags, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
    WaitForEntries(VIEW_NEWS, 2);
    EXPECT_EQ(stored(), before);
    EXPECT_NE(app_.OnUi([&] { return ResourcePool::GetInstance().GetDataByHandle(entry); }), nullptr);

    app_.OnUi([&] { ResourcePool::GetInstance().UnlockData(entry); });
    ContextCommand(u"a2", u"Delete");
    EXPECT_EQ(boxes.Count(), 1u); // no question for an entry
    ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()) == std::vector<std::u16string>{u"a1"}; }));
    EXPECT_EQ(stored(), before - 1);
}

// The channel rows of the synced tabs ask their own question: Cancel keeps the row, OK deletes it.
TEST_F(FrameCommandTest, TheSyncedTabsAskTheirOwnDeleteQuestion) {
    StartReader();
    ASSERT_NE(Store<WatchChannel>(app_, KIND_WATCH, u"Watched",
                                  [](WatchChannel& c) { AddEntry<WatchItem>(c, u"w1"); }),
              0u);
    ASSERT_NE(
        Store<PlayChannel>(app_, KIND_PLAYLIST, u"Mix", [](PlayChannel& c) { AddEntry<PlayItem>(c, u"p1"); }),
        0u);
    ASSERT_NE(
        Store<LibChannel>(app_, KIND_LIBRARY, u"Clips", [](LibChannel& c) { AddEntry<LibItem>(c, u"l1"); }),
        0u);
    const struct {
        uint32_t service;
        const char16_t* channel;
        const char16_t* caption;
        const char16_t* question;
    } cases[] = {
        {KIND_WATCH, u"Watched", u"Delete Channel Watch", u"Do you want to delete this Watch item?"},
        {KIND_PLAYLIST, u"Mix", u"Delete Playlist", u"Do you want to delete this playlist?"},
        {KIND_LIBRARY, u"Clips", u"Delete Folder", u"Are you sure you want to delete this folder?"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.caption));
        GoToService(c.service, 1);
        nztest::MessageBoxRecorder boxes;
        boxes.Answer(IDCANCEL);
        ContextCommand(c.channel, u"Delete");
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].caption, c.caption);
        EXPECT_EQ(boxes.Boxes()[0].text, c.question);
        EXPECT_EQ(boxes.Boxes()[0].flags, static_cast<UINT>(MB_OKCANCEL | MB_ICONQUESTION));
        EXPECT_EQ(RowOf(c.channel), 0);

        boxes.Answer(IDOK);
        ContextCommand(c.channel, u"Delete");
        ASSERT_EQ(boxes.Count(), 2u);
        EXPECT_EQ(boxes.Boxes()[1].caption, c.caption);
        ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).empty(); }));
        LONG left = -1;
        EXPECT_TRUE(app_.OnUi(
            [&] { return ServiceAgent::GetInstance().GetService(c.service)->CountChannels(left); }));
        EXPECT_EQ(left, 0);
    }
}

// ---- Share, Full Page, Properties ----

// Share names the kind of what is shared and its address: a news channel as "RSS", a podcast
// channel as "Podcast" (their feed addresses), an episode by the media kind of its enclosure (its
// enclosure address), a news entry as "Link". Full Page shows an entry's link, and nothing for an
// entry without one. Properties opens on the held channel.
TEST_F(FrameCommandTest, ShareFullPageAndPropertiesActOnTheHeldRow) {
    if (GetPlatformVersion() < 65)
        GTEST_SKIP() << "no Share below platform 65";
    std::vector<std::u16string> properties;
    FrameDialogs dialogs = GetFrameDialogs();
    dialogs.properties = [&](Channel& channel) { properties.push_back(channel.GetTitle()); };
    ScopedDialogs scoped(dialogs);
    HostPrograms programs;
    StartReader();
    ASSERT_NE(Store<Channel>(app_, KIND_RSS, u"Daily",
                             [](Channel& c) {
                                 AddEntry<Item>(c, u"linked");
                                 AddEntry<Item>(c, u"unlinked")->SetLink(u"");
                                 AddEntry<Item>(c, u"nolink")->SetLink(READER_NULL_LINK);
                             }),
              0u);
    ASSERT_NE(Store<PodChannel>(app_, KIND_PODCAST, u"Radio",
                                [](PodChannel& c) {
                                    auto* e = AddEntry<PodItem>(c, u"clip");
                                    e->SetEnclosureLink(u"http://media.test/clip.mp4");
                                    e->SetEnclosureType(u"video/mp4");
                                }),
              0u);
    ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).size() == 1; }));
    const std::string host = "browser http://127.0.0.1:" + std::to_string(closedPort_) + "/share/mshare.jsp?";
    // Shares the held row; the media type and address of the one link handed to the browser.
    const auto share = [&](const std::u16string& row) -> std::pair<std::string, std::string> {
        ContextCommand(row, u"Share");
        const std::vector<std::string> started = programs.Take();
        if (started.size() != 1 || !started[0].starts_with(host)) {
            ADD_FAILURE() << "Share of a row started " << started.size() << " programs";
            return {};
        }
        return {LinkParameter(started[0], "mediaType"), LinkParameter(started[0], "url")};
    };

    // The news channel: Share and Properties.
    EXPECT_EQ(share(u"Daily"),
              (std::pair<std::string, std::string>{"RSS", "http%3A%2F%2Ffeeds.test%2FDaily"}));
    ContextCommand(u"Daily", u"Properties");
    EXPECT_EQ(properties, std::vector<std::u16string>{u"Daily"});

    // Its entries: Share of an entry, Full Page with and without a link.
    OpenRow(u"Daily");
    WaitForEntries(VIEW_NEWS, 3);
    EXPECT_EQ(share(u"linked"),
              (std::pair<std::string, std::string>{"Link", "http%3A%2F%2Ffeeds.test%2Flinked"}));
    ContextCommand(u"unlinked", u"Full Page");
    HoldRow(u"nolink");
    const auto nullLinkRows = MenuRows();
    EXPECT_EQ(std::count(nullLinkRows.begin(), nullLinkRows.end(), u"Full Page"), 0);
    app_.Command(IDM_CANCEL_MENU);
    ASSERT_TRUE(app_.WaitForMode(VIEW_NEWS));
    app_.Command(IDM_FULL_PAGE); // as the reader's menu would give it for the current entry
    EXPECT_TRUE(programs.Take().empty());
    ContextCommand(u"linked", u"Full Page");
    EXPECT_EQ(programs.Take(), std::vector<std::string>{"browser http://feeds.test/linked"});

    // The podcast channel and its episode.
    WindowServer::Instance().KeyPress(VK_F1); // Back
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
    GoToService(KIND_PODCAST, 1);
    EXPECT_EQ(share(u"Radio"),
              (std::pair<std::string, std::string>{"Podcast", "http%3A%2F%2Ffeeds.test%2FRadio"}));
    OpenRow(u"Radio");
    WaitForEntries(VIEW_PODITEMS, 1);
    EXPECT_EQ(share(u"clip"),
              (std::pair<std::string, std::string>{"Video", "http%3A%2F%2Fmedia.test%2Fclip.mp4"}));
    ContextCommand(u"clip", u"Full Page");
    EXPECT_EQ(programs.Take(), std::vector<std::string>{"browser http://feeds.test/clip"});
}

// ---- playlists and the library ----

// Play All hands the player a playlist of the playlist's entries.
TEST_F(FrameCommandTest, PlayAllHandsThePlayerThePlaylistsEntries) {
    HostPrograms programs;
    StartReader();
    ASSERT_NE(Store<PlayChannel>(app_, KIND_PLAYLIST, u"Mix",
                                 [](PlayChannel& c) {
                                     for (const char16_t* name : {u"first", u"second"}) {
                                         auto* e = AddEntry<PlayItem>(c, name);
                                         e->SetEnclosureLink(u"http://media.test/" + std::u16string(name) +
                                                             u".mp3");
                                         e->SetFolderPath(u"Mix");
                                     }
                                 }),
              0u);
    GoToService(KIND_PLAYLIST, 1);
    OpenRow(u"Mix");
    WaitForEntries(VIEW_PODITEMS, 2);
    WindowServer::Instance().KeyPress(VK_F2); // Menu: Next, Previous, Play All
    ASSERT_TRUE(app_.WaitForMode(VIEW_MENU));
    Choose(u"Play All");
    const std::vector<std::string> started = programs.Take();
    ASSERT_EQ(started.size(), 1u);
    ASSERT_TRUE(started[0].starts_with("player ")) << started[0];
    const fs::path playlist = started[0].substr(7);
    EXPECT_EQ(playlist.filename(), "playlist.asx");
    const std::string asx = nztest::ReadFileBytes(playlist);
    EXPECT_NE(asx.find("first.mp3"), std::string::npos) << asx;
    EXPECT_NE(asx.find("second.mp3"), std::string::npos) << asx;
}

// A library document opens by its type: HTML in the browser, anything else through "open"; a
// missing file, or a name that leads out of the scrapbook folder, says the document is lost.
TEST_F(FrameCommandTest, LibraryDocumentsOpenByTypeAndStayInTheScrapbookFolder) {
    HostPrograms programs;
    StartReader();
    const fs::path scrapbook =
        DevicePathToHost(app_.OnUi([] { return CRegData::GetInstance().GetScrapbookPath(); }));
    fs::create_directories(scrapbook / "Docs");
    for (const char* name : {"page.html", "notes.txt"})
        std::ofstream(scrapbook / "Docs" / name) << "kept";
    // The files a name out of the folder would reach exist: only the folder rule refuses them.
    std::ofstream(scrapbook.parent_path() / "outside.txt") << "not the scrapbook's";
    std::ofstream(scrapbook.parent_path() / "Docs.txt") << "not the scrapbook's";
    struct Document {
        const char16_t* title;
        const char16_t* path;
        const char16_t* name;
        const char16_t* type;
        std::string started; // empty: the lost box
    };
    const std::string docs = (scrapbook / "Docs").string();
    const Document documents[] = {
        {u"Page", u"Docs", u"page", u"html", "browser " + docs + "/page.html"},
        {u"Notes", u"\\Docs\\", u"notes", u"txt", "open " + docs + "/notes.txt"},
        {u"Gone", u"Docs", u"gone", u"pdf", ""},
        {u"Climb", u"Docs", u"..\\..\\outside", u"txt", ""},
        {u"Parent", u"..", u"Docs", u"txt", ""},
    };
    ASSERT_NE(Store<LibChannel>(app_, KIND_LIBRARY, u"Shelf",
                                [&](LibChannel& c) {
                                    for (const Document& d : documents) {
                                        auto* e = AddEntry<LibItem>(c, d.title);
                                        e->SetFilePath(d.path);
                                        e->SetFileName(d.name);
                                        e->SetFileType(d.type);
                                    }
                                }),
              0u);
    GoToService(KIND_LIBRARY, 1);
    OpenRow(u"Shelf");
    WaitForEntries(VIEW_LIBITEMS, std::size(documents));
    for (const Document& d : documents) {
        SCOPED_TRACE(WideToUtf8(d.title));
        nztest::MessageBoxRecorder boxes;
        OpenRow(d.title);
        const std::vector<std::string> started = programs.Take();
        if (d.started.empty()) {
            EXPECT_TRUE(started.empty());
            ASSERT_EQ(boxes.Count(), 1u);
            EXPECT_EQ(boxes.Boxes()[0].text, u"Document lost! Please sync again!");
            EXPECT_EQ(boxes.Boxes()[0].caption, APP_TITLE);
            EXPECT_EQ(boxes.Boxes()[0].flags, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
        } else {
            EXPECT_EQ(started, std::vector<std::string>{d.started});
            EXPECT_EQ(boxes.Count(), 0u);
        }
    }
}

// ---- episodes ----

class EpisodeCommandTest : public FrameCommandTest {
protected:
    // The scheduler holds every task back for the scope's time.
    struct PausedBackground {
        PausedBackground() { SuspendBackgroundWork(); }
        ~PausedBackground() { ResumeBackgroundWork(); }
    };
    // The podcast service's episode with this title, read under its lists' lock as the UI reads it.
    template <class F> auto WithEpisode(const std::u16string& title, F read) {
        return app_.OnUi([&] {
            Service* pods = ServiceAgent::GetInstance().GetService(KIND_PODCAST);
            CSingleLock guard(pods->GetListHandleManager().GetLock());
            HandleList entries;
            pods->GetListHandleManager().GetItemHandles(entries);
            PodItem* found = nullptr;
            for (uint32_t h : entries)
                if (auto* e = dynamic_cast<PodItem*>(ResourcePool::GetInstance().GetDataByHandle(h));
                    e && e->GetTitle() == title)
                    found = e;
            return read(found);
        });
    }

    void OpenRadio(const std::vector<std::u16string>& episodes) {
        StartReader();
        const std::u16string enclosure = Utf8ToWide("http://127.0.0.1:" + std::to_string(closedPort_) + "/");
        ASSERT_NE(Store<PodChannel>(app_, KIND_PODCAST, u"Radio",
                                    [&](PodChannel& c) {
                                        for (const std::u16string& title : episodes)
                                            AddEntry<PodItem>(c, title)->SetEnclosureLink(enclosure + title +
                                                                                          u".mp3");
                                    }),
                  0u);
        GoToService(KIND_PODCAST, 1);
        OpenRow(u"Radio");
        WaitForEntries(VIEW_PODITEMS, episodes.size());
    }
};

// An episode that is downloaded already is not fetched again, even when the questions before a
// download (as the reader's Download button asks them) were both answered OK.
TEST_F(EpisodeCommandTest, ADownloadedEpisodeGetsNoNewDownload) {
    OpenRadio({u"kept"});
    HoldRow(u"kept"); // makes it the current entry
    app_.Command(IDM_CANCEL_MENU);
    ASSERT_TRUE(app_.WaitForMode(VIEW_PODITEMS));
    // Its file is there and the episode says so.
    const std::u16string file = WithEpisode(u"kept", [](PodItem* e) {
        e->SetPreloaded(true);
        return CRegData::GetInstance().GetPodcastPath() + e->GetLocalFilePath();
    });
    fs::create_directories(DevicePathToHost(file).parent_path());
    std::ofstream(DevicePathToHost(file)) << "the episode";
    nztest::MessageBoxRecorder boxes;
    boxes.Answer(IDOK);
    boxes.Answer(IDOK);
    app_.OnUi([&] { SendMessage(app_.FrameWindow(), WM_READER_DOWNLOAD, 0, 0); });
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].text, u"Confirming download of kept.mp3");
    EXPECT_EQ(boxes.Boxes()[1].text, u"Do you want to overwrite existing file?");
    EXPECT_EQ(WithEpisode(u"kept", [](PodItem* e) { return e->GetStateField(); }), DATA_STATE_IDLE);
    EXPECT_FALSE(app_.OnUi([] { return IsBackgroundBusy(); }));
    EXPECT_EQ(nztest::ReadFileBytes(DevicePathToHost(file)), "the episode");
}

// Stop Download on a download still waiting for its turn (the scheduler is paused): the episode
// is idle again and free, its menu offers Download again, and the waiting task is gone.
TEST_F(EpisodeCommandTest, StopDownloadOnAWaitingDownloadStoresTheIdleState) {
    OpenRadio({u"later"});
    PausedBackground paused;
    auto downloads = [] {
        QueryValue query;
        query.category = TASK_CAT_DOWNLOAD;
        SendAgentCommand(WM_TASK_COUNT, reinterpret_cast<WPARAM>(&query));
        return query.value;
    };

    nztest::MessageBoxRecorder boxes;
    boxes.Answer(IDOK);
    ContextCommand(u"later", u"Download");
    ASSERT_EQ(boxes.Count(), 1u);
    const uint32_t handle = WithEpisode(u"later", [](PodItem* e) { return e->GetHandle(); });
    EXPECT_EQ(WithEpisode(u"later", [](PodItem* e) { return e->GetStateField(); }), DATA_STATE_QUEUED);
    EXPECT_EQ(app_.OnUi(downloads), 1);
    HoldRow(u"later");
    EXPECT_EQ(MenuRows().front(), u"Stop Download");
    Choose(u"Stop Download");

    EXPECT_EQ(WithEpisode(u"later", [](PodItem* e) { return e->GetStateField(); }), DATA_STATE_IDLE);
    // The row shows it: no state mark.
    EXPECT_EQ(app_.OnUi([] {
        const auto& rows = ShownList()->GetRows();
        return rows.size() == 1 ? rows[0].stateIcon : -2;
    }),
              -1);
    EXPECT_EQ(app_.OnUi(downloads), 0);
    EXPECT_FALSE(app_.OnUi([&] { return ResourcePool::GetInstance().IsDataLocked(handle); }));
    HoldRow(u"later");
    EXPECT_EQ(MenuRows().front(), u"Download");
    app_.Command(IDM_CANCEL_MENU);
    EXPECT_EQ(boxes.Count(), 1u);
}

// A download step is announced while the episode's menu is open: the menu keeps its rows, and its
// Stop Download still stops the download.
TEST_F(EpisodeCommandTest, AStepAnnouncedWhileTheMenuIsOpenLeavesTheMenuAsItIs) {
    OpenRadio({u"later"});
    PausedBackground paused;
    nztest::MessageBoxRecorder boxes;
    boxes.Answer(IDOK);
    ContextCommand(u"later", u"Download");
    const uint32_t handle = WithEpisode(u"later", [](PodItem* e) { return e->GetHandle(); });
    HoldRow(u"later");
    const auto menu = MenuRows();
    ASSERT_EQ(menu.front(), u"Stop Download");

    ShellNotify step(NOTIFY_OBJECT_STATE, KIND_PODCAST, handle);
    app_.OnUi(
        [&] { return SendMessage(app_.FrameWindow(), WM_SHELL_NOTIFY, reinterpret_cast<WPARAM>(&step), 0); });
    EXPECT_EQ(MenuRows(), menu);
    Choose(u"Stop Download");
    EXPECT_EQ(WithEpisode(u"later", [](PodItem* e) { return e->GetStateField(); }), DATA_STATE_IDLE);
}

// ---- start-up ----

class FrameStartupTest : public testing::Test {
public:
    void SetUp() override {
        ForgetReaderData();
        ASSERT_TRUE(InstallPackageConfig());
        WriteSetting(u"GFirstUse", 1);
        CRegData::GetInstance().Load();
        rssFolder_ = CRegData::GetInstance().GetRssPath();
    }
    void TearDown() override { app_.Stop(); }

    // Runs SQL on the news database file; false on failure.
    bool Sql(const std::string& statements) {
        const fs::path db = DevicePathToHost(rssFolder_ + u"RSS.db");
        fs::create_directories(db.parent_path());
        sqlite3* connection = nullptr;
        bool ok = sqlite3_open(db.c_str(), &connection) == SQLITE_OK &&
                  sqlite3_exec(connection, statements.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(connection);
        return ok;
    }
    std::string StoredVersion() {
        const fs::path db = DevicePathToHost(rssFolder_ + u"RSS.db");
        sqlite3* connection = nullptr;
        std::string version = "(none)";
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_open_v2(db.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(connection, "SELECT version FROM DBVersion", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            version = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        sqlite3_finalize(statement);
        sqlite3_close(connection);
        return version;
    }
    // Waits for the frame to close by itself; closes it when it does not.
    bool ClosesByItself() {
        const DWORD start = GetTickCount();
        while (IsWindow(app_.FrameWindow())) {
            if (GetTickCount() - start > 60000) {
                app_.Stop();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        app_.Join();
        return true;
    }

    std::u16string rssFolder_;
    ReaderApp app_;
};

// The databases of an older program are upgraded after their check, before the channels show.
TEST_F(FrameStartupTest, StoredDataOfTheFirstVersionIsUpgradedAtStartUp) {
    ASSERT_TRUE(
        Sql("CREATE TABLE DBVersion(version integer PRIMARY KEY); INSERT INTO DBVersion VALUES (1);"));
    nztest::MessageBoxRecorder boxes;
    ASSERT_TRUE(app_.Start());
    ASSERT_TRUE(app_.WaitForMainView());
    EXPECT_EQ(StoredVersion(), "2");
    EXPECT_EQ(boxes.Count(), 0u);
    EXPECT_EQ(app_.Stop(), 0);
}

// Databases that are not ready after the check or the upgrade close the real frame after its
// start-up screen; the database agent's one box says why.
TEST_F(FrameStartupTest, TheFrameClosesWhenTheDatabasesAreNotReady) {
    const struct {
        const char* what;
        std::function<void(FrameStartupTest&)> prepare;
    } cases[] = {
        {"the check fails: the news folder is a file",
         [](FrameStartupTest& t) {
             std::u16string folder = t.rssFolder_;
             folder.pop_back();
             fs::create_directories(DevicePathToHost(folder).parent_path());
             std::ofstream(DevicePathToHost(folder)) << "not a folder";
         }},
        {"the upgrade fails: the stored version is unreadable",
         [](FrameStartupTest& t) {
             ASSERT_TRUE(t.Sql(
                 "CREATE TABLE DBVersion(version integer PRIMARY KEY); INSERT INTO DBVersion VALUES (-4);"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ForgetReaderData();
        c.prepare(*this);
        nztest::MessageBoxRecorder boxes;
        ASSERT_TRUE(app_.Start());
        EXPECT_TRUE(ClosesByItself());
        ASSERT_EQ(boxes.Count(), 1u);
        EXPECT_EQ(boxes.Boxes()[0].text, LoadLocalizedString(IDS_DB_DAMAGED));
        EXPECT_FALSE(DBAgent::GetInstance().IsDatabasesReady());
        std::error_code ec;
        fs::remove(DevicePathToHost(rssFolder_.substr(0, rssFolder_.size() - 1)), ec);
    }
}

} // namespace
