// The suggested channels: the directory answered, not answered, answering an empty address or a list
// that is no XML; the local default lists of the welcome wizard and their language; ticking folders
// and channels by pen; the two-step welcome list; importing everything without a window.
#include "WizardTestSupport.h"

#include "platform/controls/TreeView.h"
#include "resources/AppTitle.h"

namespace {

using namespace dlgtest;

const char kHighlights[] = "/remoting/zavive/findResCenterChannel.cmd";
const char kDefaultNews[] = "/remoting/zavive/findDefaultChannel.cmd";
const char kDefaultPodcasts[] = "/remoting/zavive/findDefaultPodcast.cmd";

// A channel before any folder, two folders of two channels, and an entry without a feed address.
const char kDirectoryList[] = R"(<?xml version="1.0"?>
<opml version="1.1"><body>
  <outline text="Lone" type="rss" xmlUrl="http://lone.test/rss"/>
  <outline title="World" text="World">
    <outline text="Alpha" type="rss" xmlUrl="http://alpha.test/rss"/>
    <outline text="Beta" type="rss" xmlUrl="http://beta.test/rss"/>
  </outline>
  <outline title="Tech" text="Tech">
    <outline text="Gamma" type="rss" xmlUrl="http://gamma.test/rss"/>
    <outline text="Delta" type="rss" xmlUrl="http://delta.test/rss"/>
  </outline>
  <outline text="Broken" type="rss"/>
</body></opml>)";

const char kPodcastList[] = R"(<?xml version="1.0"?>
<opml version="1.1"><body>
  <outline title="Talk" text="Talk">
    <outline text="Show One" type="rss" xmlUrl="http://one.test/rss"/>
  </outline>
</body></opml>)";

std::u16string TextOf(HWND tree, HTREEITEM item) {
    char16_t buffer[256] = {};
    TVITEM it;
    it.mask = TVIF_TEXT;
    it.hItem = item;
    it.pszText = buffer;
    it.cchTextMax = 256;
    TreeView_GetItem(tree, &it);
    return buffer;
}

// Every item of the tree by its text ("Folder/Child" for children).
std::vector<std::u16string> Items(HWND tree) {
    std::vector<std::u16string> out;
    for (HTREEITEM top = TreeView_GetRoot(tree); top; top = TreeView_GetNextSibling(tree, top)) {
        out.push_back(TextOf(tree, top));
        for (HTREEITEM c = TreeView_GetChild(tree, top); c; c = TreeView_GetNextSibling(tree, c))
            out.push_back(TextOf(tree, top) + u"/" + TextOf(tree, c));
    }
    return out;
}

HTREEITEM Find(HWND tree, std::u16string_view path) {
    for (HTREEITEM top = TreeView_GetRoot(tree); top; top = TreeView_GetNextSibling(tree, top)) {
        if (TextOf(tree, top) == path)
            return top;
        for (HTREEITEM c = TreeView_GetChild(tree, top); c; c = TreeView_GetNextSibling(tree, c))
            if (TextOf(tree, top) + u"/" + TextOf(tree, c) == path)
                return c;
    }
    return nullptr;
}

bool Ticked(HWND tree, std::u16string_view path) {
    return TreeView_GetCheckState(tree, Find(tree, path)) == TRUE;
}

bool Expanded(HWND tree, std::u16string_view path) {
    return (TreeView_GetItemState(tree, Find(tree, path), TVIS_EXPANDED) & TVIS_EXPANDED) != 0;
}

// Taps the item where the tree's hit test says `where` (its check box, icon or label).
bool TapItem(HWND tree, std::u16string_view path, UINT where) {
    HTREEITEM item = Find(tree, path);
    RECT row{};
    if (!item || !TreeView_GetItemRect(tree, item, &row, FALSE))
        return false;
    const int y = (row.top + row.bottom) / 2;
    for (int x = row.left; x < row.right; ++x) {
        TVHITTESTINFO hit;
        hit.pt = POINT{x, y};
        if (TreeView_HitTest(tree, &hit) == item && (hit.flags & where)) {
            ctltest::TapWindow(tree, x + 1, y);
            return true;
        }
    }
    return false;
}

class ImportListTest : public WizardTest {
protected:
    void SetUp() override {
        WizardTest::SetUp();
        SetUiLanguageIdSource([] { return LANGID(0x409); });
    }
    // The list dialog in front; its tree.
    static HWND TreeOf(HWND dialog) { return GetDlgItem(dialog, IDC_IMPORT_TREE); }
};

TEST_F(ImportListTest, TheDirectorysListIsTickedByPenAndItsChannelsImported) {
    ServeDirectory(kHighlights, "/highlights.opml");
    Serve("/highlights.opml", kDirectoryList);
    std::vector<std::u16string> items;
    struct {
        bool labelOpens = false, labelKeepsTick = false, folderTicksAll = false, childAlone = false;
        bool collapsedFolderTicksAll = false, untickedAgain = false;
    } seen;
    CImportChannelListDialog list;
    const INT_PTR result = RunDriven(
        [&] { return list.DoModal(); },
        [&] {
            HWND d = WaitForFront(u"New Channel");
            ASSERT_TRUE(d);
            HWND tree = TreeOf(d);
            items = Items(tree);
            ASSERT_TRUE(TapItem(tree, u"World", TVHT_ONITEMLABEL));
            seen.labelOpens = WaitFor([&] { return Expanded(tree, u"World"); });
            seen.labelKeepsTick = !Ticked(tree, u"World") && !Ticked(tree, u"World/Alpha");
            ASSERT_TRUE(TapItem(tree, u"World", TVHT_ONITEMSTATEICON));
            seen.folderTicksAll = WaitFor([&] {
                return Ticked(tree, u"World") && Ticked(tree, u"World/Alpha") && Ticked(tree, u"World/Beta");
            });
            ASSERT_TRUE(TapItem(tree, u"World/Beta", TVHT_ONITEMLABEL));
            seen.childAlone = WaitFor([&] { return !Ticked(tree, u"World/Beta"); }) && Ticked(tree, u"World");
            ASSERT_TRUE(TapItem(tree, u"Tech", TVHT_ONITEMSTATEICON));
            seen.collapsedFolderTicksAll =
                WaitFor([&] { return Ticked(tree, u"Tech/Gamma") && Ticked(tree, u"Tech/Delta"); }) &&
                !Expanded(tree, u"Tech");
            ASSERT_TRUE(TapItem(tree, u"Tech", TVHT_ONITEMSTATEICON));
            seen.untickedAgain =
                WaitFor([&] { return !Ticked(tree, u"Tech") && !Ticked(tree, u"Tech/Gamma"); });
            ASSERT_TRUE(TapItem(tree, u"Lone", TVHT_ONITEMICON));
            ASSERT_TRUE(WaitFor([&] { return Ticked(tree, u"Lone"); }));
            ASSERT_TRUE(TapItem(tree, u"Broken", TVHT_ONITEMLABEL));
            ASSERT_TRUE(WaitFor([&] { return Ticked(tree, u"Broken"); }));
            Softkey(1); // Import
        });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(list.IsLoaded());
    EXPECT_EQ(items, (std::vector<std::u16string>{u"Lone", u"World", u"World/Alpha", u"World/Beta", u"Tech",
                                                  u"Tech/Gamma", u"Tech/Delta", u"Broken"}));
    EXPECT_TRUE(seen.labelOpens);
    EXPECT_TRUE(seen.labelKeepsTick);
    EXPECT_TRUE(seen.folderTicksAll);
    EXPECT_TRUE(seen.childAlone);
    EXPECT_TRUE(seen.collapsedFolderTicksAll);
    EXPECT_TRUE(seen.untickedAgain);
    // Ticked without a feed address, "Broken" and the folder are not channels to add.
    auto titles = ListedTitles(KIND_RSS);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Alpha", u"Lone"}));
    EXPECT_EQ(StoredChannels(KIND_RSS), 2);
    EXPECT_EQ(recorder_.Kinds(), (std::vector<int>{NOTIFY_CHANNELS_RELOADED}));
    EXPECT_EQ(boxes_.Count(), 0u);
    // The directory heard the UI language.
    bool asked = false;
    for (const auto& r : Requests())
        if (r.path == kHighlights)
            asked = r.method == "POST" && r.body == "localeId=1033";
    EXPECT_TRUE(asked);
}

// By keys alone, as by pen: Down and Up step through the list, Space ticks the channel stepped to,
// and on a folder ticks or unticks it with all its channels, as a tap on its box does; Right opens
// the folder.
TEST_F(ImportListTest, TheDirectorysListIsTickedByKeysAlone) {
    ServeDirectory(kHighlights, "/highlights.opml");
    Serve("/highlights.opml", kDirectoryList);
    struct {
        bool lone = false, folderTicksAll = false, opened = false, childAlone = false, untickedAgain = false;
    } seen;
    CImportChannelListDialog list;
    const INT_PTR result = RunDriven(
        [&] { return list.DoModal(); },
        [&] {
            HWND d = WaitForFront(u"New Channel");
            ASSERT_TRUE(d);
            HWND tree = TreeOf(d);
            auto& server = WindowServer::Instance();
            server.KeyPress(VK_DOWN); // Lone
            server.KeyPress(VK_SPACE);
            seen.lone = WaitFor([&] { return Ticked(tree, u"Lone"); });
            server.KeyPress(VK_DOWN); // World
            server.KeyPress(VK_SPACE);
            seen.folderTicksAll = WaitFor([&] {
                return Ticked(tree, u"World") && Ticked(tree, u"World/Alpha") && Ticked(tree, u"World/Beta");
            });
            server.KeyPress(VK_RIGHT);
            seen.opened = WaitFor([&] { return Expanded(tree, u"World"); });
            server.KeyPress(VK_DOWN); // World/Alpha
            server.KeyPress(VK_SPACE);
            seen.childAlone = WaitFor([&] { return !Ticked(tree, u"World/Alpha"); }) &&
                              Ticked(tree, u"World") && Ticked(tree, u"World/Beta");
            server.KeyPress(VK_DOWN); // World/Beta
            server.KeyPress(VK_DOWN); // Tech
            server.KeyPress(VK_SPACE);
            ASSERT_TRUE(WaitFor([&] { return Ticked(tree, u"Tech/Gamma") && Ticked(tree, u"Tech/Delta"); }));
            server.KeyPress(VK_SPACE);
            seen.untickedAgain = WaitFor([&] {
                return !Ticked(tree, u"Tech") && !Ticked(tree, u"Tech/Gamma") && !Ticked(tree, u"Tech/Delta");
            });
            Softkey(1); // Import
        });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(seen.lone);
    EXPECT_TRUE(seen.folderTicksAll);
    EXPECT_TRUE(seen.opened);
    EXPECT_TRUE(seen.childAlone);
    EXPECT_TRUE(seen.untickedAgain);
    auto titles = ListedTitles(KIND_RSS);
    std::sort(titles.begin(), titles.end());
    EXPECT_EQ(titles, (std::vector<std::u16string>{u"Beta", u"Lone"}));
}

// Highlights need the service: without an answer, or with an answer naming no list, the user is told
// and the list closes; a list that is no XML shows an empty tree without a word; a list that cannot
// be fetched says why in the request's own box, and nothing more.
TEST_F(ImportListTest, HighlightsWithoutTheService) {
    const std::u16string offline = u"Please access online to connect to our services.";
    const struct {
        const char* what;
        bool locator;
        int directoryStatus;
        const char* list; // the answer's list address (a path here, or a whole address); null: the
                          // list path answers no XML
        INT_PTR result;
        std::u16string box; // the one box shown, and the list closes by itself; empty: none
    } cases[] = {
        {"no locator, no directory", false, 404, "", IDCANCEL, offline},
        {"the directory fails", true, 500, "/x.opml", IDCANCEL, offline},
        {"an empty list address", true, 200, "", IDCANCEL, offline},
        {"a list that is no XML", true, 200, nullptr, IDCANCEL, u""},
        {"a list on a closed port", true, 200, "http://127.0.0.1:1/list.opml", IDCANCEL,
         u"Connecting error!"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        {
            std::lock_guard lock(mu_);
            answers_.clear();
        }
        const std::string address = c.list ? c.list : "/junk.opml";
        if (c.locator)
            ServeDirectory(kHighlights, address.starts_with("http") ? "" : address);
        if (address.starts_with("http"))
            Serve(kHighlights, "<answer><result><opml><url>" + address + "</url></opml></result></answer>");
        if (c.directoryStatus != 200)
            Serve(kHighlights, "", c.directoryStatus);
        Serve("/junk.opml", "this is no list", 200, "text/plain");
        const size_t before = boxes_.Count();
        const bool closes = !c.box.empty();
        size_t shownItems = 99;
        CImportChannelListDialog list;
        const INT_PTR result = RunDriven([&] { return list.DoModal(); },
                                         [&] {
                                             if (closes)
                                                 return; // the list closes by itself
                                             HWND d = WaitForFront(u"New Channel");
                                             ASSERT_TRUE(d);
                                             shownItems = Items(TreeOf(d)).size();
                                             Softkey(0); // Back
                                         });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(list.IsLoaded(), !closes);
        ASSERT_EQ(boxes_.Count(), before + (closes ? 1 : 0));
        if (closes) {
            const auto box = boxes_.Boxes().back();
            EXPECT_EQ(box.text, c.box);
            if (c.box == offline) {
                EXPECT_EQ(box.caption, APP_TITLE);
                EXPECT_EQ(box.flags & MB_ICONMASK, MB_ICONQUESTION);
            }
        } else {
            EXPECT_EQ(shownItems, 0u);
        }
    }
    EXPECT_EQ(StoredChannels(KIND_RSS), 0);
}

TEST_F(ImportListTest, LanguageCodesAndTheEnglishListForAnyOther) {
    const std::pair<LANGID, const char16_t*> codes[] = {
        {0x404, u"TCTW"}, {0x405, u"CZ"},   {0x407, u"DE"},   {0x409, u"ENUS"}, {0x40B, u"FI"},
        {0x40C, u"FRFR"}, {0x410, u"IT"},   {0x411, u"JP"},   {0x412, u"KO"},   {0x413, u"DU"},
        {0x419, u"RU"},   {0x41D, u"SV"},   {0x804, u"SCCN"}, {0x816, u"PT"},   {0xC0A, u"ES"},
        {0x418, u"ENUS"}, {0x809, u"ENUS"}, {0, u"ENUS"},
    };
    for (const auto& [language, code] : codes)
        EXPECT_EQ(CImportChannelListDialog::GetLanguageCode(language), code) << language;

    const std::u16string config = CRegData::GetInstance().GetConfigFolder();
    SetUiLanguageIdSource([] { return LANGID(0x418); }); // a language without lists of its own
    EXPECT_EQ(CImportChannelListDialog::GetLocalListPath(KIND_RSS),
              config + u"RSS_Default\\RSS_ENUS_Default.xml");
    EXPECT_EQ(CImportChannelListDialog::GetLocalListPath(KIND_PODCAST),
              config + u"POD_Default\\POD_ENUS_Default.xml");
    // German is known, but only the English lists are installed; a German list, once there, is used.
    SetUiLanguageIdSource([] { return LANGID(0x407); });
    EXPECT_EQ(CImportChannelListDialog::GetLocalListPath(KIND_RSS),
              config + u"RSS_Default\\RSS_ENUS_Default.xml");
    fs::copy_file(DevicePathToHost(config + u"RSS_Default\\RSS_ENUS_Default.xml"),
                  DevicePathToHost(config + u"RSS_Default\\RSS_DE_Default.xml"));
    EXPECT_EQ(CImportChannelListDialog::GetLocalListPath(KIND_RSS),
              config + u"RSS_Default\\RSS_DE_Default.xml");
}

// Without the service, "Import all channels" takes every channel of both local lists; with it, the
// directory's lists. Both lists, whichever list the dialog was made for.
TEST_F(ImportListTest, ImportAllDefaultWithoutAndWithTheService) {
    SetUiLanguageIdSource([] { return LANGID(0x418); });
    {
        CImportChannelListDialog list;
        list.SetWelcomeMode(true);
        list.SetCategory(KIND_RSS);
        list.ImportAllDefault();
    }
    EXPECT_EQ(StoredChannels(KIND_RSS), 13);
    EXPECT_EQ(StoredChannels(KIND_PODCAST), 8);
    for (const auto& address : ListedAddresses(KIND_RSS))
        EXPECT_TRUE(address.starts_with(u"https://")) << WideToUtf8(address);
    EXPECT_EQ(boxes_.Count(), 0u);

    ServeDirectory(kDefaultNews, "/news.opml");
    ServeDirectory(kDefaultPodcasts, "/podcasts.opml");
    Serve("/news.opml", kDirectoryList);
    Serve("/podcasts.opml", kPodcastList);
    {
        CImportChannelListDialog list;
        list.SetWelcomeMode(true);
        list.SetCategory(KIND_PODCAST);
        list.ImportAllDefault();
        EXPECT_TRUE(list.HasServiceAnswered());
    }
    EXPECT_EQ(StoredChannels(KIND_RSS), 13 + 5);
    EXPECT_EQ(StoredChannels(KIND_PODCAST), 8 + 1);
    EXPECT_TRUE(recorder_.Kinds().empty()); // the welcome wizard's imports tell the UI nothing
}

// The first welcome list of a run takes two steps: news, then podcasts; the next one only one.
TEST_F(ImportListTest, TheWelcomeListTakesNewsThenPodcasts) {
    std::vector<std::u16string> newsItems, podcastItems;
    bool allOpen = false;
    CImportChannelListDialog first;
    first.SetWelcomeMode(true);
    const INT_PTR result =
        RunDriven([&] { return first.DoModal(); },
                  [&] {
                      HWND d = WaitForFront(u"Import News Channel");
                      ASSERT_TRUE(d);
                      HWND tree = TreeOf(d);
                      newsItems = Items(tree);
                      allOpen = Expanded(tree, u"World") && Expanded(tree, u"Technology") &&
                                Expanded(tree, u"Business");
                      ASSERT_TRUE(TapItem(tree, u"World/NPR News", TVHT_ONITEMLABEL));
                      ASSERT_TRUE(WaitFor([&] { return Ticked(tree, u"World/NPR News"); }));
                      Softkey(1);
                      ASSERT_TRUE(WaitForFront(u"Import Podcast Channel"));
                      ASSERT_TRUE(WaitFor([&] { return !Items(tree).empty() && !Find(tree, u"World"); }));
                      podcastItems = Items(tree);
                      const std::u16string firstShow = podcastItems.at(1);
                      ASSERT_TRUE(TapItem(tree, firstShow, TVHT_ONITEMLABEL));
                      ASSERT_TRUE(WaitFor([&] { return Ticked(tree, firstShow); }));
                      Softkey(1);
                  });
    EXPECT_EQ(result, IDOK);
    EXPECT_TRUE(allOpen);
    const auto isChannel = [](const std::u16string& item) { return item.find(u'/') != std::u16string::npos; };
    EXPECT_EQ(std::count_if(newsItems.begin(), newsItems.end(), isChannel), 13);
    EXPECT_EQ(std::count_if(podcastItems.begin(), podcastItems.end(), isChannel), 8);
    EXPECT_EQ(ListedTitles(KIND_RSS), (std::vector<std::u16string>{u"NPR News"}));
    EXPECT_EQ(ListedTitles(KIND_PODCAST).size(), 1u);
    EXPECT_EQ(FirstUseTwoStep, 0);

    CImportChannelListDialog second;
    second.SetWelcomeMode(true);
    const INT_PTR again = RunDriven([&] { return second.DoModal(); },
                                    [&] {
                                        ASSERT_TRUE(WaitForFront(u"Import News Channel"));
                                        Softkey(1); // one step only
                                    });
    EXPECT_EQ(again, IDOK);
    EXPECT_EQ(ListedTitles(KIND_PODCAST).size(), 1u);
}

// The ticked channels are stored aside: while the store waits for the database, the list's thread
// still serves its messages.
TEST_F(ImportListTest, TickedChannelsAreStoredWhileTheListKeepsServingItsMessages) {
    ServeDirectory(kHighlights, "/highlights.opml");
    Serve("/highlights.opml", kDirectoryList);
    CImportChannelListDialog list;
    const HeldStore seen = RunHoldingTheStore([&] { return list.DoModal(); },
                                              [&] {
                                                  HWND d = WaitForFront(u"New Channel");
                                                  ASSERT_TRUE(d);
                                                  HWND tree = TreeOf(d);
                                                  ASSERT_TRUE(TapItem(tree, u"Lone", TVHT_ONITEMSTATEICON));
                                                  ASSERT_TRUE(WaitFor([&] { return Ticked(tree, u"Lone"); }));
                                                  Softkey(1); // Import
                                              });
    EXPECT_TRUE(seen.stored) << "nothing was stored";
    EXPECT_TRUE(seen.served) << "the UI thread served nothing while the ticked channels were stored";
    EXPECT_EQ(seen.result, IDOK);
    EXPECT_EQ(ListedTitles(KIND_RSS), (std::vector<std::u16string>{u"Lone"}));
    EXPECT_EQ(StoredChannels(KIND_RSS), 1);
}

} // namespace
