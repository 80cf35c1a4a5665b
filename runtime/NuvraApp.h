// The application: one reader per device, its start-up on the UI thread (language, settings, task
// scheduler, data folders, the start-up task, the main frame, the sync bridge's command line), the
// message loop, and its exit (databases closed, scheduler stopped).
//
// The main frame belongs to the UI: it registers a maker here before start-up, so the runtime
// never names the frame's class.
#pragma once

#include "platform/window/Window.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class IShell;

// What the application needs of its main frame.
class IMainFrame {
public:
    virtual ~IMainFrame() = default;
    // The listener registered with ShellAgent while the frame lives.
    virtual IShell* GetShell() = 0;
    // A non-zero flag: the sync bridge started the reader.
    virtual void MarkSyncLaunch(int flag) = 0;
    // Creates the top-level window (its creation shows the start-up screen); null on failure.
    // When that window is destroyed the frame posts WM_QUIT, which ends the message loop.
    virtual HWND LoadFrame() = 0;
    // Sees each message of the UI thread's loops before it is dispatched; true consumes it.
    virtual bool PreTranslateMessage(MSG& msg) = 0;
};

using MainFrameFactory = std::function<std::unique_ptr<IMainFrame>()>;
// Installed by the UI before start-up; without one the program cannot create its frame.
void SetMainFrameFactory(MainFrameFactory factory);

// The UI language's part of start-up, installed by the language manager: choosing and loading the
// translation before the settings load, and the program's own resources for the main frame.
struct LanguageStartup {
    std::function<void()> chooseTranslation;
    std::function<void()> useProgramResources;
};
void SetLanguageStartup(LanguageStartup steps);

class CNuvraApp {
public:
    CNuvraApp() = default;
    ~CNuvraApp();
    CNuvraApp(const CNuvraApp&) = delete;
    CNuvraApp& operator=(const CNuvraApp&) = delete;

    // The program's parameters, without the program's own name.
    void SetCommandLine(std::vector<std::u16string> params) { params_ = std::move(params); }

    // True to run the message loop; false when the main frame could not be created.
    bool InitInstance();
    // The steps before the main frame exists; always true.
    bool InitApplication();
    // The message loop, until WM_QUIT or the main window's end; the main frame is gone afterwards.
    int Run();
    // Closes the databases and stops the scheduler; returns the exit code.
    int ExitInstance();

    HWND GetMainWnd() const { return mainWnd_; }
    // After ExitInstance: a worker thread still ran when it gave up waiting for it.
    bool WorkersOutlived() const { return workersOutlived_; }
    IMainFrame* GetMainFrame() const { return frame_.get(); }

private:
    // Takes the frame's listener away, then the frame (its destruction saves the settings).
    void DestroyMainFrame();
    // A close request for the main window reached the UI thread's loops: the close is under way.
    void NoteCloseTaken(const MSG& msg) const;

    std::vector<std::u16string> params_;
    std::unique_ptr<IMainFrame> frame_;
    HWND mainWnd_ = nullptr;
    bool hookInstalled_ = false;
    bool hooksInstalled_ = false;
    PreTranslateHook previousHook_;
    int exitCode_ = 0;
    bool workersOutlived_ = false;
};

// A close that the UI thread has not taken up within kCloseTakenGraceMs (it is busy) ends the
// process once the database worker has finished the operation it is in, waiting up to
// kDatabaseHoldMs for it.
inline constexpr DWORD kCloseTakenGraceMs = 3000;
inline constexpr DWORD kDatabaseHoldMs = 5000;

// The environment variable that asks for the in-memory screen instead of a window on the display.
inline constexpr char HEADLESS_ENV[] = "NUVRA_HEADLESS";

// The name of the lock the running reader holds (SingleInstanceLock): the program's own path.
std::u16string ReaderInstanceLockName();

// The program: the single-instance check (a second start raises the running reader's window and
// ends, before any store is opened), the display, start-up, the message loop and exit. Returns the
// process's exit code.
int RunNuvraApp(int argc, char** argv);
