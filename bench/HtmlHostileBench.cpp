// Hostile entries through the HTML control: each page of the shared table opened (laid out, its
// pictures arrived and its first screen drawn). Run one page per process with
// --benchmark_filter to read its peak memory as well (e.g. with /usr/bin/time -v).
#include "bench/HtmlControlFrame.h"
#include "platform/html/HtmlControl.h"
#include "platform/html/HtmlImages.h"
#include "platform/text/Text.h"
#include "platform/window/Screen.h"
#include "tests/platform/html/HostilePages.h"

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

class Reader {
public:
    Reader() {
        char pattern[] = "/tmp/nz-bench-XXXXXX";
        setenv("NUVRA_DEVICE_ROOT", mkdtemp(pattern), 1);
        server_.Get(R"(/(r\d+/)?big\.png)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(picture_, "image/png");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        control_ = OpenHtmlControlFrame(u"HtmlHostileBenchFrame", frame_);
    }
    ~Reader() {
        DestroyWindow(frame_);
        server_.stop();
        thread_.join();
    }
    // Made only for the pages that show it, so that the others' peak memory leaves it out.
    void MakePicture() {
        if (!picture_.empty())
            return;
        std::ifstream in(nztest::WriteBigPicture(), std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        picture_ = bytes.str();
    }
    std::string PictureUrl(int round = 0) const {
        return "http://127.0.0.1:" + std::to_string(port_) + (round ? "/r" + std::to_string(round) : "") +
               "/big.png";
    }

    void Open(const std::u16string& page) {
        SendMessage(control_, HTM_NEWPAGE, 0, 0);
        AddHtmlControlText(control_, page);
        SendMessage(control_, HTM_ENDOFSOURCE, 0, 0);
        for (;;) {
            MSG msg;
            while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE))
                DispatchMessage(&msg);
            if (GetHtmlControlPendingImages(control_) == 0)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        UpdateWindow(GetHtmlContentWindow(control_));
    }

private:
    std::string picture_;
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    HWND frame_ = nullptr;
    HWND control_ = nullptr;
};

Reader& TheReader() {
    static Reader reader;
    return reader;
}

void BM_OpenHostilePage(benchmark::State& state, const nztest::HostilePage* hostile) {
    Reader& reader = TheReader();
    if (hostile->picture)
        reader.MakePicture();
    std::u16string page = Utf8ToWide(hostile->make(reader.PictureUrl()));
    int round = 0;
    for (auto _ : state) {
        // Pictures at new addresses each time: a first opening, not one from the kept pictures.
        if (hostile->picture) {
            state.PauseTiming();
            page = Utf8ToWide(hostile->make(reader.PictureUrl(++round)));
            state.ResumeTiming();
        }
        reader.Open(page);
    }
    state.counters["pageKB"] = static_cast<double>(page.size()) / 1024.0;
}

} // namespace

int main(int argc, char** argv) {
    for (const auto& page : nztest::HostilePages())
        benchmark::RegisterBenchmark((std::string("BM_OpenHostilePage/") + page.name).c_str(),
                                     BM_OpenHostilePage, &page)
            ->Unit(benchmark::kMillisecond)
            ->Repetitions(3)
            ->ComputeStatistics(
                "max", [](const std::vector<double>& v) { return *std::max_element(v.begin(), v.end()); });
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
