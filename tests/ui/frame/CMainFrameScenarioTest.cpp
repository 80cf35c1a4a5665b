// A new user's first hour with the reader, on the in-memory screen with pen and key input only and a
// loopback server standing in for the maker's service, the feeds, their pages and their episodes:
// first start and the welcome wizard, refreshing, reading, text-only, podcasts downloaded, stopped
// and played, the settings, a purge, exit with compaction, and a second start that finds it all
// again. Each step leaves a screenshot under the build folder.
#include "FrameTestSupport.h"
#include "HttpTestSupport.h"
#include "ScopedEnv.h"
#include "VirtualDisplay.h"

#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/MenuBar.h"
#include "platform/controls/PopupMenu.h"
#include "platform/controls/TabControl.h"
#include "platform/window/MessageBoxWindow.h"
#include "resources/AppTitle.h"
#include "resources/ResourceIds.h"
#include "runtime/TaskAgent.h"
#include "storage/Item.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"
#include "ui/reader/CRssNewsDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace frametest;

std::string ReadCorpusPage(const std::string& name) {
    return nztest::ReadFileBytes(nztest::CorpusDir() / "pages" / "readability" / name / "source.html");
}

// The web as the reader meets it in its first hour.
class TestWeb {
public:
    TestWeb() {
        auto& s = *server_;
        s.Get("/remoting/findServiceUrl.cmd", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content("<answer><result><service><memberSvcUrl>" + Url("") +
                                "</memberSvcUrl></service></result></answer>",
                            "text/xml");
        });
        s.Post("/remoting/zavive/findDefaultChannel.cmd",
               [this](const httplib::Request&, httplib::Response& res) {
                   res.set_content(ListAnswer("/lists/news.opml"), "text/xml");
               });
        s.Post("/remoting/zavive/findDefaultPodcast.cmd",
               [this](const httplib::Request&, httplib::Response& res) {
                   res.set_content(ListAnswer("/lists/podcasts.opml"), "text/xml");
               });
        s.Get("/lists/news.opml", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(
                Opml({{"Daily Planet", "/feeds/planet.xml"}, {"Evening Star", "/feeds/star.xml"}}),
                "text/x-opml");
        });
        s.Get("/lists/podcasts.opml", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(Opml({{"Radio Loop", "/feeds/radio.xml"}}), "text/x-opml");
        });
        s.Get("/feeds/planet.xml", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(Feed("Daily Planet", {{"Mozilla reaches a milestone", "/pages/mozilla-2", ""},
                                                  {"A quantum leap", "/pages/quanta-1", ""},
                                                  {"The mathematics of it all", "/pages/mathjax", ""}}),
                            "application/rss+xml");
        });
        s.Get("/feeds/star.xml", [this](const httplib::Request&, httplib::Response& res) {
            std::vector<Entry> stars;
            for (const char* page : {"wikipedia", "blogger", "cnet", "engadget", "lemonde-1", "medium-2",
                                     "nytimes-1", "seattletimes-1"})
                stars.push_back({std::string("Star story from ") + page, std::string("/pages/") + page, ""});
            res.set_content(Feed("Evening Star", stars), "application/rss+xml");
        });
        s.Get("/feeds/radio.xml", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(Feed("Radio Loop", {{"Episode one", "/pages/v8-blog", "/media/one.mp3"},
                                                {"Episode two", "/pages/ietf-1", "/media/two.mp3"},
                                                {"Episode three", "/pages/dev418", "/media/three.mp3"}}),
                            "application/rss+xml");
        });
        s.Get(R"(/pages/([\w-]+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(ReadCorpusPage(req.matches[1]), "text/html; charset=utf-8");
        });
        // Episode one comes in a first piece, then trickles in until the test has watched it and
        // lets it go; episode two trickles in until the user stops it: however slow the machine,
        // neither ends before the test has seen it running. A trickle stays above the client's
        // low-speed bound, and one held for longer than a test may run still does not complete.
        s.Get("/media/one.mp3", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(
                kPiece * kPieces, "audio/mpeg", [this](size_t offset, size_t, httplib::DataSink& sink) {
                    if (stopped_)
                        return false;
                    const bool whole = offset == 0 || oneReleased_;
                    if (!whole)
                        std::this_thread::sleep_for(kTricklePause);
                    const size_t size = std::min(whole ? kPiece : kTrickle, kPiece * kPieces - offset);
                    const std::string piece(size, static_cast<char>('a' + offset / kPiece % 26));
                    return sink.write(piece.data(), piece.size());
                });
        });
        s.Get("/media/two.mp3", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1 << 20, "audio/mpeg", [this](size_t, size_t, httplib::DataSink& sink) {
                if (stopped_)
                    return false;
                std::this_thread::sleep_for(kTricklePause);
                const std::string piece(kTrickle, 'x');
                return sink.write(piece.data(), piece.size());
            });
        });
        s.Get("/media/three.mp3", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(8192, 'z'), "audio/mpeg");
        });
        server_.Start();
    }
    ~TestWeb() {
        stopped_ = true;
        server_.Stop();
    }

    std::string Url(const std::string& path) const { return server_.Url(path); }
    // Episode one comes whole from here on.
    void ReleaseEpisodeOne() { oneReleased_ = true; }
    std::string Host() const { return "127.0.0.1:" + std::to_string(server_.Port()); }

private:
    struct Entry {
        std::string title, page, enclosure;
    };

    std::string ListAnswer(const std::string& list) const {
        return "<answer><result><opml><url>" + Url(list) + "</url></opml></result></answer>";
    }
    std::string Opml(const std::vector<std::pair<std::string, std::string>>& feeds) const {
        std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><opml version="1.1"><body>)";
        for (const auto& [title, path] : feeds)
            out += R"(<outline type="rss" text=")" + title + R"(" xmlUrl=")" + Url(path) + R"("/>)";
        return out + "</body></opml>";
    }
    std::string Feed(const std::string& title, const std::vector<Entry>& entries) const {
        std::string out = R"(<?xml version="1.0" encoding="UTF-8"?><rss version="2.0"><channel><title>)" +
                          title + "</title><link>" + Url("/") + "</link><description>" + title +
                          " from the test web" + "</description>";
        int hour = 9;
        for (const Entry& e : entries) {
            out += "<item><title>" + e.title + "</title><link>" + Url(e.page) + "</link>" +
                   "<description>A short summary of &quot;" + e.title + "&quot;.</description>" +
                   "<pubDate>Sat, 12 Dec 2026 0" + std::to_string(hour) + ":00:00 GMT</pubDate>";
            if (!e.enclosure.empty())
                out += R"(<enclosure url=")" + Url(e.enclosure) + R"(" length="655360" type="audio/mpeg"/>)";
            out += "</item>";
            --hour;
        }
        return out + "</channel></rss>";
    }

    static constexpr size_t kPiece = 16 * 1024, kPieces = 40; // episode one
    // 2 KiB a second: twice the client's low-speed bound, and slow enough that a held episode would
    // take longer to complete than a test may run.
    static constexpr size_t kTrickle = 1024;
    static constexpr auto kTricklePause = std::chrono::milliseconds(500);

    std::atomic<bool> stopped_{false};
    std::atomic<bool> oneReleased_{false};
    nztest::LoopbackServer server_;
};

class FirstHourTest : public testing::Test {
protected:
    void SetUp() override {
        for (const auto& old : fs::directory_iterator(ScreenshotPath("x").parent_path()))
            if (old.path().filename().string().starts_with(prefix_))
                fs::remove(old.path());
        ForgetReaderData();
        ASSERT_TRUE(InstallPackageConfig());
        WriteSetting(u"GFirstUse", 0);
        RegWriteString(HKEY_CURRENT_USER, u"Software\\Nuvra\\Nuvra2", u"GSERVERDOMAIN",
                       Utf8ToWide(web_.Host()));
        CTaskAgent::SetTickPeriod(50); // progress every 300 ms
        previousBoxes_ = UseScreenMessageBoxes();
        // The media player is a recorder of what it was asked to play.
        played_ = GetDeviceRoot() / "played.txt";
        player_ = GetDeviceRoot() / "player.sh";
        std::ofstream(player_) << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << played_.string() << "'\n";
        fs::permissions(player_, fs::perms::owner_all);
        playerEnv_ = std::make_unique<nztest::ScopedEnv>("NUVRA_PLAYER", player_.c_str());
    }
    void TearDown() override {
        app_.Stop();
        playerEnv_.reset();
        SetMessageBoxHandler(std::move(previousBoxes_));
        CTaskAgent::SetTickPeriod(AGENT_TICK_MS);
    }

    void Shot(const std::string& name) {
        // Whatever the UI thread still had to show is on the screen first.
        if (app_.Running()) {
            app_.OnUi([] {});
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            app_.OnUi([] {});
        }
        ++shot_;
        const std::string file = prefix_ + (shot_ < 10 ? "0" : "") + std::to_string(shot_) + "-" + name;
        // In the window the picture is the frame the presenter last showed.
        EXPECT_TRUE(sdl_ ? WindowServer::Instance().SaveScreenPng(ScreenshotPath(file))
                         : SaveScreenshot(file));
    }
    // A softkey of whatever window shows the bar now: a tap on its half of the bar.
    void Softkey(bool right) {
        const int w = Screen::Instance().Width(), h = Screen::Instance().Height();
        Tap(POINT{right ? w * 3 / 4 : w / 4, h - GetMenuBarHeight() / 2});
    }
    // A tap once the screen stands still (the frame drops input while its views slide, and a
    // person waits for them), and the UI thread has taken it before the next input comes.
    void Tap(POINT p) {
        ASSERT_TRUE(app_.WaitUntil(
            [] { return !DDViewManager::HasInstance() || !DDViewManager::Instance()->IsAnimating(); }));
        TapAt(p);
        app_.Settle();
    }
    // The foreground window once it is a window other than the frame with `title`; null on time-out.
    static HWND WaitForForeground(const std::u16string& title) {
        HWND found = nullptr;
        wintest::PumpUntil([&] {
            HWND w = GetForegroundWindow();
            char16_t text[256] = {};
            if (w)
                GetWindowText(w, text, 256);
            found = w && text == title ? w : nullptr;
            return found != nullptr;
        });
        return found;
    }
    // A popup menu is open and takes the keys.
    bool WaitForPopupMenu() {
        return app_.WaitUntil([] {
            HWND popup = FindWindowOfThisProcess(u"PopupMenu", nullptr);
            return popup && IsWindowVisible(popup) && GetFocus() == popup;
        });
    }
    // Taps a control of a dialog or message box.
    void TapControl(HWND parent, int id) { TapWindow(GetDlgItem(parent, id)); }

    // The item reader while it is open (on the UI thread).
    CRssNewsDialog* Reader() {
        CMainFrame* frame = app_.Frame();
        return frame ? dynamic_cast<CRssNewsDialog*>(CWnd::FromHandlePermanent(frame->GetReaderWindow()))
                     : nullptr;
    }

    // Taps the OK button of the message box with this caption once it shows.
    void Confirm(const std::u16string& caption, int button = IDOK) {
        HWND box = wintest::WaitForBox(caption.c_str());
        ASSERT_NE(box, nullptr) << WideToUtf8(caption);
        TapControl(box, button);
        ASSERT_TRUE(wintest::PumpUntil([&] { return !IsWindow(box); }));
    }
    // Opens the context menu of a row of the shown list and taps the row of the menu with `text`.
    void ContextCommand(int row, const std::u16string& text) {
        ASSERT_TRUE(app_.WaitUntil([] { return !DDViewManager::Instance()->IsAnimating(); }));
        HoldAt(app_.OnUi([row] { return RowPoint(ShownList(), row); }));
        ASSERT_TRUE(app_.WaitForMode(VIEW_MENU));
        const auto rows = app_.OnUi([] { return RowTitles(ShownList()); });
        const auto at = std::find(rows.begin(), rows.end(), text);
        std::string said;
        for (const auto& r : rows)
            said += " [" + WideToUtf8(r) + "]";
        ASSERT_NE(at, rows.end()) << WideToUtf8(text) << " not in the menu:" << said;
        Shot("context-" + WideToUtf8(text));
        Tap(app_.OnUi([i = static_cast<int>(at - rows.begin())] { return RowPoint(ShownList(), i); }));
    }
    // The "Menu" softkey's row with `text`, walked to with the arrow keys.
    void MenuCommand(const std::u16string& text) {
        Softkey(true);
        ASSERT_TRUE(app_.WaitForMode(VIEW_MENU));
        const auto rows = app_.OnUi([] { return RowTitles(ShownList()); });
        const auto at = std::find(rows.begin(), rows.end(), text);
        ASSERT_NE(at, rows.end()) << WideToUtf8(text);
        for (auto i = rows.begin(); i != at; ++i)
            WindowServer::Instance().KeyPress(VK_DOWN);
        ASSERT_TRUE(app_.WaitUntil([n = static_cast<int>(at - rows.begin())] {
            return ShownList() && ShownList()->GetSelection() == n;
        }));
        WindowServer::Instance().KeyPress(VK_RETURN);
    }
    // The first window under `root` (children before their siblings' children) that `match` takes.
    static HWND FindDescendant(HWND root, const std::function<bool(HWND)>& match) {
        for (HWND c = GetWindow(root, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (match(c))
                return c;
            if (HWND found = FindDescendant(c, match))
                return found;
        }
        return nullptr;
    }
    static std::function<bool(HWND)> ById(int id) {
        return [id](HWND w) { return GetDlgCtrlID(w) == id; };
    }
    void TapWindow(HWND w) {
        RECT r{};
        GetWindowRect(w, &r);
        Tap(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    }
    // Taps a tab of the property sheet's tab control.
    void TapTab(HWND sheet, int index) {
        const HWND tabs = app_.OnUi([&] {
            return FindDescendant(sheet, [](HWND w) {
                char16_t name[64] = {};
                GetClassName(w, name, 64);
                return std::u16string(name) == WC_TABCONTROL;
            });
        });
        ASSERT_NE(tabs, nullptr);
        RECT item{}, window{};
        app_.OnUi([&] { SendMessage(tabs, TCM_GETITEMRECT, index, reinterpret_cast<LPARAM>(&item)); });
        GetWindowRect(tabs, &window);
        Tap(POINT{window.left + (item.left + item.right) / 2, window.top + (item.top + item.bottom) / 2});
    }
    // Episodes are read under the podcast lists' lock, as the UI reads them: downloads change them.
    struct PodListsLock {
        CSingleLock guard{
            ServiceAgent::GetInstance().GetService(KIND_PODCAST)->GetListHandleManager().GetLock()};
    };
    // The episode of the podcast service with this title (on the UI thread, under PodListsLock).
    static PodItem* Episode(const std::u16string& title) {
        Service* pods = ServiceAgent::GetInstance().GetService(KIND_PODCAST);
        HandleList entries;
        pods->GetListHandleManager().GetItemHandles(entries);
        for (uint32_t h : entries)
            if (auto* e = dynamic_cast<PodItem*>(ResourcePool::GetInstance().GetDataByHandle(h));
                e && e->GetTitle() == title)
                return e;
        return nullptr;
    }
    // A tap opens a drop-down list; the arrow keys walk it and Enter takes the item.
    void PickInCombo(HWND combo, int steps, const std::string& shot) {
        ASSERT_NE(combo, nullptr);
        TapWindow(combo);
        ASSERT_TRUE(app_.WaitUntil(
            [combo] { return GetFocus() == combo && SendMessage(combo, CB_GETDROPPEDSTATE, 0, 0); }));
        const LRESULT from = app_.OnUi([combo] { return SendMessage(combo, CB_GETCURSEL, 0, 0); });
        for (int i = 0; i < std::abs(steps); ++i)
            WindowServer::Instance().KeyPress(steps > 0 ? VK_DOWN : VK_UP);
        Shot(shot);
        WindowServer::Instance().KeyPress(VK_RETURN);
        ASSERT_TRUE(app_.WaitUntil([=] { return SendMessage(combo, CB_GETCURSEL, 0, 0) == from + steps; }));
    }

    void FirstHour();

    bool sdl_ = false;
    std::string prefix_ = "hour-";
    TestWeb web_;
    ReaderApp app_;
    fs::path played_, player_;
    std::unique_ptr<nztest::ScopedEnv> playerEnv_;
    MessageBoxHandler previousBoxes_;
    int shot_ = 0;
};

TEST_F(FirstHourTest, ANewUsersFirstHour) {
    FirstHour();
}

// The same hour once more, in the program's SDL window on a virtual X display.
class FirstHourSdlTest : public FirstHourTest {
protected:
    void SetUp() override {
        sdl_ = true;
        prefix_ = "sdl-hour-";
        FirstHourTest::SetUp();
    }
    void TearDown() override {
        app_.Stop();
        session_.Close();
        FirstHourTest::TearDown();
    }
    nztest::SdlSession session_;
};

TEST_F(FirstHourSdlTest, ANewUsersFirstHourInTheWindow) {
    if (const std::string why = session_.Open("Nuvra Zavive"); !why.empty())
        GTEST_SKIP() << why;
    ASSERT_STREQ(Screen::Instance().PresenterName(), "sdl");
    FirstHour();
}

void FirstHourTest::FirstHour() {
    // ---- first start: the welcome wizard imports the default lists ----
    ASSERT_TRUE(app_.Start());
    HWND welcome = WaitForForeground(u"Welcome to Nuvra Zavive");
    ASSERT_NE(welcome, nullptr);
    Shot("welcome");
    Softkey(true); // Next, with "Import all channels" ticked
    ASSERT_TRUE(app_.WaitForMainView());
    EXPECT_EQ(app_.OnUi([] { return RowTitles(ShownList()); }),
              (std::vector<std::u16string>{u"Daily Planet(0)", u"Evening Star(0)"}));
    Shot("channels-imported");

    // ---- refresh all: the channel list shows the counts ----
    Softkey(true); // Menu
    ASSERT_TRUE(app_.WaitForMode(VIEW_MENU));
    Shot("news-menu");
    Tap(app_.OnUi([] { return RowPoint(ShownList(), 1); })); // Refresh All
    ASSERT_TRUE(app_.WaitUntil([] {
        return RowTitles(ShownList()) == std::vector<std::u16string>{u"Daily Planet(3)", u"Evening Star(8)"};
    }));
    Shot("refreshed");

    // ---- open a channel, open an entry, Next, text-only, back ----
    Tap(app_.OnUi([] { return RowPoint(ShownList(), 0); }));
    ASSERT_TRUE(app_.WaitForMode(VIEW_NEWS));
    const auto entries = app_.OnUi([] { return RowTitles(ShownList()); });
    ASSERT_EQ(entries.size(), 3u);
    Shot("entries");
    Tap(app_.OnUi([] { return RowPoint(ShownList(), 0); }));
    ASSERT_TRUE(app_.WaitUntil([&] { return Reader() && Reader()->GetCurrentEntry(); }));
    const std::u16string first = app_.OnUi([&] { return Reader()->GetCurrentEntry()->GetTitle(); });
    EXPECT_EQ(first, entries[0]);
    Shot("reader");
    WindowServer::Instance().KeyPress(VK_RIGHT); // Next
    ASSERT_TRUE(
        app_.WaitUntil([&] { return Reader() && Reader()->GetCurrentEntry()->GetTitle() == entries[1]; }));
    Shot("reader-next");
    Softkey(true); // the reader's Menu: Next, Previous, -, Text-only, ...
    ASSERT_TRUE(WaitForPopupMenu());
    for (UINT key : {VK_DOWN, VK_DOWN, VK_DOWN})
        WindowServer::Instance().KeyPress(key);
    Shot("reader-menu");
    WindowServer::Instance().KeyPress(VK_RETURN);
    ASSERT_TRUE(app_.WaitUntil([&] { return Reader() && Reader()->GetViewMode() == 1; }));
    EXPECT_NE(app_.OnUi([&] { return Reader()->GetFullText(); }).find(u"Royal McBee"), std::u16string::npos);
    Shot("text-only");
    Softkey(false); // Back
    ASSERT_TRUE(app_.WaitUntil([&] { return !Reader(); }));
    ASSERT_TRUE(app_.WaitForMode(VIEW_NEWS));
    Shot("back-to-entries");

    // ---- the podcasts: download one episode with its progress, stop another, play the first ----
    Softkey(false); // Back
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
    Tap(POINT{210, 50}); // the podcast tab
    ASSERT_TRUE(app_.WaitUntil([] {
        return ServiceAgent::GetInstance().GetCurrent()->GetId() == KIND_PODCAST &&
               RowTitles(ShownList()) == std::vector<std::u16string>{u"Radio Loop(0)"};
    }));
    MenuCommand(u"Refresh All");
    ASSERT_TRUE(app_.WaitUntil(
        [] { return RowTitles(ShownList()) == std::vector<std::u16string>{u"Radio Loop(3)"}; }));
    Tap(app_.OnUi([] { return RowPoint(ShownList(), 0); }));
    ASSERT_TRUE(app_.WaitForMode(VIEW_PODITEMS));
    EXPECT_EQ(app_.OnUi([] { return RowTitles(ShownList()); }),
              (std::vector<std::u16string>{u"Episode one", u"Episode two", u"Episode three"}));
    Shot("episodes");

    ContextCommand(0, u"Download");
    Confirm(u"Download");
    ASSERT_TRUE(app_.WaitUntil([] {
        PodListsLock guard;
        PodItem* one = Episode(u"Episode one");
        return one && one->GetStateField() >= DATA_STATE_STEP_FIRST &&
               DDViewManager::Instance()->IsTaskStripShown();
    }));
    Shot("downloading");
    // The task strip's second cell opens the task list with the download's progress; its one
    // softkey leads back.
    const RECT strip = app_.OnUi([] { return ShownList()->GetTaskStripRect(); });
    Tap(POINT{strip.left + (strip.right - strip.left) * 3 / 4, (strip.top + strip.bottom) / 2});
    ASSERT_TRUE(app_.WaitForMode(VIEW_TASKDETAIL));
    EXPECT_EQ(app_.OnUi([&] { return BarKeys(app_.FrameWindow()); }), "Back");
    ASSERT_TRUE(app_.WaitUntil([] { return !RowTitles(ShownList()).empty(); }));
    Shot("task-list");
    web_.ReleaseEpisodeOne();
    Softkey(false); // Back
    ASSERT_TRUE(app_.WaitForMode(VIEW_PODITEMS));
    ASSERT_TRUE(app_.WaitUntil([] {
        PodListsLock guard;
        return Episode(u"Episode one") && Episode(u"Episode one")->IsPreloaded();
    }));
    ASSERT_TRUE(app_.WaitUntil([] { return !IsBackgroundBusy(); }));
    Shot("downloaded");

    ContextCommand(1, u"Download");
    Confirm(u"Download");
    ASSERT_TRUE(app_.WaitUntil([] {
        PodListsLock guard;
        return Episode(u"Episode two")->GetState() >= DATA_STATE_STEP_FIRST;
    }));
    ContextCommand(1, u"Stop Download");
    ASSERT_TRUE(app_.WaitUntil([] { return !IsBackgroundBusy(); }));
    EXPECT_FALSE(app_.OnUi([] {
        PodListsLock guard;
        return Episode(u"Episode two")->IsPreloaded();
    }));
    EXPECT_LT(app_.OnUi([] {
        PodListsLock guard;
        return Episode(u"Episode two")->GetState();
    }),
              DATA_STATE_STEP_FIRST);
    Shot("stopped");

    ContextCommand(0, u"Play");
    ASSERT_TRUE(wintest::PumpUntil([&] { return fs::exists(played_) && fs::file_size(played_) > 0; }));
    EXPECT_NE(nztest::ReadFileBytes(played_).find("one.mp3"), std::string::npos);

    // ---- the settings: another refresh period, and compaction at this exit ----
    Softkey(false); // Back
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
    Tap(POINT{70, 50}); // the news tab
    ASSERT_TRUE(app_.WaitUntil([] { return ServiceAgent::GetInstance().GetCurrent()->GetId() == KIND_RSS; }));
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
    EXPECT_EQ(app_.OnUi([&] { return app_.Frame()->GetRefreshPeriod(); }), 0u);
    MenuCommand(u"Setting");
    HWND sheet = nullptr;
    ASSERT_TRUE(
        app_.WaitUntil([&] { return (sheet = FindWindowOfThisProcess(nullptr, u"Setting")) != nullptr; }));
    const HWND frequency = app_.OnUi([&] { return FindDescendant(sheet, ById(IDC_COMMON_FREQUENCY)); });
    ASSERT_NE(frequency, nullptr);
    PickInCombo(frequency, 2, "settings-frequency"); // Disable, 1/2, 1: every hour
    Shot("settings-general");
    TapTab(sheet, 3); // Database
    HWND atExit = nullptr;
    ASSERT_TRUE(app_.WaitUntil([&] {
        return (atExit = FindDescendant(sheet, ById(IDC_REORG_AT_EXIT))) && IsWindowVisible(atExit);
    }));
    TapWindow(atExit);
    ASSERT_TRUE(app_.WaitUntil([&] { return SendMessage(atExit, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    Shot("settings-database");
    Softkey(true); // OK
    ASSERT_TRUE(app_.WaitUntil([] { return !FindWindowOfThisProcess(nullptr, u"Setting"); }));
    EXPECT_EQ(app_.OnUi([&] { return app_.Frame()->GetRefreshPeriod(); }), 60u * 60000);
    EXPECT_EQ(app_.OnUi([] { return CRegData::GetInstance().GetCompactOnExit(); }), 1);

    // ---- purge: keep the newest five entries of every news channel ----
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
    MenuCommand(u"Purge Data");
    HWND purge = nullptr;
    ASSERT_TRUE(
        app_.WaitUntil([&] { return (purge = FindWindowOfThisProcess(nullptr, u"Purge Data")) != nullptr; }));
    TapWindow(app_.OnUi([&] { return FindDescendant(purge, ById(IDC_PURGE_ALL)); }));
    PickInCombo(app_.OnUi([&] { return FindDescendant(purge, ById(IDC_PURGE_COUNT)); }), -2,
                "purge-count"); // 20, 10, 5
    Shot("purge");
    Softkey(true); // Purge
    HWND done = wintest::WaitForBox(u"Purge Data");
    ASSERT_NE(done, nullptr);
    Shot("purged");
    Confirm(u"Purge Data");
    // Channel rows carry their number of entries.
    ASSERT_TRUE(app_.WaitUntil([] {
        return RowTitles(ShownList()) == std::vector<std::u16string>{u"Daily Planet(3)", u"Evening Star(5)"};
    }));
    Shot("after-purge");

    // ---- exit, with the compaction asked for ----
    const fs::path rssDb =
        DevicePathToHost(app_.OnUi([] { return CRegData::GetInstance().GetRssPath(); }) + u"RSS.db");
    MenuCommand(u"Exit");
    Confirm(u"Exit");
    HWND compress = wintest::WaitForBox(u"DB Compressing");
    ASSERT_NE(compress, nullptr);
    Shot("compress");
    TapControl(compress, IDOK);
    EXPECT_EQ(app_.Join(), 0);
    EXPECT_EQ(FreePages(rssDb), 0);

    // ---- start again: everything is still there ----
    ASSERT_TRUE(app_.Start());
    ASSERT_TRUE(app_.WaitForMainView());
    EXPECT_EQ(app_.OnUi([] { return RowTitles(ShownList()); }),
              (std::vector<std::u16string>{u"Daily Planet(3)", u"Evening Star(5)"}));
    EXPECT_EQ(app_.OnUi([&] { return app_.Frame()->GetRefreshPeriod(); }), 60u * 60000);
    Shot("second-start");
    Tap(POINT{210, 50}); // the podcast tab
    ASSERT_TRUE(app_.WaitUntil([] {
        return ServiceAgent::GetInstance().GetCurrent()->GetId() == KIND_PODCAST &&
               RowTitles(ShownList()).size() == 1;
    }));
    ASSERT_TRUE(app_.WaitForMode(VIEW_CHANNELS));
    Tap(app_.OnUi([] { return RowPoint(ShownList(), 0); }));
    ASSERT_TRUE(app_.WaitForMode(VIEW_PODITEMS));
    EXPECT_TRUE(app_.OnUi([] {
        PodListsLock guard;
        return Episode(u"Episode one") && Episode(u"Episode one")->IsPreloaded();
    }));
    EXPECT_FALSE(app_.OnUi([] {
        PodListsLock guard;
        return Episode(u"Episode two") && Episode(u"Episode two")->IsPreloaded();
    }));
    Shot("second-start-episodes");
    EXPECT_EQ(app_.Stop(), 0);
}

} // namespace
