// A fixture for store tests: a data folder of its own per test under the device root, the
// database agent driven directly (as the database worker would), and raw SQLite access to the
// files to set up damage and to look at what was stored.
#pragma once

#include "platform/text/Text.h"
#include "storage/DBAgent.h"
#include "storage/DataDB.h"
#include "storage/ResourcePool.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace storetest {

namespace fs = std::filesystem;

struct OpResult {
    bool ok = false;
    int32_t result = 0;
    HandleList handles;
};

class StoreTest : public testing::Test {
protected:
    void SetUp() override {
        const std::string safe = nztest::CurrentTestFolderName();
        folder_ = u"\\Data\\" + Utf8ToWide(safe) + u"\\RSS\\";
        host_ = nztest::DeviceRoot() / "Data" / safe / "RSS";
        fs::remove_all(host_);
        SetDataFolderProvider([folder = folder_](DataFolder) { return folder; });
    }
    void TearDown() override {
        Op(DBOP_CLOSE_ALL);
        SetDataFolderProvider(nullptr);
    }

    static OpResult Op(int32_t code, uint32_t mask = KIND_RSS, uint32_t target = 0, HandleList handles = {},
                       int32_t arg1 = 0, int32_t arg2 = 0, ChannelMerge* merge = nullptr) {
        OpResult out;
        out.handles = std::move(handles);
        DBRequest request(out.handles);
        request.opCode = code;
        request.categoryMask = mask;
        request.target = target;
        request.arg1 = arg1;
        request.arg2 = arg2;
        request.merge = merge;
        out.ok = DBAgent::GetInstance().Process(request);
        out.result = request.result;
        return out;
    }
    // Check-and-repair, then the schema upgrade: what start-up runs.
    static void OpenStores() {
        ASSERT_TRUE(Op(DBOP_CHECK_REPAIR).ok);
        ASSERT_TRUE(Op(DBOP_UPGRADE_SCHEMA).ok);
    }

    fs::path HostFile(const char* name) const { return host_ / name; }

    // Moves the podcast and scrapbook folders to a fresh folder `name` beside the RSS folder; the
    // file helpers look there from then on, and rssHost_ keeps the RSS folder.
    void UseSideFolder(const char* name) {
        rssHost_ = host_;
        host_ = host_.parent_path() / name;
        fs::remove_all(host_);
        SetDataFolderProvider([rss = folder_, side = folder_.substr(0, folder_.size() - 4) +
                                                     Utf8ToWide(name) + u"\\"](DataFolder folder) {
            return folder == DataFolder::Rss ? rss : side;
        });
    }

    // Runs SQL on a file of the folder with a connection of the test's own; each row's columns
    // joined by '|'.
    std::vector<std::string> Sql(const char* file, const std::string& sql) const {
        std::vector<std::string> rows;
        sqlite3* db = nullptr;
        EXPECT_EQ(sqlite3_open(HostFile(file).c_str(), &db), SQLITE_OK);
        sqlite3_stmt* stmt = nullptr;
        EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK)
            << sql << sqlite3_errmsg(db);
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::string row;
            for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
                if (i)
                    row += '|';
                const auto* text = sqlite3_column_text(stmt, i);
                row += text ? reinterpret_cast<const char*>(text) : "NULL";
            }
            rows.push_back(row);
        }
        EXPECT_EQ(rc, SQLITE_DONE) << sql << sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return rows;
    }
    std::string SqlOne(const char* file, const std::string& sql) const {
        auto rows = Sql(file, sql);
        return rows.empty() ? std::string("<none>") : rows.front();
    }
    // Table names of a file, sorted.
    std::vector<std::string> Tables(const char* file) const {
        return Sql(file, "SELECT name FROM sqlite_master WHERE type='table' ORDER BY name");
    }

    std::u16string folder_;
    fs::path host_;
    fs::path rssHost_;
};

// The texts "first" to "last".
inline std::vector<std::string> Numbers(int first, int last) {
    std::vector<std::string> out;
    for (int i = first; i <= last; ++i)
        out.push_back(std::to_string(i));
    return out;
}

// Objects that the test owns and that are released (and so deleted) at scope end.
class PoolObjects {
public:
    ~PoolObjects() { ResourcePool::GetInstance().ReleaseHandles(handles_); }
    template <class T> T* Make() {
        auto* object = new T(); // registered in the pool, released by this holder
        handles_.push_back(object->GetHandle());
        return object;
    }
    void Adopt(const HandleList& handles) { handles_.insert(handles_.end(), handles.begin(), handles.end()); }

private:
    HandleList handles_;
};

} // namespace storetest
