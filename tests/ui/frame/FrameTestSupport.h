// The reader as the program runs it, inside a test: the application object and the real main
// frame on a UI thread of their own, the package's data files in the test's device root, work run
// on the UI thread on request, waits for what the screen shows, screenshots, and other processes
// (this test program started again in a role) that talk to the running reader.
#pragma once

#include "PeerProcess.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include "platform/controls/MenuBar.h"
#include "platform/controls/PopupMenu.h"
#include "platform/files/Device.h"
#include "platform/files/Files.h"
#include "platform/files/Registry.h"
#include "platform/gfx/PngImage.h"
#include "platform/text/Text.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowServer.h"
#include "runtime/LanguageManger.h"
#include "runtime/NuvraApp.h"
#include "runtime/RegData.h"
#include "runtime/ServiceAgent.h"
#include "runtime/SyncManager.h"
#include "runtime/TaskAgent.h"
#include "storage/Channel.h"
#include "storage/Item.h"
#include "storage/PodChannel.h"
#include "storage/PodItem.h"
#include "storage/ResourcePool.h"
#include "ui/frame/CMainFrame.h"
#include "ui/frame/FrameDialogs.h"
#include "ui/screens/CViewChannelList.h"
#include "ui/screens/CViewList.h"
#include "ui/screens/DDMessages.h"
#include "ui/screens/DDViewManager.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace frametest {

namespace fs = std::filesystem;

inline constexpr char16_t kProgramFolder[] = u"\\Program Files\\Nuvra\\";

// Where the tests leave screenshots for a person to look at: in the build folder.
inline fs::path ScreenshotPath(const std::string& name) {
    const fs::path dir = fs::path(NZ_BINARY_DIR) / "screenshots" / "frame";
    fs::create_directories(dir);
    return dir / (name + ".png");
}

inline bool SaveScreenshot(const std::string& name) {
    Screen& screen = Screen::Instance();
    auto lock = screen.Lock();
    return WritePng(ScreenshotPath(name), screen.Buffer());
}

// Pages of a database file that hold nothing: what a compaction gives back; -1 when unreadable.
inline int FreePages(const fs::path& db) {
    sqlite3* connection = nullptr;
    int pages = -1;
    if (sqlite3_open_v2(db.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(connection, "PRAGMA freelist_count;", -1, &statement, nullptr) == SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW)
            pages = sqlite3_column_int(statement, 0);
        sqlite3_finalize(statement);
    }
    sqlite3_close(connection);
    return pages;
}

// Copies the package's configuration folder (page templates, screen images, default channel
// lists) into the device root, as the package installer does; false when the package lacks it.
inline bool InstallPackageConfig() {
    const fs::path package = fs::path(NZ_PACKAGE_DIR) / "config";
    const fs::path target = DevicePathToHost(std::u16string(kProgramFolder) + u"config");
    std::error_code ec;
    if (!fs::is_directory(package))
        return false;
    fs::create_directories(target, ec);
    fs::copy(package, target, fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
    return !ec;
}

// A fresh reader's data: the settings key and the data folders go.
inline void ForgetReaderData() {
    RegDeleteKey(HKEY_CURRENT_USER, u"Software\\Nuvra");
    std::error_code ec;
    fs::remove_all(DevicePathToHost(std::u16string(kProgramFolder) + u"Nuvra2"), ec);
}

inline void WriteSetting(const char16_t* name, DWORD value) {
    RegWriteDword(HKEY_CURRENT_USER, u"Software\\Nuvra\\Nuvra2", name, value);
}

// The application and its main frame on a thread of their own. Work for the UI thread goes
// through a hidden helper window, so it runs from the reader's loop and from any modal loop the
// reader is in.
class ReaderApp {
public:
    static constexpr UINT kRun = WM_APP + 710;

    ReaderApp() = default;
    ~ReaderApp() { Stop(); }
    ReaderApp(const ReaderApp&) = delete;
    ReaderApp& operator=(const ReaderApp&) = delete;

    // Starts the reader; false when its frame could not be made. With `fast`, the start-up screen
    // runs at the animation pace instead of the idle one.
    bool Start(std::vector<std::u16string> params = {}, bool fast = true) {
        InstallLanguageStartup();
        SetMainFrameFactory([this] {
            auto frame = std::make_unique<CMainFrame>();
            frame_ = frame.get();
            return frame;
        });
        std::atomic<int> started{0};
        thread_ = std::thread([this, &started, params = std::move(params)]() mutable {
            EnsureThreadQueue();
            helper_ = wintest::MakeWindow(
                keep_,
                [](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
                    if (m != kRun)
                        return std::nullopt;
                    (*reinterpret_cast<std::function<void()>*>(l))();
                    return 0;
                },
                nullptr, RECT{0, 0, 0, 0}, 0);
            uiThread_ = GetCurrentThreadId();
            CNuvraApp app;
            app.SetCommandLine(std::move(params));
            const bool ok = app.InitInstance();
            frameWindow_ = app.GetMainWnd();
            started = ok ? 1 : 2;
            if (ok)
                app.Run();
            exitCode_ = app.ExitInstance();
            frame_ = nullptr;
            DestroyWindow(helper_);
            helper_ = nullptr;
        });
        while (started == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        running_ = started == 1;
        if (running_ && fast)
            OnUi([this] {
                CMainFrame* frame = frame_;
                if (frame && frame->GetDDWindow().GetSafeHwnd())
                    SendMessage(frame->GetDDWindow().GetSafeHwnd(), WM_DDTIMER_FAST, 0, 0);
            });
        return running_;
    }

    // Waits for the reader's thread to end (after its frame closed); its exit code.
    int Join() {
        if (thread_.joinable())
            thread_.join();
        running_ = false;
        SetMainFrameFactory(nullptr);
        // The reader leaves the service it showed last as the current one; the next test of this
        // process starts from the news reader, as a new process does.
        ServiceAgent::GetInstance().SetCurrent(KIND_RSS);
        return exitCode_;
    }
    // Closes the frame from outside, as the window manager does, and waits for the end.
    int Stop() {
        if (!thread_.joinable())
            return exitCode_;
        if (HWND frame = frameWindow_; frame && running_)
            PostMessage(frame, WM_CLOSE, 0, 0);
        return Join();
    }

    // Runs `work` on the UI thread and returns its result.
    template <class F> auto OnUi(F work) -> decltype(work()) {
        using R = decltype(work());
        if constexpr (std::is_void_v<R>) {
            std::function<void()> call = [&] { work(); };
            SendMessage(helper_, kRun, 0, reinterpret_cast<LPARAM>(&call));
        } else {
            std::optional<R> result;
            std::function<void()> call = [&] { result = work(); };
            SendMessage(helper_, kRun, 0, reinterpret_cast<LPARAM>(&call));
            return result ? *result : R{};
        }
    }
    // Runs `work` on the UI thread without waiting (a command that opens a modal loop).
    void OnUiLater(std::function<void()> work) {
        later_.push_back(std::make_unique<std::function<void()>>(std::move(work)));
        PostMessage(helper_, kRun, 0, reinterpret_cast<LPARAM>(later_.back().get()));
    }

    // Waits until the UI thread has handled everything posted to it before the call (input
    // included); false on time-out.
    bool Settle(DWORD timeoutMs = 60000) {
        auto handled = std::make_shared<std::atomic<bool>>(false);
        OnUiLater([handled] { *handled = true; });
        const DWORD start = GetTickCount();
        while (!*handled) {
            if (!running_ || GetTickCount() - start > timeoutMs)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    // Checks `done` on the UI thread until it holds; false on time-out.
    bool WaitUntil(const std::function<bool()>& done, DWORD timeoutMs = 60000) {
        const DWORD start = GetTickCount();
        for (;;) {
            if (!running_ || !IsWindow(helper_))
                return false;
            if (OnUi(done))
                return true;
            if (GetTickCount() - start > timeoutMs)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    // The main view is up: the channel list takes input, and no modal window of the frame (the
    // welcome wizard, whose imports leave the UI thread serving its messages) is open any more.
    bool WaitForMainView(DWORD timeoutMs = 60000) {
        return WaitUntil(
            [this] {
                if (!DDViewManager::HasInstance() || !IsWindowEnabled(frameWindow_))
                    return false;
                DDViewManager* vm = DDViewManager::Instance();
                return vm->IsInputReady() && vm->GetViewMode() == VIEW_CHANNELS && !vm->IsAnimating();
            },
            timeoutMs);
    }
    // The screen shows `mode`, nothing moves and the UI thread has nothing left to do.
    bool WaitForMode(int mode, DWORD timeoutMs = 60000) {
        return WaitUntil(
            [mode] {
                return DDViewManager::HasInstance() && DDViewManager::Instance()->GetViewMode() == mode &&
                       !DDViewManager::Instance()->IsAnimating();
            },
            timeoutMs);
    }
    // Sends a command to the frame as a menu row does.
    void Command(UINT id) {
        if (HWND frame = frameWindow_)
            SendMessage(frame, WM_COMMAND, id, 0);
    }
    // Whether the frame's window still exists (read on the UI thread).
    bool FrameAlive() {
        return running_ && OnUi([this] { return frameWindow_ && IsWindow(frameWindow_); });
    }

    CMainFrame* Frame() const { return frame_; }
    HWND FrameWindow() const { return frameWindow_; }
    DWORD UiThreadId() const { return uiThread_; }
    bool Running() const { return running_; }

private:
    std::thread thread_;
    wintest::Handlers keep_;
    HWND helper_ = nullptr;
    std::atomic<HWND> frameWindow_{nullptr};
    std::atomic<CMainFrame*> frame_{nullptr};
    std::atomic<bool> running_{false};
    DWORD uiThread_ = 0;
    int exitCode_ = 0;
    std::vector<std::unique_ptr<std::function<void()>>> later_;
};

// ---- the reader in another process (this program in a peer role) ----

// A marker file a peer leaves in the device root to tell the test what it reached.
inline void Touch(const fs::path& path) {
    std::ofstream(path) << "x";
}

inline fs::path Marker(const std::string& name, pid_t pid) {
    return GetDeviceRoot() / (name + "-" + std::to_string(pid));
}

// A role works in the device root of the test that started it (NZ_FRAME_ROOT).
template <int (*Role)()> int InTestsRoot() {
    setenv("NUVRA_DEVICE_ROOT", std::getenv("NZ_FRAME_ROOT"), 1);
    return Role();
}

// Replaces the frame's dialogs for one scope.
class ScopedDialogs {
public:
    explicit ScopedDialogs(FrameDialogs dialogs) : previous_(SetFrameDialogs(std::move(dialogs))) {}
    ~ScopedDialogs() { SetFrameDialogs(std::move(previous_)); }
    ScopedDialogs(const ScopedDialogs&) = delete;
    ScopedDialogs& operator=(const ScopedDialogs&) = delete;

private:
    FrameDialogs previous_;
};

// Holds the databases' compaction in its room check (the free-space query), the hourglass up, until
// the test lets it go; lets it go and puts the free-space query back however the test ends.
class HeldRoomCheck {
public:
    // Held until released, or `guardMs` at the most (a guard against a test that never releases).
    explicit HeldRoomCheck(DWORD guardMs = wintest::kWaitMs)
        : previous_(SetDiskSpaceHook(
              [this, guardMs](std::u16string_view, ULONGLONG* freeToCaller, ULONGLONG* total, ULONGLONG* totalFree) {
                  SetEvent(inside_);
                  WaitForSingleObject(release_, guardMs);
                  for (ULONGLONG* v : {freeToCaller, total, totalFree})
                      if (v)
                          *v = 1ull << 32;
                  return TRUE;
              })) {}
    ~HeldRoomCheck() {
        Release();
        SetDiskSpaceHook(previous_);
        CloseHandle(inside_);
        CloseHandle(release_);
    }
    HeldRoomCheck(const HeldRoomCheck&) = delete;
    HeldRoomCheck& operator=(const HeldRoomCheck&) = delete;
    bool Reached() { return WaitForSingleObject(inside_, wintest::kWaitMs) == WAIT_OBJECT_0; }
    void Release() { SetEvent(release_); }

private:
    HANDLE inside_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    HANDLE release_ = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    DiskSpaceHook previous_;
};

// ---- pen input, as a finger gives it ----

// A tap: the lists take a press of more than 60 ms as one. The pen events carry their own times,
// so the press lasts 120 ms however late the UI thread reads them.
inline void TapAt(POINT p) {
    const DWORD down = GetTickCount();
    WindowServer::Instance().PenDown(p.x, p.y, down);
    WindowServer::Instance().PenUp(p.x, p.y, down + 120);
}
// A tap-and-hold: held still for 900 ms, beyond the gesture's half second.
inline void HoldAt(POINT p) {
    const DWORD down = GetTickCount();
    WindowServer::Instance().PenDown(p.x, p.y, down);
    WindowServer::Instance().PenUp(p.x, p.y, down + 900);
}
// A point of the screen on row `index` of a list, or (-1, -1) when the row is not on the screen.
inline POINT RowPoint(const CViewList* list, int index) {
    if (!list)
        return POINT{-1, -1};
    const RECT r = list->GetRect();
    for (int y = r.top + 2; y < r.bottom; y += 4)
        for (int x = r.left + 40; x < r.right; x += 40)
            if (list->HitTest(x, y) == index) {
                // The middle of the row's band, away from its edges.
                int bottom = y;
                while (bottom + 2 < r.bottom && list->HitTest(x, bottom + 2) == index)
                    bottom += 2;
                return POINT{x, (y + bottom) / 2};
            }
    return POINT{-1, -1};
}
// The list the screen shows now (its active view), read on the UI thread.
inline CViewList* ShownList() {
    if (!DDViewManager::HasInstance())
        return nullptr;
    return dynamic_cast<CViewList*>(DDViewManager::Instance()->GetActiveView());
}
inline std::vector<std::u16string> RowTitles(const CViewList* list) {
    std::vector<std::u16string> titles;
    if (list)
        for (const ListRow& row : list->GetRows())
            titles.push_back(row.title);
    return titles;
}

// The row of the shown list whose title begins with `title`; -1 when none does.
inline int RowOf(ReaderApp& app, const std::u16string& title) {
    const auto rows = app.OnUi([] { return RowTitles(ShownList()); });
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].starts_with(title))
            return static_cast<int>(i);
    return -1;
}

// ---- content, as an import stores it ----

// Subscribes a news (or, with `T` = PodChannel, podcast) channel with one entry per title, on the
// UI thread; `shape` may change each entry (by its index) before it is stored. The channel's handle
// (0 when it was not stored).
template <class ChannelT = Channel, class ItemT = Item>
uint32_t Subscribe(ReaderApp& app, const std::u16string& title, const std::vector<std::u16string>& entries,
                   const std::function<void(ItemT&, int)>& shape = nullptr) {
    return app.OnUi([&]() -> uint32_t {
        auto* channel = new ChannelT(); // the pool owns it; the service takes it over
        channel->SetTitle(title);
        channel->SetXmlUrl(u"http://feeds.test/" + title);
        int64_t when = 1'200'000'000;
        for (const std::u16string& e : entries) {
            auto* entry = new ItemT(); // owned by the channel from AddItem on
            entry->SetTitle(e);
            entry->SetLink(u"http://feeds.test/" + title + u"/" + e);
            entry->SetCreateTime(when);
            entry->SetLastUpdateTime(when++);
            if constexpr (std::is_base_of_v<PodItem, ItemT>)
                entry->SetEnclosureLink(u"http://feeds.test/" + title + u"/" + e + u".mp3");
            if (shape)
                shape(*entry, static_cast<int>(&e - entries.data()));
            channel->AddItem(entry);
        }
        const uint32_t handle = channel->GetHandle();
        Service* service =
            ServiceAgent::GetInstance().GetService(channel->IsKind(KIND_PODCAST) ? KIND_PODCAST : KIND_RSS);
        service->AddChannel(handle, 1);
        return ResourcePool::GetInstance().GetDataByHandle(handle) ? handle : 0;
    });
}

// ---- a person at the reader: softkeys, taps, menus and boxes ----

// A softkey of whatever window shows the bar now: a tap on its half of the bar.
inline void Softkey(ReaderApp& app, bool right) {
    const int w = Screen::Instance().Width(), h = Screen::Instance().Height();
    TapAt(POINT{right ? w * 3 / 4 : w / 4, h - GetMenuBarHeight() / 2});
    app.Settle();
}
// Taps the button of the message box with this caption once it shows; false when it did not show
// or did not close.
inline bool AnswerBox(const std::u16string& caption, int button = IDOK) {
    HWND box = wintest::WaitForBox(caption.c_str());
    if (!box)
        return false;
    RECT r{};
    GetWindowRect(GetDlgItem(box, button), &r);
    TapAt(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    return wintest::PumpUntil([&] { return !IsWindow(box); });
}
// The softkeys a top-level window's bar shows now ("Hide|Menu"; "(none)" without a bar).
inline std::string BarKeys(HWND top) {
    HWND bar = SHFindMenuBar(top);
    if (!bar)
        return "(none)";
    std::string keys;
    for (const controls::MenuEntry& e :
         controls::ReadMenu(reinterpret_cast<HMENU>(SendMessage(bar, SHCMBM_GETMENU, 0, 0))))
        keys += (keys.empty() ? "" : "|") + WideToUtf8(e.text);
    return keys;
}
// The softkeys of the frame's bar once it shows `keys`, or after the wait what it shows then: the
// bar follows the notification of a view change, which may come after the view itself changed.
inline std::string BarKeysOnceShowing(ReaderApp& app, const std::string& keys) {
    app.WaitUntil([&] { return BarKeys(app.FrameWindow()) == keys; });
    return app.OnUi([&] { return BarKeys(app.FrameWindow()); });
}

// Taps the podcast tab and then the one podcast channel it lists; false when the episodes did not
// come.
inline bool OpenTheOnePodcastChannel(ReaderApp& app) {
    TapAt(POINT{210, 50}); // the podcast tab
    if (!app.WaitUntil([] {
            return ServiceAgent::GetInstance().GetCurrent()->GetId() == KIND_PODCAST &&
                   RowTitles(ShownList()).size() == 1 && !DDViewManager::Instance()->IsAnimating();
        }))
        return false;
    TapAt(app.OnUi([] { return RowPoint(ShownList(), 0); }));
    return app.WaitForMode(VIEW_PODITEMS);
}
// Holds row `row` of the shown list and taps the row of its menu with `text`; false when the menu
// did not open or has no such row.
inline bool ContextCommand(ReaderApp& app, int row, const std::u16string& text) {
    if (!app.WaitUntil([] { return !DDViewManager::Instance()->IsAnimating(); }))
        return false;
    HoldAt(app.OnUi([row] { return RowPoint(ShownList(), row); }));
    if (!app.WaitForMode(VIEW_MENU))
        return false;
    const auto rows = app.OnUi([] { return RowTitles(ShownList()); });
    const auto at = std::find(rows.begin(), rows.end(), text);
    if (at == rows.end())
        return false;
    TapAt(app.OnUi([i = static_cast<int>(at - rows.begin())] { return RowPoint(ShownList(), i); }));
    return app.Settle();
}

} // namespace frametest
