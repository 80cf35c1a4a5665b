// Store speed against its floor: saving a refreshed channel of 50 new entries into a store of 100
// channels x 500 entries, loading one channel of 5,000 entries and looking entries up by link,
// each beside the same rows written or read with plain prepared SQLite statements.
#include "platform/files/Device.h"
#include "platform/text/Text.h"
#include "storage/DBAgent.h"
#include "storage/ResourcePool.h"
#include "storage/RssDB.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// The fixture creates kChannels + 1 channels: the first 100 hold kEntriesPerChannel entries each,
// and the extra last one holds kBigChannel for the load benchmarks.
constexpr int kChannels = 100;
constexpr int kEntriesPerChannel = 500;
constexpr int kRefreshSize = 50;
constexpr int kBigChannel = 5000;

// Builds a request over the given handles for RSS data aimed at one target handle, and returns the
// agent's success flag.
bool Process(int32_t code, uint32_t target, HandleList& handles) {
    DBRequest request(handles);
    request.opCode = code;
    request.categoryMask = KIND_RSS;
    request.target = target;
    return DBAgent::GetInstance().Process(request);
}

// The same link also serves as the guid, so each (channel, entry) pair gives one unique address
// that the look-up benchmarks can find again.
std::u16string Link(int channel, int entry) {
    return FormatW(u"http://news.example/%d/articles/%d.html", channel, entry);
}

// New entries for a channel, owned by the pool until released.
HandleList MakeEntries(int channel, int first, int count) {
    HandleList handles;
    for (int i = first; i < first + count; ++i) {
        auto* item = new Item(); // the pool owns it; released by the caller
        item->SetTitle(FormatW(u"Entry %d of channel %d", i, channel));
        item->SetLink(Link(channel, i));
        item->SetDescription(u"<p>A short summary of the article, as feeds give it.</p>");
        item->SetGuid(Link(channel, i));
        item->SetLastUpdateTime(1'700'000'000 + i);
        item->SetCreateTime(1'700'000'000 + i);
        handles.push_back(item->GetHandle());
    }
    return handles;
}

struct Fixture {
    // The device root is set before the first request so the store's files go under the temporary
    // root. Check-repair and schema upgrade must run before any channel is saved.
    Fixture() {
        root = std::filesystem::temp_directory_path() / ("nz-storebench-" + std::to_string(::getpid()));
        std::filesystem::remove_all(root);
        std::filesystem::create_directories(root);
        ::setenv("NUVRA_DEVICE_ROOT", root.c_str(), 1);
        SetDataFolderProvider([](DataFolder) { return std::u16string(u"\\Bench\\RSS\\"); });
        HandleList none;
        Process(DBOP_CHECK_REPAIR, 0, none);
        Process(DBOP_UPGRADE_SCHEMA, 0, none);
        // Each channel is saved first so it has an id, and then gets its entries in one batch; the
        // entry handles are released right away, while the channels stay for the benchmarks.
        for (int c = 0; c <= kChannels; ++c) {
            auto* channel = new Channel(); // released at exit with the pool
            channel->SetTitle(FormatW(u"Channel %d", c));
            channel->SetXmlUrl(FormatW(u"http://news.example/%d/feed.xml", c));
            Process(DBOP_SAVE_CHANNEL, channel->GetHandle(), none);
            channels.push_back(channel);
            HandleList entries = MakeEntries(c, 0, c == kChannels ? kBigChannel : kEntriesPerChannel);
            Process(DBOP_BATCH_INSERT_ITEMS, channel->GetHandle(), entries);
            ResourcePool::GetInstance().ReleaseHandles(entries);
        }
        // The floor benchmarks open the store's file at this path, which follows the data folder
        // given above.
        dbPath = root / "Bench" / "RSS" / "RSS.db";
    }
    // The fixture is a function-level static, so this runs at program exit; connections are closed
    // before the files are removed.
    ~Fixture() {
        HandleList none;
        Process(DBOP_CLOSE_ALL, 0, none);
        std::filesystem::remove_all(root);
    }

    std::filesystem::path root;
    std::filesystem::path dbPath;
    std::vector<Channel*> channels; // the last one holds kBigChannel entries
};

// Built once on first use; main calls it before the benchmarks so the setup is never timed.
Fixture& GetFixture() {
    static Fixture fixture;
    return fixture;
}

// A plain connection on the store's file with its prepared statements, for the floors.
class FloorDb {
public:
    // A second, separate connection on the same file the store writes, so the floors read and grow
    // the same tables.
    explicit FloorDb(const std::filesystem::path& path) { sqlite3_open(path.c_str(), &db_); }
    ~FloorDb() {
        for (sqlite3_stmt* stmt : statements_)
            sqlite3_finalize(stmt);
        sqlite3_close(db_);
    }
    FloorDb(const FloorDb&) = delete;
    FloorDb& operator=(const FloorDb&) = delete;
    // Each statement is kept so the destructor can finalize it before closing the connection.
    sqlite3_stmt* Prepare(const char* sql) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr);
        statements_.push_back(stmt);
        return stmt;
    }
    void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

private:
    sqlite3* db_ = nullptr;
    std::vector<sqlite3_stmt*> statements_;
};

// The same look-up by link within one channel that a save needs before each insert.
constexpr char kFindSql[] = "SELECT news_id FROM RSSNews WHERE news_htmlURL=? AND news_channelid=? LIMIT 1";

// Picks channel next % kChannels, so the big channel is never used. Links start at next * 100:
// next = 500 gives entries 50000 to 50049, far past the 0 to 4999 the fixture wrote. The static
// keeps them new across repeated runs. Timing is paused around building and releasing the entries,
// so only the batch save is measured.
void BM_SaveRefreshedChannel(benchmark::State& state) {
    Fixture& f = GetFixture();
    static int next = kEntriesPerChannel; // new links in every run
    for (auto _ : state) {
        state.PauseTiming();
        Channel* channel = f.channels[static_cast<size_t>(next) % kChannels];
        HandleList entries = MakeEntries(static_cast<int>(channel->GetId()), next * 100, kRefreshSize);
        ++next;
        state.ResumeTiming();
        if (!Process(DBOP_BATCH_SAVE_ITEMS, channel->GetHandle(), entries))
            state.SkipWithError("batch failed");
        state.PauseTiming();
        ResourcePool::GetInstance().ReleaseHandles(entries);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kRefreshSize);
}

// The floor of the save: one transaction, prepared look-up and insert per row.
void BM_SaveFloor(benchmark::State& state) {
    Fixture& f = GetFixture();
    FloorDb db(f.dbPath);
    sqlite3_stmt* find = db.Prepare(kFindSql);
    sqlite3_stmt* insert = db.Prepare(
        "INSERT INTO RSSNews(news_title, news_htmlURL, news_lastUpdateTime, news_createTime, "
        "news_desc, news_channelid, news_isRead, news_isPreload, news_guid, news_author, "
        "news_subject, news_comments_link, news_comments_cnt) VALUES (?,?,?,?,?,?,0,0,?,'','','',0)");
    static int next = 0; // new links in every run
    for (auto _ : state) {
        const int channel = 1 + next % kChannels;
        db.Exec("BEGIN IMMEDIATE;");
        for (int i = 0; i < kRefreshSize; ++i) {
            const std::string link = "http://floor.example/" + std::to_string(next) + "/" + std::to_string(i);
            const std::string title = "Entry " + std::to_string(i);
            sqlite3_bind_text(find, 1, link.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(find, 2, channel);
            const bool found = sqlite3_step(find) == SQLITE_ROW;
            sqlite3_reset(find);
            if (found)
                continue;
            sqlite3_bind_text(insert, 1, title.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_text(insert, 2, link.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int64(insert, 3, 1'700'000'000 + i);
            sqlite3_bind_int64(insert, 4, 1'700'000'000 + i);
            sqlite3_bind_text(insert, 5, "<p>A short summary of the article, as feeds give it.</p>", -1,
                              SQLITE_STATIC);
            sqlite3_bind_int(insert, 6, channel);
            sqlite3_bind_text(insert, 7, link.c_str(), -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        db.Exec("COMMIT;");
        ++next;
    }
    state.SetItemsProcessed(state.iterations() * kRefreshSize);
}

// A fresh channel with only the big channel's id is loaded each time; the run is marked failed
// unless all kBigChannel entries arrive.
void BM_LoadChannel(benchmark::State& state) {
    Fixture& f = GetFixture();
    Channel* big = f.channels.back();
    HandleList none;
    for (auto _ : state) {
        auto* channel = new Channel(); // released below with its entries
        channel->SetId(big->GetId());
        if (!Process(DBOP_LOAD_ITEMS, channel->GetHandle(), none) || channel->GetChildCount() != kBigChannel)
            state.SkipWithError("load failed");
        state.PauseTiming();
        ResourcePool::GetInstance().ReleaseHandle(channel->GetHandle());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBigChannel);
}

// The floor of the load: the same rows read into strings with one prepared statement.
void BM_LoadFloor(benchmark::State& state) {
    Fixture& f = GetFixture();
    FloorDb db(f.dbPath);
    sqlite3_stmt* select =
        db.Prepare("SELECT * FROM RSSNews WHERE news_channelid=? ORDER BY news_lastUpdateTime DESC");
    // RSSNews has 14 columns: each goes to the next number slot while it is an integer and slots
    // remain, otherwise to the next text slot, and anything past both limits is dropped.
    struct Row {
        std::u16string texts[8];
        int64_t numbers[6];
    };
    for (auto _ : state) {
        std::vector<Row> rows;
        sqlite3_bind_int(select, 1, f.channels.back()->GetId());
        while (sqlite3_step(select) == SQLITE_ROW) {
            Row row;
            int t = 0, n = 0;
            for (int c = 0; c < sqlite3_column_count(select); ++c) {
                if (sqlite3_column_type(select, c) == SQLITE_INTEGER && n < 6) {
                    row.numbers[n++] = sqlite3_column_int64(select, c);
                } else if (t < 8) {
                    const auto* text = static_cast<const char16_t*>(sqlite3_column_text16(select, c));
                    // sqlite3_column_bytes16 is called after the UTF-16 text is fetched, so its
                    // byte count halved is the length in char16_t.
                    row.texts[t++].assign(text ? text : u"", sqlite3_column_bytes16(select, c) / 2);
                }
            }
            rows.push_back(std::move(row));
        }
        sqlite3_reset(select);
        // DoNotOptimize keeps the rows from being optimized away, so the copying stays in the
        // timing.
        benchmark::DoNotOptimize(rows.data());
    }
    state.SetItemsProcessed(state.iterations() * kBigChannel);
}

// Opens its own store connection. Channel n % kChannels with entry (n * 7) % 500 walks many
// entries: n = 80 looks for entry 60 of channel 80. Every address was written by the fixture, so a
// result of 0 or less marks a failed run.
void BM_FindItem(benchmark::State& state) {
    Fixture& f = GetFixture();
    RssDB store;
    store.BuildPath();
    store.Open();
    auto item = std::make_unique<Item>();
    int n = 0;
    for (auto _ : state) {
        Channel* channel = f.channels[static_cast<size_t>(n % kChannels)];
        item->SetParentId(channel->GetId());
        item->SetLink(Link(n % kChannels, (n * 7) % kEntriesPerChannel));
        if (store.FindItem(*item) <= 0)
            state.SkipWithError("entry not found");
        ++n;
    }
    store.Close();
    state.SetItemsProcessed(state.iterations());
}

// The same channel and entry sequence as BM_FindItem, with the link turned into UTF-8 for the
// plain statement, so both search the same rows.
void BM_FindFloor(benchmark::State& state) {
    Fixture& f = GetFixture();
    FloorDb db(f.dbPath);
    sqlite3_stmt* find = db.Prepare(kFindSql);
    int n = 0;
    for (auto _ : state) {
        const std::string link = WideToUtf8(Link(n % kChannels, (n * 7) % kEntriesPerChannel));
        sqlite3_bind_text(find, 1, link.c_str(), -1, SQLITE_STATIC);
        sqlite3_bind_int(find, 2, f.channels[static_cast<size_t>(n % kChannels)]->GetId());
        if (sqlite3_step(find) != SQLITE_ROW)
            state.SkipWithError("entry not found");
        sqlite3_reset(find);
        ++n;
    }
    state.SetItemsProcessed(state.iterations());
}

} // namespace

// Saves and loads are reported in milliseconds, single look-ups in microseconds.
BENCHMARK(BM_SaveRefreshedChannel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadChannel)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindItem)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindFloor)->Unit(benchmark::kMicrosecond);

// The fixture is built before the benchmark library parses its flags, so the store exists even
// when a filter runs only one benchmark.
int main(int argc, char** argv) {
    GetFixture();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
