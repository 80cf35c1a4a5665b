// The item page: template by kind, view mode and theme; values at their element ids, escaped where
// they are text; broken or missing templates; the kind icons by screen density; local times.
#include "../../platform/html/HtmlControlSupport.h"
#include "HostileEntries.h"
#include "HttpTestSupport.h"
#include "ItemPageTestSupport.h"
#include "PeerProcess.h"
#include "ScopedEnv.h"
#include "WindowTestSupport.h"

#include "platform/files/File.h"
#include "platform/gfx/PngImage.h"
#include "platform/html/HtmlBounds.h"
#include "platform/html/HtmlCleaner.h"
#include "platform/html/HtmlControl.h"
#include "platform/html/HtmlImages.h"
#include "platform/text/Text.h"
#include "platform/window/Screen.h"
#include "platform/window/ScrollInfo.h"
#include "platform/window/WindowServer.h"
#include "storage/Item.h"
#include "storage/PlayItem.h"
#include "storage/PodItem.h"
#include "storage/WatchItem.h"
#include "ui/reader/ItemPageComposer.h"

#include <gtest/gtest.h>
#include <gumbo.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <unistd.h>

namespace {

using readertest::kConfigFolder;

class ItemPageComposerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(readertest::InstallItemPageFiles()); }

    static std::unique_ptr<Item> MakeEntry(uint32_t kind) {
        std::unique_ptr<Item> item;
        switch (kind) {
        case KIND_POD_ITEM:
            item = std::make_unique<PodItem>();
            break;
        case KIND_PLAY_ITEM:
            item = std::make_unique<PlayItem>();
            break;
        case KIND_WATCH_ITEM:
            item = std::make_unique<WatchItem>();
            break;
        default:
            item = std::make_unique<Item>();
        }
        item->SetTitle(u"Entry title");
        item->SetDescription(u"<p>The <b>summary</b> of the entry.</p>");
        item->SetLastUpdateTime(0);
        if (auto* pod = dynamic_cast<PodItem*>(item.get())) {
            pod->SetEnclosureLink(u"http://media.example/show/ep1.mp3");
            pod->SetEnclosureType(u"audio/mpeg");
            pod->SetEnclosureLength(1572864);
        }
        return item;
    }

    static ItemPageRequest Request(const Item& entry, int viewMode = READER_SUMMARY, int theme = 0) {
        ItemPageRequest r;
        r.entry = &entry;
        r.channelTitle = u"Channel";
        r.position = 3;
        r.count = 12;
        r.viewMode = viewMode;
        r.templateType = theme;
        r.configFolder = kConfigFolder;
        r.dpi = 192;
        r.fullText = u"<p>Readable text of the page.</p>";
        return r;
    }

    // A configuration folder of this test with one template file.
    static std::u16string OwnTemplate(const std::string& html,
                                      const std::u16string& name = u"BT_HtmlPageDesc.htm") {
        const std::u16string folder = u"\\cfg\\" + Utf8ToWide(nztest::CurrentTestFolderName()) + u"\\";
        std::filesystem::create_directories(DevicePathToHost(folder + u"template"));
        EXPECT_TRUE(CFile::WriteAllBytes(folder + u"template\\" + name, html));
        return folder;
    }
};

// The text right after the start tag of the element with the id, as long as `value`.
std::u16string After(const std::u16string& page, std::u16string_view id, size_t length) {
    const size_t at = page.find(u"\"" + std::u16string(id) + u"\"");
    if (at == std::u16string::npos)
        return u"<no element>";
    const size_t start = page.find(u'>', at) + 1;
    return page.substr(start, length);
}

// The entry's content as the page holds it: between the marks of the page's content.
std::u16string Content(std::u16string_view content) {
    return HTML_CONTENT_BEGIN + std::u16string(content);
}

bool Has(const std::u16string& page, std::u16string_view text) {
    return page.find(text) != std::u16string::npos;
}

TEST(ItemPageTemplates, NamesByKindViewModeAndTheme) {
    struct Case {
        uint32_t kind;
        int viewMode, theme;
        const char16_t* name;
    } cases[] = {
        {KIND_RSS_ITEM, 0, 0, u"BT_HtmlPageDesc.htm"},
        {KIND_RSS_ITEM, 1, 0, u"BT_HtmlPageFull.htm"},
        {KIND_WATCH_ITEM, 0, 1, u"WT_HtmlPageDesc.htm"},
        {KIND_WATCH_ITEM, 1, 1, u"WT_HtmlPageFull.htm"},
        {KIND_POD_ITEM, 0, 1, u"WT_HtmlPagePodDesc.htm"},
        {KIND_POD_ITEM, 1, 0, u"BT_HtmlPagePodDesc.htm"},
        {KIND_PLAY_ITEM, 1, 7, u"BT_HtmlPagePodDesc.htm"},
        {KIND_RSS_ITEM, 0, -1, u"BT_HtmlPageDesc.htm"},
        {KIND_LIB_ITEM, 0, 0, u""},
        {KIND_RSS_CHANNEL, 0, 0, u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.name, ItemPageTemplateName(c.kind, c.viewMode, c.theme)) << std::hex << c.kind;
}

TEST(ItemPageTemplates, IconPathsByKindAndDensity) {
    struct Case {
        uint32_t kind;
        int dpi;
        const char16_t* path;
    } cases[] = {
        {KIND_RSS_ITEM, 192, u"\\C\\res192\\channel_rss_icon.png"},
        {KIND_RSS_ITEM, 96, u"\\C\\res96\\s_channel_rss_icon.png"},
        {KIND_WATCH_ITEM, 128, u"\\C\\res96\\s_channel_watch_icon.png"},
        {KIND_POD_ITEM, 131, u"\\C\\res192\\channel_pod_icon.png"},
        {KIND_PLAY_ITEM, 192, u"\\C\\res192\\channel_pl_icon.png"},
        {KIND_LIB_ITEM, 96, u"\\C\\res96\\s_channel_lib_icon.png"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.path, ItemPageIconPath(c.kind, u"\\C\\", c.dpi));
}

TEST_F(ItemPageComposerTest, EachKindAndViewModeFillsItsTemplate) {
    struct Case {
        uint32_t kind;
        int viewMode;
        const char16_t* mode;
        bool fullText;
        bool enclosure;
    } cases[] = {
        {KIND_RSS_ITEM, 0, u"[Summary]", false, false},   {KIND_RSS_ITEM, 1, u"[Text-only]", true, false},
        {KIND_WATCH_ITEM, 0, u"[Summary]", false, false}, {KIND_WATCH_ITEM, 1, u"[Text-only]", true, false},
        {KIND_POD_ITEM, 0, u"[Summary]", false, true},    {KIND_POD_ITEM, 1, u"[Summary]", true, true},
        {KIND_PLAY_ITEM, 0, u"[Summary]", false, true},   {KIND_PLAY_ITEM, 1, u"[Summary]", true, true},
    };
    for (int theme : {0, 1}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message()
                         << std::hex << c.kind << " mode " << c.viewMode << " theme " << theme);
            auto entry = MakeEntry(c.kind);
            const std::u16string page = ComposeItemPage(Request(*entry, c.viewMode, theme));
            EXPECT_TRUE(Has(page, theme == 0 ? u"background: #15171b" : u"background: #ffffff"));
            EXPECT_EQ(u"Channel (3/12)", After(page, u"ES_Info01", 14));
            EXPECT_EQ(u"Entry title<", After(page, u"ES_Title01", 12));
            EXPECT_EQ(std::u16string(c.mode) + u"<",
                      After(page, u"ES_Mode", std::u16string(c.mode).size() + 1));
            const std::u16string content = c.fullText ? u"<p>Readable text" : u"<p>The <b>summary</b>";
            EXPECT_EQ(Content(content), After(page, u"ES_Content01", Content(content).size()));
            EXPECT_EQ(c.enclosure, Has(page, u"Enclosure Information:"));
            EXPECT_TRUE(Has(page, u"<img src=\"file://\\Program Files\\Nuvra\\config\\res192\\channel_"));
        }
    }
    // No template for library documents; none for a missing entry.
    auto doc = MakeEntry(KIND_RSS_ITEM);
    ItemPageRequest r = Request(*doc);
    r.entry = nullptr;
    EXPECT_EQ(u"File cannot be loaded", ComposeItemPage(r));
}

TEST_F(ItemPageComposerTest, AnEmptySummarySaysSo) {
    auto entry = MakeEntry(KIND_RSS_ITEM);
    entry->SetDescription(u"");
    const std::u16string page = ComposeItemPage(Request(*entry));
    EXPECT_EQ(Content(u"No summary provided.") + HTML_CONTENT_END,
              After(page, u"ES_Content01",
                    Content(u"No summary provided.").size() + std::u16string_view(HTML_CONTENT_END).size()));
}

TEST_F(ItemPageComposerTest, EnclosureValuesAreEscapedAndSized) {
    auto entry = MakeEntry(KIND_POD_ITEM);
    auto* pod = static_cast<PodItem*>(entry.get());
    pod->SetEnclosureLink(u"http://m.example/a.mp3?x=1&y=\"2\"><script>");
    pod->SetEnclosureType(u"audio/<mpeg>");
    const std::u16string page = ComposeItemPage(Request(*entry));
    const std::u16string link = u"http://m.example/a.mp3?x=1&amp;y=&quot;2&quot;&gt;&lt;script&gt;";
    const std::u16string anchor = u"<a href=\"" + link + u"\">" + link + u"</a>";
    EXPECT_EQ(anchor, After(page, u"ES_Enclosure_Link", anchor.size()));
    EXPECT_EQ(u"Enclosure Information:<", After(page, u"ES_Enclosure_Title", 23));
    EXPECT_EQ(u"Format:audio/&lt;mpeg&gt;<", After(page, u"ES_Enclosure_Type", 26));
    EXPECT_EQ(u"Size:1.500 MB<", After(page, u"ES_Enclosure_Length", 14));
    EXPECT_FALSE(Has(page, u"<script>"));

    // Enclosure places of a template are left alone for a news entry.
    const auto folder = OwnTemplate("<html><body><div id=\"ES_Title01\"></div>"
                                    "<div id=\"ES_Enclosure_Link\"></div></body></html>");
    auto news = MakeEntry(KIND_RSS_ITEM);
    ItemPageRequest r = Request(*news);
    r.configFolder = folder;
    EXPECT_EQ(u"<html><body><div id=\"ES_Title01\">Entry title</div><div id=\"ES_Enclosure_Link\"></div>"
              u"</body></html>",
              ComposeItemPage(r));
}

TEST_F(ItemPageComposerTest, TextValuesCannotCaptureOtherPlacesOrInjectMarkup) {
    auto entry = MakeEntry(KIND_RSS_ITEM);
    entry->SetTitle(u"ES_Content01<b>\"");
    ItemPageRequest r = Request(*entry);
    r.channelTitle = u"A & B <i>";
    const std::u16string page = ComposeItemPage(r);
    EXPECT_EQ(u"ES_Content01&lt;b&gt;&quot;</div>", After(page, u"ES_Title01", 33));
    EXPECT_EQ(u"A &amp; B &lt;i&gt; (3/12)", After(page, u"ES_Info01", 26));
    // The description went to its own element, not after the id inside the title.
    EXPECT_EQ(Content(u"<p>The <b>summary</b>"),
              After(page, u"ES_Content01", Content(u"<p>The <b>summary</b>").size()));
    EXPECT_EQ(1u, [&] {
        size_t n = 0;
        for (size_t at = page.find(u"<b>summary"); at != std::u16string::npos;
             at = page.find(u"<b>summary", at + 1))
            ++n;
        return n;
    }());

    // Markup of a summary names a place of a later value: that value still goes to the template's
    // own element, as every place was found before anything went in.
    auto episode = MakeEntry(KIND_POD_ITEM);
    episode->SetDescription(u"<p id=\"ES_Enclosure_Title\">x</p>");
    ItemPageRequest pod = Request(*episode);
    pod.configFolder = OwnTemplate("<html><body><div id=\"ES_Content01\"></div>"
                                   "<div id=\"ES_Enclosure_Title\"></div></body></html>",
                                   ItemPageTemplateName(KIND_POD_ITEM, READER_SUMMARY, 0));
    EXPECT_EQ(u"<html><body><div id=\"ES_Content01\">" + Content(u"<p id=\"ES_Enclosure_Title\">x</p>") +
                  HTML_CONTENT_END +
                  u"</div><div id=\"ES_Enclosure_Title\">Enclosure Information:</div></body></html>",
              ComposeItemPage(pod));
}

TEST_F(ItemPageComposerTest, AnEntrysMarkupStaysInsideItsPlace) {
    const auto folder = OwnTemplate("<html><body><div id=\"ES_Content01\"></div>"
                                    "<div id=\"ES_Title01\"></div></body></html>");
    struct Case {
        const char16_t* description;
        const char16_t* content; // between the content element's start tag and the title's element
    } cases[] = {
        // Stray end tags would close the template's elements: they go.
        {u"a</div></div></div>b</body></html>c", u"abc"},
        // What the entry leaves open closes at its end: the title is not bold, nor part of a link.
        {u"<p><b>bold <a href='x'>link", u"<p><b>bold <a href=\"x\">link</a></b></p>"},
        {u"<table><tr><td>cell", u"<table><tbody><tr><td>cell</td></tr></tbody></table>"},
        // A comment or a tag the entry cuts off would swallow the page after it.
        {u"x<!-- unfinished", u"x"},
        {u"x<img src=\"y", u"x"},
        // The page's body is the template's.
        {u"<body style='background:red'>x", u"x"},
        // An element old feeds leave open keeps what follows it, as the parser reads it.
        {u"<div><spacer type=\"horizontal\" size=\"10\"><p>First</p><p>Second</p></div>",
         u"<div><spacer type=\"horizontal\" size=\"10\"><p>First</p><p>Second</p></spacer></div>"},
        // A well-formed entry is put in as the parser reads it.
        {u"<p>The <b>summary</b> <br/>of it.</p>", u"<p>The <b>summary</b> <br>of it.</p>"},
    };
    for (const Case& c : cases) {
        auto entry = MakeEntry(KIND_RSS_ITEM);
        entry->SetDescription(c.description);
        ItemPageRequest r = Request(*entry);
        r.configFolder = folder;
        EXPECT_EQ(u"<html><body><div id=\"ES_Content01\">" + Content(c.content) + HTML_CONTENT_END +
                      u"</div><div id=\"ES_Title01\">Entry title</div></body></html>",
                  ComposeItemPage(r))
            << WideToUtf8(c.description);
    }
}

TEST_F(ItemPageComposerTest, BrokenAndMissingTemplates) {
    auto entry = MakeEntry(KIND_RSS_ITEM);
    struct Case {
        std::string html; // empty: no file at all
        std::u16string expected;
    } cases[] = {
        {"", u"File cannot be loaded"},
        {"<html><p id=\"ES_Title01\"></p></html>", u"File cannot be loaded"}, // no "<body"
        // A place missing: the others are still filled.
        {"<body><b id='ES_Title01'></b><i id=\"ES_Mode\"></i><p id=\"ES_Datetime_Old\"></p></body>",
         u"<body><b id='ES_Title01'>Entry title</b><i id=\"ES_Mode\">[Summary]</i><p "
         u"id=\"ES_Datetime_Old\"></p></body>"},
        // Ids in the head are not places: only those from "<body" on count.
        {"<style>#ES_Title01 { color: red }</style><x id=\"ES_Title01\"></x><body><h1 "
         "id=\"ES_Title01\"></h1></body>",
         u"<style>#ES_Title01 { color: red }</style><x id=\"ES_Title01\"></x><body><h1 "
         u"id=\"ES_Title01\">Entry "
         u"title</h1></body>"},
    };
    for (const auto& c : cases) {
        ItemPageRequest r = Request(*entry);
        r.configFolder = c.html.empty() ? u"\\nowhere\\" : OwnTemplate(c.html);
        EXPECT_EQ(c.expected, ComposeItemPage(r)) << c.html;
    }
}

TEST_F(ItemPageComposerTest, AThreeByteCharacterAcrossByte2047StaysWhole) {
    // "€" is three bytes in UTF-8; the padding puts its first byte at 2046.
    std::string html = "<html><head><!--";
    html += std::string(2046 - html.size(), 'x');
    html += "\xE2\x82\xAC--></head><body><p id=\"ES_Title01\"></p></body></html>";
    ASSERT_EQ('\xE2', html[2046]);
    auto entry = MakeEntry(KIND_RSS_ITEM);
    ItemPageRequest r = Request(*entry);
    r.configFolder = OwnTemplate(html);
    const std::u16string page = ComposeItemPage(r);
    EXPECT_TRUE(Has(page, u"x\u20AC--></head>"));
    EXPECT_FALSE(Has(page, u"\uFFFD"));
    EXPECT_TRUE(Has(page, u"<p id=\"ES_Title01\">Entry title</p>"));
}

TEST_F(ItemPageComposerTest, DateTimeIsLocalTimeOfTheStoredSeconds) {
    nztest::ScopedEnv tz("TZ", "Asia/Tokyo"); // UTC+9 all year
    struct Case {
        int64_t stored;
        const char16_t* text;
    } cases[] = {
        {0, u"1970-01-01 09:00"},
        {1700000000, u"2023-11-15 07:13"},
        {(int64_t{5} << 32) | 86400, u"1970-01-02 09:00"}, // only the low 32 bits count
        {0xFFFFFFFFll, u"1970-01-01 08:59"},               // read as -1
    };
    auto entry = MakeEntry(KIND_RSS_ITEM);
    for (const auto& c : cases) {
        entry->SetLastUpdateTime(c.stored);
        const std::u16string page = ComposeItemPage(Request(*entry));
        EXPECT_EQ(std::u16string(c.text) + u"<", After(page, u"ES_Datetime", 17)) << c.stored;
    }
}

// ---- Entries a feed may send to take the reader down, shown as a person meets them ----------------

using readertest::HostileEntries;
using readertest::HostileEntry;

// Elements of a page as the control's parser builds it, and the deepest nesting.
struct TreeSize {
    int elements = 0;
    int depth = 0;
};

TreeSize MeasureTree(const std::string& page) {
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0;
    GumboOutput* out = gumbo_parse_with_options(&options, page.data(), page.size());
    TreeSize size;
    std::vector<std::pair<const GumboNode*, int>> todo{{out->root, 1}};
    while (!todo.empty()) {
        const auto [node, depth] = todo.back();
        todo.pop_back();
        if (node->type != GUMBO_NODE_ELEMENT)
            continue;
        ++size.elements;
        size.depth = std::max(size.depth, depth);
        const GumboVector& children = node->v.element.children;
        for (unsigned i = 0; i < children.length; ++i)
            todo.emplace_back(static_cast<const GumboNode*>(children.data[i]), depth + 1);
    }
    gumbo_destroy_output(&options, out);
    return size;
}

constexpr char kEntryVariable[] = "NZ_HOSTILE_ENTRY";
constexpr char kViewVariable[] = "NZ_HOSTILE_VIEW";

// How a person reads an entry: the screen (for the child's $NUVRA_SCREEN; empty: the default),
// the template's theme, a news entry or a podcast episode, the control's text size.
struct PageView {
    const char* name;
    const char* screen = "";
    int theme = 0;
    bool episode = false;
    int zoom = -1; // -1: the control's own

    // "theme,episode,zoom" as the child is given it.
    std::string Setting() const {
        return std::to_string(theme) + "," + std::to_string(episode) + "," + std::to_string(zoom);
    }
    static PageView Parse(const char* setting) {
        PageView v{"child"};
        int episode = 0;
        if (setting)
            std::sscanf(setting, "%d,%d,%d", &v.theme, &episode, &v.zoom);
        v.episode = episode != 0;
        return v;
    }
};

constexpr char kViewNameVariable[] = "NZ_VIEW_NAME";

// A test's name from its entry's and its view's.
struct EntryInViewName {
    template <class Info> std::string operator()(const Info& info) const {
        return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
    }
};

// Runs `role` in a child process of its own: the entry `name` (given in `variable`) in `view`.
void ExpectChildShows(const char* role, const char* variable, const std::string& name, const PageView& view) {
    const auto errors = nztest::DeviceRoot() / ("child-" + name + "-" + view.name + ".txt");
    std::vector<std::string> change = {std::string(variable) + "=" + name,
                                       std::string(kViewVariable) + "=" + view.Setting(),
                                       std::string(kViewNameVariable) + "=" + view.name, "NUVRA_SCREEN"};
    if (*view.screen)
        change.back() += std::string("=") + view.screen;
    nztest::ExpectPeerSucceeds(role, change, errors);
}

// The rows of the first screen above `rows`, as shown with the page scrolled to `scroll` (in
// device pixels), without the control's own position mark at the right edge.
std::vector<uint32_t> ShownRows(HWND control, int scroll, int rows) {
    HWND content = GetHtmlContentWindow(control);
    SendMessage(content, WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, static_cast<WORD>(scroll)), 0);
    UpdateWindow(content);
    RECT r{};
    GetClientRect(content, &r);
    const int scale = std::max(1, Screen::Instance().Dpi() / 96);
    std::vector<uint32_t> pixels;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < r.right - 6 * scale; ++x)
            pixels.push_back(wintest::PaintedPixel(x, y));
    return pixels;
}

// Shows `page` as the reader's control wrapper hands a page over.
void ShowPage(HWND control, const std::u16string& page) {
    SendMessage(control, HTM_NEWPAGE, 0, 0);
    AddHtmlControlText(control, page);
    SendMessage(control, HTM_ENDOFSOURCE, 0, 0);
    UpdateWindow(GetHtmlContentWindow(control));
}

// The rows of the template's header: every row above the entry's area (the first row of a block
// the entry paints, less the area's padding of 6 pixels), as `compose` puts a description in.
int HeaderRows(HWND control, const std::function<std::u16string(const std::u16string&)>& compose) {
    RECT r{};
    GetClientRect(GetHtmlContentWindow(control), &r);
    ShowPage(control, compose(u"<div style=\"height:40px;background:#ff00ff\"></div>"));
    int area = 0;
    while (area < r.bottom && wintest::PaintedPixel(r.right / 2, area) != 0xFF00FFu)
        ++area;
    const int scale = std::max(1, Screen::Instance().Dpi() / 96);
    return area < r.bottom ? area - 6 * scale : 0;
}

// A page past its work or its time, in its layout (not only its parse) or in a paint, is shown as
// its plain text with the cut note inside its template: the header keeps every pixel, and the entry's
// text is all there.
TEST_F(ItemPageComposerTest, APagePastItsWorkOrTimeIsShownPlainInsideItsTemplate) {
    wintest::Handlers keep;
    HWND control = nztest::MakeHtmlControl(keep);
    ASSERT_NE(nullptr, control);
    SendMessage(control, HTM_INITIALIZE, 0, 0);
    struct Restore {
        ~Restore() {
            SetHtmlControlWorkBudget(0);
            SetHtmlControlTimeLimits({-1, -1});
        }
    } restore;
    auto entry = MakeEntry(KIND_RSS_ITEM);
    auto compose = [&](const std::u16string& description) {
        entry->SetDescription(description);
        return ComposeItemPage(Request(*entry));
    };
    const int header = HeaderRows(control, compose);
    ASSERT_GT(header, 20);
    ShowPage(control, compose(u"<p>plain</p>"));
    const std::vector<uint32_t> plainHeader = ShownRows(control, 0, header);

    // A table's grid is laid out, not parsed: its slots are work of the layout.
    const std::u16string page =
        compose(u"<p>First words</p><table><tr><td colspan=100 rowspan=100>a cell</td></tr>" +
                Utf8ToWide(readertest::Repeat("<tr></tr>", 99)) + u"</table><p>last words</p>");
    ShowPage(control, page);
    const HtmlControlBounds whole = GetHtmlControlBounds(control);
    ASSERT_FALSE(whole.abandoned);
    ASSERT_GT(whole.work - whole.parseWork, 20000);
    const struct {
        const char* what;
        long long budget;
        HtmlControlTimeLimits limits;
    } cases[] = {
        {"the layout spends the work its parse left", (whole.parseWork + whole.work) / 2, {-1, -1}},
        {"the layout spends its time", 0, {0, -1}},
        {"a paint spends its time", 0, {-1, 0}},
    };
    const std::u16string note = Utf8ToWide(html::kPageCutNote);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetHtmlControlWorkBudget(c.budget);
        SetHtmlControlTimeLimits(c.limits);
        ShowPage(control, page);
        EXPECT_TRUE(GetHtmlControlBounds(control).abandoned);
        const std::u16string text = GetHtmlControlText(control);
        for (const char16_t* part : {u"Entry title", u"Channel (3/12)", u"[Summary]", u"First words",
                                     u"a cell", u"last words", note.c_str()})
            EXPECT_NE(std::u16string::npos, text.find(part)) << WideToUtf8(part);
        const std::vector<uint32_t> shown = ShownRows(control, 0, header);
        EXPECT_EQ(plainHeader, shown) << "the header's pixels changed";
    }
    DestroyWindow(GetParent(control));
}

// A page that spends the control's work is abandoned for its plain text and the note that it was
// cut, instead of holding the reader; within its work the page is shown as it is.
TEST_F(ItemPageComposerTest, APageThatSpendsItsWorkIsShownAsItsPlainTextWithTheCutNote) {
    wintest::Handlers keep;
    HWND control = nztest::MakeHtmlControl(keep);
    ASSERT_NE(nullptr, control);
    SendMessage(control, HTM_INITIALIZE, 0, 0);
    struct Budget {
        ~Budget() { SetHtmlControlWorkBudget(0); }
    } restore;
    auto entry = MakeEntry(KIND_RSS_ITEM);
    entry->SetDescription(u"<p>First <b>words</b> &amp; more</p><table><tr><td>a cell</td></tr></table>"
                          u"<script>hidden()</script><p>last words</p>");
    const std::u16string page = ComposeItemPage(Request(*entry));
    const std::u16string note = Utf8ToWide(html::kPageCutNote);

    SetHtmlControlWorkBudget(2000); // a tenth of what the page takes
    ShowPage(control, page);
    std::u16string text = GetHtmlControlText(control);
    EXPECT_TRUE(GetHtmlControlBounds(control).abandoned);
    for (const char16_t* part : {u"Entry title", u"First", u"words & more", u"a cell", u"last words"})
        EXPECT_NE(std::u16string::npos, text.find(part)) << WideToUtf8(part);
    EXPECT_NE(std::u16string::npos, text.find(note));
    EXPECT_EQ(std::u16string::npos, text.find(u"hidden")); // no script or style text
    EXPECT_EQ(std::u16string::npos, text.find(u"background"));

    SetHtmlControlWorkBudget(0);
    ShowPage(control, page);
    text = GetHtmlControlText(control);
    EXPECT_FALSE(GetHtmlControlBounds(control).abandoned);
    EXPECT_GT(GetHtmlControlBounds(control).work, 20000);
    EXPECT_NE(std::u16string::npos, text.find(u"words & more"));
    EXPECT_EQ(std::u16string::npos, text.find(note));
    DestroyWindow(GetParent(control));
}

// The child's side: composes the entry named in the environment into the installed template and
// shows it in the real control, within an address-space limit.
void ShowHostileEntry() {
    const char* name = std::getenv(kEntryVariable);
    ASSERT_NE(nullptr, name);
    const auto& all = HostileEntries();
    const auto hostile =
        std::find_if(all.begin(), all.end(), [&](const auto& h) { return h.name == std::string(name); });
    ASSERT_NE(all.end(), hostile);
    const PageView view = PageView::Parse(std::getenv(kViewVariable));
    ASSERT_TRUE(readertest::InstallItemPageFiles());
    // An entry page takes a few hundred MB at most; without bounds these take many GB.
    nztest::LimitAddressSpace(1536ull << 20);

    std::unique_ptr<Item> made;
    if (view.episode)
        made = std::make_unique<PodItem>();
    else
        made = std::make_unique<Item>();
    Item& entry = *made;
    entry.SetTitle(u"Entry title");
    entry.SetLastUpdateTime(1700000000);
    if (auto* pod = dynamic_cast<PodItem*>(&entry)) {
        pod->SetEnclosureLink(u"http://media.example/show/ep1.mp3");
        pod->SetEnclosureType(u"audio/mpeg");
        pod->SetEnclosureLength(1572864);
    }
    ItemPageRequest r;
    r.entry = &entry;
    r.channelTitle = u"Channel";
    r.position = 3;
    r.count = 12;
    r.viewMode = hostile->viewMode;
    r.templateType = view.theme;
    r.configFolder = readertest::kConfigFolder;
    r.dpi = Screen::Instance().Dpi();
    // The entry's text in its place: the description, or the readable text of its page.
    auto compose = [&](const std::u16string& markup) {
        if (r.viewMode == READER_TEXT_ONLY)
            r.fullText = markup;
        else
            entry.SetDescription(markup);
        return ComposeItemPage(r);
    };
    const std::u16string page = compose(Utf8ToWide(hostile->make()));

    // No style of the entry reaches the page but what its own elements carry, within a budget.
    const std::string composed = WideToUtf8(page);
    EXPECT_EQ(composed.find("<style"), composed.rfind("<style")) << "the template's style element only";
    for (size_t at = composed.find("style=\""); at != std::string::npos;
         at = composed.find("style=\"", at + 1))
        EXPECT_LE(composed.find('"', at + 7) - at, html::CleanBounds{}.maxStyleBytes + 64);
    // What the control lays out stays within the page's bounds, however the parser repairs it.
    const TreeSize tree = MeasureTree(composed);
    const html::HtmlBounds bounds;
    EXPECT_LE(tree.elements, bounds.maxElements);
    EXPECT_LE(tree.depth, bounds.maxDepth);

    // The control fills the reader's window below its menu bar.
    const int scale = std::max(1, Screen::Instance().Dpi() / 96);
    const int width = Screen::Instance().Width(), height = Screen::Instance().Height() - 20 * scale;
    wintest::Handlers keep;
    HWND control = nztest::MakeHtmlControl(keep, width, height);
    ASSERT_NE(nullptr, control);
    HWND owner = GetParent(control);
    SendMessage(control, HTM_INITIALIZE, 0, 0);
    if (view.zoom >= 0)
        ASSERT_TRUE(SendMessage(control, HTM_ZOOMLEVEL, 0, view.zoom));

    // The template's header as a plain entry shows it.
    auto composeWith = [&](const std::u16string& description) {
        entry.SetDescription(description); // the entry's own page is composed already
        ItemPageRequest p = r;
        p.fullText = description;
        return ComposeItemPage(p);
    };
    const int header = HeaderRows(control, composeWith);
    ASSERT_GT(header, 0);
    ShowPage(control, composeWith(u"<p>plain</p>"));
    const std::vector<uint32_t> plainHeader = ShownRows(control, 0, header);

    ShowPage(control, page);
    const std::u16string text = GetHtmlControlText(control);
    // What the entry draws never changes a pixel of the header, on the first screen or scrolled.
    auto differing = [](const std::vector<uint32_t>& a, size_t from, const std::vector<uint32_t>& b) {
        size_t n = 0;
        for (size_t i = 0; i < b.size(); ++i)
            n += a[from + i] != b[i];
        return n;
    };
    EXPECT_EQ(0u, differing(plainHeader, 0, ShownRows(control, 0, header))) << "first screen";
    const int scrolled = header / 2;
    if (GetHtmlControlPageHeight(control) >= height + scrolled) {
        const std::vector<uint32_t> shown = ShownRows(control, scrolled, header - scrolled);
        EXPECT_EQ(0u, differing(plainHeader, plainHeader.size() - shown.size(), shown)) << "scrolled";
    }
    // The template's header is shown whole, and the entry's text after it.
    for (const char16_t* part : {u"Entry title", u"Channel (3/12)", u"2023-11-1", hostile->shown})
        EXPECT_NE(std::u16string::npos, text.find(part)) << WideToUtf8(part);
    EXPECT_NE(std::u16string::npos,
              text.find(hostile->viewMode == READER_TEXT_ONLY && !view.episode ? u"[Text-only]" : u"[Summary]"));
    if (hostile->cut)
        EXPECT_NE(std::u16string::npos, text.find(Utf8ToWide(html::kPageCutNote)));
    if (hostile->matchingEnds)
        EXPECT_TRUE(GetHtmlControlBounds(control).matchingEnded);
    // Pictures are scaled once for each size they are drawn at, and what each paint reads of them
    // to scale and draw them stays within twice the paint's budget (copies, then drafts) and the
    // one copy that may pass it, whatever their own size: not 16 M pixels for each size drawn.
    if (hostile->pictureSizes > 0) {
        const HtmlControlBounds bounds = GetHtmlControlBounds(control);
        const html::PictureScaler::Limits limits;
        EXPECT_GT(bounds.pictureCopies, 0) << "the pictures are drawn";
        EXPECT_LE(bounds.pictureCopies, hostile->pictureSizes + 24) << "each size once, and its reduction";
        EXPECT_LE(bounds.pictureReads, 2 * limits.maxPaintReads + 2 * 4096LL * 4096) << "the costliest paint";
        EXPECT_LE(bounds.pictureBytes, limits.maxBytes);
    }
    EXPECT_FALSE(GetHtmlControlBounds(control).abandoned)
        << "the bounds let through more work than a page may take";
    // The page is as high as its header at least, and no geometry reaches the control's clamp: a
    // long text makes a tall page, a few pixels a byte at most.
    const int pageHeight = GetHtmlControlPageHeight(control);
    EXPECT_GE(pageHeight, 100);
    EXPECT_LT(pageHeight, std::max<size_t>(200000, 4 * composed.size()));
    DestroyWindow(owner);
}

[[maybe_unused]] const bool g_hostileEntryRole = nztest::AddPeerRole("hostile-entry", [] {
    ShowHostileEntry();
    return 0;
});

// The process's resident bytes now.
size_t ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    size_t pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * static_cast<size_t>(sysconf(_SC_PAGESIZE));
}

// A request for the page of an entry of "Channel" in the installed templates, on this screen.
ItemPageRequest ChannelRequest(const Item& entry, int position, int count) {
    ItemPageRequest r;
    r.entry = &entry;
    r.channelTitle = u"Channel";
    r.position = position;
    r.count = count;
    r.configFolder = readertest::kConfigFolder;
    r.dpi = Screen::Instance().Dpi();
    return r;
}

// The child's side: entries whose glyphs and widths are many opened in the real control, each
// closed by the next entry as the reader moves on; the process's memory before and after.
void OpenAndCloseHeavyEntries() {
    ASSERT_TRUE(readertest::InstallItemPageFiles());
    wintest::Handlers keep;
    HWND control = nztest::MakeHtmlControl(keep);
    ASSERT_NE(nullptr, control);
    SendMessage(control, HTM_INITIALIZE, 0, 0);
    Item entry;
    entry.SetTitle(u"Entry title");
    const ItemPageRequest r = ChannelRequest(entry, 1, 2);
    auto open = [&](const std::string& description) {
        entry.SetDescription(Utf8ToWide(description));
        ShowPage(control, ComposeItemPage(r));
    };
    const std::string plain = "<p>A plain entry.</p>";
    open(plain);
    open(plain);
    const size_t before = ResidentBytes();
    // Six pictures of 16 MB each, as the page decodes them.
    std::string pictures;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "picture" + std::to_string(i) + ".png";
        ASSERT_TRUE(WritePng(DevicePathToHost(u"\\") / name,
                             std::vector<uint32_t>(2000 * 2000, 0xFF000000u | (0x1F1F1Fu * i)), 2000, 2000));
        pictures += "<img src=\"file:///" + name + "\" width=40 height=40>";
    }
    const auto& all = HostileEntries();
    for (const char* name : {"CjkIdeographsInManySizes", "PrivateUseCharacters", "Pictures"}) {
        const auto heavy =
            std::find_if(all.begin(), all.end(), [&](const auto& h) { return h.name == std::string(name); });
        if (name == std::string("Pictures"))
            open(pictures);
        else if (heavy != all.end())
            open(heavy->make());
        else
            FAIL() << name;
        // Scrolled through, so that every glyph of it is drawn.
        HWND content = GetHtmlContentWindow(control);
        for (int pos = 0; pos < GetHtmlControlPageHeight(control); pos += 600 * 40) {
            SendMessage(content, WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, static_cast<WORD>(pos)), 0);
            UpdateWindow(content);
        }
        open(plain);
        const size_t after = ResidentBytes();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        continue; // the sanitizers keep what is freed for a while, and their own heap
#endif
        EXPECT_LT(after, before + (12u << 20)) << name << ": " << (before >> 20) << " MB before, "
                                               << (after >> 20) << " MB after";
    }
    DestroyWindow(GetParent(control));
}

[[maybe_unused]] const bool g_heavyEntriesRole = nztest::AddPeerRole("heavy-entries", [] {
    OpenAndCloseHeavyEntries();
    return 0;
});

// Opening any entry leaves the reader's memory within a few MB of where it was once the entry is
// closed: what the page made (its fonts and their glyphs) is given back.
TEST(ItemPageMemory, ClosingAHeavyEntryGivesItsMemoryBack) {
    nztest::ExpectPeerSucceeds("heavy-entries", {}, nztest::DeviceRoot() / "child-heavy-entries.txt");
}

// The child's side: pictures of an entry arriving one by one, each held at the loopback server until
// the one before it has come in. The page is laid out again a few times as they come, not once for
// each; a page past its time as they come is shown plain inside its template, and not laid out again.
void ShowPicturesArrivingLate() {
    ASSERT_TRUE(readertest::InstallItemPageFiles());
    const auto dir = nztest::DeviceRoot() / "served";
    std::filesystem::create_directories(dir);
    ASSERT_TRUE(WritePng(dir / "dot.png", std::vector<uint32_t>{0xFFFF0000u}, 1, 1));
    std::ifstream in(dir / "dot.png", std::ios::binary);
    const std::string dot((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr int kPictures = 12;
    std::array<nztest::Gate, kPictures + 3> gates; // each picture its own address: none is here yet
    nztest::LoopbackServer server;
    server->Get(R"(/p(\d+)\.png)", [&](const httplib::Request& req, httplib::Response& res) {
        gates[std::stoi(req.matches[1].str()) % gates.size()].Wait();
        res.set_content(dot, "image/png");
    });
    server.Start();
    nztest::StopServerOnExit stop(server);
    auto pictures = [&](int from, int to) {
        std::string out;
        for (int i = from; i < to; ++i)
            out += "<img src=\"" + server.Url("/p" + std::to_string(i) + ".png") + "\">";
        return out;
    };

    wintest::Handlers keep;
    HWND control = nztest::MakeHtmlControl(keep);
    ASSERT_NE(nullptr, control);
    SendMessage(control, HTM_INITIALIZE, 0, 0);
    Item entry;
    entry.SetTitle(u"Entry title");
    const ItemPageRequest r = ChannelRequest(entry, 3, 12);
    auto compose = [&](const std::u16string& description) {
        entry.SetDescription(description);
        return ComposeItemPage(r);
    };
    const int header = HeaderRows(control, compose);
    ASSERT_GT(header, 0);
    ShowPage(control, compose(u"<p>plain</p>"));
    const std::vector<uint32_t> plainHeader = ShownRows(control, 0, header);
    // Opens the gates one at a time, each once the picture before it is in.
    auto arrive = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            gates[i].Open();
            ASSERT_TRUE(wintest::PumpUntil([&] { return GetHtmlControlPendingImages(control) == to - i - 1; },
                                           static_cast<DWORD>(nztest::PeerWaitMs())));
        }
    };

    // Twelve pictures: laid out at the first, second, fourth and eighth, and once all are in.
    ShowPage(control, compose(Utf8ToWide("<p>deep</p>" + pictures(0, kPictures))));
    EXPECT_EQ(kPictures, GetHtmlControlPendingImages(control));
    arrive(0, kPictures);
    EXPECT_EQ(6, GetHtmlControlBounds(control).layouts);
    EXPECT_FALSE(GetHtmlControlBounds(control).abandoned);

    // Three pictures on the page of a grid in five tables, their layouts past their time: the first
    // shows the page plain in its template, and the others lay nothing out again.
    ShowPage(control, compose(Utf8ToWide("<p>deep</p>" + readertest::GridInTables(5) +
                                         pictures(kPictures, kPictures + 3))));
    ASSERT_FALSE(GetHtmlControlBounds(control).abandoned);
    ASSERT_EQ(1, GetHtmlControlBounds(control).layouts);
    SetHtmlControlTimeLimits({0, -1});
    arrive(kPictures, kPictures + 3);
    SetHtmlControlTimeLimits({-1, -1});
    EXPECT_TRUE(GetHtmlControlBounds(control).abandoned);
    EXPECT_EQ(2, GetHtmlControlBounds(control).layouts);
    const std::u16string text = GetHtmlControlText(control);
    for (const char16_t* part : {u"Entry title", u"Channel (3/12)", u"deep"})
        EXPECT_NE(std::u16string::npos, text.find(part)) << WideToUtf8(part);
    EXPECT_NE(std::u16string::npos, text.find(Utf8ToWide(html::kPageCutNote)));
    EXPECT_EQ(plainHeader, ShownRows(control, 0, header)) << "the header's pixels changed";
    const auto screenshots = std::filesystem::path(NZ_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(screenshots);
    EXPECT_TRUE(
        WindowServer::Instance().SaveScreenPng(screenshots / "entry-shown-plain-in-its-template.png"));
    DestroyWindow(GetParent(control));
}

[[maybe_unused]] const bool g_latePicturesRole = nztest::AddPeerRole("late-pictures", [] {
    ShowPicturesArrivingLate();
    return 0;
});

TEST(ItemPagePictures, ArrivingLateTheyLayThePageOutAFewTimesEachWithinItsTime) {
    nztest::ExpectPeerSucceeds("late-pictures", {}, nztest::DeviceRoot() / "child-late-pictures.txt");
}

// Every installed template (both themes; news summary, readable text, podcast episode) on both
// screens, one view each, and the largest text on the small screen.
const PageView kViews[] = {
    {"Reader"},
    {"SmallScreenWhite", "240x320@96", 1, false, HTML_ZOOM_MAX},
    {"SmallScreenEpisode", "240x320@96", 0, true},
    {"EpisodeWhite", "", 1, true},
};

class ItemPageHostileEntries : public ::testing::TestWithParam<std::tuple<HostileEntry, PageView>> {};

TEST_P(ItemPageHostileEntries, ShowTheTemplateAndTheEntryWithinBounds) {
    const auto& [entry, view] = GetParam();
    ExpectChildShows("hostile-entry", kEntryVariable, entry.name, view);
}

INSTANTIATE_TEST_SUITE_P(Entries, ItemPageHostileEntries,
                         ::testing::Combine(::testing::ValuesIn(HostileEntries()), ::testing::ValuesIn(kViews)),
                         EntryInViewName());

// ---- Entries written for a wider screen, as a person sees them --------------------------------------

// A blog's markup around a picture: "%P" is the picture's address (a plain block of kPictureColour,
// of the size its name gives), "%C" a caption box (background kCaptionColour) whose text wraps over
// many lines and ends in a word drawn in red.
struct SizedEntry {
    const char* name;
    const char* markup;
    int pictureWidth, pictureHeight; // of the file
    double ratio;                    // the width over the height it is to be drawn with
};

constexpr uint32_t kPictureColour = 0x1E9B4C, kCaptionColour = 0xFEDCBA;
constexpr char kCaption[] =
    "<p style=\"background:#fedcba;color:#202020\">A caption that is long enough to wrap over several lines "
    "on any screen of the reader, with every word of it to be read "
    "<b style=\"color:#e0102a\">LASTWORD</b></p>";

const SizedEntry kSizedEntries[] = {
    {"Attributes", "<p><img src=\"%P\" width=\"1024\" height=\"683\"></p>", 1024, 683, 1024.0 / 683},
    {"WiderThanTheLengthBound", "<img src=\"%P\" width=\"3000\" height=\"1000\">", 3000, 1000, 3.0},
    {"SquareAttributes", "<img src=\"%P\" width=\"400\" height=\"400\">", 400, 400, 1.0},
    {"PortraitInALink", "<a href=\"http://example.com/\"><img src=\"%P\" width=\"702\" height=\"1060\"></a>",
     702, 1060, 702.0 / 1060},
    {"InALinkWithMargins",
     "<div style=\"clear:both;text-align:center\"><a href=\"http://example.com/\" style=\"margin-left:1em;"
     "margin-right:1em;padding:0 4px\"><img src=\"%P\" width=\"400\" height=\"260\" border=\"0\"></a></div>",
     400, 260, 400.0 / 260},
    {"StylePixels", "<img src=\"%P\" style=\"width:640px;height:424px\">", 640, 424, 640.0 / 424},
    {"StyleEms", "<img src=\"%P\" style=\"width:40em;height:26.5em\">", 640, 424, 40 / 26.5},
    {"StylePoints", "<img src=\"%P\" style=\"width:768pt;height:512.25pt\">", 1024, 683, 1024.0 / 683},
    {"HeightOnly", "<img src=\"%P\" height=\"683\">", 1024, 683, 1024.0 / 683},
    {"WidthOnly", "<img src=\"%P\" width=\"1024\">", 1024, 683, 1024.0 / 683},
    {"HeightAuto", "<img src=\"%P\" width=\"1024\" height=\"683\" style=\"height:auto\">", 1024, 683,
     1024.0 / 683},
    {"NoSize", "<img src=\"%P\">", 1024, 683, 1024.0 / 683},
    {"NoMaxWidth", "<img src=\"%P\" width=\"1024\" height=\"683\" style=\"max-width:none\">", 1024, 683,
     1024.0 / 683},
    {"PaddedAndBordered",
     "<img src=\"%P\" width=\"1024\" height=\"683\" style=\"padding:8px;border:3px solid #888\">", 1024, 683,
     1024.0 / 683},
    {"CaptionBox",
     "<div style=\"width: 1034px\" class=\"wp-caption aligncenter\">"
     "<img src=\"%P\" width=\"1024\" height=\"683\" class=\"size-large\">%C</div>",
     1024, 683, 1024.0 / 683},
    {"NestedBoxes",
     "<div style=\"width:900px;padding:10px;border:2px solid #888\"><div style=\"width:70em\">"
     "<img src=\"%P\" width=\"1024\" height=\"683\">%C</div></div>",
     1024, 683, 1024.0 / 683},
    {"BorderBox", "<div style=\"box-sizing:border-box;width:1100px;padding:20px\"><img src=\"%P\">%C</div>",
     1024, 683, 1024.0 / 683},
    {"MinWidth", "<div style=\"min-width:1000px\"><img src=\"%P\" width=\"1024\" height=\"683\">%C</div>",
     1024, 683, 1024.0 / 683},
    {"Figure",
     "<figure style=\"width:1024px\"><img src=\"%P\" width=\"1024\" height=\"683\">"
     "<figcaption>%C</figcaption></figure>",
     1024, 683, 1024.0 / 683},
    {"TableWidths",
     "<table width=\"1000\"><tr><td width=\"1000\"><img src=\"%P\" width=\"1024\" height=\"683\"></td></tr>"
     "<tr><td>%C</td></tr></table>",
     1024, 683, 1024.0 / 683},
    {"TableCellsSideBySide",
     "<table><tr><td width=\"600\">%C</td><td style=\"width:600px\"><img src=\"%P\" width=\"600\" "
     "height=\"400\"></td></tr></table>",
     600, 400, 1.5},
    {"PaddedCellOfADeclaredWidth",
     "<table cellpadding=\"30\" cellspacing=\"10\"><tr><td width=\"1024\"><img src=\"%P\" width=\"1024\" "
     "height=\"683\"></td></tr><tr><td>%C</td></tr></table>",
     1024, 683, 1024.0 / 683},
    {"PercentBesideADeclaredWidth",
     "<table cellpadding=\"15\"><tr><td width=\"30%\">a</td><td width=\"900\"><img src=\"%P\" width=\"1024\" "
     "height=\"683\"></td></tr><tr><td colspan=\"2\">%C</td></tr></table>",
     1024, 683, 1024.0 / 683},
};

constexpr char kSizedEntryVariable[] = "NZ_SIZED_ENTRY";

// Whether a pixel shown is `colour`, as near as the screen's depth holds it.
bool Near(uint32_t pixel, uint32_t colour) {
    for (int shift = 0; shift < 24; shift += 8)
        if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)) >
            8)
            return false;
    return true;
}

// The box of the pixels that `match` over the whole page, in device pixels of the page, and the
// width of the part of the view that shows the page (without the position mark at its right).
struct PixelBox {
    int left = std::numeric_limits<int>::max(), top = std::numeric_limits<int>::max(), right = -1,
        bottom = -1;
    int viewWidth = 0;
    bool Found() const { return right >= 0; }
    int Width() const { return right - left + 1; }
    int Height() const { return bottom - top + 1; }
};

template <class Match> PixelBox FindOnPage(HWND control, Match match) {
    HWND content = GetHtmlContentWindow(control);
    RECT r{};
    GetClientRect(content, &r);
    const int scale = std::max(1, Screen::Instance().Dpi() / 96);
    PixelBox box;
    box.viewWidth = r.right - 6 * scale;
    const int pageHeight = GetHtmlControlPageHeight(control);
    for (int pos = 0; pos <= pageHeight; pos += r.bottom / 2) {
        SendMessage(content, WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, static_cast<WORD>(pos)), 0);
        UpdateWindow(content);
        const int at = GetScrollPos(content, SB_VERT);
        for (int y = 0; y < r.bottom; ++y)
            for (int x = 0; x < box.viewWidth; ++x)
                if (match(wintest::PaintedPixel(x, y))) {
                    box.left = std::min(box.left, x);
                    box.right = std::max(box.right, x);
                    box.top = std::min(box.top, y + at);
                    box.bottom = std::max(box.bottom, y + at);
                }
        if (at + r.bottom >= pageHeight)
            break;
    }
    return box;
}

// A dark red pixel, as of a last word drawn red.
bool IsRed(uint32_t p) {
    return ((p >> 16) & 0xFF) > 150 && ((p >> 8) & 0xFF) < 90 && (p & 0xFF) < 90;
}

// For a person to look at: the screen that shows the page from a little above `top` (device pixels
// of the page), saved as screenshots/<folder>/<name>-<view>.png.
void SaveScreenAt(HWND control, int top, const char* folder, const char* name) {
    const int scale = std::max(1, Screen::Instance().Dpi() / 96);
    HWND content = GetHtmlContentWindow(control);
    SendMessage(content, WM_VSCROLL,
                MAKELONG(SB_THUMBPOSITION, static_cast<WORD>(std::max(0, top - 40 * scale))), 0);
    UpdateWindow(content);
    const auto path = std::filesystem::path(NZ_BINARY_DIR) / "screenshots" / folder;
    std::filesystem::create_directories(path);
    Screen& screen = Screen::Instance();
    auto lock = screen.Lock();
    WritePng(path / (std::string(name) + "-" + std::getenv(kViewNameVariable) + ".png"), screen.Buffer());
}

// The entry's description composed into the installed template of the view and shown in a real
// control filling the screen; nullptr if the control could not be made.
HWND ShowEntry(wintest::Handlers& keep, const std::string& markup, const PageView& view) {
    std::unique_ptr<Item> entry = view.episode ? std::make_unique<PodItem>() : std::make_unique<Item>();
    entry->SetTitle(u"Entry title");
    entry->SetDescription(Utf8ToWide(markup));
    ItemPageRequest r;
    r.entry = entry.get();
    r.channelTitle = u"Channel";
    r.position = 1;
    r.count = 1;
    r.templateType = view.theme;
    r.configFolder = readertest::kConfigFolder;
    r.dpi = Screen::Instance().Dpi();
    const int scale = std::max(1, Screen::Instance().Dpi() / 96);
    HWND control =
        nztest::MakeHtmlControl(keep, Screen::Instance().Width(), Screen::Instance().Height() - 20 * scale);
    if (!control)
        return nullptr;
    SendMessage(control, HTM_INITIALIZE, 0, 0);
    if (view.zoom >= 0) {
        EXPECT_TRUE(SendMessage(control, HTM_ZOOMLEVEL, 0, view.zoom));
    }
    ShowPage(control, ComposeItemPage(r));
    return control;
}

// The child's side: the entry named in the environment composed into the installed template of the
// view and shown in the real control; the picture is measured from the pixels drawn.
void ShowSizedEntry() {
    const char* name = std::getenv(kSizedEntryVariable);
    ASSERT_NE(nullptr, name);
    const auto sized = std::find_if(std::begin(kSizedEntries), std::end(kSizedEntries),
                                    [&](const SizedEntry& e) { return e.name == std::string(name); });
    ASSERT_NE(std::end(kSizedEntries), sized);
    const PageView view = PageView::Parse(std::getenv(kViewVariable));
    ASSERT_TRUE(readertest::InstallItemPageFiles());
    const std::string file = "picture-" + std::to_string(sized->pictureWidth) + "x" +
                             std::to_string(sized->pictureHeight) + ".png";
    ASSERT_TRUE(
        WritePng(DevicePathToHost(u"\\") / file,
                 std::vector<uint32_t>(static_cast<size_t>(sized->pictureWidth) * sized->pictureHeight,
                                       0xFF000000u | kPictureColour),
                 sized->pictureWidth, sized->pictureHeight));
    std::string markup = sized->markup;
    for (size_t at; (at = markup.find("%P")) != std::string::npos;)
        markup.replace(at, 2, "file:///" + file);
    const bool caption = markup.find("%C") != std::string::npos;
    if (caption)
        markup.replace(markup.find("%C"), 2, kCaption);

    wintest::Handlers keep;
    HWND control = ShowEntry(keep, markup, view);
    ASSERT_NE(nullptr, control);

    // The picture: its own shape, inside the page, as wide as the page lets it be.
    const PixelBox picture = FindOnPage(control, [](uint32_t p) { return Near(p, kPictureColour); });
    ASSERT_TRUE(picture.Found());
    const double ratio = static_cast<double>(picture.Width()) / picture.Height();
    EXPECT_NEAR(sized->ratio, ratio, sized->ratio * 0.02)
        << "drawn " << picture.Width() << " x " << picture.Height();
    EXPECT_GT(picture.left, 0);
    EXPECT_LT(picture.right, picture.viewWidth - 1)
        << "drawn " << picture.Width() << " x " << picture.Height();
    EXPECT_GT(picture.Width(), picture.viewWidth / 3);
    if (caption) {
        // The caption's box ends inside the page, and its last word is drawn.
        const PixelBox box = FindOnPage(control, [](uint32_t p) { return Near(p, kCaptionColour); });
        ASSERT_TRUE(box.Found());
        EXPECT_GT(box.left, 0);
        EXPECT_LT(box.right, box.viewWidth - 1);
        const PixelBox last = FindOnPage(control, IsRed);
        EXPECT_TRUE(last.Found()) << "the caption's last word is not drawn";
        EXPECT_LT(last.right, box.right);
    }
    // For a person to look at: the first screen that shows the top of the picture.
    SaveScreenAt(control, picture.top, "sized-entries", name);
}

[[maybe_unused]] const bool g_sizedEntryRole = nztest::AddPeerRole("sized-entry", [] {
    ShowSizedEntry();
    return 0;
});

// Both screens, both themes, a news summary and a podcast episode, and the largest text.
const PageView kSizedViews[] = {
    {"Reader"},
    {"LargestTextWhite", "", 1, false, HTML_ZOOM_MAX},
    {"SmallScreen", "240x320@96", 0, true},
    {"SmallScreenLargestText", "240x320@96", 1, false, HTML_ZOOM_MAX},
};

class ItemPageSizedEntries : public ::testing::TestWithParam<std::tuple<SizedEntry, PageView>> {};

// A picture declared wider than the page is drawn with its own shape inside the page, and a box,
// figure or table declared wider than the page fits it with what it holds, every line of its text
// shown.
TEST_P(ItemPageSizedEntries, FitThePageInTheirOwnShape) {
    const auto& [entry, view] = GetParam();
    ExpectChildShows("sized-entry", kSizedEntryVariable, entry.name, view);
}

INSTANTIATE_TEST_SUITE_P(Entries, ItemPageSizedEntries,
                         ::testing::Combine(::testing::ValuesIn(kSizedEntries),
                                            ::testing::ValuesIn(kSizedViews)),
                         EntryInViewName());

// Entries with a token wider than the page; the token is drawn green (%T: 200 characters with no
// break in them), and its last character, red, follows it without a break.
struct WideWordEntry {
    const char* name;
    const char* markup;
};

constexpr uint32_t kTokenColour = 0x1E9B4C;
constexpr char kTokenEnd[] = "<b style=\"color:#e0102a\">Q</b>";

const WideWordEntry kWideWordEntries[] = {
    {"Paragraph", "<p>The file's checksum is <b style=\"color:#1e9b4c\">%T</b>%E and nothing else.</p>"},
    {"LinkText", "<p>Read it at <a href=\"http://example.com/\" style=\"color:#1e9b4c;font-weight:bold\">"
                 "http://example.com/download?key=%T</a>%E today.</p>"},
    {"TableCell", "<table><tr><td>Key</td><td><b style=\"color:#1e9b4c\">%T</b>%E</td></tr>"
                  "<tr><td>Size</td><td>1.2 MB</td></tr></table>"},
    {"Pre", "<pre>$ echo   spaced\n$ gpg --recv <b style=\"color:#1e9b4c\">%T</b>%E\n</pre>"},
    {"WhiteSpacePre", "<div style=\"white-space:pre\">key:    <b style=\"color:#1e9b4c\">%T</b>%E</div>"},
    {"Heading", "<h2><span style=\"color:#1e9b4c\">%T</span>%E</h2>"},
    // No word is wider than the page, but the columns' words together are.
    {"ManyColumns",
     "<table><tr><td><b style=\"color:#1e9b4c\">%T</b></td><td>configuration</td>"
     "<td>configuration</td><td>configuration</td><td>configuration</td>"
     "<td>configuration</td><td>configuration%E</td></tr>"
     "<tr><td>a</td><td>b</td><td>c</td><td>d</td><td>e</td><td>f</td><td>g</td></tr></table>"},
};

constexpr char kWideWordVariable[] = "NZ_WIDE_WORD";

// The child's side: the entry named in the environment shown in the view; the token's pixels are
// found on the page.
void ShowWideWordEntry() {
    const char* name = std::getenv(kWideWordVariable);
    ASSERT_NE(nullptr, name);
    const auto wide = std::find_if(std::begin(kWideWordEntries), std::end(kWideWordEntries),
                                   [&](const WideWordEntry& e) { return e.name == std::string(name); });
    ASSERT_NE(std::end(kWideWordEntries), wide);
    const PageView view = PageView::Parse(std::getenv(kViewVariable));
    ASSERT_TRUE(readertest::InstallItemPageFiles());
    std::string token;
    for (int i = 0; token.size() < 200; ++i)
        token += "0123456789abcdefWMXK"[(i * 7 + i / 20) % 20];
    std::string markup = wide->markup;
    markup.replace(markup.find("%T"), 2, token);
    markup.replace(markup.find("%E"), 2, kTokenEnd);

    wintest::Handlers keep;
    HWND control = ShowEntry(keep, markup, view);
    ASSERT_NE(nullptr, control);
    // Inside the page, clear of its right edge (where the content's own margin is), and its last
    // character drawn.
    const PixelBox box = FindOnPage(control, [](uint32_t p) { return Near(p, kTokenColour); });
    ASSERT_TRUE(box.Found());
    const int scale = std::max(1, Screen::Instance().Dpi() / 96);
    EXPECT_LT(box.right, box.viewWidth - 4 * scale) << "the token runs to the page's edge";
    const PixelBox last = FindOnPage(control, IsRed);
    ASSERT_TRUE(last.Found()) << "the token's last character is not drawn";
    EXPECT_LT(last.right, last.viewWidth - 4 * scale);
    EXPECT_GE(last.top, box.top);
    SaveScreenAt(control, box.top, "wide-words", name);
}

[[maybe_unused]] const bool g_wideWordRole = nztest::AddPeerRole("wide-word", [] {
    ShowWideWordEntry();
    return 0;
});

class ItemPageWideWords : public ::testing::TestWithParam<std::tuple<WideWordEntry, PageView>> {};

// A token wider than the line it is in (a hash, a key in an address) is broken where it must be,
// in text, links, table cells and lines kept as written, and the words of a table whose columns
// together are wider than the page are broken so its columns fit: all of it is read inside the page.
TEST_P(ItemPageWideWords, BreakInsideThePage) {
    const auto& [entry, view] = GetParam();
    ExpectChildShows("wide-word", kWideWordVariable, entry.name, view);
}

INSTANTIATE_TEST_SUITE_P(Entries, ItemPageWideWords,
                         ::testing::Combine(::testing::ValuesIn(kWideWordEntries),
                                            ::testing::ValuesIn(kSizedViews)),
                         EntryInViewName());

// One colour per meaning: the kind icon in the page's header has the colour of the same kind's icon
// in the channel list (news blue, podcasts orange, ...), at both densities.
TEST(ItemPageIcons, TheHeaderIconOfAKindHasItsListColour) {
    const std::filesystem::path config = std::filesystem::path(NZ_PACKAGE_DIR) / "config";
    // The mean colour of the coloured (not white, not clear) pixels of a part of an image.
    auto meanColour = [](const PngImage& image, int left, int width) {
        std::array<double, 3> sum{};
        int n = 0;
        for (int y = 0; y < image.Height(); ++y)
            for (int x = left; x < left + width; ++x) {
                const uint32_t p = image.Pixels()[y * image.Width() + x];
                const int c[3] = {int((p >> 16) & 0xFF), int((p >> 8) & 0xFF), int(p & 0xFF)};
                if ((p >> 24) != 0xFF || std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]}) < 40)
                    continue;
                for (int k = 0; k < 3; ++k)
                    sum[k] += c[k];
                ++n;
            }
        for (double& v : sum)
            v /= std::max(n, 1);
        return sum;
    };
    const char* kinds[] = {"channel_rss_icon", "channel_pod_icon", "channel_watch_icon", "channel_pl_icon",
                           "channel_lib_icon"}; // in the order of the list's channel icons
    for (const auto& [folder, prefix] : {std::pair{"res192", ""}, std::pair{"res96", "s_"}}) {
        auto list = PngImage::LoadFile(config / folder / (std::string(prefix) + "channelicon.png"));
        ASSERT_TRUE(list) << folder;
        const int cell = list->Height();
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(std::string(folder) + "/" + kinds[i]);
            auto header = PngImage::LoadFile(config / folder / (std::string(prefix) + kinds[i] + ".png"));
            ASSERT_TRUE(header);
            const auto want = meanColour(*list, i * cell, cell);
            const auto got = meanColour(*header, 0, header->Width());
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(got[k], want[k], 40) << "channel " << k;
        }
    }
}

} // namespace
