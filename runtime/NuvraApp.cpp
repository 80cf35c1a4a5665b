#include "runtime/NuvraApp.h"

#include "platform/files/Device.h"
#include "platform/files/Files.h"
#include "platform/kernel/Error.h"
#include "platform/kernel/Time.h"
#include "platform/net/Internet.h"
#include "platform/text/Text.h"
#include "platform/window/CrossProcess.h"
#include "platform/window/Cursor.h"
#include "platform/window/WindowServer.h"
#include "resources/AppTitle.h"
#include "runtime/DownloadPodItemTask.h"
#include "runtime/FileUtil.h"
#include "runtime/InitalProcTask.h"
#include "runtime/MIMECmdLineInfo.h"
#include "runtime/MigrateDataFolder.h"
#include "runtime/RegData.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/ShellAgent.h"
#include "runtime/TaskAgent.h"
#include "storage/DBAgent.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <thread>
#include <unistd.h>

namespace {

std::mutex g_setupLock;
MainFrameFactory g_frameFactory;
LanguageStartup g_language;

MainFrameFactory FrameFactory() {
    std::lock_guard lock(g_setupLock);
    return g_frameFactory;
}

LanguageStartup Language() {
    std::lock_guard lock(g_setupLock);
    return g_language;
}

bool WantsMemoryScreen() {
    const char* value = std::getenv(HEADLESS_ENV);
    return value && *value && std::strcmp(value, "0") != 0;
}

void ReportNoDisplay(const char* program) {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 && *x11) || (wayland && *wayland))
        std::fprintf(stderr, "veltrano: cannot open a window on the display (%s).\n",
                     x11 && *x11 ? x11 : wayland);
    else
        std::fprintf(stderr, "veltrano: no display: neither DISPLAY nor WAYLAND_DISPLAY is set.\n");
    std::fprintf(stderr,
                 "The reader needs a display for its window. Without one, run it under a virtual X server:\n"
                 "    xvfb-run -a '%s'\n"
                 "or set %s=1 to run it on the in-memory screen, which shows nothing.\n",
                 program, HEADLESS_ENV);
}

// SIGTERM and SIGINT ask the reader to close, as closing its window does: its transfers stop at
// once, its stores are closed and it ends whatever it shows. The handler only writes to a pipe; a
// thread of its own turns that into WM_CLOSE for the main window (or the next one made, when there
// is none yet). A second signal of the same kind ends the program at once.
//
// A UI thread that is busy (a long page layout) cannot take the close up, whether a signal asked for
// it or another thread posted it (the window's close, another process's request). Once it has not within
// kCloseTakenGraceMs, the watcher ends the process itself: after the database worker has finished
// the operation it is in, so that no transaction of ours is cut half-way, with status 0. What was
// committed is kept; SQLite's journal keeps every store consistent across such an end.
// How long the end waits for a worker that outlived the scheduler's stop.
constexpr DWORD kStoppedWorkerWaitMs = 10000;
// How long a start waits for the reader that holds the device to show its window or to end: the
// time a window has to answer another process, which a busy reader's close keeps within. A reader
// that answers that it is closing (its compaction at exit may take longer) is waited for as long as
// it keeps answering so.
constexpr DWORD kInstanceWaitMs = kCrossProcessTimeoutMs;
static_assert(kInstanceWaitMs > kCloseTakenGraceMs + kDatabaseHoldMs);

// A close was asked for. No transfer holds it up: each ends at once, as stopped. A start meanwhile
// finds no window of this reader to raise and waits for its end.
void NoteClosing() {
    SetInternetClosing(true);
    SetClosingToOtherProcesses(true);
}

class CloseSignalWatcher {
public:
    static CloseSignalWatcher& Instance() {
        static CloseSignalWatcher* const watcher = new CloseSignalWatcher; // the handler may outlive statics
        return *watcher;
    }

    void Start();
    // Ends the watcher's thread: no thread of it outlives the program's return.
    void Stop();
    // A close was posted to the main window from another thread (the window's close, another
    // process's request): watched as a signal's is, without posting another.
    void ClosePosted() { Write(kPosted); }
    // The UI thread took the close request up: the ordered close runs, however long it takes.
    void CloseTaken() {
        std::lock_guard lock(mutex_);
        taken_ = true;
        changed_.notify_all();
    }

    static void OnSignal(int);

private:
    static constexpr char kStop = 0;
    static constexpr char kSignal = 1;
    static constexpr char kPosted = 2;

    void Write(char byte) {
        if (const int fd = writeFd_.load(); fd >= 0) [[maybe_unused]]
            const auto written = write(fd, &byte, 1);
    }
    void Run(int fd);
    // True when the close was taken up or the watcher stops within `ms`.
    bool WaitForTaken(DWORD ms) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::milliseconds(ms), [this] { return taken_ || stopping_; });
    }

    std::atomic<int> writeFd_{-1};
    int readFd_ = -1;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool taken_ = false;
    bool stopping_ = false;
};

void CloseSignalWatcher::OnSignal(int) {
    const int saved = errno;
    Instance().Write(kSignal);
    errno = saved;
}

void CloseSignalWatcher::Start() {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0)
        return;
    readFd_ = fds[0];
    writeFd_ = fds[1];
    thread_ = std::thread([this, fd = fds[0]] { Run(fd); });
    struct sigaction action {};
    action.sa_handler = &CloseSignalWatcher::OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int signal : {SIGTERM, SIGINT})
        sigaction(signal, &action, nullptr);
}

void CloseSignalWatcher::Run(int fd) {
    char byte = 0;
    for (;;) {
        const ssize_t n = read(fd, &byte, 1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || byte == kStop)
            return;
        NoteClosing();
        if (byte == kSignal) {
            // A reader that is still starting has no window to ask yet.
            HWND main = nullptr;
            while (!(main = WindowServer::Instance().MainWindow())) {
                std::unique_lock lock(mutex_);
                if (changed_.wait_for(lock, std::chrono::milliseconds(20), [this] { return stopping_; }))
                    return;
            }
            PostMessage(main, WM_CLOSE, 0, 0);
        }
        if (WaitForTaken(kCloseTakenGraceMs))
            continue;
        HoldDatabaseWorkForExit(kDatabaseHoldMs);
        std::fflush(nullptr);
        _exit(0);
    }
}

void CloseSignalWatcher::Stop() {
    if (!thread_.joinable())
        return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        changed_.notify_all();
    }
    // The handlers stay; a late signal finds no pipe and is dropped: the program ends anyway.
    Write(kStop);
    thread_.join();
    close(writeFd_.exchange(-1));
    close(readFd_);
    readFd_ = -1;
    std::lock_guard lock(mutex_);
    taken_ = stopping_ = false;
}

} // namespace

void SetMainFrameFactory(MainFrameFactory factory) {
    std::lock_guard lock(g_setupLock);
    g_frameFactory = std::move(factory);
}

void SetLanguageStartup(LanguageStartup steps) {
    std::lock_guard lock(g_setupLock);
    g_language = std::move(steps);
}

CNuvraApp::~CNuvraApp() {
    DestroyMainFrame();
    if (hookInstalled_)
        SetPreTranslateHook(std::move(previousHook_));
}

bool CNuvraApp::InitInstance() {
    SetCursor(LoadCursor(nullptr, IDC_WAIT));
    InitApplication();
    ShellAgent::GetInstance();
    if (const LanguageStartup language = Language(); language.useProgramResources)
        language.useProgramResources();

    const MainFrameFactory factory = FrameFactory();
    frame_ = factory ? factory() : nullptr;
    if (!frame_) {
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        return false;
    }
    ShellAgent::GetInstance().AddListener(frame_->GetShell());

    CMIMECmdLineInfo commandLine;
    commandLine.ParseCommandLine(params_);
    if (commandLine.IsStart())
        frame_->MarkSyncLaunch(1);

    mainWnd_ = frame_->LoadFrame();
    if (!mainWnd_) {
        DestroyMainFrame();
        SetCursor(LoadCursor(nullptr, IDC_ARROW));
        return false;
    }
    WindowServer::Instance().SetMainWindow(mainWnd_);
    SetCloseRequestObserver(mainWnd_, [] { CloseSignalWatcher::Instance().ClosePosted(); });
    SetWindowText(mainWnd_, APP_TITLE);
    ShowWindow(mainWnd_, SW_SHOW);
    UpdateWindow(mainWnd_);
    // Modal loops of the UI thread hand their messages to the frame too.
    previousHook_ = SetPreTranslateHook([this](MSG& msg) {
        NoteCloseTaken(msg);
        return frame_ && frame_->PreTranslateMessage(msg);
    });
    hookInstalled_ = true;
    SetCursor(LoadCursor(nullptr, IDC_ARROW));
    return true;
}

bool CNuvraApp::InitApplication() {
    const LanguageStartup language = Language();
    if (language.chooseTranslation)
        language.chooseTranslation();
    CRegData& settings = CRegData::GetInstance();
    settings.Load();
    InstallRuntimeHooks();
    hooksInstalled_ = true;
    CTaskAgent::GetInstance();
    MigrateDataFolder();
    for (const std::u16string& folder :
         {settings.GetRssPath(), settings.GetPodcastPath(), settings.GetScrapbookPath(),
          settings.GetSearchHistoryPath(), settings.GetTempPath()})
        CreateFolderPath(folder);
    DownloadPodItemTask::RemoveLeftoverPartialFiles();
    CInitalProcTask::ResetDone();
    auto task = std::make_unique<CInitalProcTask>();
    task.release()->Submit(); // the scheduler owns it from here on
    return true;
}

int CNuvraApp::Run() {
    MSG msg;
    for (;;) {
        const BOOL got = GetMessage(&msg, nullptr, 0, 0);
        if (got == FALSE) {
            exitCode_ = static_cast<int>(msg.wParam);
            break;
        }
        if (got == -1) {
            exitCode_ = -1;
            break;
        }
        NoteCloseTaken(msg);
        if (!frame_ || !frame_->PreTranslateMessage(msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        // A frame that went without posting WM_QUIT ends the loop as well; the loop still ends on
        // WM_QUIT, so none is left behind for a later loop of this thread.
        MSG quit;
        if (!IsWindow(mainWnd_) && !PeekMessage(&quit, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE))
            PostQuitMessage(0);
    }
    SetInternetClosing(true);
    DestroyMainFrame();
    return exitCode_;
}

void CNuvraApp::NoteCloseTaken(const MSG& msg) const {
    if (msg.message != WM_CLOSE || !msg.hwnd || msg.hwnd != mainWnd_)
        return;
    NoteClosing();
    CloseSignalWatcher::Instance().CloseTaken();
}

void CNuvraApp::DestroyMainFrame() {
    if (!frame_)
        return;
    if (mainWnd_ && IsWindow(mainWnd_))
        DestroyWindow(mainWnd_);
    if (mainWnd_) {
        SetCloseRequestObserver(nullptr, nullptr);
        WindowServer::Instance().SetMainWindow(nullptr);
    }
    mainWnd_ = nullptr;
    // Removed first: no notification may reach the frame while it is being destroyed.
    ShellAgent::GetInstance().RemoveListener(frame_->GetShell());
    frame_.reset();
}

int CNuvraApp::ExitInstance() {
    SetInternetClosing(true);
    DestroyMainFrame();
    if (hookInstalled_) {
        SetPreTranslateHook(std::move(previousHook_));
        hookInstalled_ = false;
    }
    DBAgent::GetInstance().CloseDatabases();
    SendAgentCommand(WM_TASK_SHUTDOWN, 0);
    CTaskAgent::WaitForExit();
    CTaskAgent::DestroyInstance();
    // No worker may still run while the program's statics go.
    workersOutlived_ = !CTaskAgent::WaitForStoppedWorkers(kStoppedWorkerWaitMs);
    if (hooksInstalled_ && !workersOutlived_) {
        UninstallRuntimeHooks();
        hooksInstalled_ = false;
    }
    if (!workersOutlived_) {
        // The close is over; a later start in this process may fetch, and be found.
        SetInternetClosing(false);
        SetClosingToOtherProcesses(false);
    }
    return exitCode_;
}

std::u16string ReaderInstanceLockName() {
    std::u16string name = GetModuleFileName(nullptr);
    std::replace(name.begin(), name.end(), u'\\', u'/');
    return name;
}

int RunNuvraApp(int argc, char** argv) {
    const char* program = argc > 0 && argv[0] ? argv[0] : "veltrano";
    if (std::string problem; !CheckDeviceRoot(problem)) {
        std::fprintf(stderr, "veltrano: %s.\n", problem.c_str());
        return 1;
    }
    // One reader per device, decided before any store is opened: a second start only raises the
    // running reader's window. A reader that is closing shows none: this start waits for its end,
    // as long as that reader answers that it is closing.
    bool raised = false;
    const std::unique_ptr<SingleInstanceLock> lock =
        TakeInstanceOrBringToFront(ReaderInstanceLockName(), APP_TITLE, raised, kInstanceWaitMs);
    if (!lock) {
        if (raised)
            return 0;
        if (GetLastError() == ERROR_TIMEOUT) {
            std::fprintf(
                stderr,
                "veltrano: a reader already runs on this device (%s) but its window does not answer; "
                "close that reader, or end its process, and start again.\n",
                GetDeviceRoot().c_str());
            return 1;
        }
        std::fprintf(stderr, "veltrano: cannot take the single-instance lock in %s.\n",
                     GetDeviceStateFolder().c_str());
        return 1;
    }
    CloseSignalWatcher::Instance().Start();
    struct StopWatcher {
        ~StopWatcher() { CloseSignalWatcher::Instance().Stop(); }
    } stopWatcher;
    if (!WantsMemoryScreen() && !WindowServer::Instance().OpenDisplay()) {
        ReportNoDisplay(program);
        return 1;
    }

    std::vector<std::u16string> params;
    for (int i = 1; i < argc; ++i)
        params.push_back(Utf8ToWide(argv[i]));
    CNuvraApp app;
    app.SetCommandLine(std::move(params));
    if (!app.InitInstance()) {
        app.ExitInstance();
        std::fprintf(stderr, "veltrano: the main window could not be created.\n");
        return 1;
    }
    app.Run();
    const int code = app.ExitInstance();
    // A request that other processes send now finds no reader; one being answered ends first.
    const bool answered = StopServingOtherProcesses(kStoppedWorkerWaitMs);
    if (app.WorkersOutlived() || !answered) {
        // A worker that does not end would run on into the destruction of what it uses.
        std::fprintf(stderr, "veltrano: a background task did not stop; ending at once.\n");
        std::fflush(nullptr);
        _exit(code);
    }
    return code;
}
