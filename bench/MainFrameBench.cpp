// Start and exit of the reader with a full store (100 news channels of 500 entries each), with the
// application and its main frame as the program runs them, on the in-memory screen:
// - StartToMainView: from the application's start to the channel list taking input, through the
//   start-up screen at its own pace (it shows at least one loop of 30 frames at the 100 ms tick).
//   The counters split that time: `ready_ms` until the start-up work is done (settings, scheduler,
//   the databases checked and upgraded, the frame made), `enter_ms` the frame's own step from the
//   end of the start-up screen to the listed channels (every channel loaded, the list drawn).
// - ExitWithCompaction: from the "Exit" command to the end of the application, the question answered
//   and the databases compacted (every database file rebuilt), the frame gone and the scheduler
//   stopped.
#include "platform/files/Device.h"
#include "platform/files/Registry.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Time.h"
#include "platform/text/Text.h"
#include "platform/window/MessageBox.h"
#include "platform/window/Window.h"
#include "resources/ResourceIds.h"
#include "runtime/InitalProcTask.h"
#include "runtime/LanguageManger.h"
#include "runtime/NuvraApp.h"
#include "runtime/RegData.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/ServiceAgent.h"
#include "runtime/TaskAgent.h"
#include "storage/Channel.h"
#include "storage/DBAgent.h"
#include "storage/Item.h"
#include "ui/frame/CMainFrame.h"
#include "ui/screens/DDViewManager.h"
#include "ui/frame/FrameDialogs.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kChannels = 100;
constexpr int kEntries = 500;

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

// The reader on a thread of its own; work for its UI thread goes through a hidden window.
class Reader {
public:
    static constexpr UINT kRun = WM_APP + 711;

    explicit Reader(std::function<void()> onEnter) : onEnter_(std::move(onEnter)) {}
    ~Reader() { Join(); }

    void Start() {
        FrameDialogs dialogs;
        // Runs first in the frame's step into the main view (the welcome wizard's place).
        dialogs.welcome = onEnter_;
        previous_ = SetFrameDialogs(dialogs);
        SetMainFrameFactory(&MakeMainFrame);
        std::atomic<int> started{0};
        thread_ = std::thread([this, &started] {
            EnsureThreadQueue();
            RegisterHelperClass();
            helper_ = CreateWindowEx(0, kHelperClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);
            CNuvraApp app;
            const bool ok = app.InitInstance();
            frame_ = app.GetMainWnd();
            started = ok ? 1 : 2;
            if (ok)
                app.Run();
            app.ExitInstance();
            DestroyWindow(helper_);
        });
        while (started == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    void Join() {
        if (thread_.joinable())
            thread_.join();
        SetFrameDialogs(std::move(previous_));
    }
    template <class F> auto OnUi(F work) -> decltype(work()) {
        decltype(work()) result{};
        std::function<void()> call = [&] { result = work(); };
        SendMessage(helper_, kRun, 0, reinterpret_cast<LPARAM>(&call));
        return result;
    }
    bool MainViewShown() {
        return OnUi([] {
            if (!DDViewManager::HasInstance())
                return false;
            DDViewManager* vm = DDViewManager::Instance();
            return vm->IsInputReady() && vm->GetViewMode() == VIEW_CHANNELS;
        });
    }
    HWND Frame() const { return frame_; }

private:
    static constexpr char16_t kHelperClass[] = u"NzBenchHelper";
    static LRESULT HelperProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
        if (msg == kRun) {
            (*reinterpret_cast<std::function<void()>*>(lParam))();
            return 0;
        }
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    static void RegisterHelperClass() {
        WNDCLASS wc;
        wc.lpfnWndProc = &HelperProc;
        wc.lpszClassName = kHelperClass;
        RegisterClass(&wc);
    }

    std::function<void()> onEnter_;
    FrameDialogs previous_;
    std::thread thread_;
    HWND helper_ = nullptr;
    std::atomic<HWND> frame_{nullptr};
};

// A device root of its own holding the package's data files and a store of 100 channels x 500
// entries, made once.
void PrepareDevice() {
    static bool done = false;
    if (done)
        return;
    done = true;
    char pattern[] = "/tmp/nz-bench-XXXXXX";
    setenv("NUVRA_DEVICE_ROOT", mkdtemp(pattern), 1);
    setenv(HEADLESS_ENV, "1", 1);
    const fs::path config = DevicePathToHost(u"\\Program Files\\Nuvra\\config");
    fs::create_directories(config);
    fs::copy(fs::path(NZ_PACKAGE_DIR) / "config", config,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    InstallLanguageStartup();

    CRegData& settings = CRegData::GetInstance();
    settings.Load();
    settings.SetFirstUse(0); // the step into the main view then reports its start
    settings.Save();
    InstallRuntimeHooks();
    if (!DBAgent::GetInstance().CheckDatabases() || !DBAgent::GetInstance().UpgradeDatabases())
        std::abort();
    Service* news = ServiceAgent::GetInstance().GetService(KIND_RSS);
    for (int c = 0; c < kChannels; ++c) {
        auto* channel = new Channel(); // the pool owns it; the service takes it over
        const std::u16string name = u"Channel " + IntToWide(c);
        channel->SetTitle(name);
        channel->SetXmlUrl(u"http://feeds.bench/" + IntToWide(c));
        for (int e = 0; e < kEntries; ++e) {
            auto* entry = new Item(); // owned by the channel from AddItem on
            entry->SetTitle(name + u", entry " + IntToWide(e));
            entry->SetLink(u"http://feeds.bench/" + IntToWide(c) + u"/" + IntToWide(e));
            entry->SetDescription(u"A summary of some length, as feeds give them, for entry " + IntToWide(e) +
                                  u" of the channel called " + name + u".");
            entry->SetCreateTime(1'200'000'000 + e);
            entry->SetLastUpdateTime(1'200'000'000 + e);
            channel->AddItem(entry);
        }
        news->AddChannel(channel->GetHandle(), 0);
    }
    DBAgent::GetInstance().CloseDatabases();
    CTaskAgent::DestroyInstance();
    UninstallRuntimeHooks();
}

void StartToMainView(benchmark::State& state) {
    PrepareDevice();
    double ready = 0, enter = 0, total = 0;
    for (auto _ : state) {
        Clock::time_point entered{};
        Reader reader([&] { entered = Clock::now(); });
        const Clock::time_point start = Clock::now();
        reader.Start();
        Clock::time_point workDone{};
        while (!reader.MainViewShown()) {
            if (workDone == Clock::time_point{} && CInitalProcTask::IsDone())
                workDone = Clock::now();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        const Clock::time_point shown = Clock::now();
        state.SetIterationTime(std::chrono::duration<double>(shown - start).count());
        ready += Ms(workDone - start);
        enter += Ms(shown - entered);
        total += Ms(shown - start);
        state.PauseTiming();
        PostMessage(reader.Frame(), WM_CLOSE, 0, 0);
        reader.Join();
        state.ResumeTiming();
    }
    state.counters["ready_ms"] = ready / static_cast<double>(state.iterations());
    state.counters["enter_ms"] = enter / static_cast<double>(state.iterations());
    state.counters["main_view_ms"] = total / static_cast<double>(state.iterations());
}
BENCHMARK(StartToMainView)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void ExitWithCompaction(benchmark::State& state) {
    PrepareDevice();
    // Every question is answered with OK: close, and compress.
    const MessageBoxHandler previous =
        SetMessageBoxHandler([](HWND, std::u16string_view, std::u16string_view, UINT) { return IDOK; });
    for (auto _ : state) {
        state.PauseTiming();
        Reader reader(nullptr);
        reader.Start();
        while (!reader.MainViewShown())
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        reader.OnUi([] {
            CRegData::GetInstance().SetCompactOnExit(1);
            return 0;
        });
        state.ResumeTiming();
        const Clock::time_point start = Clock::now();
        PostMessage(reader.Frame(), WM_COMMAND, IDM_EXIT, 0);
        reader.Join();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    SetMessageBoxHandler(previous);
    const fs::path rss = DevicePathToHost(CRegData::GetInstance().GetRssPath() + u"RSS.db");
    state.counters["rss_db_mb"] = static_cast<double>(fs::file_size(rss)) / (1 << 20);
}
BENCHMARK(ExitWithCompaction)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

BENCHMARK_MAIN();
