// Replays the fuzz targets' seed corpus through their entry points, so that every build runs what
// the fuzzers run (the targets themselves need clang and are built by `make fuzz`).
#include "fuzz/FuzzEntries.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

TEST(FuzzCorpusReplayTest, SeedsRunCleanThroughEveryTarget) {
    using Entry = void (*)(const uint8_t*, size_t);
    const struct {
        const char* folder;
        Entry entry;
    } targets[] = {{"feed", nzfuzz::FeedReader}, {"opml", nzfuzz::OpmlReader}, {"sync", nzfuzz::SyncReader}};
    for (const auto& target : targets) {
        const fs::path dir = fs::path(NZ_SOURCE_DIR) / "fuzz" / "corpus" / target.folder;
        int seeds = 0;
        for (const auto& file : fs::directory_iterator(dir)) {
            SCOPED_TRACE(file.path().string());
            const std::string bytes = nztest::ReadFileBytes(file.path());
            const size_t before = ResourcePool::GetInstance().GetCount();
            target.entry(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
            EXPECT_EQ(ResourcePool::GetInstance().GetCount(), before);
            ++seeds;
        }
        EXPECT_GE(seeds, 2) << target.folder;
    }
}

} // namespace
