// Refresh speed against its floor: 100 real feeds served from a loopback server, refreshed into
// an empty news store and then again unchanged, beside the same 100 bodies fetched with libcurl
// alone. Besides the wall time each refresh reports the share of it during which no transfer was
// in flight (parsing, merging, storing, scheduling). The whole first refresh (new stores made,
// the feeds subscribed in one import, all refreshed) is measured against the full floor of
// RunRefreshFloor, and an import of a generated OPML list on its own.
#include "acquisition/OpmlParser.h"
#include "bench/RefreshEnds.h"
#include "bench/RefreshWorkload.h"
#include "platform/kernel/Time.h"
#include "platform/text/Text.h"
#include "runtime/FeedService.h"
#include "runtime/RefreshChannelTask.h"
#include "runtime/RegData.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/ServiceAgent.h"
#include "runtime/ShellListenerList.h"
#include "runtime/ShellNotify.h"
#include "runtime/TaskAgent.h"
#include "storage/Channel.h"
#include "storage/DBAgent.h"
#include "storage/ResourcePool.h"
#include "ui/dialogs/CImportFileDialog.h"

#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <httplib.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr size_t kFeeds = 100;

// The time during which at least one transfer was in flight, from the server's side.
class TransferClock {
public:
    void Begin() {
        std::lock_guard lock(mutex_);
        if (inFlight_++ == 0)
            since_ = Clock::now();
    }
    void End() {
        std::lock_guard lock(mutex_);
        if (--inFlight_ == 0)
            busy_ += Clock::now() - since_;
    }
    Clock::duration TakeBusy() {
        std::lock_guard lock(mutex_);
        return std::exchange(busy_, Clock::duration{});
    }

private:
    std::mutex mutex_;
    int inFlight_ = 0;
    Clock::time_point since_;
    Clock::duration busy_{};
};

struct Fixture {
    Fixture() {
        // NZ_BENCH_DIR puts the data elsewhere, such as on a memory file system like the
        // handheld's main-memory store.
        const char* dir = std::getenv("NZ_BENCH_DIR");
        root = std::filesystem::path(dir ? dir : std::filesystem::temp_directory_path().string()) /
               ("nz-refreshbench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        ::setenv("NUVRA_DEVICE_ROOT", root.c_str(), 1);

        // The feeds only: the folder also holds its licence text.
        for (const auto& entry : std::filesystem::directory_iterator(NZ_CORPUS_DIR "/feeds/real")) {
            const std::string name = entry.path().filename().string();
            if (entry.is_regular_file() && !name.starts_with("LICENSE") && !name.starts_with("README"))
                names.push_back(name);
        }
        std::sort(names.begin(), names.end());
        names.resize(std::min(names.size(), kFeeds));
        for (const std::string& name : names) {
            std::ifstream in(std::filesystem::path(NZ_CORPUS_DIR "/feeds/real") / name, std::ios::binary);
            std::ostringstream body;
            body << in.rdbuf();
            bodies[name] = body.str();
        }
        // A transfer runs from its request's arrival until its answer was written.
        server.set_pre_routing_handler([this](const httplib::Request&, httplib::Response&) {
            transfers.Begin();
            return httplib::Server::HandlerResponse::Unhandled;
        });
        server.set_logger([this](const httplib::Request&, const httplib::Response&) { transfers.End(); });
        server.Get("/feeds/(.*)", [this](const httplib::Request& req, httplib::Response& res) {
            auto found = bodies.find(req.matches[1]);
            if (found == bodies.end())
                res.status = 404;
            else
                res.set_content(found->second, "application/xml");
        });
        port = server.bind_to_any_port("127.0.0.1");
        thread = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));

        // The one-second pauses between refresh steps are the design's, not work: a test clock
        // lets them pass at once.
        SetTestClock(&clock);
        CRegData::GetInstance().Load();
        ShellListenerList::GetInstance().AddListener(&ends);
    }
    ~Fixture() {
        ShellListenerList::GetInstance().RemoveListener(&ends);
        StopEngine();
        SetTestClock(nullptr);
        server.stop();
        thread.join();
        std::filesystem::remove_all(root);
    }

    std::string Url(const std::string& name) const {
        return "http://127.0.0.1:" + std::to_string(port) + "/feeds/" + name;
    }

    // A fresh engine on a new, empty data folder (its stores made now) with the 100 channels
    // subscribed in one import, unless told otherwise.
    void StartEmpty(bool subscribe = true) {
        StopEngine();
        static int run = 0;
        dataRoot = "Run" + std::to_string(++run);
        CRegData::GetInstance().SetDataRoot(Utf8ToWide("\\" + dataRoot + "\\"));
        InstallRuntimeHooks();
        DBAgent::GetInstance().CheckDatabases();
        DBAgent::GetInstance().UpgradeDatabases();
        ServiceAgent::GetInstance().LoadAllChannels(); // the empty store
        service = ServiceAgent::GetInstance().GetService(KIND_RSS);
        if (!subscribe)
            return;
        HandleList channels;
        for (const std::string& name : names) {
            auto* channel = new Channel(); // the pool owns it
            channel->SetTitle(Utf8ToWide(name));
            channel->SetXmlUrl(Utf8ToWide(Url(name)));
            channels.push_back(channel->GetHandle());
        }
        service->AddChannels(channels, 0);
    }

    void StopEngine() {
        if (!service)
            return;
        DBAgent::GetInstance().CloseDatabases();
        CTaskAgent::DestroyInstance();
        UninstallRuntimeHooks();
        service = nullptr;
    }

    // Refreshes every listed channel and waits for all of them; the wall time.
    Clock::duration RefreshAll() {
        ends.Reset();
        transfers.TakeBusy();
        const auto start = Clock::now();
        static_cast<FeedService*>(service)->RefreshAllChannels();
        if (!ends.WaitFor(names.size()))
            throw std::runtime_error("refresh did not finish");
        return Clock::now() - start;
    }

    std::filesystem::path root;
    std::string dataRoot; // the engine's data folder under the device root
    std::vector<std::string> names;
    std::map<std::string, std::string> bodies;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    TransferClock transfers;
    ManualTestClock clock;
    EndCounter ends;
    Service* service = nullptr;
};

// Made on first use and torn down in main, while the engine's singletons still exist.
std::unique_ptr<Fixture> g_fixture;

Fixture& GetFixture() {
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

// The floors' mean times per run, once BM_CurlFloor and BM_WholeFloor have run.
double g_floorSeconds = 0;
double g_wholeFloorSeconds = 0;

void Report(benchmark::State& state, Clock::duration wall, Clock::duration busy) {
    const double seconds = std::chrono::duration<double>(wall).count();
    state.SetIterationTime(seconds);
    if (g_floorSeconds > 0)
        state.counters["times_floor"] = seconds / g_floorSeconds;
    state.counters["failed_channels"] = GetFixture().ends.Failed();
    state.counters["outside_transfer_share"] =
        1.0 - std::min(1.0, std::chrono::duration<double>(busy).count() / seconds);
}

void BM_RefreshIntoEmptyStore(benchmark::State& state) {
    Fixture& f = GetFixture();
    for (auto _ : state) {
        f.StartEmpty();
        const auto wall = f.RefreshAll();
        Report(state, wall, f.transfers.TakeBusy());
    }
}

void BM_RefreshUnchanged(benchmark::State& state) {
    Fixture& f = GetFixture();
    f.StartEmpty();
    f.RefreshAll();
    for (auto _ : state) {
        const auto wall = f.RefreshAll();
        Report(state, wall, f.transfers.TakeBusy());
    }
}

size_t Collect(char* data, size_t size, size_t count, void* out) {
    static_cast<std::string*>(out)->append(data, size * count);
    return size * count;
}

// The floor: each body fetched with a libcurl handle of its own, one after the other.
void BM_CurlFloor(benchmark::State& state) {
    Fixture& f = GetFixture();
    double total = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        size_t bytes = 0;
        for (const std::string& name : f.names) {
            CURL* curl = curl_easy_init();
            std::string body;
            curl_easy_setopt(curl, CURLOPT_URL, f.Url(name).c_str());
            curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
            curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
            curl_easy_perform(curl);
            curl_easy_cleanup(curl);
            bytes += body.size();
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        benchmark::DoNotOptimize(bytes);
    }
    g_floorSeconds = total / static_cast<double>(state.iterations());
}

// The whole first refresh as the reader makes it on a new device: its stores made, the 100 feeds
// subscribed in one import, all refreshed.
void BM_FirstRefreshWhole(benchmark::State& state) {
    Fixture& f = GetFixture();
    for (auto _ : state) {
        f.StopEngine(); // the last engine's end is not this refresh's
        const auto start = Clock::now();
        f.StartEmpty();
        f.RefreshAll();
        const auto wall = Clock::now() - start;
        Report(state, wall, f.transfers.TakeBusy());
        if (g_wholeFloorSeconds > 0)
            state.counters["times_whole_floor"] =
                std::chrono::duration<double>(wall).count() / g_wholeFloorSeconds;
    }
}

// The floor of the whole first refresh: fetched on two threads, a libxml2 tree of each body,
// the entries stored one transaction per feed in WAL mode with synchronous=FULL.
void BM_WholeFloor(benchmark::State& state) {
    Fixture& f = GetFixture();
    std::vector<std::string> urls;
    for (const std::string& name : f.names)
        urls.push_back(f.Url(name));
    double total = 0;
    static int run = 0;
    for (auto _ : state) {
        const std::filesystem::path file = f.root / ("floor" + std::to_string(++run) + ".db");
        const auto start = Clock::now();
        const refreshworkload::FloorResult result = refreshworkload::RunRefreshFloor(urls, file);
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        state.SetIterationTime(seconds);
        total += seconds;
        state.counters["entries"] = static_cast<double>(result.entries);
    }
    g_wholeFloorSeconds = total / static_cast<double>(state.iterations());
}

// An import of an OPML list of range(0) feeds into a new data folder, as the import dialog makes
// it: the list parsed and every channel subscribed, aside from the calling thread.
void BM_ImportChannels(benchmark::State& state) {
    Fixture& f = GetFixture();
    const std::string opml = refreshworkload::GeneratedOpml(state.range(0));
    for (auto _ : state) {
        f.StartEmpty(false);
        const std::string file = f.dataRoot + "/import.opml";
        std::ofstream(f.root / file) << opml;
        const auto start = Clock::now();
        const std::u16string path = Utf8ToWide("\\" + f.dataRoot + "\\import.opml");
        ImportOpmlList(KIND_RSS, [&](COpmlParser& parser) { return parser.LoadXmlFile(path); });
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        LONG stored = 0;
        f.service->CountChannels(stored);
        state.counters["channels"] = static_cast<double>(stored);
    }
    // The process's high-water mark so far: run one size alone (--benchmark_filter) for its own.
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

BENCHMARK(BM_CurlFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_RefreshIntoEmptyStore)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_RefreshUnchanged)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_WholeFloor)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_FirstRefreshWhole)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ImportChannels)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    g_fixture.reset();
    return 0;
}
