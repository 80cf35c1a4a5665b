// The floor of a first refresh as one process, to time beside the reader's (tools/RefreshRun)
// and a peer's (../shared/bench/peer-refresh.sh, through bench/refresh-side-by-side.sh): see
// RunRefreshFloor.
//
// FEED_URLS=FILE RefreshFloor [--root DIR]   the folder for the database (default a new one
//                                           under $TMPDIR)
#include "bench/RefreshWorkload.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <unistd.h>

int main(int argc, char** argv) {
    std::filesystem::path root;
    if (argc == 3 && std::strcmp(argv[1], "--root") == 0)
        root = argv[2];
    const char* list = std::getenv("FEED_URLS");
    if (!list || argc == 2 || argc > 3) {
        std::fprintf(stderr, "usage: FEED_URLS=FILE %s [--root DIR]\n", argv[0]);
        return 2;
    }
    std::vector<std::string> urls;
    std::ifstream in(list);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty())
            urls.push_back(line);
    }
    if (root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        root = std::filesystem::path(tmp ? tmp : "/tmp") / ("nz-refreshfloor-" + std::to_string(::getpid()));
    }
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root);
    const auto start = std::chrono::steady_clock::now();
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const refreshworkload::FloorResult result = refreshworkload::RunRefreshFloor(urls, root / "floor.db");
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("floor of %zu feeds: %.3f s, %ld entries stored, %d failed\n", urls.size(), took,
                result.entries, result.failed);
    std::filesystem::remove_all(root);
    return 0;
}
