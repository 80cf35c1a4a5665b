// The main frame as other processes meet it: the sync bridge's window messages and WM_COPYDATA
// over the real cross-process path (from this test program started again as a stand-in desktop
// link), while a modal dialog is open and while the databases are compacted at exit; and a second
// start of the reader, which raises the first and makes no frame.
#include "FrameTestSupport.h"
#include "MessageBoxRecorder.h"

#include "platform/controls/Dialog.h"
#include "platform/files/Files.h"
#include "platform/window/CrossProcess.h"
#include "platform/window/MessageBoxWindow.h"
#include "resources/AppTitle.h"
#include "resources/ResourceIds.h"
#include "runtime/RegData.h"
#include "runtime/SyncMessages.h"
#include "storage/ResourcePool.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace frametest;

// ---- the roles this program plays in other processes ----

// Runs a script of sync-bridge calls against the reader: "post:<msg>", "send:<msg>" and
// "copy:<tag>:<text>" (hex numbers; "\0" in a text is a terminator byte inside the count), one
// answer per line into NZ_FRAME_OUT.
int RunSyncScript() {
    HWND reader = nullptr;
    for (int i = 0; i < 500 && !reader; ++i) {
        reader = FindWindow(nullptr, APP_TITLE);
        if (!reader)
            usleep(10000);
    }
    std::ofstream out(std::getenv("NZ_FRAME_OUT"));
    if (!reader) {
        out << "no reader\n";
        return 3;
    }
    std::stringstream script(std::getenv("NZ_FRAME_SCRIPT"));
    for (std::string step; std::getline(script, step, ';');) {
        const std::string kind = step.substr(0, step.find(':'));
        const std::string rest = step.substr(kind.size() + 1);
        const UINT msg = static_cast<UINT>(std::stoul(rest.substr(0, rest.find(':')), nullptr, 16));
        if (kind == "post") {
            out << (PostMessage(reader, msg, 0, 0) ? "posted" : "not posted") << "\n";
        } else if (kind == "send") {
            out << SendMessage(reader, msg, 0, 0) << "\n";
        } else {
            std::string text = rest.substr(rest.find(':') + 1);
            for (size_t at; (at = text.find("\\0")) != std::string::npos;)
                text.replace(at, 2, std::string(1, '\0'));
            COPYDATASTRUCT data;
            data.dwData = msg;
            data.cbData = static_cast<DWORD>(text.size());
            data.lpData = text.data();
            out << SendMessage(reader, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data)) << "\n";
        }
    }
    return 0;
}

// The reader itself, as `veltrano` runs it; the markers tell the test when it shows its channels
// (with another window put in front of it then) and when it was brought to the front again.
int RunReader() {
    setenv(HEADLESS_ENV, "1", 1);
    InstallLanguageStartup();
    SetMainFrameFactory([] {
        Touch(Marker("frame", getpid()));
        return MakeMainFrame();
    });
    static wintest::Handlers keep; // kept to the process's end: the watcher points at it
    static HWND cover = nullptr;
    HWND watcher = wintest::MakeWindow(keep, nullptr, nullptr, RECT{0, 0, 0, 0}, 0);
    SetTimer(watcher, 1, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        HWND frame = FindWindowOfThisProcess(nullptr, APP_TITLE);
        if (!frame || !DDViewManager::HasInstance())
            return;
        DDViewManager* vm = DDViewManager::Instance();
        if (!cover && vm->IsInputReady() && vm->GetViewMode() == VIEW_CHANNELS) {
            static wintest::Handlers coverKeep;
            cover = wintest::MakeWindow(coverKeep, nullptr, nullptr, RECT{0, 0, 480, 640}, WS_VISIBLE,
                                        u"Nz Cover");
            SetForegroundWindow(cover);
            Touch(Marker("ready", getpid()));
        } else if (cover && GetForegroundWindow() == frame && !fs::exists(Marker("front", getpid()))) {
            Touch(Marker("front", getpid()));
        }
    });
    // With NZ_FRAME_NOTE_LOOKED, the marker "looked" says that this start has tried once to raise
    // the running reader's window, and could not.
    if (std::getenv("NZ_FRAME_NOTE_LOOKED")) {
        const HWND running = FindWindow(nullptr, APP_TITLE);
        if (!running || !SetForegroundWindow(running))
            Touch(Marker("looked", getpid()));
    }
    char name[] = "veltrano";
    char* argv[] = {name, nullptr};
    return RunNuvraApp(1, argv);
}

// What a reader run by RunReaderWithSomethingOpen opens once it shows its channels (NZ_FRAME_OPEN):
// "menu" (the Menu softkey's popup menu), "box" (the exit question), "about" (the about box),
// "settings" (the settings sheet) or "reader" (an entry in the item reader).
struct Opener {
    std::string what;
    int stage = 0;
    CMainFrame* frame = nullptr;

    // Called every 20 ms on the UI thread, from whatever loop it is in; true once the thing shows.
    bool Step() {
        HWND main = FindWindowOfThisProcess(nullptr, APP_TITLE);
        if (!main || !frame || !DDViewManager::HasInstance())
            return false;
        DDViewManager* vm = DDViewManager::Instance();
        const bool still = vm->IsInputReady() && !vm->IsAnimating();
        if (stage == 0 && still && vm->GetViewMode() == VIEW_CHANNELS) {
            stage = 1;
            const std::map<std::string, UINT> commands{
                {"menu", IDM_MENU}, {"box", IDM_EXIT}, {"about", IDM_ABOUT}, {"settings", IDM_SETTING}};
            if (auto c = commands.find(what); c != commands.end())
                PostMessage(main, WM_COMMAND, c->second, 0);
            else
                MakeChannel();
        } else if (what == "reader" && still && stage < 3) {
            // The channel's row, then the first entry's, opened as a tap on the row does.
            const CViewList* list = ShownList();
            const int mode = stage == 1 ? VIEW_CHANNELS : VIEW_NEWS;
            if (list && vm->GetViewMode() == mode && !list->GetRows().empty()) {
                const uint32_t row = list->GetRows().front().handle;
                ++stage;
                PostMessage(main, WM_LIST_SELECT, row, 0);
                PostMessage(main, WM_LIST_OPEN, row, 0);
            }
        }
        if (what == "menu")
            return vm->GetViewMode() == VIEW_MENU && still;
        if (what == "box")
            return Visible(FindWindowOfThisProcess(kMessageBoxClass, u"Exit"));
        if (what == "about")
            return Visible(FindWindowOfThisProcess(nullptr, u"About"));
        if (what == "settings")
            return Visible(FindWindowOfThisProcess(nullptr, u"Setting"));
        return Visible(frame->GetReaderWindow());
    }
    static bool Visible(HWND w) { return w && IsWindowVisible(w); }
    // A news channel with two entries, as an import stores it.
    static void MakeChannel() {
        auto* c = new Channel(); // the pool owns it; the service takes it over
        c->SetTitle(u"Open news");
        c->SetXmlUrl(u"http://feeds.test/open");
        for (const char16_t* title : {u"First", u"Second"}) {
            auto* e = new Item(); // owned by the channel from AddItem on
            e->SetTitle(title);
            e->SetLink(u"http://feeds.test/open/" + std::u16string(title));
            c->AddItem(e);
        }
        ServiceAgent::GetInstance().GetService(KIND_RSS)->AddChannel(c->GetHandle(), 1);
    }
};

// The reader as `veltrano` runs it, with something open (Opener); the marker "open" tells the test
// that it shows. Boxes are windows with loops of their own, as in the program's window.
int RunReaderWithSomethingOpen() {
    setenv(HEADLESS_ENV, "1", 1);
    UseScreenMessageBoxes();
    InstallLanguageStartup();
    static Opener opener;
    opener.what = std::getenv("NZ_FRAME_OPEN");
    SetMainFrameFactory([] {
        auto frame = std::make_unique<CMainFrame>();
        opener.frame = frame.get();
        return frame;
    });
    static wintest::Handlers keep; // kept to the process's end: the watcher points at it
    HWND watcher = wintest::MakeWindow(keep, nullptr, nullptr, RECT{0, 0, 0, 0}, 0);
    SetTimer(watcher, 1, 20, [](HWND, UINT, UINT_PTR, DWORD) {
        if (opener.Step() && !fs::exists(Marker("open", getpid())))
            Touch(Marker("open", getpid()));
    });
    char name[] = "veltrano";
    char* argv[] = {name, nullptr};
    return RunNuvraApp(1, argv);
}

[[maybe_unused]] const bool g_roles =
    nztest::AddPeerRole("frame-sync", &InTestsRoot<RunSyncScript>) &&
    nztest::AddPeerRole("frame-reader", &InTestsRoot<RunReader>) &&
    nztest::AddPeerRole("frame-reader-open", &InTestsRoot<RunReaderWithSomethingOpen>);

std::string Hex(UINT v) {
    std::ostringstream s;
    s << std::hex << v;
    return s.str();
}
std::string Post(UINT msg) {
    return "post:" + Hex(msg);
}
std::string Send(UINT msg) {
    return "send:" + Hex(msg);
}
std::string Copy(UINT tag, const std::string& text) {
    return "copy:" + Hex(tag) + ":" + text;
}

// Runs the script in a stand-in desktop link process; its answers.
std::vector<std::string> RunDesktop(const std::vector<std::string>& steps) {
    std::string script;
    for (const std::string& s : steps)
        script += (script.empty() ? "" : ";") + s;
    const fs::path out = GetDeviceRoot() / ("desktop-" + std::to_string(GetTickCount()) + ".txt");
    const pid_t pid =
        nztest::StartPeer("frame-sync", {"NZ_FRAME_ROOT=" + GetDeviceRoot().string(),
                                         "NZ_FRAME_SCRIPT=" + script, "NZ_FRAME_OUT=" + out.string()});
    EXPECT_EQ(nztest::WaitForPeer(pid), 0);
    std::vector<std::string> answers;
    std::ifstream in(out);
    for (std::string line; std::getline(in, line);)
        answers.push_back(line);
    return answers;
}

class MainFrameProcessTest : public testing::Test {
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

    // The desktop's data file, where the bridge's host writes it.
    static void WriteDesktopFile(const std::string& xml) {
        const fs::path file = DevicePathToHost(CRegData::GetInstance().GetTempPath() + u"syncData.xml");
        fs::create_directories(file.parent_path());
        std::ofstream(file, std::ios::binary) << xml;
    }

    ReaderApp app_;
};

// A session as the desktop drives it, from another process: the sync mode of the lists follows
// start and end, a data file becomes a channel on the screen, the version check answers by the
// desktop's major version (with its box), and texts are read up to their byte count only.
TEST_F(MainFrameProcessTest, TheSyncBridgesMessagesReachTheSyncManagerAcrossProcesses) {
    nztest::MessageBoxRecorder boxes;
    ASSERT_TRUE(app_.Start());
    ASSERT_TRUE(app_.WaitForMainView());

    EXPECT_EQ(RunDesktop({Send(WM_SYNC_WAIT_START), Send(WM_SYNC_START), Send(WM_SYNC_CHECK)}),
              (std::vector<std::string>{"6", "1", "1"}));
    EXPECT_TRUE(app_.OnUi([] { return DDViewManager::Instance()->IsSyncMode(); }));
    EXPECT_EQ(SyncManager::GetInstance().GetLastCommand(), static_cast<UINT>(WM_SYNC_START));

    WriteDesktopFile(R"(<?xml version="1.0" encoding="utf-8"?><opml><body>
        <outline type="rss" text="Synced" xmlUrl="http://synced.test/rss">
          <item><title>s1</title><link>http://synced.test/1</link><pubDate>1200000000</pubDate></item></outline>
      </body></opml>)");
    EXPECT_EQ(RunDesktop({Copy(WM_SYNC_DATA, "data"), Copy(WM_SYNC_VER_CHECK, "2.5"),
                          Copy(WM_SYNC_VER_CHECK, "3.0\\0garbage"), Copy(WM_SYNC_VER_CHECK, "1.9"),
                          Copy(WM_SYNC_VER_CHECK, "2"), Copy(0x999, "2.5"), Copy(WM_SYNC_PROGRESS, "50"),
                          Send(WM_SYNC_UPDATE), Send(WM_SYNC_CHECK_CANCEL), Send(WM_SYNC_CLOSE)}),
              (std::vector<std::string>{"1", "12", "10", "11", "-99", "1", "1", "1", "14", "1"}));
    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[0].caption, u"Nuvra Zavive Sync");
    EXPECT_NE(boxes.Boxes()[0].text.find(u"Please update to the latest Nuvra Zavive!"), std::u16string::npos);
    EXPECT_NE(boxes.Boxes()[1].text.find(u"Please update your PC"), std::u16string::npos);

    // The data file's channel arrives on the screen.
    ASSERT_TRUE(app_.WaitUntil([] { return !RowTitles(ShownList()).empty(); }));
    EXPECT_EQ(app_.OnUi([] { return RowTitles(ShownList()); }), std::vector<std::u16string>{u"Synced(1)"});
    EXPECT_EQ(RunDesktop({Send(WM_SYNC_CHECK), Post(WM_SYNC_END)}),
              (std::vector<std::string>{"1", "posted"}));
    EXPECT_TRUE(app_.WaitUntil([] { return !DDViewManager::Instance()->IsSyncMode(); }));
    EXPECT_EQ(SyncManager::GetInstance().GetLastCommand(), static_cast<UINT>(WM_SYNC_END));
}

// A modal dialog runs its own loop on the UI thread: the bridge's sends are still answered.
TEST_F(MainFrameProcessTest, TheBridgeIsAnsweredWhileAModalDialogIsOpen) {
    std::atomic<HWND> dialog{nullptr};
    FrameDialogs dialogs;
    dialogs.about = [&] {
        DialogTemplate tmpl;
        tmpl.title = u"About";
        CDialog about(tmpl);
        // Known to the test once it shows; the test ends it.
        app_.OnUiLater([&] { dialog = about.GetSafeHwnd(); });
        about.DoModal();
    };
    ScopedDialogs scoped(dialogs);
    ASSERT_TRUE(app_.Start());
    ASSERT_TRUE(app_.WaitForMainView());
    PostMessage(app_.FrameWindow(), WM_COMMAND, IDM_ABOUT, 0);
    ASSERT_TRUE(wintest::PumpUntil([&] { return dialog.load() != nullptr; }));

    EXPECT_EQ(RunDesktop({Send(WM_SYNC_START), Copy(WM_SYNC_VER_CHECK, "2.1"), Send(WM_SYNC_CHECK),
                          Send(WM_SYNC_END)}),
              (std::vector<std::string>{"1", "12", "1", "1"}));
    EXPECT_TRUE(app_.OnUi([&] { return IsWindow(dialog.load()) != FALSE; }));
    app_.OnUi([&] { EndDialog(dialog.load(), IDOK); });
    EXPECT_TRUE(app_.WaitUntil([&] { return !IsWindow(dialog.load()); }));
}

// Compaction at exit blocks the sync commands; the bridge hears the refusal while it runs, and
// the session state is what it was afterwards.
TEST_F(MainFrameProcessTest, SyncCommandsAreRefusedWhileTheDatabasesAreCompactedAtExit) {
    WriteSetting(u"GUSECOUNT", 99); // this start is the 100th
    WriteSetting(u"ReorganizeCount", 100);
    nztest::MessageBoxRecorder boxes;
    ASSERT_TRUE(app_.Start());
    ASSERT_TRUE(app_.WaitForMainView());

    // Deleted entries leave free pages that the compaction gives back.
    std::vector<std::u16string> many;
    for (int i = 0; i < 1500; ++i)
        many.push_back(u"entry " + IntToWide(i) + u" with a title long enough to take some room");
    ASSERT_NE(Subscribe(app_, u"Bulky", many), 0u);
    app_.OnUi([] {
        Service* news = ServiceAgent::GetInstance().GetService(KIND_RSS);
        HandleList channels;
        news->GetListHandleManager().GetChannelHandles(channels);
        news->GetListHandleManager().SetCurrentChannel(channels.front());
        news->ClearCurrentChannel();
    });
    const fs::path rssDb = DevicePathToHost(CRegData::GetInstance().GetRssPath() + u"RSS.db");
    EXPECT_GT(FreePages(rssDb), 10);

    // The compaction waits in its room check until the desktop has spoken.
    HeldRoomCheck held;
    boxes.Answer(IDOK); // close
    boxes.Answer(IDOK); // compress
    PostMessage(app_.FrameWindow(), WM_COMMAND, IDM_EXIT, 0);
    ASSERT_TRUE(held.Reached());
    EXPECT_EQ(RunDesktop({Send(WM_SYNC_CHECK), Copy(WM_SYNC_VER_CHECK, "2.5"), Copy(WM_SYNC_DATA, "x"),
                          Send(WM_SYNC_WAIT_START), Send(WM_SYNC_CHECK_CANCEL)}),
              (std::vector<std::string>{"-99", "-99", "-99", "6", "14"}));
    held.Release();
    EXPECT_EQ(app_.Join(), 0);

    ASSERT_EQ(boxes.Count(), 2u);
    EXPECT_EQ(boxes.Boxes()[1].text, u"Do you want to compress DB?");
    EXPECT_EQ(boxes.Boxes()[1].caption, u"DB Compressing");
    EXPECT_EQ(FreePages(rssDb), 0);
    EXPECT_EQ(SyncManager::GetInstance().GetLastCommand(), static_cast<UINT>(WM_SYNC_END));
    EXPECT_EQ(SyncManager::GetInstance().Dispatch(WM_SYNC_END, u""), SYNC_OK); // accepted again
}

// The person leaves through the menu's Exit, with the stores due for compaction, and starts the
// reader again at once. The reader being compacted is closing: the new start does not raise its
// window and end, but waits for its end and opens a window of its own, however long the compaction
// takes (here longer than a start waits for a reader that does not answer); the sync bridge still
// finds the closing reader meanwhile (it refuses its commands).
TEST_F(MainFrameProcessTest, AStartWhileTheExitCompactsWaitsForTheEndAndOpensItsOwnWindow) {
    WriteSetting(u"GUSECOUNT", 99); // this start is the 100th
    WriteSetting(u"ReorganizeCount", 100);
    nztest::MessageBoxRecorder boxes;
    // The device, as the reader's process holds it while it runs and closes.
    std::unique_ptr<SingleInstanceLock> device = SingleInstanceLock::TryAcquire(ReaderInstanceLockName());
    ASSERT_NE(device, nullptr);
    ASSERT_TRUE(app_.Start());
    ASSERT_TRUE(app_.WaitForMainView());

    constexpr DWORD kHoldGuardMs = 120000;
    HeldRoomCheck held(kHoldGuardMs);
    boxes.Answer(IDOK); // close
    boxes.Answer(IDOK); // compress
    PostMessage(app_.FrameWindow(), WM_COMMAND, IDM_EXIT, 0);
    ASSERT_TRUE(held.Reached());
    EXPECT_EQ(RunDesktop({Send(WM_SYNC_CHECK)}), std::vector<std::string>{"-99"});
    const fs::path log = GetDeviceRoot() / "second-start.log";
    const pid_t second = nztest::StartPeer(
        "frame-reader", {"NZ_FRAME_ROOT=" + GetDeviceRoot().string(), "NZ_FRAME_NOTE_LOOKED=1"}, log);
    nztest::PeerEnder ender{second};
    int status = -1;
    const auto ended = [&] { return status != -1 || waitpid(second, &status, WNOHANG) == second; };
    const fs::path looked = Marker("looked", second);
    ASSERT_TRUE(wintest::PumpUntil([&] { return fs::exists(looked) || ended(); }, 60000));
    // The compaction goes on past the time the new start gives a reader that does not answer,
    // counted from its first look by its own clock (the marker's time).
    const auto waitedPast = fs::last_write_time(looked) + std::chrono::milliseconds(kCrossProcessTimeoutMs + 2000);
    ASSERT_TRUE(wintest::PumpUntil([&] { return fs::file_time_type::clock::now() > waitedPast || ended(); },
                                   kHoldGuardMs / 2));
    ASSERT_EQ(status, -1) << "the second start gave up on the closing reader: " << nztest::ReadFileBytes(log);
    held.Release();
    EXPECT_EQ(app_.Join(), 0);
    device.reset(); // the closing reader's process ends

    ASSERT_TRUE(wintest::PumpUntil([&] { return fs::exists(Marker("frame", second)) || ended(); }, 60000));
    ASSERT_EQ(status, -1) << "the second start ended without a window of its own: " << nztest::ReadFileBytes(log);
    ASSERT_TRUE(wintest::PumpUntil([&] { return fs::exists(Marker("ready", second)) || ended(); }, 60000));
    HWND reader = FindWindow(nullptr, APP_TITLE);
    ASSERT_NE(reader, nullptr);
    PostMessage(reader, WM_CLOSE, 0, 0);
    ender.pid = 0;
    EXPECT_EQ(nztest::WaitForPeer(second), 0) << nztest::ReadFileBytes(log);
}

// A second start while the reader runs raises the running reader's window and makes no frame.
TEST_F(MainFrameProcessTest, ASecondStartRaisesTheRunningReaderAndMakesNoFrame) {
    const std::vector<std::string> env{"NZ_FRAME_ROOT=" + GetDeviceRoot().string()};
    const pid_t first = nztest::StartPeer("frame-reader", env);
    ASSERT_TRUE(wintest::PumpUntil([&] { return fs::exists(Marker("ready", first)); }, 60000));
    const pid_t second = nztest::StartPeer("frame-reader", env);
    EXPECT_EQ(nztest::WaitForPeer(second), 0);
    EXPECT_TRUE(wintest::PumpUntil([&] { return fs::exists(Marker("front", first)); }, 60000));
    EXPECT_FALSE(fs::exists(Marker("frame", second)));
    EXPECT_TRUE(fs::exists(Marker("frame", first)));

    HWND reader = FindWindow(nullptr, APP_TITLE);
    ASSERT_NE(reader, nullptr);
    PostMessage(reader, WM_CLOSE, 0, 0);
    EXPECT_EQ(nztest::WaitForPeer(first), 0);
}

// A second start that finds the device's reader running but no window of it that answers (a
// reader that hangs, or one still without its window) says why and ends with a non-zero status,
// without making a frame.
TEST_F(MainFrameProcessTest, ASecondStartThatCannotReachTheRunningReaderSaysWhyAndFails) {
    const std::unique_ptr<SingleInstanceLock> running =
        SingleInstanceLock::TryAcquire(ReaderInstanceLockName());
    ASSERT_NE(running, nullptr);
    const fs::path log = GetDeviceRoot() / "second-start.log";
    const pid_t second =
        nztest::StartPeer("frame-reader", {"NZ_FRAME_ROOT=" + GetDeviceRoot().string()}, log);
    EXPECT_EQ(nztest::WaitForPeer(second), 1);
    EXPECT_NE(nztest::ReadFileBytes(log).find("a reader already runs on this device"), std::string::npos)
        << nztest::ReadFileBytes(log);
    EXPECT_FALSE(fs::exists(Marker("frame", second)));
}

// A close request, as the uninstaller sends it (the window found by its title in another process,
// WM_CLOSE posted to it), or as the system sends SIGTERM or SIGINT, ends the reader whatever it
// shows, with its stores closed: no write-ahead log is left behind.
struct CloseCase {
    const char* open;    // what the reader shows (Opener)
    const char* request; // "uninstaller", "SIGTERM" or "SIGINT"
};

class ReaderCloseTest : public MainFrameProcessTest, public testing::WithParamInterface<CloseCase> {};

TEST_P(ReaderCloseTest, ACloseRequestEndsTheReaderWhateverItShows) {
    const CloseCase c = GetParam();
    const fs::path log = GetDeviceRoot() / (std::string("reader-") + c.open + ".log");
    const pid_t reader = nztest::StartPeer(
        "frame-reader-open",
        {"NZ_FRAME_ROOT=" + GetDeviceRoot().string(), std::string("NZ_FRAME_OPEN=") + c.open}, log);
    // A reader that outlives a failed check is ended with it.
    nztest::PeerEnder ender{reader};
    ASSERT_TRUE(wintest::PumpUntil([&] { return fs::exists(Marker("open", reader)); }, 60000))
        << c.open << " did not open: " << nztest::ReadFileBytes(log);
    const fs::path wal = DevicePathToHost(std::u16string(kProgramFolder) + u"Nuvra2\\RSS\\RSS.db-wal");
    EXPECT_TRUE(fs::exists(wal)) << "the news store is not open";

    const std::string request = c.request;
    if (request == "uninstaller")
        EXPECT_EQ(RunDesktop({Post(WM_CLOSE)}), std::vector<std::string>{"posted"});
    else
        kill(reader, request == "SIGTERM" ? SIGTERM : SIGINT);
    ender.pid = 0;
    EXPECT_EQ(nztest::WaitForPeer(reader), 0) << "the reader with " << c.open << " open did not end on "
                                              << request << ": " << nztest::ReadFileBytes(log);
    EXPECT_FALSE(fs::exists(wal)) << "the news store was not closed";
}

INSTANTIATE_TEST_SUITE_P(Cases, ReaderCloseTest,
                         testing::Values(CloseCase{"reader", "uninstaller"}, CloseCase{"box", "uninstaller"},
                                         CloseCase{"settings", "uninstaller"}, CloseCase{"menu", "SIGTERM"},
                                         CloseCase{"about", "SIGTERM"}, CloseCase{"reader", "SIGINT"},
                                         CloseCase{"box", "SIGINT"}),
                         [](const testing::TestParamInfo<CloseCase>& info) {
                             return std::string(info.param.open) + "_" + info.param.request;
                         });

} // namespace
