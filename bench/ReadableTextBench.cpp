// Readable text over the readability corpus: milliseconds per page, against a floor of one pass
// that lower-cases and copies the page's bytes.
#include "acquisition/ReadableText.h"
#include "platform/text/Text.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace {

struct Page {
    std::string name;
    std::string bytes;
    std::u16string text;
    std::u16string title;
};

// Reads each subdirectory's source.html from the readability corpus; entries that are not
// directories are skipped, and the title is taken once here from the lower-cased text so it stays
// out of the timed loop.
std::vector<Page> LoadPages() {
    std::vector<Page> pages;
    const std::filesystem::path dir = std::filesystem::path(NZ_CORPUS_DIR) / "pages" / "readability";
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_directory())
            continue;
        std::ifstream in(entry.path() / "source.html", std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        Page p{entry.path().filename().string(), ss.str(), {}, {}};
        p.text = Utf8ToWide(p.bytes);
        p.title = GetPageTitle(LowerCase(p.text));
        pages.push_back(std::move(p));
    }
    // Sorted by directory name, so registration order and the table do not depend on the order the
    // directory is iterated in.
    std::sort(pages.begin(), pages.end(), [](const Page& a, const Page& b) { return a.name < b.name; });
    return pages;
}

void Extract(benchmark::State& state, const Page* page) {
    for (auto _ : state) {
        ReadableTextPtr text(ExtractReadableText(page->text, page->title));
        benchmark::DoNotOptimize(text.get());
    }
}

// Lower-cases ASCII A–Z by adding 32 and copies every other byte unchanged; after the first pass
// the resize keeps the same size.
void Floor(benchmark::State& state, const Page* page) {
    std::string out;
    for (auto _ : state) {
        out.resize(page->bytes.size());
        const char* in = page->bytes.data();
        for (size_t i = 0; i < page->bytes.size(); ++i) {
            const char c = in[i];
            out[i] = (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c;
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// Keeps each benchmark's time per iteration for the summary: the fastest repetition, which a
// loaded machine disturbs least (run with --benchmark_repetitions=N for steadier ratios).
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            if (r.run_type != Run::RT_Iteration || r.iterations == 0)
                continue;
            // Gives the per-iteration time in milliseconds: 2500 in kMicrosecond becomes 2500 ×
            // 1e-3 = 2.5 ms.
            const double t = r.GetAdjustedRealTime() / 1e6 * GetTimeUnitMultiplier(r.time_unit) * 1e6;
            // Only per-iteration runs are kept, not repetition aggregates; a later repetition of
            // the same name replaces the value only if it is faster.
            const auto [at, added] = ms.emplace(r.run_name.function_name, t);
            if (!added)
                at->second = std::min(at->second, t);
        }
        ConsoleReporter::ReportRuns(runs);
    }
    // Maps the run's time unit to milliseconds; any unit not listed is treated as nanoseconds.
    static double GetTimeUnitMultiplier(benchmark::TimeUnit unit) {
        switch (unit) {
        case benchmark::kSecond:
            return 1e3;
        case benchmark::kMillisecond:
            return 1;
        case benchmark::kMicrosecond:
            return 1e-3;
        default:
            return 1e-6;
        }
    }
};

// Empty input gives 0; an even count averages the two middle values, so {1, 3, 4, 9} gives 3.5.
double Median(std::vector<double> v) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

} // namespace

int main(int argc, char** argv) {
    const auto pages = LoadPages();
    // Each pointer refers to an element of pages, which lives until main returns, after the
    // benchmarks have run.
    for (const auto& p : pages) {
        benchmark::RegisterBenchmark(("Extract/" + p.name).c_str(), Extract, &p)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("Floor/" + p.name).c_str(), Floor, &p)->Unit(benchmark::kMillisecond);
    }
    // Markup built to defeat the one-pass cleaning: the time per page must stay proportional to
    // its length.
    auto repeat = [](std::u16string_view s, int n) {
        std::u16string r;
        for (int i = 0; i < n; ++i)
            r += s;
        return r;
    };
    // Static, and every page is pushed before any address is taken, so no push can move a page
    // that a registered benchmark points to.
    static std::vector<Page> hostile;
    for (int n : {25000, 50000}) {
        const std::string size = "/" + std::to_string(n);
        hostile.push_back(
            {"unmatched-a" + size, {}, u"<body><a href=x " + repeat(u"text </a>", n), u"title"});
        hostile.push_back({"nested-span" + size,
                           {},
                           u"<body>" + repeat(u"<span>", n) + u"x" + repeat(u"</span>", n),
                           u"title"});
        hostile.push_back({"unclosed-img" + size, {}, u"<body><img <" + repeat(u"<img src=x ", n), u"title"});
        // For n = 25000 this opens 2500 + 2500 divs and closes 5000, so the nesting balances.
        hostile.push_back({"nested-p-div" + size,
                           {},
                           u"<body>" + repeat(u"<div class=\"p\">", n / 10) + repeat(u"<div>", n / 10) +
                               repeat(u"</div>", n / 5),
                           u"title"});
    }
    // These pages have no bytes, so they get only an Extract run, and the per-page table below
    // never includes them.
    for (const auto& p : hostile)
        benchmark::RegisterBenchmark(("Hostile/" + p.name).c_str(), Extract, &p)
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::vector<std::pair<double, std::string>> table;
    std::vector<double> extract, floor, ratio;
    double worst = 0;
    std::string worstName;
    for (const auto& p : pages) {
        // A page is left out unless both of its runs were reported, for example when
        // --benchmark_filter dropped one of them.
        const auto e = reporter.ms.find("Extract/" + p.name), f = reporter.ms.find("Floor/" + p.name);
        if (e == reporter.ms.end() || f == reporter.ms.end())
            continue;
        extract.push_back(e->second);
        floor.push_back(f->second);
        ratio.push_back(e->second / f->second);
        table.emplace_back(e->second / f->second, p.name);
        if (e->second / f->second > worst) {
            worst = e->second / f->second;
            worstName = p.name;
        }
    }
    // Sorts by ratio from highest to lowest; equal ratios are ordered by name, descending.
    std::sort(table.rbegin(), table.rend());
    std::printf("\n%-40s %9s %10s %7s\n", "page", "ms", "floor ms", "ratio");
    for (const auto& [r, name] : table) {
        // Both keys exist here, because table only holds pages found in both lookups, so
        // operator[] adds no entries.
        std::printf("%-40s %9.3f %10.4f %6.1fx\n", name.c_str(), reporter.ms["Extract/" + name],
                    reporter.ms["Floor/" + name], r);
    }
    std::printf(
        "\nms per page (median over %zu pages): extract %.3f, floor %.4f, ratio median %.1fx, worst %.1fx "
        "(%s)\n",
        extract.size(), Median(extract), Median(floor), Median(ratio), worst, worstName.c_str());
    // Lines for these two pages are printed only when both of their runs were reported.
    for (const char* name : {"yahoo-2", "guardian-1"}) {
        const auto e = reporter.ms.find(std::string("Extract/") + name),
                   f = reporter.ms.find(std::string("Floor/") + name);
        if (e != reporter.ms.end() && f != reporter.ms.end())
            std::printf("%-10s extract %.3f ms, floor %.4f ms, ratio %.1fx\n", name, e->second, f->second,
                        e->second / f->second);
    }
    benchmark::Shutdown();
    return 0;
}
