// The OPML file page with the corpus's lists: a subscription list, nested outlines and links without
// a feed address, a feed named twice, a file that is no XML, and the podcast reader as destination;
// the file chosen through Browse.
#include "WizardTestSupport.h"

#include "platform/controls/TreeView.h"
#include "platform/files/Files.h"
#include "ui/dialogs/CImportFileDialog.h"

#include <fcntl.h>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace dlgtest;

const char kOpml[] = "feeds/feedvalidator/opml/";

// A list naming one feed twice, once inside a folder, with a second feed beside it.
const char kTwice[] = R"(<?xml version="1.0"?>
<opml version="1.1"><head><title>Twice</title></head><body>
  <outline title="Tech" text="Tech">
    <outline text="Alpha" type="rss" xmlUrl="http://alpha.test/rss"/>
    <outline text="Beta" type="rss" xmlUrl="http://beta.test/rss"/>
  </outline>
  <outline text="Alpha again" type="rss" xmlUrl="http://alpha.test/rss"/>
</body></opml>)";

// Lists as people keep them: whole but not well-formed, cut short, in a charset left undeclared.
const char kDamagedHead[] = "<?xml version=\"1.0\"?>\n<opml version=\"1.1\"><head><title>Mine</title></head><body>\n";
const char kDamagedFeeds[] = R"(  <outline text="News & Politics" type="rss" xmlUrl="http://one.test/rss?a=1&b=2"/>
  <outline text="Wait&hellip; &colon; AT&T;s" type="rss" xmlUrl="http://two.test/rss"/>
  <outline title="Tech & Co" text="Tech & Co">
    <outline text="Three &lt; four" type="rss" xmlUrl="http://three.test/rss"/>
  </outline>
)";
// As the list shows them, by title.
const std::vector<std::u16string> kDamagedTitles = {u"News & Politics", u"Three < four",
                                                     u"Wait\u2026 &colon; AT&T;s"};

std::string DamagedList() {
    return std::string(kDamagedHead) + kDamagedFeeds + "</body></opml>\n";
}

// An item of the top level of a tree, by its text.
HTREEITEM FindTreeItem(HWND tree, std::u16string_view text) {
    for (HTREEITEM item = TreeView_GetRoot(tree); item; item = TreeView_GetNextSibling(tree, item)) {
        char16_t buffer[MAX_PATH] = {};
        TVITEM it;
        it.mask = TVIF_TEXT;
        it.hItem = item;
        it.pszText = buffer;
        it.cchTextMax = MAX_PATH;
        if (TreeView_GetItem(tree, &it) && text == buffer)
            return item;
    }
    return nullptr;
}

void TapTreeItem(HWND tree, HTREEITEM item) {
    RECT r{};
    TreeView_GetItemRect(tree, item, &r, TRUE);
    ctltest::TapWindow(tree, (r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

struct ListCase {
    const char* name;
    std::string text;
    bool podcasts = false; // the destination picked
    int added = 0;
    bool invalid = false; // "Invalid OPML format!" and the page stays
    std::vector<std::u16string> titles = {}; // listed, when given
};

void PrintTo(const ListCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<ListCase> ListCases() {
    return {
        {"ASubscriptionList", CorpusFile(std::string(kOpml) + "clean/subscriptionList.opml"), false, 13},
        {"ToThePodcastReader", CorpusFile(std::string(kOpml) + "clean/subscriptionList.opml"), true, 13},
        {"NestedOutlinesWithoutFeeds", CorpusFile(std::string(kOpml) + "clean/states.opml"), false, 0},
        {"LinksWithoutFeedAddresses", CorpusFile(std::string(kOpml) + "clean/directory.opml"), false, 0},
        {"AFeedNamedTwice", kTwice, false, 2},
        {"NotXml", "This is no list.\n", false, 0, true},
        // The corpus's '&' in a title: its feed sits in an outline that is no folder (no title).
        {"AnAmpersandInTheCorpus", CorpusFile(std::string(kOpml) + "errors/notwellformed.opml"), false, 0},
        {"AmpersandsAndEntitiesNobodyDeclared", DamagedList(), false, 3, false, kDamagedTitles},
        {"ToThePodcastReaderDamaged", DamagedList(), true, 3, false, kDamagedTitles},
        {"CutShort", std::string(kDamagedHead) + kDamagedFeeds, false, 0, true},
        {"CutInAnOutline", std::string(kDamagedHead) + R"(<outline text="One" type="rss" xmlUrl="http://one.test/rss"/>
<outline text="Two" type="rss" xmlUr)", false, 0, true},
        // A feed's outline left open holds, as recovery reads it, the outlines up to the body's end.
        {"AFeedOutlineLeftOpen", std::string(kDamagedHead) + R"(<outline text="One" type="rss" xmlUrl="http://one.test/rss">
<outline text="Two & more" type="rss" xmlUrl="http://two.test/rss"/>
<outline title="Folder" text="Folder"><outline text="Three" type="rss" xmlUrl="http://three.test/rss"/></outline>
</body></opml>)", false, 3, false, {u"One", u"Three", u"Two & more"}},
        // A '<' inside a quoted value is a character, before the feed's address or not; a head left
        // open ends where the body starts.
        {"LessThanSignsInQuotedValues", std::string(kDamagedHead) + R"(<outline title="News < Politics" text="News < Politics" type="rss" xmlUrl="http://one.test/rss"/>
<outline text="A <3" type="rss" xmlUrl="http://heart.test/rss"/>
<outline text="Two" type="rss" xmlUrl="http://two.test/rss"/>
</body></opml>)", false, 3, false, {u"A <3", u"News < Politics", u"Two"}},
        {"AHeadLeftOpen", R"(<?xml version="1.0"?>
<opml version="1.1"><head><title>Mine</title>
<body><outline text="One" type="rss" xmlUrl="http://one.test/rss"/>
<outline text="Two" type="rss" xmlUrl="http://two.test/rss"/></body></opml>)", false, 2, false, {u"One", u"Two"}},
        // A body written twice holds feeds in both, closed before the second or left open.
        {"TwoBodies", R"(<?xml version="1.0"?>
<opml version="1.1"><body><outline text="One" type="rss" xmlUrl="http://one.test/rss"/></body>
<body><outline text="Two" type="rss" xmlUrl="http://two.test/rss"/></body></opml>)", false, 2, false, {u"One", u"Two"}},
        {"TwoBodiesTheFirstLeftOpen", R"(<?xml version="1.0"?>
<opml version="1.1"><body><outline text="One" type="rss" xmlUrl="http://one.test/rss"/>
<body><outline text="Two" type="rss" xmlUrl="http://two.test/rss"/></body></opml>)", false, 2, false, {u"One", u"Two"}},
        {"Windows1252Undeclared",
         "<opml version=\"1.0\"><body><outline text=\"Caf\xE9 \x93news\x94\" type=\"rss\" "
         "xmlUrl=\"http://cafe.test/rss\"/></body></opml>",
         false, 1, false, {u"Caf\u00E9 \u201Cnews\u201D"}},
        {"Latin1Declared",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><opml version=\"1.0\"><body><outline text=\"Caf\xE9\" "
         "type=\"rss\" xmlUrl=\"http://cafe.test/rss\"/></body></opml>",
         false, 1, false, {u"Caf\u00E9"}},
        {"Utf8Undeclared",
         "<opml version=\"1.0\"><body><outline text=\"Caf\xC3\xA9\" type=\"rss\" "
         "xmlUrl=\"http://cafe.test/rss\"/></body></opml>",
         false, 1, false, {u"Caf\u00E9"}},
        {"ALongFeedAddress",
         "<opml version=\"1.0\"><body><outline text=\"Long\" type=\"rss\" xmlUrl=\"http://long.test/" +
             std::string(20000, 'a') + "\"/></body></opml>",
         false, 1, false, {u"Long"}},
        {"NoOpmlRoot", CorpusFile("feeds/real/0c1cef22da7ddc10.xml"), false, 0, true},
    };
}

class OpmlFileTest : public WizardTest, public testing::WithParamInterface<ListCase> {
protected:
    // The list as a file on the device; its device path.
    static std::u16string PutList(const std::string& text) {
        const std::u16string path = u"\\My Documents\\list.opml";
        fs::create_directories(DevicePathToHost(u"\\My Documents"));
        std::ofstream(DevicePathToHost(path), std::ios::binary) << text;
        return path;
    }
};

TEST_P(OpmlFileTest, ImportsTheFeedsOfTheList) {
    const ListCase& c = GetParam();
    const std::u16string path = PutList(c.text);
    CImportFileDialog page;
    const INT_PTR result =
        RunDriven([&] { return page.DoModal(); },
                  [&] {
                      HWND d = WaitForFront(u"New Channel");
                      ASSERT_TRUE(d);
                      ASSERT_TRUE(TypeInto(d, IDC_OPML_FILE_PATH, path));
                      if (c.podcasts) {
                          Tap(d, IDC_DESTINATION_PODCAST);
                          ASSERT_TRUE(WaitFor([&] { return IsChecked(d, IDC_DESTINATION_PODCAST); }));
                      }
                      Softkey(1);
                      if (c.invalid) {
                          ASSERT_TRUE(WaitFor([&] { return boxes_.Count() == 1; }));
                          Softkey(0);
                      }
                  });
    EXPECT_EQ(result, c.invalid ? IDCANCEL : IDOK);
    const uint32_t kind = c.podcasts ? KIND_PODCAST : KIND_RSS;
    EXPECT_EQ(static_cast<int>(ListedTitles(kind).size()), c.added);
    EXPECT_EQ(StoredChannels(kind), c.added);
    if (!c.titles.empty()) {
        EXPECT_EQ(ListedTitles(kind), c.titles);
    }
    EXPECT_EQ(StoredChannels(c.podcasts ? KIND_RSS : KIND_PODCAST), 0);
    if (c.invalid) {
        const auto shown = boxes_.Boxes();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown[0].text, u"Invalid OPML format!");
        EXPECT_EQ(shown[0].caption, u"Internet Connection");
    } else {
        EXPECT_EQ(boxes_.Count(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Corpus, OpmlFileTest, testing::ValuesIn(ListCases()),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OpmlFileTest, ALongListIsStoredWholeWhileThePageKeepsServingItsMessages) {
    // Longer than a pipe holds, so that it is read in several pieces; what the page does meanwhile
    // is shown by the pipe, not by the list's length.
    constexpr int kFeeds = 2000;
    // The list comes through a pipe that the test fills only once it has seen the page's thread
    // serve its messages: reading it waits until then.
    const std::u16string path = u"\\My Documents\\long.opml";
    fs::create_directories(DevicePathToHost(u"\\My Documents"));
    const fs::path pipe = DevicePathToHost(path);
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    UiTicks ticks;
    bool served = false;
    CImportFileDialog page;
    const INT_PTR result = RunDriven([&] { return page.DoModal(); },
                                     [&] {
                                         HWND d = WaitForFront(u"New Channel");
                                         ASSERT_TRUE(d);
                                         ASSERT_TRUE(TypeInto(d, IDC_OPML_FILE_PATH, path));
                                         Softkey(1); // Import
                                         // The pipe opens for writing once the import reads it.
                                         int fd = -1;
                                         WaitFor([&] {
                                             fd = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
                                             return fd >= 0;
                                         });
                                         served = fd >= 0 && ticks.Advance();
                                         Softkey(0); // Back, while the list is read: starts nothing
                                         if (fd < 0) {
                                             fs::remove(pipe); // a late reader finds no list
                                             return;
                                         }
                                         fcntl(fd, F_SETFL, 0);
                                         const std::string list = GeneratedList(kFeeds);
                                         for (size_t at = 0; at < list.size();) {
                                             const ssize_t n = write(fd, list.data() + at, list.size() - at);
                                             if (n <= 0)
                                                 break;
                                             at += static_cast<size_t>(n);
                                         }
                                         close(fd);
                                     });
    EXPECT_TRUE(served) << "the UI thread served nothing while the list was read";
    EXPECT_EQ(result, IDOK);
    EXPECT_EQ(StoredChannels(KIND_RSS), kFeeds);
    EXPECT_EQ(ListedTitles(KIND_RSS).size(), static_cast<size_t>(kFeeds));
    EXPECT_EQ(boxes_.Count(), 0u);
}

TEST_F(OpmlFileTest, BrowseChoosesTheFileAndAListAlreadyImportedAddsNothingNew) {
    const std::u16string path = PutList(kTwice);
    for (int run = 0; run < 2; ++run) {
        std::u16string shown;
        CImportFileDialog page;
        const INT_PTR result = RunDriven(
            [&] { return page.DoModal(); },
            [&] {
                HWND d = WaitForFront(u"New Channel");
                ASSERT_TRUE(d);
                Tap(d, IDC_OPML_FILE_BROWSE);
                HWND open = WaitForFront(u"Open");
                ASSERT_TRUE(open);
                // The chooser lists the folder of the list; a tap on the file takes it.
                HWND files = GetDlgItem(open, 103);
                HTREEITEM file = nullptr;
                ASSERT_TRUE(WaitFor([&] { return (file = FindTreeItem(files, u"list.opml")) != nullptr; }));
                TapTreeItem(files, file);
                ASSERT_TRUE(WaitFor([&] { return GetDlgItemTextString(open, 105) == u"list.opml"; }));
                Softkey(1);
                ASSERT_TRUE(WaitFor([&] { return GetDlgItemTextString(d, IDC_OPML_FILE_PATH) == path; }));
                shown = GetDlgItemTextString(d, IDC_OPML_FILE_PATH);
                Softkey(1);
            });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(shown, path);
        EXPECT_EQ(ListedAddresses(KIND_RSS),
                  (std::vector<std::u16string>{u"http://alpha.test/rss", u"http://beta.test/rss"}));
    }
    EXPECT_EQ(StoredChannels(KIND_RSS), 2);
}

} // namespace
