// A first refresh as the reader makes it, as one process that can be timed from outside: the
// addresses of $FEED_URLS (a file, one address a line) are subscribed in one import into a fresh
// device root and then all refreshed once, with the one-second pauses between refresh steps
// passed at once by a test clock. With --import N it imports an OPML list of N generated feeds
// through the reader's own import instead.
//
// RefreshRun [--root DIR] [--keep] [--import N] [--podcast] [--limit N]
//   --root DIR  the device root (made empty first); default a new folder under $TMPDIR
//   --keep      leave the device root behind
//   --podcast   subscribe the addresses as podcasts rather than news feeds
//   --limit N   keep up to N entries a channel (the reader's setting; default 50)
#include "acquisition/OpmlParser.h"
#include "bench/RefreshEnds.h"
#include "bench/RefreshWorkload.h"
#include "platform/kernel/Time.h"
#include "platform/text/Text.h"
#include "runtime/FeedService.h"
#include "runtime/RegData.h"
#include "runtime/RuntimeHooks.h"
#include "runtime/ServiceAgent.h"
#include "runtime/ShellListenerList.h"
#include "runtime/ShellNotify.h"
#include "runtime/TaskAgent.h"
#include "storage/Channel.h"
#include "storage/DBAgent.h"
#include "storage/PodChannel.h"
#include "storage/ResourcePool.h"
#include "ui/dialogs/CImportFileDialog.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) {
    return std::chrono::duration<double>(Clock::now() - since).count();
}

std::vector<std::string> ReadLines(const char* path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            lines.push_back(line);
    }
    return lines;
}

} // namespace

int main(int argc, char** argv) {
    std::filesystem::path root;
    bool keep = false;
    long import = 0;
    bool podcast = false;
    long limit = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--root" && i + 1 < argc) {
            root = argv[++i];
        } else if (arg == "--keep") {
            keep = true;
        } else if (arg == "--import" && i + 1 < argc) {
            import = std::strtol(argv[++i], nullptr, 10);
        } else if (arg == "--podcast") {
            podcast = true;
        } else if (arg == "--limit" && i + 1 < argc) {
            limit = std::strtol(argv[++i], nullptr, 10);
        } else {
            std::fprintf(stderr, "usage: %s [--root DIR] [--keep] [--import N] [--podcast] [--limit N]\n",
                         argv[0]);
            return 2;
        }
    }
    std::vector<std::string> urls;
    if (import <= 0) {
        const char* list = std::getenv("FEED_URLS");
        if (!list) {
            std::fprintf(stderr, "FEED_URLS names no file of feed addresses\n");
            return 2;
        }
        urls = ReadLines(list);
    }
    if (root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        root = std::filesystem::path(tmp ? tmp : "/tmp") / ("nz-refreshrun-" + std::to_string(::getpid()));
    }
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    ::setenv("NUVRA_DEVICE_ROOT", root.c_str(), 1);

    const auto start = Clock::now();
    ManualTestClock clock(static_cast<int64_t>(std::time(nullptr)));
    SetTestClock(&clock);
    CRegData::GetInstance().Load();
    if (limit > 0)
        CRegData::GetInstance().SetChannelLimit(static_cast<int>(limit));
    InstallRuntimeHooks();
    EndCounter ends;
    ShellListenerList::GetInstance().AddListener(&ends);
    DBAgent::GetInstance().CheckDatabases();
    DBAgent::GetInstance().UpgradeDatabases();
    ServiceAgent::GetInstance().LoadAllChannels();
    Service* service = ServiceAgent::GetInstance().GetService(podcast ? KIND_PODCAST : KIND_RSS);
    const double opened = Seconds(start);

    int status = 0;
    if (import > 0) {
        const std::filesystem::path file = root / "import.opml";
        std::ofstream(file) << refreshworkload::GeneratedOpml(import);
        const auto begin = Clock::now();
        const bool imported = AddOpmlList(KIND_RSS, [](COpmlParser& parser) {
                                  return parser.LoadXmlFile(u"\\import.opml");
                              }) == OpmlListResult::Added;
        const double took = Seconds(begin);
        LONG stored = 0;
        service->CountChannels(stored);
        std::printf("import of %ld outlines: %.3f s, %ld channels stored (stores opened in %.3f s)\n", import,
                    took, static_cast<long>(stored), opened);
        status = imported && stored == import ? 0 : 1;
    } else {
        HandleList channels;
        for (const std::string& url : urls) {
            Channel* channel = podcast ? new PodChannel() : new Channel(); // the pool owns it
            channel->SetTitle(Utf8ToWide(url.substr(url.find_last_of('/') + 1)));
            channel->SetXmlUrl(Utf8ToWide(url));
            channels.push_back(channel->GetHandle());
        }
        const auto subscribe = Clock::now();
        service->AddChannels(channels, 0);
        const double subscribed = Seconds(subscribe);
        const auto refresh = Clock::now();
        static_cast<FeedService*>(service)->RefreshAllChannels();
        if (!ends.WaitFor(channels.size())) {
            std::fprintf(stderr, "the refresh did not finish\n");
            status = 1;
        }
        const double refreshed = Seconds(refresh);
        LONG entries = 0;
        service->CountItems(entries);
        std::printf("first refresh of %zu feeds: stores opened %.3f s, subscribed %.3f s, refreshed %.3f s; "
                    "%ld entries stored, %d failed\n",
                    channels.size(), opened, subscribed, refreshed, static_cast<long>(entries),
                    ends.Failed());
    }

    ShellListenerList::GetInstance().RemoveListener(&ends);
    const auto close = Clock::now();
    DBAgent::GetInstance().CloseDatabases();
    CTaskAgent::DestroyInstance();
    UninstallRuntimeHooks();
    SetTestClock(nullptr);
    const double closed = Seconds(close);
    if (!keep)
        std::filesystem::remove_all(root);
    std::printf("closed in %.3f s, %.3f s in all from the start of main\n", closed, Seconds(start));
    return status;
}
