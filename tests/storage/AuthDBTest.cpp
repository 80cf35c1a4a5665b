// The credential store through the database agent, and the credential manager over it.
#include "storage/AuthDB.h"

#include "platform/crypto/Crypto.h"
#include "storage/AuthInfo.h"
#include "storage/AuthManager.h"
#include "storage/Channel.h"

#include "CryptoTestSupport.h"
#include "StoreTestSupport.h"

namespace {

using namespace storetest;

constexpr int32_t kFeedType = 18;

class AuthDBTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        OpenStores();
        // The manager's operations run here on the test thread, as the database worker would.
        AuthManager::GetInstance().SetOperationRunner(
            [this](int32_t code, uint32_t mask, uint32_t target, int32_t arg1, HandleList& handles) {
                ++runs_;
                OpResult result = Op(code, mask, target, std::move(handles), arg1);
                handles = std::move(result.handles);
                return result.ok;
            });
    }
    void TearDown() override {
        AuthManager::GetInstance().SetOperationRunner(nullptr);
        StoreTest::TearDown();
    }

    AuthInfo* NewAuth(std::u16string tag, int32_t type = kFeedType) {
        auto* auth = pool_.Make<AuthInfo>();
        auth->SetTag(std::move(tag));
        auth->SetType(type);
        return auth;
    }
    std::vector<std::string> Rows() {
        return Sql("RSS.db", "SELECT auth_id, auth_type, auth_tag, length(auth_zen), length(auth_koulin) "
                             "FROM RSSAuthInfo ORDER BY auth_id");
    }

    PoolObjects pool_;
    int runs_ = 0;
};

TEST_F(AuthDBTest, SavingTwiceUpdatesOneRowAndLoadsTheLatestPair) {
    AuthManager& manager = AuthManager::GetInstance();
    const std::u16string tag = u"http://feeds.example/private";
    ASSERT_TRUE(manager.SaveAuth(tag, u"first", u"one", kFeedType));
    const auto firstRows = Rows();
    ASSERT_EQ(firstRows.size(), 1u);
    const std::string firstId = firstRows[0].substr(0, firstRows[0].find('|'));

    // Text outside Latin-1 and a surrogate pair survive the cipher and the blob columns.
    const std::u16string user = u"J\u00fcrgen \u738b";
    const std::u16string password = u"p\u00e4ss \U0001F511 '\"\t";
    ASSERT_TRUE(manager.SaveAuth(tag, user, password, kFeedType));
    const auto rows = Rows();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], firstId + "|18|http://feeds.example/private|32|32");

    std::u16string loadedUser, loadedPassword;
    ASSERT_TRUE(manager.LoadAuth(tag, kFeedType, loadedUser, loadedPassword));
    EXPECT_EQ(loadedUser, user);
    EXPECT_EQ(loadedPassword, password);

    // Only ciphertext reaches the file.
    EXPECT_EQ(SqlOne("RSS.db", "SELECT COUNT(*) FROM RSSAuthInfo WHERE instr(auth_zen, 'first') > 0 "
                               "OR instr(auth_koulin, 'one') > 0"),
              "0");

    // The object itself: the row's id comes back on the update, and a load by record id works.
    AuthInfo* again = NewAuth(tag);
    ASSERT_TRUE(again->SetUserName(u"third"));
    ASSERT_TRUE(again->SetPassword(u"three"));
    ASSERT_TRUE(Op(DBOP_SAVE_AUTH, KIND_AUTHINFO, again->GetHandle()).ok);
    EXPECT_EQ(std::to_string(again->GetRecordId()), firstId);
    AuthInfo* byId = NewAuth(u"", 0);
    byId->SetRecordId(again->GetRecordId());
    ASSERT_TRUE(Op(DBOP_LOAD_AUTH, KIND_AUTHINFO, byId->GetHandle()).ok);
    EXPECT_EQ(byId->GetTag(), tag);
    EXPECT_EQ(byId->GetType(), kFeedType);
    EXPECT_EQ(byId->GetUserName(), u"third");
    EXPECT_EQ(byId->GetPassword(), u"three");
}

TEST_F(AuthDBTest, TagAndTypeTogetherNameACredential) {
    AuthManager& manager = AuthManager::GetInstance();
    const std::u16string quoted = u"http://o'brien.example/feed?q='x'";
    ASSERT_TRUE(manager.SaveAuth(quoted, u"quote", u"q", kFeedType));
    ASSERT_TRUE(manager.SaveAuth(quoted, u"other type", u"t", 7));
    ASSERT_TRUE(manager.SaveAuth(u"HTTP://O'BRIEN.EXAMPLE/FEED?Q='X'", u"upper", u"u", kFeedType));
    EXPECT_EQ(Rows().size(), 3u);

    std::u16string user, password;
    ASSERT_TRUE(manager.LoadAuth(quoted, kFeedType, user, password));
    EXPECT_EQ(user, u"quote");
    ASSERT_TRUE(manager.LoadAuth(quoted, 7, user, password));
    EXPECT_EQ(user, u"other type");
    // Compared as stored: no trimming and no case folding.
    EXPECT_FALSE(manager.LoadAuth(quoted + u" ", kFeedType, user, password));

    ASSERT_TRUE(manager.DeleteAuth(quoted, kFeedType));
    EXPECT_FALSE(manager.LoadAuth(quoted, kFeedType, user, password));
    EXPECT_TRUE(manager.LoadAuth(quoted, 7, user, password));
    EXPECT_EQ(Rows().size(), 2u);
    // Deleting what is not there succeeds.
    EXPECT_TRUE(manager.DeleteAuth(quoted, kFeedType));
    EXPECT_TRUE(manager.DeleteAuth(u"http://never.example/", kFeedType));
}

TEST_F(AuthDBTest, AMissingRowLoadsFalse) {
    AuthInfo* auth = NewAuth(u"http://never.example/");
    EXPECT_FALSE(Op(DBOP_LOAD_AUTH, KIND_AUTHINFO, auth->GetHandle()).ok);
    EXPECT_EQ(auth->GetRecordId(), -1);
    AuthInfo* byId = NewAuth(u"");
    byId->SetRecordId(99);
    EXPECT_FALSE(Op(DBOP_LOAD_AUTH, KIND_AUTHINFO, byId->GetHandle()).ok);
    std::u16string user = u"untouched", password = u"untouched";
    EXPECT_FALSE(AuthManager::GetInstance().LoadAuth(u"http://never.example/", kFeedType, user, password));
    EXPECT_EQ(user, u"untouched");
}

TEST_F(AuthDBTest, BadStoredBlobsAreNoCredential) {
    std::vector<BYTE> good;
    ASSERT_TRUE(AuthInfo::Encrypt(u"fine", good));
    const std::string goodHex = cryptotest::ToHex(good);
    const struct {
        const char* name;
        std::string zen; // SQL values of the two columns
        std::string koulin;
    } cases[] = {
        {"both NULL", "NULL", "NULL"},
        {"password NULL", "x'" + goodHex + "'", "NULL"},
        {"empty blobs", "x''", "x''"},
        {"one byte", "x'" + goodHex + "'", "x'41'"},
        {"not whole blocks", "x'" + goodHex + "'", "x'" + goodHex + "00'"},
        {"noise of one block", "x'" + goodHex + "'", "x'00112233445566778899aabbccddeeff'"},
        {"text, not a blob", "'" + std::string(16, 'a') + "'", "x'" + goodHex + "'"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string tag = "http://bad.example/" + std::to_string(++n);
        Sql("RSS.db", "INSERT INTO RSSAuthInfo(auth_type, auth_tag, auth_zen, auth_koulin) VALUES (18, '" +
                          tag + "', " + c.zen + ", " + c.koulin + ")");
        std::u16string user, password;
        EXPECT_FALSE(AuthManager::GetInstance().LoadAuth(Utf8ToWide(tag), kFeedType, user, password));
        EXPECT_TRUE(password.empty());
    }
    // The good half of those rows decrypts on its own: the fixture is sound.
    Sql("RSS.db", "INSERT INTO RSSAuthInfo(auth_type, auth_tag, auth_zen, auth_koulin) VALUES (18, 'ok', x'" +
                      goodHex + "', x'" + goodHex + "')");
    std::u16string user, password;
    ASSERT_TRUE(AuthManager::GetInstance().LoadAuth(u"ok", kFeedType, user, password));
    EXPECT_EQ(password, u"fine");
}

TEST_F(AuthDBTest, ACipherFailureStoresNothingAndReportsFailure) {
    AuthManager& manager = AuthManager::GetInstance();
    ASSERT_TRUE(manager.SaveAuth(u"http://kept.example/", u"old", u"old", kFeedType));
    runs_ = 0;
    {
        cryptotest::ScopedCryptFault fault("CryptEncrypt");
        EXPECT_FALSE(manager.SaveAuth(u"http://kept.example/", u"new", u"new", kFeedType));
        EXPECT_FALSE(manager.SaveAuth(u"http://new.example/", u"new", u"new", kFeedType));
    }
    EXPECT_EQ(runs_, 0);
    // An object whose cipher failed is refused by the store too, for insert and for update.
    AuthInfo* broken = NewAuth(u"http://kept.example/");
    ASSERT_TRUE(broken->SetUserName(u"u"));
    EXPECT_FALSE(Op(DBOP_SAVE_AUTH, KIND_AUTHINFO, broken->GetHandle()).ok);
    broken->SetTag(u"http://new.example/");
    EXPECT_FALSE(Op(DBOP_SAVE_AUTH, KIND_AUTHINFO, broken->GetHandle()).ok);

    EXPECT_EQ(Rows().size(), 1u);
    std::u16string user, password;
    ASSERT_TRUE(manager.LoadAuth(u"http://kept.example/", kFeedType, user, password));
    EXPECT_EQ(password, u"old");
}

TEST_F(AuthDBTest, OnlyCredentialOperationsOnCredentialsAreRun) {
    AuthInfo* auth = NewAuth(u"http://a.example/");
    ASSERT_TRUE(auth->SetUserName(u"u"));
    ASSERT_TRUE(auth->SetPassword(u"p"));
    auto* channel = pool_.Make<Channel>();
    EXPECT_FALSE(Op(DBOP_SAVE_AUTH, KIND_AUTHINFO, channel->GetHandle()).ok);
    EXPECT_FALSE(Op(DBOP_SAVE_AUTH, KIND_AUTHINFO, 0).ok);
    EXPECT_FALSE(Op(DBOP_SAVE_ITEM, KIND_AUTHINFO, auth->GetHandle()).ok);
    EXPECT_FALSE(Op(DBOP_COUNT_CHANNELS, KIND_AUTHINFO).ok);
    EXPECT_FALSE(Op(DBOP_BATCH_SAVE_ITEMS, KIND_AUTHINFO, auth->GetHandle()).ok);
    EXPECT_FALSE(Op(DBOP_SAVE_AUTH, KIND_RSS, auth->GetHandle()).ok);
    EXPECT_TRUE(Rows().empty());
    // Without a runner the manager fails cleanly.
    AuthManager::GetInstance().SetOperationRunner(nullptr);
    EXPECT_FALSE(AuthManager::GetInstance().SaveAuth(u"http://a.example/", u"u", u"p", kFeedType));
}

TEST_F(AuthDBTest, AMissingTableIsRebuiltWithoutTouchingTheOthers) {
    ASSERT_TRUE(AuthManager::GetInstance().SaveAuth(u"http://a.example/", u"u", u"p", kFeedType));
    Op(DBOP_CLOSE_ALL);
    Sql("RSS.db", "DROP TABLE RSSAuthInfo");
    const auto others = Sql("RSS.db", "SELECT type, name, sql FROM sqlite_master ORDER BY name");

    AuthDB probe;
    probe.BuildPath();
    EXPECT_FALSE(probe.Check());
    EXPECT_EQ(probe.GetStatus(), DBSTATUS_BAD_AUTH_TABLE);

    OpenStores();
    EXPECT_EQ(Tables("RSS.db"),
              (std::vector<std::string>{"DBVersion", "PodcastItem", "RSSAuthInfo", "RSSChannel", "RSSFolder",
                                        "RSSNews", "sqlite_sequence"}));
    EXPECT_EQ(Sql("RSS.db", "SELECT name FROM sqlite_master WHERE tbl_name='RSSAuthInfo' AND type='index' "
                            "ORDER BY name"),
              (std::vector<std::string>{"idx_rss_authinfo_tag", "idx_rss_authinfo_type"}));
    const auto after =
        Sql("RSS.db", "SELECT type, name, sql FROM sqlite_master WHERE tbl_name<>'RSSAuthInfo' "
                      "ORDER BY name");
    EXPECT_EQ(after, others);
    EXPECT_TRUE(Rows().empty());
}

// While a refresh run is alive the feed credentials are read from the store once, all together;
// what is saved or deleted meanwhile is answered as the store now holds it. Without a run every
// answer comes from the store again.
TEST_F(AuthDBTest, ARunReadsTheCredentialsOnceAndKeepsThemCurrent) {
    AuthManager& manager = AuthManager::GetInstance();
    ASSERT_TRUE(manager.SaveAuth(u"a", u"ua", u"pa", kFeedType));
    ASSERT_TRUE(manager.SaveAuth(u"b", u"ub", u"pb", kFeedType));
    std::u16string user, password;
    const auto answer = [&](std::u16string tag) -> std::u16string {
        return manager.LoadAuth(tag, kFeedType, user, password) ? user + u"/" + password : u"none";
    };
    {
        const AuthManager::CachedRun run;
        runs_ = 0;
        EXPECT_EQ(answer(u"a"), u"ua/pa");
        EXPECT_EQ(answer(u"b"), u"ub/pb");
        EXPECT_EQ(answer(u"c"), u"none");
        EXPECT_EQ(runs_, 1);
        ASSERT_TRUE(manager.SaveAuth(u"a", u"ua2", u"pa2", kFeedType));
        ASSERT_TRUE(manager.DeleteAuth(u"b", kFeedType));
        ASSERT_TRUE(manager.SaveAuth(u"c", u"uc", u"pc", kFeedType));
        runs_ = 0;
        EXPECT_EQ(answer(u"a"), u"ua2/pa2");
        EXPECT_EQ(answer(u"b"), u"none");
        EXPECT_EQ(answer(u"c"), u"uc/pc");
        EXPECT_EQ(runs_, 0);
    }
    Sql("RSS.db", "DELETE FROM RSSAuthInfo WHERE auth_tag='a'");
    runs_ = 0;
    EXPECT_EQ(answer(u"a"), u"none");
    EXPECT_EQ(answer(u"c"), u"uc/pc");
    EXPECT_EQ(runs_, 2);
}

// A change that lands while the run's one read is under way may be missing from what that read
// gives: the read answers its own caller, but later answers of the run come from the store again,
// so a refresh never goes on with the credentials the user has just replaced.
TEST_F(AuthDBTest, ARunDoesNotKeepAReadThatAChangeOvertook) {
    AuthManager& manager = AuthManager::GetInstance();
    ASSERT_TRUE(manager.SaveAuth(u"a", u"old", u"pold", kFeedType));
    std::u16string user, password;
    const auto answer = [&](std::u16string tag) -> std::u16string {
        return manager.LoadAuth(tag, kFeedType, user, password) ? user + u"/" + password : u"none";
    };
    // The first whole read of the run ends with the store's old pair, and the new pair is saved
    // before that read's result is taken in.
    bool changed = false;
    manager.SetOperationRunner(
        [&](int32_t code, uint32_t mask, uint32_t target, int32_t arg1, HandleList& handles) {
            ++runs_;
            OpResult result = Op(code, mask, target, std::move(handles), arg1);
            handles = std::move(result.handles);
            if (code == DBOP_LOAD_AUTHS && !changed) {
                changed = true;
                EXPECT_TRUE(manager.SaveAuth(u"a", u"new", u"pnew", kFeedType));
            }
            return result.ok;
        });
    {
        const AuthManager::CachedRun run;
        EXPECT_EQ(answer(u"a"), u"old/pold");
        ASSERT_TRUE(changed);
        EXPECT_EQ(answer(u"a"), u"new/pnew");
        // A read that no change overtook is kept for the rest of the run.
        runs_ = 0;
        EXPECT_EQ(answer(u"a"), u"new/pnew");
        EXPECT_EQ(runs_, 0);
    }
}

} // namespace
