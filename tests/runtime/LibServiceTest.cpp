// The library service: a document's file and folder go with it, never anything outside the
// scrapbook folder whatever names the desktop sent, and clearing a folder leaves the files.
#include "ServiceTestSupport.h"

#include "runtime/LibService.h"
#include "storage/LibChannel.h"
#include "storage/LibItem.h"

using namespace servicetest;

namespace {

class LibServiceTest : public ServiceTest {
protected:
    void TearDown() override {
        library_.GetListHandleManager().SetChannels({});
        ServiceTest::TearDown();
    }
    // A document file with its folder of parts, under the scrapbook folder.
    void Document(const std::string& path, const std::string& name, const std::string& type) {
        WriteFile(Scrap(path) / (name + "." + type));
        WriteFile(Scrap(path) / name / "part.png");
    }
    fs::path Scrap(const std::string& relative) const { return Host("Scrapbook") / relative; }
    static uint32_t Doc(const std::u16string& path, const std::u16string& name, const std::u16string& type) {
        auto* item = new LibItem(); // owned by its channel, or released by the caller
        item->SetTitle(name);
        item->SetLink(path + u"\\" + name);
        item->SetFilePath(path);
        item->SetFileName(name);
        item->SetFileType(type);
        return item->GetHandle();
    }

    LibService library_;
};

TEST_F(LibServiceTest, NamesThatLeaveTheScrapbookFolderDeleteNothing) {
    Document("Docs", "a", "txt");
    WriteFile(Scrap("Docs") / "keep.txt");
    WriteFile(Host("outside.txt"));
    WriteFile(Host("Podcast/x.mp3"));
    struct Case {
        const char16_t *path, *name, *type;
        // What the names would reach, relative to the scrapbook folder: made to exist, so that
        // a row passes only when the name is refused, not because there is nothing to delete.
        std::vector<std::string> reached;
    };
    const Case cases[] = {
        {u"Docs", u"", u"txt", {"Docs/.txt"}},
        {u"", u"", u"", {}},
        {u"..", u"outside", u"txt", {"../outside.txt", "../outside/part.png"}},
        {u"Docs\\..\\..", u"Podcast", u"mp3", {"../Podcast.mp3", "../Podcast/x.mp3"}},
        {u"Docs", u"..", u"", {"Docs/..."}},
        {u"Docs", u"a\\..\\..", u"txt", {"Docs/...txt"}},
        {u"..\\Podcast", u"x", u"mp3", {"../Podcast/x.mp3", "../Podcast/x/part.png"}},
        {u"Docs", u" . ", u"txt", {"Docs/ . .txt", "Docs/ . /part.png"}},
        {u"Docs", u"a", u"..\\..\\outside.txt", {"Docs/outside.txt"}},
    };
    std::vector<fs::path> existing = {Scrap("Docs") / "a.txt", Scrap("Docs") / "a" / "part.png",
                                      Scrap("Docs") / "keep.txt", Host("outside.txt"), Host("Podcast/x.mp3")};
    for (const Case& c : cases) {
        for (const std::string& reached : c.reached) {
            const fs::path file = (Scrap("") / reached).lexically_normal();
            WriteFile(file);
            existing.push_back(file);
        }
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(std::u16string(c.path) + u"|" + c.name + u"|" + c.type));
        HandleList doc = {Doc(c.path, c.name, c.type)};
        EXPECT_FALSE(LibService::DeleteDocumentFiles(doc[0]));
        ResourcePool::GetInstance().ReleaseHandles(doc);
        for (const fs::path& file : existing)
            EXPECT_TRUE(fs::exists(file)) << file;
    }
    HandleList doc = {Doc(u"Docs", u"a", u"txt")};
    EXPECT_TRUE(LibService::DeleteDocumentFiles(doc[0]));
    ResourcePool::GetInstance().ReleaseHandles(doc);
    EXPECT_FALSE(fs::exists(Scrap("Docs") / "a.txt"));
    EXPECT_FALSE(fs::exists(Scrap("Docs") / "a"));
    EXPECT_TRUE(fs::exists(Scrap("Docs") / "keep.txt"));
}

TEST_F(LibServiceTest, DeletingDocumentsTakesTheirFilesClearingLeavesThem) {
    Document("Docs", "a", "txt");
    Document("Docs", "b", "pdf");
    Document("Docs", "c", "doc");
    auto* folder = new LibChannel(); // the pool owns it; the service takes it over
    folder->SetTitle(u"Docs");
    for (auto [name, type] : {std::pair{u"a", u"txt"}, {u"b", u"pdf"}, {u"c", u"doc"}})
        folder->AddItem(ResourcePool::GetInstance().GetDataByHandle(Doc(u"Docs", name, type)));
    const uint32_t docs = Subscribe(library_, folder->GetHandle());
    ASSERT_NE(docs, 0u);
    ListHandleManager& lists = library_.GetListHandleManager();
    Select(library_, docs, u"a");
    ASSERT_EQ(lists.GetItemCount(), 3);
    library_.DeleteCurrentItem();
    EXPECT_FALSE(fs::exists(Scrap("Docs") / "a.txt"));
    EXPECT_FALSE(fs::exists(Scrap("Docs") / "a"));
    EXPECT_EQ(lists.GetItemCount(), 2);

    library_.ClearCurrentChannel();
    EXPECT_TRUE(StoredLinks(library_, docs).empty());
    EXPECT_TRUE(fs::exists(Scrap("Docs") / "b.pdf"));
    EXPECT_TRUE(fs::exists(Scrap("Docs") / "c" / "part.png"));
}

} // namespace
