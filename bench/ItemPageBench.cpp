// Item reader figures: a new page on screen (the page composed from its template, laid out by the
// HTML control and its first screen drawn) for a real feed entry of about 50 KB, and one scroll
// step of a screen's height with the redraw it takes. Then the same for an entry of each hostile
// kind (HostilePages.h, HostileEntries.h) as its description: the worst time is the largest of their times;
// for their peak memory run each in a process of its own (--benchmark_filter=BM_HostileEntryPage/Name$) and
// read peakMB, the process's high-water mark, against that of BM_HostileEntryPage/Empty. heldAfterCloseMB
// is what the process holds more, once the reader has moved on from the entry to a plain one, than
// before it opened it; workM the control's units of work for the page (millions), abandoned 1 when
// the page spent them (or its time) and was shown as its plain text. layoutMs is the CPU time of the
// reader's thread in the page's parse and layout (the longest of its openings), paintMs the most
// any of its paints took (the first screen and a few scroll steps), unitsPerMs the units its
// layout counted for each millisecond of it; pictureReadsM the picture pixels (millions) its
// costliest paint read to scale and draw pictures, pictureCopies the scaled pictures made for it.
#include "acquisition/FeedParser.h"
#include "bench/HtmlControlFrame.h"
#include "platform/files/Device.h"
#include "platform/gfx/PngImage.h"
#include "platform/html/HtmlControl.h"
#include "platform/html/HtmlImages.h"
#include "platform/text/Text.h"
#include "platform/window/Screen.h"
#include "platform/window/ScrollInfo.h"
#include "storage/Channel.h"
#include "storage/Item.h"
#include "storage/ResourcePool.h"
#include "tests/platform/html/HostilePages.h"
#include "tests/ui/reader/HostileEntries.h"
#include "ui/reader/ItemPageComposer.h"

#include <benchmark/benchmark.h>
#include <httplib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

constexpr char16_t kConfig[] = u"\\Program Files\\Nuvra\\config\\";

// A device root of its own with the packaged templates and icons in the configuration folder.
void PrepareDevice() {
    static bool done = false;
    if (done)
        return;
    done = true;
    char pattern[] = "/tmp/nz-bench-XXXXXX";
    const char* root = mkdtemp(pattern);
    setenv("NUVRA_DEVICE_ROOT", root, 1);
    const fs::path target = DevicePathToHost(kConfig);
    for (const char* folder : {"template", "res96", "res192"}) {
        fs::create_directories(target / folder);
        fs::copy(fs::path(NZ_PACKAGE_DIR) / "config" / folder, target / folder,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    }
    HtmlImageLimits limits;
    limits.maxPerPage = 0; // figures of this machine, not of the network
    SetHtmlImageLimits(limits);
}

// The real feed entry whose text is nearest to 50 KB.
struct Entry {
    Channel* channel = nullptr;
    Item* item = nullptr;
    size_t bytes = 0;
};

Entry PickEntry() {
    Entry best;
    size_t bestDistance = SIZE_MAX;
    for (const auto& file : fs::directory_iterator(fs::path(NZ_CORPUS_DIR) / "feeds" / "real")) {
        if (file.path().extension() != ".xml")
            continue;
        std::ifstream in(file.path(), std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        CFeedParser parser;
        if (!parser.GetDocument()->loadBytes(ss.str()))
            continue;
        parser.GetChannelInfo();
        Channel* channel = parser.Parse();
        if (!channel)
            continue;
        bool kept = false;
        for (int i = 0; i < channel->GetChildCount(); ++i) {
            Item* item = channel->GetItemAt(i);
            const size_t bytes = WideToUtf8(item->GetDescription()).size();
            const size_t distance = bytes > 50000 ? bytes - 50000 : 50000 - bytes;
            if (distance < bestDistance) {
                if (best.channel && best.channel != channel)
                    ResourcePool::GetInstance().ReleaseData(best.channel);
                best = Entry{channel, item, bytes};
                bestDistance = distance;
                kept = true;
            }
        }
        if (!kept)
            ResourcePool::GetInstance().ReleaseData(channel);
    }
    return best;
}

class Reader {
public:
    Reader() {
        PrepareDevice();
        control_ = OpenHtmlControlFrame(u"ItemPageBenchFrame", frame_);
        content_ = GetHtmlContentWindow(control_);
    }
    ~Reader() {
        DestroyWindow(frame_);
        if (entry_.channel)
            ResourcePool::GetInstance().ReleaseData(entry_.channel);
    }
    // The real entry, picked when first needed: the hostile pages' peak memory leaves the corpus out.
    bool Ready() {
        if (!picked_) {
            entry_ = PickEntry();
            picked_ = true;
        }
        return entry_.item && content_;
    }
    size_t EntryBytes() const { return entry_.bytes; }

    // What the reader does for a new entry, up to the first screen drawn.
    void ShowPage(int theme) {
        Show(*entry_.item, entry_.channel->GetTitle(), entry_.channel->GetChildCount(), theme);
    }
    void Show(const Item& item, const std::u16string& channelTitle, int count, int theme) {
        ItemPageRequest r;
        r.entry = &item;
        r.channelTitle = channelTitle;
        r.position = 1;
        r.count = count;
        r.templateType = theme;
        r.configFolder = kConfig;
        const std::u16string page = ComposeItemPage(r);
        SendMessage(control_, HTM_NEWPAGE, 0, 0);
        SendMessage(control_, HTM_NEWPAGE, 0, 0);
        AddHtmlControlText(control_, page);
        const double start = ThreadCpuMs();
        SendMessage(control_, HTM_ENDOFSOURCE, 0, 0);
        layoutMs_ = ThreadCpuMs() - start;
        Paint();
    }
    // The view drawn again, and the time it took.
    double Paint() {
        InvalidateRect(content_, nullptr, FALSE);
        const double start = ThreadCpuMs();
        UpdateWindow(content_);
        paintMs_ = ThreadCpuMs() - start;
        return paintMs_;
    }
    double LayoutMs() const { return layoutMs_; }
    double PaintMs() const { return paintMs_; }
    static double ThreadCpuMs() {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
    }
    // One screen down (back to the top at the end) and the redraw.
    void ScrollStep() {
        SCROLLINFO si;
        si.fMask = SIF_ALL;
        GetScrollInfo(content_, SB_VERT, &si);
        int pos = si.nPos + static_cast<int>(si.nPage);
        if (pos > si.nMax - static_cast<int>(si.nPage) + 1)
            pos = 0;
        SendMessage(content_, WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, static_cast<WORD>(pos)), 0);
        UpdateWindow(content_);
    }
    int PageHeight() const { return GetHtmlControlPageHeight(control_); }
    HWND Control() const { return control_; }
    HtmlControlBounds Bounds() const { return GetHtmlControlBounds(control_); }

private:
    HWND frame_ = nullptr;
    HWND control_ = nullptr;
    HWND content_ = nullptr;
    Entry entry_;
    bool picked_ = false;
    double layoutMs_ = 0;
    double paintMs_ = 0;
};

Reader& TheReader() {
    static Reader reader;
    return reader;
}

void BM_NewPageOnScreen(benchmark::State& state) {
    Reader& reader = TheReader();
    if (!reader.Ready()) {
        state.SkipWithError("no corpus entry");
        return;
    }
    int theme = 0;
    for (auto _ : state) {
        reader.ShowPage(theme);
        theme ^= 1;
    }
    state.counters["entryKB"] = static_cast<double>(reader.EntryBytes()) / 1024.0;
    state.counters["pageHeightPx"] = reader.PageHeight();
    state.counters["workM"] = static_cast<double>(reader.Bounds().work) / 1e6;
}
BENCHMARK(BM_NewPageOnScreen)->Unit(benchmark::kMillisecond);

void BM_ScrollOneScreen(benchmark::State& state) {
    Reader& reader = TheReader();
    if (!reader.Ready()) {
        state.SkipWithError("no corpus entry");
        return;
    }
    reader.ShowPage(0);
    for (auto _ : state)
        reader.ScrollStep();
}
BENCHMARK(BM_ScrollOneScreen)->Unit(benchmark::kMillisecond);

// The process's peak resident memory so far.
double PeakMegabytes() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The process's resident memory now.
double ResidentMegabytes() {
    std::ifstream statm("/proc/self/statm");
    double pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1 << 20);
}

void ShowHostileEntry(benchmark::State& state, const std::u16string& description) {
    Reader& reader = TheReader();
    auto item = std::make_unique<Item>();
    item->SetSubject(u"A hostile entry");
    item->SetLink(u"http://example.com/entry");
    Item plain;
    plain.SetSubject(u"A plain entry");
    plain.SetDescription(u"<p>A plain entry.</p>");
    reader.Show(plain, u"Channel", 1, 0);
    const double before = ResidentMegabytes();
    item->SetDescription(description);
    int theme = 0;
    double layoutMs = 0, paintMs = 0;
    for (auto _ : state) {
        reader.Show(*item, u"Channel", 1, theme);
        layoutMs = std::max(layoutMs, reader.LayoutMs());
        paintMs = std::max(paintMs, reader.PaintMs());
        theme ^= 1;
    }
    // The paints of a few scroll steps: a person reading on.
    for (int step = 0; step < 4; ++step) {
        reader.ScrollStep();
        paintMs = std::max(paintMs, reader.Paint());
    }
    // Closed as the reader moves on to a plain entry: what the page held that stays (the entry
    // itself goes too, as its text is the benchmark's).
    const HtmlControlBounds bounds = reader.Bounds();
    const int height = reader.PageHeight();
    item.reset();
    reader.Show(plain, u"Channel", 1, 0);
    state.counters["heldAfterCloseMB"] = ResidentMegabytes() - before;
    state.counters["entryKB"] = static_cast<double>(description.size() * sizeof(char16_t)) / 1024.0;
    state.counters["pageHeightPx"] = height;
    state.counters["peakMB"] = PeakMegabytes();
    state.counters["workM"] = static_cast<double>(bounds.work) / 1e6;
    state.counters["abandoned"] = bounds.abandoned;
    state.counters["layoutMs"] = layoutMs;
    state.counters["paintMs"] = paintMs;
    state.counters["unitsPerMs"] = layoutMs > 0 ? static_cast<double>(bounds.work) / layoutMs : 0;
    state.counters["pictureReadsM"] = static_cast<double>(bounds.pictureReads) / 1e6;
    state.counters["pictureCopies"] = bounds.pictureCopies;
}

void BM_HostileEntryPage(benchmark::State& state, const nztest::HostilePage* hostile) {
    ShowHostileEntry(state, hostile ? Utf8ToWide(hostile->make("http://127.0.0.1:9/big.png")) : u"");
}

// The entries whose markup the composer cleans (shown as their summary: the text-only view's
// readable text is cleaned the same way).
void BM_HostileEntryMarkup(benchmark::State& state, const readertest::HostileEntry* hostile) {
    PrepareDevice(); // the entry's pictures are written to the device it makes
    ShowHostileEntry(state, Utf8ToWide(hostile->make()));
}

// Pictures of an entry arriving late, one at a time, each held at a loopback server until the one
// before it is in: on the page of a grid in five tables (three 1x1 pictures), and on a page of text
// (40). worstArrivalMs is the most CPU time the reader's thread spent on one arrival (the page
// laid out again and drawn), layouts the layouts of the page in all, the first one too.
void BM_PicturesArrivingLate(benchmark::State& state) {
    Reader& reader = TheReader();
    const int pictures = static_cast<int>(state.range(0));
    static const std::string dot = [] {
        const fs::path path = DevicePathToHost(u"\\dot.png");
        WritePng(path, std::vector<uint32_t>{0xFFFF0000u}, 1, 1);
        std::ifstream in(path, std::ios::binary);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }();
    std::atomic<int> released{0};
    std::atomic<bool> stopping{false};
    httplib::Server server;
    server.Get(R"(/r\d+/p(\d+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
        while (std::stoi(req.matches[1].str()) >= released && !stopping)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        res.set_content(dot, "image/png");
    });
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&] { server.listen_after_bind(); });
    HtmlImageLimits limits = GetHtmlImageLimits();
    const HtmlImageLimits before = limits;
    limits.maxPerPage = 40;
    SetHtmlImageLimits(limits);
    const HWND control = reader.Control();
    auto pump = [&] {
        MSG msg;
        while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
            DispatchMessage(&msg);
    };
    double worst = 0;
    int round = 0;
    HtmlControlBounds bounds;
    for (auto _ : state) {
        // New addresses each round: no picture is here yet.
        std::string page =
            "<p>deep</p>" + (pictures <= 3 ? readertest::GridInTables(5)
                                           : readertest::Repeat("<p>Some words of text.</p>", 200));
        for (int i = 0; i < pictures; ++i)
            page += "<img src=\"http://127.0.0.1:" + std::to_string(port) + "/r" + std::to_string(round) +
                    "/p" + std::to_string(i) + ".png\">";
        ++round;
        released = 0;
        Item item;
        item.SetSubject(u"Pictures");
        item.SetDescription(Utf8ToWide(page));
        reader.Show(item, u"Channel", 1, 0);
        for (int i = 0; i < pictures; ++i) {
            released = i + 1;
            const double start = Reader::ThreadCpuMs();
            while (GetHtmlControlPendingImages(control) > pictures - i - 1) {
                pump();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            pump();
            UpdateWindow(GetHtmlContentWindow(control));
            worst = std::max(worst, Reader::ThreadCpuMs() - start);
        }
        bounds = reader.Bounds();
    }
    stopping = true;
    server.stop();
    serving.join();
    SetHtmlImageLimits(before);
    state.counters["worstArrivalMs"] = worst;
    state.counters["layouts"] = bounds.layouts;
    state.counters["abandoned"] = bounds.abandoned;
}
BENCHMARK(BM_PicturesArrivingLate)->Arg(3)->Arg(40)->Unit(benchmark::kMillisecond)->Iterations(1);

// A person flicking through a channel: 200 different heavy entries opened one after another in one
// reader (every hostile kind in turn, each entry with its own number, so that no two are alike).
// roundN_ms is the time the n-th pass over the kinds took and roundN_firstPassMs what the same kinds
// took in the first pass (the last pass covers only some); roundN_MB the resident memory on a plain
// entry after the pass, roundN_peakMB the highest after any page of it. heldAfterCloseMB is what
// the reader holds more on the plain entry after the 200 than on the same entry before them.
void BM_FlickThroughHeavyEntries(benchmark::State& state) {
    Reader& reader = TheReader();
    std::vector<std::string> kinds;
    for (const auto& page : nztest::HostilePages())
        if (!page.picture)
            kinds.push_back(page.make("http://127.0.0.1:9/big.png"));
    for (const auto& entry : readertest::HostileEntries())
        kinds.push_back(entry.make());
    constexpr int kPages = 200;
    const int n = static_cast<int>(kinds.size());
    const int rounds = (kPages + n - 1) / n;
    std::vector<double> pageMs(kPages), roundMB(rounds), roundPeakMB(rounds);
    Item plain;
    plain.SetSubject(u"A plain entry");
    plain.SetDescription(u"<p>A plain entry.</p>");
    double before = 0;
    for (auto _ : state) {
        reader.Show(plain, u"Channel", 1, 0);
        before = ResidentMegabytes();
        for (int page = 0; page < kPages; ++page) {
            // The entry goes with its page: its text (up to 20 MB) is the benchmark's, not the page's.
            auto item = std::make_unique<Item>();
            item->SetSubject(u"A heavy entry");
            item->SetDescription(Utf8ToWide("<p>Entry " + std::to_string(page) + ".</p>" + kinds[page % n]));
            const auto start = std::chrono::steady_clock::now();
            reader.Show(*item, u"Channel", page + 1, page % 2);
            pageMs[page] = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            item.reset();
            roundPeakMB[page / n] = std::max(roundPeakMB[page / n], ResidentMegabytes());
            if ((page + 1) % n == 0 || page + 1 == kPages) {
                reader.Show(plain, u"Channel", 1, 0);
                roundMB[page / n] = ResidentMegabytes();
            }
        }
    }
    for (int round = 0; round < rounds; ++round) {
        double ms = 0, firstPassMs = 0;
        for (int page = round * n; page < std::min(kPages, (round + 1) * n); ++page) {
            ms += pageMs[page];
            firstPassMs += pageMs[page % n];
        }
        const std::string name = "round" + std::to_string(round + 1);
        state.counters[name + "_ms"] = ms;
        state.counters[name + "_firstPassMs"] = firstPassMs;
        state.counters[name + "_MB"] = roundMB[round];
        state.counters[name + "_peakMB"] = roundPeakMB[round];
    }
    state.counters["heldAfterCloseMB"] = ResidentMegabytes() - before;
    state.counters["kinds"] = n;
}
BENCHMARK(BM_FlickThroughHeavyEntries)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    // NZ_BENCH_NO_TIME_LIMIT=1: the control's units alone bound a page, to measure what they stand for.
    if (const char* v = std::getenv("NZ_BENCH_NO_TIME_LIMIT"); v && *v == '1')
        SetHtmlControlTimeLimits({-1, -1});
    benchmark::RegisterBenchmark("BM_HostileEntryPage/Empty", BM_HostileEntryPage, nullptr)
        ->Unit(benchmark::kMillisecond);
    for (const auto& page : nztest::HostilePages())
        if (!page.picture) // pictures are the loader's figures (HtmlHostileBench)
            benchmark::RegisterBenchmark((std::string("BM_HostileEntryPage/") + page.name).c_str(),
                                         BM_HostileEntryPage, &page)
                ->Unit(benchmark::kMillisecond);
    for (const auto& entry : readertest::HostileEntries())
        benchmark::RegisterBenchmark((std::string("BM_HostileEntryPage/") + entry.name).c_str(),
                                     BM_HostileEntryMarkup, &entry)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
