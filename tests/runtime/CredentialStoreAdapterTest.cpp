// Stored feed credentials as the HTTP client reaches them: through the installed credential store,
// run on the real database worker.
#include "runtime/CredentialStoreAdapter.h"

#include "DataFoldersTestSupport.h"

#include "runtime/DBAgentProcessor.h"
#include "runtime/RegData.h"
#include "runtime/TaskAgent.h"
#include "storage/DBAgent.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace {

class CredentialStoreAdapterTest : public testing::Test {
protected:
    void SetUp() override {
        // Every store opens at start-up, so every data folder is needed.
        saved_.emplace();
        CRegData::GetInstance().SetDataRoot(u"\\Creds\\");
        DBAgentProcessor::Install();
        CredentialStoreAdapter::Install();
        ASSERT_TRUE(DBAgent::GetInstance().CheckDatabases());
    }
    void TearDown() override {
        DBAgent::GetInstance().CloseDatabases();
        CredentialStoreAdapter::Uninstall();
        DBAgentProcessor::Uninstall();
        CTaskAgent::DestroyInstance();
        saved_.reset();
    }

    std::optional<datafolders::SavedDataFolders> saved_;
};

TEST_F(CredentialStoreAdapterTest, FeedCredentialsRoundTripOnTheDatabaseWorker) {
    ICredentialStore* store = GetCredentialStore();
    ASSERT_NE(store, nullptr);
    const std::u16string feed = u"https://members.example/feed.xml";
    std::u16string user, password;
    EXPECT_FALSE(store->LoadAuth(feed, AUTH_TYPE_FEED, user, password));

    ASSERT_TRUE(store->SaveAuth(feed, u"first", u"one", AUTH_TYPE_FEED));
    // A refresh worker saves the accepted pair from its own thread.
    bool saved = false;
    std::thread worker(
        [&] { saved = store->SaveAuth(feed, u"r\u00e9ader", u"s\u00e9cret", AUTH_TYPE_FEED); });
    worker.join();
    ASSERT_TRUE(saved);
    ASSERT_TRUE(store->LoadAuth(feed, AUTH_TYPE_FEED, user, password));
    EXPECT_EQ(user, u"r\u00e9ader");
    EXPECT_EQ(password, u"s\u00e9cret");

    CredentialStoreAdapter::Uninstall();
    EXPECT_EQ(GetCredentialStore(), nullptr);
}

} // namespace
