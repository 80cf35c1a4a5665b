// The application's start-up and exit with a recording stand-in for the main frame: the frame's
// creation and the sync bridge's command line, a failed database check, and, with this program
// started again as the reader in other processes, the single-instance rule.
#include "runtime/NuvraApp.h"

#include "HttpTestSupport.h"
#include "MessageBoxRecorder.h"
#include "PeerProcess.h"
#include "ScopedEnv.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include "platform/files/Device.h"
#include "platform/files/Registry.h"
#include "platform/kernel/Time.h"
#include "platform/net/Internet.h"
#include "platform/text/Text.h"
#include "platform/window/CrossProcess.h"
#include "resources/AppTitle.h"
#include "resources/StringIds.h"
#include "resources/StringTable.h"
#include "runtime/DBAgentProcessor.h"
#include "runtime/FeedService.h"
#include "runtime/InitalProcTask.h"
#include "runtime/PodService.h"
#include "runtime/RegData.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/ServiceAgent.h"
#include "runtime/ShellListenerList.h"
#include "runtime/SyncManager.h"
#include "runtime/TaskAgent.h"
#include "storage/Channel.h"
#include "storage/DBAgent.h"
#include "storage/PodChannel.h"
#include "storage/PodItem.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sqlite3.h>
#include <thread>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace wintest;

constexpr UINT_PTR kStartupTimer = 1;

// What the stand-in frame went through; outlives it.
struct FrameJournal {
    std::atomic<int> created{0};
    std::atomic<int> syncLaunch{-1};
    std::atomic<int> destroyed{0};
    std::atomic<int> preTranslated{0};
    std::atomic<int> startupEnded{0};
    std::atomic<bool> databasesReady{false};
};

// Stands in for the main frame: a top-level window that, like the real one, reads the
// databases-ready flag once the start-up task has ended and closes when the databases are not
// ready; `onReady` says what it does otherwise (close by default).
class FakeFrame : public IMainFrame, public IShell {
public:
    FakeFrame(FrameJournal& journal, std::function<void(HWND)> onReady)
        : journal_(journal), onReady_(std::move(onReady)) {}
    ~FakeFrame() override { ++journal_.destroyed; }

    IShell* GetShell() override { return this; }
    void Notify(ShellNotify&) override {}
    void MarkSyncLaunch(int flag) override {
        journal_.syncLaunch = flag;
        if (flag)
            SyncManager::GetInstance().SetStartState(SYNC_START_BY_SYNC);
    }
    bool PreTranslateMessage(MSG&) override {
        ++journal_.preTranslated;
        return false;
    }
    HWND LoadFrame() override {
        HWND hwnd = MakeWindow(
            keep_, [this](HWND h, UINT m, WPARAM w, LPARAM) { return Handle(h, m, w); }, nullptr,
            RECT{0, 0, 480, 640}, WS_VISIBLE, u"frame");
        if (hwnd) {
            ++journal_.created;
            SetTimer(hwnd, kStartupTimer, 10, nullptr);
        }
        return hwnd;
    }

private:
    std::optional<LRESULT> Handle(HWND hwnd, UINT msg, WPARAM wParam) {
        if (msg == WM_TIMER && wParam == kStartupTimer && CInitalProcTask::IsDone()) {
            KillTimer(hwnd, kStartupTimer);
            journal_.databasesReady = DBAgent::GetInstance().IsDatabasesReady();
            ++journal_.startupEnded;
            if (!journal_.databasesReady || !onReady_)
                DestroyWindow(hwnd);
            else
                onReady_(hwnd);
            return 0;
        }
        if (msg == WM_CLOSE) {
            DestroyWindow(hwnd);
            return 0;
        }
        if (msg == WM_DESTROY)
            PostQuitMessage(0);
        return std::nullopt;
    }

    FrameJournal& journal_;
    std::function<void(HWND)> onReady_;
    Handlers keep_;
};

// ---- the reader in another process ----

fs::path Marker(const std::string& name, pid_t pid) {
    return GetDeviceRoot() / (name + "-" + std::to_string(pid));
}

void Touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

// The reader's frame in a peer: on first use it subscribes one channel (as the welcome wizard
// would), puts another window in front and notes when it is brought to the front.
void PeerReady(HWND frame, Handlers& keep) {
    Service* news = ServiceAgent::GetInstance().GetService(KIND_RSS);
    LONG channels = -1;
    if (news && news->CountChannels(channels) && channels == 0) {
        auto* channel = new Channel(); // the pool owns it; the service takes it over
        channel->SetTitle(u"Welcome");
        channel->SetXmlUrl(u"http://welcome.test/rss");
        news->AddChannel(channel->GetHandle(), 0);
    }
    HWND cover = MakeWindow(keep, nullptr, nullptr, RECT{0, 0, 480, 640}, WS_VISIBLE, u"Nz Cover");
    SetForegroundWindow(cover);
    const pid_t self = getpid();
    Touch(Marker("ready", self));
    SetTimer(frame, 2, 10, [](HWND hwnd, UINT, UINT_PTR, DWORD) {
        if (GetForegroundWindow() == hwnd && !fs::exists(Marker("front", getpid())))
            Touch(Marker("front", getpid()));
    });
}

// The reader in a peer, on the device root NZ_APP_PEER_ROOT of the test that started it.
int RunPeerReader() {
    setenv("NUVRA_DEVICE_ROOT", std::getenv("NZ_APP_PEER_ROOT"), 1);
    if (!std::getenv("NZ_APP_PEER_SHOWN"))
        setenv(HEADLESS_ENV, "1", 1);
    // Kept to the process's end, which skips the destructors: windows may still point at them.
    static FrameJournal journal;
    static Handlers keep;
    SetMainFrameFactory([] {
        Touch(Marker("frame", getpid()));
        return std::make_unique<FakeFrame>(journal, [](HWND frame) { PeerReady(frame, keep); });
    });
    // Started while another reader holds the device: the marker "found-held" says that this start
    // found it held, just before the reader's own single-instance check.
    if (std::getenv("NZ_APP_PEER_NOTE_HELD") && !SingleInstanceLock::TryAcquire(ReaderInstanceLockName()))
        Touch(Marker("found-held", getpid()));
    char name[] = "veltrano";
    char* argv[] = {name, nullptr};
    return RunNuvraApp(1, argv);
}

[[maybe_unused]] const bool g_peerRole = nztest::AddPeerRole("app-reader", &RunPeerReader);

// ---- the reader closed while it is busy ----

// The store that HeldWrite writes in.
fs::path HeldStore() {
    return GetDeviceRoot() / "held.db";
}

// A database operation that a close finds half-way: on the database worker, it writes a row in a
// transaction of its own store (marker "writing") and commits once `hold` returns.
class HeldWrite : public CTaskItem {
public:
    explicit HeldWrite(std::function<void()> hold) : hold_(std::move(hold)) { SetCategory(TASK_CAT_DATABASE); }
    int Execute() override {
        sqlite3* db = nullptr;
        if (sqlite3_open(HeldStore().c_str(), &db) == SQLITE_OK &&
            sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS written(what TEXT); BEGIN IMMEDIATE; "
                             "INSERT INTO written VALUES('held half-way')",
                         nullptr, nullptr, nullptr) == SQLITE_OK) {
            Touch(Marker("writing", getpid()));
            hold_();
            sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
        }
        sqlite3_close(db);
        return CTaskItem::Execute();
    }

private:
    std::function<void()> hold_;
};

void Submit(std::unique_ptr<CTaskItem> task) {
    task.release()->Submit(); // the scheduler owns it from here on
}

// Holds until the test leaves the marker "let-close" in the device root.
void UntilLetClose() {
    while (!fs::exists(GetDeviceRoot() / "let-close"))
        Sleep(10);
}

// What a closing reader in a peer is doing when the close comes (NZ_APP_PEER_SCENARIO), against the
// test's server NZ_APP_PEER_URL: "refresh" refreshes three news channels whose feeds are slow to
// answer, "download" downloads an episode that trickles in, "busy" keeps the UI thread in a call
// that does not return while the database worker is half-way through a HeldWrite that commits once
// the close has stopped waiting for the UI thread and waits for the worker. The marker "ready" says
// it is under way; "busy" that the UI thread is held. With NZ_APP_PEER_HOLD_CLOSE, once the test
// leaves the marker "hold-close", a HeldWrite keeps the database worker, and so the reader's close,
// until the test leaves "let-close" (in "busy", the HeldWrite under way commits only then).
void StartScenario(HWND frame) {
    const std::string scenario = std::getenv("NZ_APP_PEER_SCENARIO");
    const std::u16string url = Utf8ToWide(std::getenv("NZ_APP_PEER_URL"));
    auto* news = dynamic_cast<FeedService*>(ServiceAgent::GetInstance().GetService(KIND_RSS));
    if (scenario == "refresh") {
        for (int i = 0; i < 3; ++i) {
            auto* channel = new Channel(); // the pool owns it; the service takes it over
            channel->SetTitle(u"Slow " + IntToWide(i));
            channel->SetXmlUrl(url + u"/slow/" + IntToWide(i));
            news->AddChannel(channel->GetHandle(), 0);
        }
        news->RefreshAllChannels();
    } else if (scenario == "download") {
        auto* channel = new PodChannel(); // owned by the pool, the episode by the channel
        channel->SetTitle(u"Trickling show");
        channel->SetFilePath(u"Trickling show");
        auto* episode = new PodItem();
        episode->SetTitle(u"Episode");
        episode->SetEnclosureLink(url + u"/trickle.mp3");
        channel->AddChild(episode);
        static_cast<PodService*>(ServiceAgent::GetInstance().GetService(KIND_PODCAST))
            ->DownloadItem(episode->GetHandle());
    } else {
        auto* channel = new Channel();
        channel->SetTitle(u"Committed");
        channel->SetXmlUrl(url + u"/committed");
        news->AddChannel(channel->GetHandle(), 0);
        Submit(std::make_unique<HeldWrite>([] {
            // Until the close has stopped waiting for the UI thread and waits for this operation.
            while (!ExitWaitsForDatabaseWork())
                Sleep(10);
            if (std::getenv("NZ_APP_PEER_HOLD_CLOSE"))
                UntilLetClose();
        }));
        // As a page whose layout never ends would hold it.
        SetTimer(frame, 3, 10, [](HWND, UINT, UINT_PTR, DWORD) {
            Touch(Marker("busy", getpid()));
            for (;;)
                pause();
        });
    }
    if (std::getenv("NZ_APP_PEER_HOLD_CLOSE")) {
        // Once the test says its work is under way (the refresh reads from the stores first).
        SetTimer(frame, 4, 10, [](HWND hwnd, UINT, UINT_PTR id, DWORD) {
            if (fs::exists(GetDeviceRoot() / "hold-close")) {
                KillTimer(hwnd, id);
                Submit(std::make_unique<HeldWrite>(&UntilLetClose));
            }
        });
    }
    Touch(Marker("ready", getpid()));
}

// What HeldWrite's store holds, read as the next start would.
std::vector<std::string> HeldRows() {
    std::vector<std::string> rows;
    sqlite3* db = nullptr;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_open_v2(HeldStore().c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(db, "SELECT what FROM written", -1, &stmt, nullptr) == SQLITE_OK)
        while (sqlite3_step(stmt) == SQLITE_ROW)
            rows.emplace_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

// The threads of this process, by id.
std::set<std::string> Threads() {
    std::set<std::string> ids;
    for (const auto& task : fs::directory_iterator("/proc/self/task"))
        ids.insert(task.path().filename().string());
    return ids;
}

// The reader of StartScenario. No thread of it may run on after its end: that one would run into
// the destruction of the program's statics.
int RunClosingReader() {
    setenv("NUVRA_DEVICE_ROOT", std::getenv("NZ_APP_PEER_ROOT"), 1);
    setenv(HEADLESS_ENV, "1", 1);
    static FrameJournal journal;
    SetMainFrameFactory(
        [] { return std::make_unique<FakeFrame>(journal, [](HWND frame) { StartScenario(frame); }); });
    // A sanitizer starts a thread of its own with the first thread made: it is no thread of ours.
    std::thread([] {}).join();
    const std::set<std::string> before = Threads();
    char name[] = "veltrano";
    char* argv[] = {name, nullptr};
    const int code = RunNuvraApp(1, argv);
    // A thread that was waited for may take a moment more to leave the kernel's list; one that
    // still works (a transfer held for seconds) stays in it.
    auto others = [&before] {
        std::string names;
        for (const std::string& id : Threads()) {
            if (before.count(id))
                continue;
            std::string comm;
            std::getline(std::ifstream("/proc/self/task/" + id + "/comm"), comm);
            names += comm + " ";
        }
        return names;
    };
    for (int i = 0; i < 300 && !others().empty(); ++i)
        usleep(10000);
    if (const std::string names = others(); !names.empty()) {
        std::fprintf(stderr, "threads still running after the reader's end: %s\n", names.c_str());
        return 4;
    }
    return code;
}

[[maybe_unused]] const bool g_closingRole = nztest::AddPeerRole("app-closing-reader", &RunClosingReader);

bool WaitForFile(const fs::path& path) {
    return PumpUntil([&] { return fs::exists(path); }, 60000);
}

// ---- in this process ----

class NuvraAppTest : public testing::Test {
protected:
    void SetUp() override {
        ForgetSettingsAndData(); // whatever an earlier test of the process stored
        CTaskAgent::SetTickPeriod(10);
        SetMainFrameFactory([this] {
            ++factoryCalls_;
            return std::make_unique<FakeFrame>(journal_, nullptr);
        });
    }
    void TearDown() override {
        SetMainFrameFactory(nullptr);
        SyncManager::GetInstance().SetStartState(SYNC_START_NORMAL);
        CTaskAgent::SetTickPeriod(AGENT_TICK_MS);
        ForgetSettingsAndData();
    }
    // A device as installed: no stored settings, no data folder.
    static void ForgetSettingsAndData() {
        RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Nuvra");
        std::error_code ec;
        fs::remove_all(DevicePathToHost(u"\\Program Files\\Nuvra\\Nuvra2"), ec);
    }

    // Start-up, the loop until the frame closes, and exit; the exit code.
    int RunApp(const std::vector<std::u16string>& params) {
        CNuvraApp app;
        app.SetCommandLine(params);
        EXPECT_TRUE(app.InitInstance());
        HWND main = app.GetMainWnd();
        EXPECT_EQ(FindWindowOfThisProcess(nullptr, APP_TITLE), main);
        EXPECT_TRUE(IsWindowVisible(main));
        EXPECT_EQ(ShellListenerList::GetInstance().Count(), 1u);
        app.Run();
        EXPECT_EQ(journal_.destroyed.load(), journal_.created.load()); // the loop's end took the frame
        EXPECT_EQ(ShellListenerList::GetInstance().Count(), 0u);
        return app.ExitInstance();
    }

    FrameJournal journal_;
    int factoryCalls_ = 0;
};

TEST_F(NuvraAppTest, StartUpCreatesTheFrameMarksASyncLaunchAndEndsWhenTheFrameCloses) {
    const struct {
        std::vector<std::u16string> params;
        int marked;
    } cases[] = {
        {{u"/sync", u"start"}, 1},
        {{u"-SYNC", u"Restart"}, -1},
        {{}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.marked);
        journal_.syncLaunch = -1;
        SyncManager::GetInstance().SetStartState(SYNC_START_NORMAL);
        EXPECT_EQ(RunApp(c.params), 0);
        EXPECT_EQ(journal_.syncLaunch.load(), c.marked);
        EXPECT_EQ(SyncManager::GetInstance().GetStartState(),
                  c.marked == 1 ? SYNC_START_BY_SYNC : SYNC_START_NORMAL);
        EXPECT_TRUE(journal_.databasesReady.load());
    }
    EXPECT_EQ(factoryCalls_, 3);
    EXPECT_GT(journal_.preTranslated.load(), 0);
    // The five data folders exist under the stored root.
    const CRegData& settings = CRegData::GetInstance();
    for (const std::u16string& folder :
         {settings.GetRssPath(), settings.GetPodcastPath(), settings.GetScrapbookPath(),
          settings.GetSearchHistoryPath(), settings.GetTempPath()})
        EXPECT_TRUE(fs::is_directory(DevicePathToHost(folder))) << WideToUtf8(folder);
    EXPECT_TRUE(fs::exists(DevicePathToHost(settings.GetRssPath() + u"RSS.db")));
}

// What downloads were writing when the reader was killed goes at the next start; the episodes'
// files, and whatever else the folders hold, stay.
TEST_F(NuvraAppTest, StartUpRemovesThePartialFilesOfDownloads) {
    CRegData& settings = CRegData::GetInstance();
    settings.Load();
    const fs::path podcasts = DevicePathToHost(settings.GetPodcastPath());
    const fs::path rss = DevicePathToHost(settings.GetRssPath());
    const struct {
        fs::path file;
        bool kept;
    } files[] = {
        {podcasts / "Channel A" / "episode.mp3.part", false},
        {podcasts / "Channel A" / "episode.mp3", true},
        {podcasts / "Channel A" / "notes.txt", true},
        {podcasts / "Channel A" / "part", true},
        {podcasts / "Channel B" / "Other.PART", false},
        {podcasts / "top.mp3.part", false},
        {podcasts / "top.part.mp3", true},
        {rss / "elsewhere.part", true},
    };
    for (const auto& f : files) {
        fs::create_directories(f.file.parent_path());
        std::ofstream(f.file) << "bytes";
    }
    fs::create_directories(podcasts / "Folder.part");
    EXPECT_EQ(RunApp({}), 0);
    for (const auto& f : files)
        EXPECT_EQ(fs::exists(f.file), f.kept) << f.file;
    EXPECT_TRUE(fs::is_directory(podcasts / "Folder.part"));
}

TEST_F(NuvraAppTest, WithoutAFrameStartUpEndsCleanly) {
    SetMainFrameFactory(nullptr);
    CNuvraApp app;
    EXPECT_FALSE(app.InitInstance());
    EXPECT_EQ(app.GetMainWnd(), nullptr);
    app.ExitInstance();
    EXPECT_EQ(ShellListenerList::GetInstance().Count(), 0u);
    EXPECT_EQ(FindWindowOfThisProcess(nullptr, APP_TITLE), nullptr);
}

// The news folder is blocked by a file: the check fails, the user is told, the frame closes after
// its start-up screen and everything stops in order (run it under the sanitizers too).
TEST_F(NuvraAppTest, AFailedDatabaseCheckClosesTheFrameAndEndsStartUpCleanly) {
    nztest::MessageBoxRecorder boxes;
    CRegData::GetInstance().Load();
    std::u16string rss = CRegData::GetInstance().GetRssPath();
    rss.pop_back(); // the folder's own name, without its final backslash
    const fs::path blocked = DevicePathToHost(rss);
    fs::create_directories(blocked.parent_path());
    std::ofstream(blocked) << "not a folder";

    EXPECT_EQ(RunApp({}), 0);
    EXPECT_EQ(journal_.startupEnded.load(), 1);
    EXPECT_FALSE(journal_.databasesReady.load());
    ASSERT_EQ(boxes.Count(), 1u); // the check's report; no upgrade was tried after it
    EXPECT_EQ(boxes.Boxes()[0].text, LoadLocalizedString(IDS_DB_DAMAGED));
    EXPECT_FALSE(DBAgent::GetInstance().IsDatabasesReady());
    fs::remove(blocked);
}

// ---- the reader in other processes ----

class NuvraAppProcessTest : public testing::Test {
protected:
    void SetUp() override {
        root_ = nztest::DeviceRoot() / nztest::CurrentTestFolderName();
        fs::remove_all(root_);
        fs::create_directories(root_);
        env_ = std::make_unique<nztest::ScopedEnv>("NUVRA_DEVICE_ROOT", root_.c_str());
    }
    void TearDown() override {
        // A reader left running by a failed check must not outlive the test.
        for (pid_t pid : running_) {
            kill(pid, SIGKILL);
            nztest::WaitForPeer(pid);
        }
        env_.reset();
    }

    // Starts this program as the reader on the test's root.
    pid_t StartReader(std::vector<std::string> change = {}, const fs::path& errors = {}) {
        change.push_back("NZ_APP_PEER_ROOT=" + root_.string());
        const pid_t pid = nztest::StartPeer("app-reader", change, errors);
        running_.push_back(pid);
        return pid;
    }
    int WaitForExit(pid_t pid) {
        std::erase(running_, pid);
        return nztest::WaitForPeer(pid);
    }

    // Closes the running reader as the window manager would.
    static void CloseReader() {
        HWND reader = FindWindow(nullptr, APP_TITLE);
        ASSERT_NE(reader, nullptr);
        PostMessage(reader, WM_CLOSE, 0, 0);
    }
    static int FramesMade() {
        int n = 0;
        for (const auto& entry : fs::directory_iterator(GetDeviceRoot()))
            n += entry.path().filename().string().starts_with("frame-");
        return n;
    }

    fs::path root_;
    std::unique_ptr<nztest::ScopedEnv> env_;
    std::vector<pid_t> running_;
};

TEST_F(NuvraAppProcessTest, ASecondStartRaisesTheRunningReaderAndMakesNoFrame) {
    const pid_t first = StartReader();
    ASSERT_TRUE(WaitForFile(Marker("ready", first)));
    const pid_t second = StartReader();
    EXPECT_EQ(WaitForExit(second), 0);
    EXPECT_TRUE(WaitForFile(Marker("front", first)));
    EXPECT_FALSE(fs::exists(Marker("frame", second)));
    EXPECT_FALSE(fs::exists(Marker("ready", second)));
    CloseReader();
    EXPECT_EQ(WaitForExit(first), 0);
}

TEST_F(NuvraAppProcessTest, AStartAfterTheReaderWasKilledProceeds) {
    const pid_t first = StartReader();
    ASSERT_TRUE(WaitForFile(Marker("ready", first)));
    kill(first, SIGKILL);
    WaitForExit(first);
    const pid_t second = StartReader();
    EXPECT_TRUE(WaitForFile(Marker("ready", second)));
    CloseReader();
    EXPECT_EQ(WaitForExit(second), 0);
}

// Both race for the device on an empty root: one reader runs, the other only raises it, and the
// channel the first use subscribes exists once.
TEST_F(NuvraAppProcessTest, TwoStartsAtOnceLeaveOneReaderAndOneChannel) {
    const pid_t a = StartReader();
    const pid_t b = StartReader();
    ASSERT_TRUE(
        PumpUntil([&] { return fs::exists(Marker("ready", a)) || fs::exists(Marker("ready", b)); }, 60000));
    const pid_t winner = fs::exists(Marker("ready", a)) ? a : b;
    const pid_t loser = winner == a ? b : a;
    EXPECT_EQ(WaitForExit(loser), 0);
    EXPECT_EQ(FramesMade(), 1);
    EXPECT_FALSE(fs::exists(Marker("ready", loser)));
    CloseReader();
    EXPECT_EQ(WaitForExit(winner), 0);

    // What the stores hold afterwards.
    CRegData::GetInstance().Load();
    InstallRuntimeHooks();
    ASSERT_TRUE(DBAgent::GetInstance().CheckDatabases());
    LONG channels = -1;
    EXPECT_TRUE(ServiceAgent::GetInstance().GetService(KIND_RSS)->CountChannels(channels));
    EXPECT_EQ(channels, 1);
    DBAgent::GetInstance().CloseDatabases();
    CTaskAgent::DestroyInstance();
    UninstallRuntimeHooks();
}

TEST_F(NuvraAppProcessTest, WithoutADisplayTheReaderSaysHowToRunItAndTouchesNoData) {
    const fs::path errors = root_ / "stderr.txt";
    const pid_t reader =
        StartReader({"NZ_APP_PEER_SHOWN=1", "DISPLAY", "WAYLAND_DISPLAY", HEADLESS_ENV}, errors);
    EXPECT_EQ(WaitForExit(reader), 1);
    const std::string text = nztest::ReadFileBytes(errors);
    EXPECT_NE(text.find("no display"), std::string::npos) << text;
    EXPECT_NE(text.find("xvfb-run -a"), std::string::npos) << text;
    EXPECT_NE(text.find("NUVRA_HEADLESS=1"), std::string::npos) << text;
    EXPECT_EQ(FramesMade(), 0);
    EXPECT_FALSE(fs::exists(root_ / "Program Files"));
}

// A close while transfers run, as a person or the system asks for it, stops them at once: the
// reader ends with status 0 well before the slowest answer, no thread of it running on, its stores
// whole and no partial download left. A close to a reader whose UI thread is held ends it all the
// same, with what it had committed kept.
struct BusyCloseCase {
    const char* scenario;
    const char* request; // "SIGTERM", "SIGINT" or "uninstaller"
    int hangGuardMs;     // only against a reader that never ends
};

std::string CaseName(const testing::TestParamInfo<BusyCloseCase>& info) {
    return std::string(info.param.scenario) + "_" + info.param.request;
}

class ClosingReaderTest : public NuvraAppProcessTest, public testing::WithParamInterface<BusyCloseCase> {
protected:
    void SetUp() override {
        NuvraAppProcessTest::SetUp();
        // Feeds answer after 8 s, unless the test ends first.
        server_->Get("/slow/.*", [this](const httplib::Request&, httplib::Response& res) {
            ++slowRequests_;
            testEnd_.Wait(std::chrono::seconds(8));
            res.set_content("<rss version=\"2.0\"><channel><title>Slow</title></channel></rss>", "text/xml");
        });
        // 100 bytes a second of a long episode, until the client goes or the test ends.
        server_->Get("/trickle.mp3", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(1000000, "audio/mpeg", [this](size_t, size_t, httplib::DataSink& sink) {
                for (;;) {
                    if (!sink.write("0123456789", 10))
                        return false;
                    ++trickled_;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100)); // the server's pace
                    if (testEnded_)
                        return false;
                }
            });
        });
        server_.Start();
    }
    void TearDown() override {
        testEnded_ = true;
        testEnd_.Open();
        server_.Stop();
        NuvraAppProcessTest::TearDown();
    }

    // The reader's stores as the next start finds them.
    void CheckStores(const std::function<void()>& check) {
        CRegData::GetInstance().Load();
        InstallRuntimeHooks();
        ASSERT_TRUE(DBAgent::GetInstance().CheckDatabases());
        check();
        DBAgent::GetInstance().CloseDatabases();
        CTaskAgent::DestroyInstance();
        UninstallRuntimeHooks();
    }

    // Starts the closing reader of `scenario` (see StartScenario), its output into `log`, and waits
    // until its work is under way; 0 (the test failed) when it ended before.
    pid_t StartBusyReader(const std::string& scenario, const fs::path& log, bool holdClose = false) {
        std::vector<std::string> env{"NZ_APP_PEER_ROOT=" + root_.string(), "NZ_APP_PEER_SCENARIO=" + scenario,
                                     "NZ_APP_PEER_URL=" + server_.Url("")};
        if (holdClose)
            env.push_back("NZ_APP_PEER_HOLD_CLOSE=1");
        const pid_t reader = nztest::StartPeer("app-closing-reader", env, log);
        running_.push_back(reader);
        int ended = -1;
        EXPECT_TRUE(PumpUntil(
            [&] {
                if (waitpid(reader, &ended, WNOHANG) == reader)
                    return true;                                     // a reader that ended already fails at once
                if (scenario == "busy" && !fs::exists(Marker("writing", reader)))
                    return false;
                return scenario == "refresh"    ? slowRequests_ >= 2 // both refresh workers wait
                       : scenario == "download" ? trickled_ >= 1
                                                : fs::exists(Marker("busy", reader));
            },
            60000));
        if (ended == -1 && holdClose) {
            Touch(root_ / "hold-close");
            EXPECT_TRUE(PumpUntil(
                [&] { return waitpid(reader, &ended, WNOHANG) == reader || fs::exists(Marker("writing", reader)); },
                60000));
        }
        if (ended != -1) {
            ADD_FAILURE() << "the reader ended before the close: " << nztest::ReadFileBytes(log);
            std::erase(running_, reader);
            return 0;
        }
        return reader;
    }
    // Asks the reader to close as `request` says: "SIGTERM", "SIGINT" or "uninstaller" (which
    // finds its window and closes it, as the window manager does).
    static void AskToClose(pid_t reader, const std::string& request) {
        if (request == "uninstaller")
            CloseReader();
        else
            kill(reader, request == "SIGTERM" ? SIGTERM : SIGINT);
    }

    nztest::LoopbackServer server_;
    nztest::Gate testEnd_;
    std::atomic<int> slowRequests_{0};
    std::atomic<int> trickled_{0};
    std::atomic<bool> testEnded_{false};
};

TEST_P(ClosingReaderTest, EndsAtOnceWithItsStoresWhole) {
    const BusyCloseCase c = GetParam();
    const fs::path log = root_ / "reader.log";
    const std::string scenario = c.scenario;
    const pid_t reader = StartBusyReader(scenario, log);
    ASSERT_GT(reader, 0);

    const DWORD asked = GetTickCount();
    AskToClose(reader, c.request);
    EXPECT_EQ(nztest::WaitForPeer(reader, c.hangGuardMs), 0) << nztest::ReadFileBytes(log);
    RecordProperty("close_ms", static_cast<int>(GetTickCount() - asked)); // a figure, not a check
    std::erase(running_, reader);

    CheckStores([&] {
        LONG channels = -1;
        EXPECT_TRUE(ServiceAgent::GetInstance().GetService(KIND_RSS)->CountChannels(channels));
        EXPECT_EQ(channels, scenario == "refresh" ? 3 : scenario == "busy" ? 1 : 0);
    });
    if (scenario == "busy") { // the operation the close found half-way was let finish
        EXPECT_EQ(HeldRows(), std::vector<std::string>{"held half-way"});
    }
    if (scenario == "download") {
        const fs::path show = DevicePathToHost(CRegData::GetInstance().GetPodcastPath() + u"Trickling show");
        std::error_code ec;
        for (const auto& file : fs::directory_iterator(show, ec))
            ADD_FAILURE() << "left behind: " << file.path();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ClosingReaderTest,
    testing::Values(BusyCloseCase{"refresh", "SIGTERM", 5000}, BusyCloseCase{"refresh", "uninstaller", 5000},
                    BusyCloseCase{"download", "SIGTERM", 5000}, BusyCloseCase{"download", "SIGINT", 5000},
                    BusyCloseCase{"download", "uninstaller", 5000}, BusyCloseCase{"busy", "SIGTERM", 30000},
                    BusyCloseCase{"busy", "uninstaller", 30000}),
    CaseName);

// A person closes the reader during Refresh All (or while it is busy) and starts it again at once:
// the new start waits for the closing reader to end, and then opens its own window, instead of
// taking the closing reader for one that does not answer. A close during Refresh All is quick:
// here the database worker keeps it going until the new start has found the device held.
using StartAfterCloseTest = ClosingReaderTest;

TEST_P(StartAfterCloseTest, ANewStartWaitsForTheClosingReader) {
    const BusyCloseCase c = GetParam();
    const std::string scenario = c.scenario;
    const fs::path firstLog = root_ / "first.log", secondLog = root_ / "second.log";
    const pid_t first = StartBusyReader(scenario, firstLog, true);
    ASSERT_GT(first, 0);

    const DWORD asked = GetTickCount();
    AskToClose(first, c.request);
    Sleep(100); // as a person starts again with the same command at once
    const pid_t second = StartReader({"NZ_APP_PEER_NOTE_HELD=1"}, secondLog);
    int ended = -1;
    const auto secondEnded = [&] { return ended != -1 || waitpid(second, &ended, WNOHANG) == second; };
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(Marker("found-held", second)) || secondEnded(); }, 60000));
    Touch(root_ / "let-close");
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(Marker("ready", second)) || secondEnded(); },
                          c.hangGuardMs + 60000));
    RecordProperty("window_after_close_ms", static_cast<int>(GetTickCount() - asked)); // a figure
    ASSERT_EQ(ended, -1) << "the second start ended without a window: " << nztest::ReadFileBytes(secondLog);
    EXPECT_EQ(FramesMade(), 1); // only the second start's
    EXPECT_EQ(WaitForExit(first), 0) << nztest::ReadFileBytes(firstLog);

    CloseReader();
    EXPECT_EQ(WaitForExit(second), 0) << nztest::ReadFileBytes(secondLog);
}

INSTANTIATE_TEST_SUITE_P(Cases, StartAfterCloseTest,
                         testing::Values(BusyCloseCase{"refresh", "uninstaller", 5000},
                                         BusyCloseCase{"refresh", "SIGTERM", 5000},
                                         BusyCloseCase{"busy", "SIGTERM", 30000}),
                         CaseName);

} // namespace
