// The library store through the database agent: its file in the scrapbook folder, folders and
// documents with hostile text, the read mark, identity within a folder and folder deletes.
#include "storage/LibDB.h"

#include "storage/LibChannel.h"

#include "StoreTestSupport.h"

namespace {

using namespace storetest;

// Exercises the library store end to end through the database agent. Each test builds objects in
// the fixture's pool, sends them with Op and a DBOP code under KIND_LIBRARY, then checks the
// outcome both by loading back and by reading RPT.db with raw SQL. SetUp points the stores at the
// Scrapbook side folder before opening them, so the library file is made there rather than beside
// RSS.db. A folder must be saved before its documents, because a document takes its parent id from
// the saved folder, and item loads fill that folder object's children in place.
class LibDBTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        UseSideFolder("Scrapbook");
        OpenStores();
    }
    // Saves a folder under the given title and returns it carrying the id the save assigned;
    // saving a title that is already stored yields that folder's id and adds no row.
    LibChannel* SavedFolder(std::u16string title) {
        auto* folder = pool_.Make<LibChannel>();
        folder->SetTitle(std::move(title));
        EXPECT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_LIBRARY, folder->GetHandle()).ok);
        return folder;
    }
    // Builds an unsaved document tied to the folder by id only, so the folder must already be
    // saved for the id to point at a stored row.
    LibItem* NewDocument(const LibChannel& folder, std::u16string link) {
        auto* document = pool_.Make<LibItem>();
        document->SetParentId(folder.GetId());
        document->SetLink(std::move(link));
        return document;
    }
    LibItem* SavedDocument(const LibChannel& folder, std::u16string link) {
        LibItem* document = NewDocument(folder, std::move(link));
        EXPECT_TRUE(Op(DBOP_SAVE_ITEM, KIND_LIBRARY, document->GetHandle()).ok);
        return document;
    }
    // Runs a query expected to return one integer and converts it; std::stoi throws if the text is
    // not numeric.
    int Count(const std::string& sql) { return std::stoi(SqlOne("RPT.db", sql)); }

    // Owns the data objects made in a test; handles returned by loads are handed to it with Adopt.
    PoolObjects pool_;
};

TEST_F(LibDBTest, CheckAndRepairBuildTheLibraryFileInTheScrapbookFolder) {
    // The store file is not in the main host folder, yet the Tables and Sql helpers still find it,
    // with the three store tables plus SQLite's sequence table.
    EXPECT_FALSE(fs::exists(rssHost_ / "RPT.db"));
    EXPECT_EQ(Tables("RPT.db"),
              (std::vector<std::string>{"RTPChannel", "RTPFolder", "RTPItem", "sqlite_sequence"}));
    // A fresh file holds exactly one folder row, the root.
    EXPECT_EQ(Sql("RPT.db", "SELECT * FROM RTPFolder"), std::vector<std::string>{"1|root|0|0|1|0|0"});
    EXPECT_EQ(Sql("RPT.db", "SELECT name FROM sqlite_master WHERE type='index' ORDER BY name"),
              (std::vector<std::string>{"idx_library_news_createTime", "idx_library_news_folderid",
                                        "idx_library_news_htmlURL", "idx_rpt_channel_parentid",
                                        "idx_rpt_folder_parentid"}));
    // Every store is closed before the file is removed, so no open connection holds it.
    Op(DBOP_CLOSE_ALL);
    fs::remove(HostFile("RPT.db"));
    // A separate probe, given its path by BuildPath, reports the missing file through Check and
    // GetStatus.
    LibDB probe;
    probe.BuildPath();
    EXPECT_FALSE(probe.Check());
    EXPECT_EQ(probe.GetStatus(), DBSTATUS_NO_FILE);
    // Check-and-repair recreates the file, after which the same probe's Check passes.
    ASSERT_TRUE(Op(DBOP_CHECK_REPAIR).ok);
    EXPECT_TRUE(probe.Check());
}

TEST_F(LibDBTest, FoldersAndDocumentsRoundTripWithHostileText) {
    auto* folder = pool_.Make<LibChannel>();
    folder->SetTitle(u"Bob's\tpapers");
    folder->SetLastUpdateTime((int64_t{1} << 32) + 2); // the creation date
    ASSERT_TRUE(Op(DBOP_SAVE_CHANNEL, KIND_LIBRARY, folder->GetHandle()).ok);
    // Grows to exactly 3000 characters: 6 to start, then a quote and a tab on each turn, so the
    // long text holds hundreds of each.
    std::u16string description = u"notes ";
    while (description.size() < 3000)
        description += u"'\t";
    LibItem* document = NewDocument(*folder, u"file:///doc's\t1");
    document->SetTitle(u"It's\tdoc");
    document->SetDescription(description);
    document->SetCreateTime(1'600'000'000);
    document->SetFileType(u"pdf");
    document->SetFilePath(u"\\My Documents\\O'Neil\\");
    document->SetFileName(u"O'Neil's\treport" + std::u16string(1500, u'x') + u".pdf");
    document->SetSource(u"desk'top");
    document->SetAuthor(u"Bob");
    document->SetSubject(u"sub'ject");
    ASSERT_TRUE(Op(DBOP_SAVE_ITEM, KIND_LIBRARY, document->GetHandle()).ok);
    LibItem* plain = SavedDocument(*folder, u"file:///plain");

    OpResult loaded = Op(DBOP_LOAD_CHANNELS, KIND_LIBRARY);
    pool_.Adopt(loaded.handles);
    ASSERT_EQ(loaded.handles.size(), 1u);
    auto* back = dynamic_cast<LibChannel*>(ResourcePool::GetInstance().GetDataByHandle(loaded.handles[0]));
    ASSERT_NE(back, nullptr);
    // Tabs are dropped from the title, the link and even the file name of over 1500 characters,
    // while the description keeps all of its own.
    EXPECT_EQ(back->GetTitle(), u"Bob'spapers");
    // The time set to 2^32 + 2 comes back as 2: only its low 32 bits survive.
    EXPECT_EQ(back->GetLastUpdateTime(), 2);
    ASSERT_TRUE(Op(DBOP_LOAD_ITEMS, KIND_LIBRARY, back->GetHandle()).ok);
    ASSERT_EQ(back->GetChildCount(), 2);
    auto* entry = dynamic_cast<LibItem*>(back->GetItemAt(0));
    ASSERT_NE(entry, nullptr);
    // Child order is not asserted here, so the document is picked by id from the two children.
    if (entry->GetId() != document->GetId())
        entry = dynamic_cast<LibItem*>(back->GetItemAt(1));
    EXPECT_EQ(entry->GetParentId(), folder->GetId());
    EXPECT_EQ(entry->GetTitle(), u"It'sdoc");
    EXPECT_EQ(entry->GetLink(), u"file:///doc's1");
    EXPECT_EQ(entry->GetDescription(), description);
    EXPECT_EQ(entry->GetCreateTime(), 1'600'000'000);
    EXPECT_EQ(entry->GetFileType(), u"pdf");
    EXPECT_EQ(entry->GetFilePath(), u"\\My Documents\\O'Neil\\");
    EXPECT_EQ(entry->GetFileName(), u"O'Neil'sreport" + std::u16string(1500, u'x') + u".pdf");
    EXPECT_EQ(entry->GetSource(), u"desk'top");
    EXPECT_EQ(entry->GetAuthor(), u"Bob");
    EXPECT_EQ(entry->GetSubject(), u"sub'ject");
    // A document without a description is stored with an empty one.
    EXPECT_EQ(SqlOne("RPT.db",
                     "SELECT quote(doc_desc) FROM RTPItem WHERE doc_id=" + std::to_string(plain->GetId())),
              "''");

    // An update writes the new file type, path and name as given.
    entry->SetRead(true);
    entry->SetFileType(u"txt");
    entry->SetFilePath(u"\\Elsewhere\\");
    entry->SetFileName(u"it's.txt");
    // The read mark set just above goes out with the same update.
    ASSERT_TRUE(Op(DBOP_UPDATE_ITEM, KIND_LIBRARY, entry->GetHandle()).ok);
    EXPECT_EQ(SqlOne("RPT.db", "SELECT doc_filetype, doc_filepath, doc_filename FROM RTPItem WHERE doc_id=" +
                                   std::to_string(entry->GetId())),
              "txt|\\Elsewhere\\|it's.txt");

    // Only documents are written.
    auto* news = pool_.Make<Item>();
    news->SetParentId(folder->GetId());
    news->SetLink(u"http://news");
    // A plain Item is refused, and the row count stays at the two documents saved above.
    EXPECT_FALSE(Op(DBOP_SAVE_ITEM, KIND_LIBRARY, news->GetHandle()).ok);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RTPItem"), 2);
}

TEST_F(LibDBTest, ADocumentsReadMarkIsSavedAndCounted) {
    LibChannel* folder = SavedFolder(u"f");
    LibItem* document = SavedDocument(*folder, u"file:///a");
    SavedDocument(*folder, u"file:///b");
    document->SetRead(true);
    ASSERT_TRUE(Op(DBOP_UPDATE_ITEM, KIND_LIBRARY, document->GetHandle()).ok);
    // Only the updated document carries the read mark in the table.
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RTPItem WHERE doc_isRead=1"), 1);
    EXPECT_EQ(Op(DBOP_COUNT_READ_ITEMS, KIND_LIBRARY, folder->GetHandle()).result, 1);
    EXPECT_EQ(Op(DBOP_COUNT_CHANNEL_ITEMS, KIND_LIBRARY, folder->GetHandle()).result, 2);
    // Asked with no object handle, the preloaded count succeeds and finds none.
    const OpResult preloaded = Op(DBOP_COUNT_PRELOADED_ITEMS, KIND_LIBRARY);
    EXPECT_TRUE(preloaded.ok);
    EXPECT_EQ(preloaded.result, 0);

    // A sync batch that marks another document read is stored, not rolled back.
    LibItem* synced = NewDocument(*folder, u"file:///b");
    synced->SetRead(true);
    LibItem* added = NewDocument(*folder, u"file:///c");
    // The batch's first document has the link of a stored one, so it updates that row with its
    // read mark instead of adding a row, while the second is new: two read, three rows.
    ASSERT_TRUE(Op(DBOP_BATCH_SAVE_ITEMS, KIND_LIBRARY, folder->GetHandle(),
                   {synced->GetHandle(), added->GetHandle()})
                    .ok);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RTPItem WHERE doc_isRead=1"), 2);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RTPItem"), 3);

    // The marks come back after a restart.
    Op(DBOP_CLOSE_ALL);
    // Closing every store and running check-and-repair reopens them as at start-up; the load then
    // refills the same folder object from disk.
    ASSERT_TRUE(Op(DBOP_CHECK_REPAIR).ok);
    ASSERT_TRUE(Op(DBOP_LOAD_ITEMS, KIND_LIBRARY, folder->GetHandle()).ok);
    int read = 0;
    for (int i = 0; i < folder->GetChildCount(); ++i)
        read += folder->GetItemAt(i)->IsRead() ? 1 : 0;
    EXPECT_EQ(read, 2);
}

TEST_F(LibDBTest, DocumentsAreTheirLinkWithinAFolderAndGoWithIt) {
    LibChannel* first = SavedFolder(u"It's first");
    EXPECT_EQ(SavedFolder(u"It's first")->GetId(), first->GetId()); // a folder is its title
    LibChannel* second = SavedFolder(u"second");
    for (int i = 1; i <= 3; ++i)
        SavedDocument(*first, u"file:///" + Utf8ToWide(std::to_string(i)));
    EXPECT_FALSE(Op(DBOP_SAVE_ITEM, KIND_LIBRARY, NewDocument(*first, u"file:///1")->GetHandle()).ok);
    SavedDocument(*second, u"file:///1");
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RTPItem"), 4);

    // The library keeps no purge, purge listing or enclosure count.
    for (int32_t code : {DBOP_PURGE_CHANNEL_ITEMS, DBOP_LIST_PURGEABLE_ITEMS})
        EXPECT_FALSE(Op(code, KIND_LIBRARY, first->GetHandle()).ok);
    // The enclosure count is refused for any library document, here one that was never saved.
    EXPECT_FALSE(Op(DBOP_COUNT_ITEMS_BY_ENCLOSURE, KIND_LIBRARY, NewDocument(*first, u"x")->GetHandle()).ok);

    // Deleting the folder removes its documents as well as its own row, leaving only the second
    // folder.
    ASSERT_TRUE(Op(DBOP_DELETE_CHANNEL, KIND_LIBRARY, first->GetHandle()).ok);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RTPItem WHERE doc_folderid=" + std::to_string(first->GetId())), 0);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RTPChannel"), 1);
    // Deleting the second folder's items empties it, and with the first folder's documents already
    // gone no rows remain.
    ASSERT_TRUE(Op(DBOP_DELETE_ITEMS, KIND_LIBRARY, second->GetHandle()).ok);
    EXPECT_EQ(Count("SELECT COUNT(*) FROM RTPItem"), 0);
}

} // namespace
