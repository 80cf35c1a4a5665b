// Bounds on what one page may cost the HTML control: real pages pass through untouched; hostile
// entries open through the real control, in a process of their own with bounded memory, where a
// crash, a memory blow-up or a freeze is the fault.
#include "CorpusEntries.h"
#include "HostilePages.h"
#include "HtmlControlSupport.h"
#include "HttpTestSupport.h"
#include "PeerProcess.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include "platform/html/HtmlBounds.h"
#include "platform/html/HtmlControl.h"
#include "platform/html/HtmlImages.h"
#include "platform/text/Text.h"
#include "platform/window/Screen.h"
#include "platform/window/ScrollInfo.h"
#include "platform/xml/XmlDom.h"

namespace {

TEST(HtmlBounds, RealPagesPassByteForByte) {
    int pages = 0;
    for (const auto& dir :
         std::filesystem::directory_iterator(nztest::CorpusDir() / "pages" / "readability")) {
        for (const char* file : {"source.html", "expected.html"}) {
            if (!std::filesystem::exists(dir.path() / file))
                continue;
            const std::string page = nztest::ReadFileBytes(dir.path() / file);
            bool cut = true;
            const std::string bounded = html::BoundPage(page, {}, &cut);
            const auto at =
                std::mismatch(page.begin(), page.end(), bounded.begin(), bounded.end()).first - page.begin();
            EXPECT_TRUE(page == bounded) << dir.path() / file << " changed at " << at << ": "
                                         << page.substr(at < 80 ? 0 : at - 80, 160);
            EXPECT_FALSE(cut) << dir.path() / file;
            ++pages;
        }
    }
    EXPECT_GT(pages, 40);
}

// Every entry text of the feeds corpus (descriptions, contents, summaries) passes untouched, but
// for a tag its end cuts off ("...<a"), which the parser drops unread.
TEST(HtmlBounds, RealEntriesPassByteForByte) {
    int entries = 0;
    nztest::ForEachCorpusEntry(
        nztest::CorpusDir() / "feeds", [&](const std::filesystem::path& file, const std::string& text) {
            bool cut = true;
            std::string_view whole = text;
            if (const size_t lt = text.rfind('<'); lt != std::string::npos && lt + 1 < text.size() &&
                                                   std::isalpha(static_cast<unsigned char>(text[lt + 1])) &&
                                                   text.find('>', lt) == std::string::npos)
                whole = whole.substr(0, lt);
            EXPECT_TRUE(whole == html::BoundPage(text, {}, &cut)) << file << ": " << text.substr(0, 200);
            EXPECT_FALSE(cut) << file;
            ++entries;
        });
    EXPECT_GT(entries, 3000);
}

struct BoundCase {
    const char* in;
    std::string out;
    bool cut; // the page ends with the note that it was cut
};

void ExpectBounded(const html::HtmlBounds& bounds, std::initializer_list<BoundCase> cases) {
    for (const BoundCase& c : cases) {
        bool cut = !c.cut;
        EXPECT_EQ(c.out, html::BoundPage(c.in, bounds, &cut)) << c.in;
        EXPECT_EQ(c.cut, cut) << c.in;
    }
}

TEST(HtmlBounds, WhatIsOverTheBoundsIsCutOrClamped) {
    html::HtmlBounds small;
    small.maxDepth = 4;
    small.maxElements = 6;
    small.maxAttributes = 2;
    small.maxPageAttributes = 3;
    small.maxStyleRules = 2;
    small.maxTableNesting = 1;
    small.maxWords = 5;
    const std::string note = html::kPageCutNote;
    ExpectBounded(
        small,
        {
            // Deeper elements are flattened into the deepest kept one; their text stays, their script
            // does not turn into text; the end tags of what was dropped go with it.
            {"<div><div><div><div><div><b>x</b><script>1<2</script></div></div></div></div></div>y",
             "<div><div><div><div>x</div></div></div></div>y<div style=\"margin:1em "
             "0;font-style:italic\">" +
                 note + "</div>",
             true},
            // Implied ends: list items, paragraphs and cells close their predecessors, so a long flat
            // page is not mistaken for a deep one.
            {"<ul><li>a<li>b<li>c<li>d</ul>", "<ul><li>a<li>b<li>c<li>d</ul>", false},
            {"<table><tr><td>1<td>2<tr><td>3</table>", "<table><tr><td>1<td>2<tr><td>3</table>", false},
            {"<p>a<p>b<p>c<p>d<p>e", "<p>a<p>b<p>c<p>d<p>e", false},
            // Spans as browsers clamp them (no note: nothing of the page is lost).
            {"<td colspan=2147483647 rowspan='99999999'>", "<td colspan=1000 rowspan=65534>", false},
            {"<th colspan=0 rowspan=-4>", "<th colspan=1 rowspan=1>", false},
            {"<td colspan=\"12\">", "<td colspan=\"12\">", false},
            // Attributes beyond the bounds of the element and of the page go; the elements stay.
            {"<p a=1 b='2' c=3 d>x</p><p e f>y</p>",
             "<p a=1 b='2'>x</p><p e>y</p><div style=\"margin:1em 0;font-style:italic\">" + note + "</div>",
             true},
            // Style rules beyond the bound go, nested blocks closed.
            {"<style>a{x:1} @media screen{b{y:2} c{z:3}} d{w:4}</style>",
             "<style>a{x:1} @media screen{b{y:2}}</style><div style=\"margin:1em 0;font-style:italic\">" +
                 note + "</div>",
             true},
            // A table inside the table: its rows and cells become plain content of the outer cell.
            {"<table><tr><td><table><tr><td>in</td></tr></table></td></tr></table>",
             "<table><tr><td>in</td></tr></table><div style=\"margin:1em 0;font-style:italic\">" + note +
                 "</div>",
             true},
            // Elements and words beyond the bounds: the rest of the page goes, open elements are
            // closed before the note.
            {"<i>1</i><br><br><br><br><br><i>2</i>",
             "<i>1</i><br><br><br><br><br><div style=\"margin:1em 0;font-style:italic\">" + note + "</div>",
             true},
            {"<b>one two three four five six seven</b>",
             "<b>one two three four five </b><div style=\"margin:1em 0;font-style:italic\">" + note +
                 "</div>",
             true},
        });
}

// The parser checks each attribute of a tag against the ones before it: it is given none of an end
// tag's (they mean nothing), and no tag the end of the page cuts off (it would read all of it only
// to drop it). What it shows is the same.
TEST(HtmlBounds, EndTagsAndCutOffTagsReachTheParserWithoutAttributes) {
    ExpectBounded(html::HtmlBounds{}, {
                                          {"<p>x</p a=1 b='>' c>y</P d/>z</p>", "<p>x</p>y</P>z</p>", false},
                                          {"<b>x</b >y</b\n>", "<b>x</b >y</b\n>", false},
                                          {"<p>x</p><p a=1 b", "<p>x</p>", false},
                                          {"<p>x</p><img src=\"a.png", "<p>x</p>", false},
                                          {"<p>x</p></p a=1", "<p>x</p>", false},
                                          {"<p>x</p><p", "<p>x</p>", false},
                                          // Not a tag: text.
                                          {"a < b <3", "a < b <3", false},
                                      });
}

std::string Cut(const std::string& page) {
    return page + "<div style=\"margin:1em 0;font-style:italic\">" + html::kPageCutNote + "</div>";
}

// Each bound on its own: a page just within it passes whole, one just over it is cut there.
TEST(HtmlBounds, EachBoundCutsWhereItIsReached) {
    html::HtmlBounds small;
    small.maxElements = 6;
    small.maxListItems = 4;
    small.maxCells = 3;
    small.maxCombinators = 2;
    small.maxStyleNesting = 2;
    ExpectBounded(
        small,
        {
            // List items: the fifth goes, before the element bound is reached.
            {"<ol><li>1<li>2<li>3<li>4</ol>", "<ol><li>1<li>2<li>3<li>4</ol>", false},
            {"<ol><li>1<li>2<li>3<li>4<li>5</ol>", Cut("<ol><li>1<li>2<li>3<li>4</ol>"), true},
            // Cells count their columns: a span over the bound goes, before the element bound.
            {"<table><tr><td>1<td colspan=2>2</table>", "<table><tr><td>1<td colspan=2>2</table>", false},
            {"<table><tr><td>1<td colspan=3>2</table>", Cut("<table><tr><td>1</tr></table>"), true},
            // Formatting elements closed by a paragraph's end are made anew by the text after it, and
            // count: here the sixth element is the second break.
            {"<p><b><i>x</p>y<br>", "<p><b><i>x</p>y<br>", false},
            {"<p><b><i>x</p>y<br><br>", Cut("<p><b><i>x</p>y<br></i></b>"), true},
            // A selector with more combinators than the bound goes with its rule, whole; the rest of
            // the style stays. Attribute values and arguments hold no combinators.
            {"<style>a b > c{x:1} a b c d{y:2} e{z:3}</style>", Cut("<style>a b > c{x:1} e{z:3}</style>"),
             true},
            {"<style>a[title='b c d'] e:not(f g h){x:1}</style>",
             "<style>a[title='b c d'] e:not(f g h){x:1}</style>", false},
            {"<style>/* a b c d */ a{x:1}</style>", "<style>/* a b c d */ a{x:1}</style>", false},
            // Blocks nested deeper than the bound go whole, with all they hold.
            {"<style>@media a{b{x:1}} @media c{@media d{e{y:2}} f{z:3}} g{w:4}</style>",
             Cut("<style>@media a{b{x:1}} @media c{@media d{} f{z:3}} g{w:4}</style>"), true},
            {"<style>@media a{@media b{@media c{d{x:1}}}} e{y:2}</style>",
             Cut("<style>@media a{@media b{}} e{y:2}</style>"), true},
            {"<style>@media a{b{content:'}'}}</style>", "<style>@media a{b{content:'}'}}</style>", false},
        });
}

// Text counts each box the layout makes of it: a word, each whitespace character after the
// first of a run (all are kept in a pre), each piece of a long word. A selector whose arguments
// nest too deep goes with its rule; a font list is cut after its first names.
TEST(HtmlBounds, TextSelectorsAndFontListsCountWhatTheLayoutMakes) {
    html::HtmlBounds small;
    small.maxWords = 4;
    small.maxWordPiece = 3;
    small.maxSelectorNesting = 2;
    small.maxFontFamilies = 2;
    ExpectBounded(small,
                  {
                      {"a  b c", "a  b c", false},
                      {"a   b c", Cut("a   b "), true},
                      {"<pre>x\t\t\t\t\t</pre>", Cut("<pre>x\t\t\t\t</pre>"), true},
                      {"abcdefghijkl", "abcdefghijkl", false},
                      {"abcdefghijklm", Cut("abcdefghijkl"), true},
                      {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9", "\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9",
                       false}, // characters, not bytes
                      {"<style>a:not(:not(b)){x:1}</style>", "<style>a:not(:not(b)){x:1}</style>", false},
                      {"<style>a:not(:not([c])){x:1} d:not(e){y:2}</style>",
                       Cut("<style> d:not(e){y:2}</style>"), true},
                      {"<style>p{font-family:a, 'b, c', d; color:red} q{FONT:1px x,y,z}</style>",
                       Cut("<style>p{font-family:a, 'b, c'; color:red} q{FONT:1px x,y}</style>"), true},
                      {"<style>font:first-child, a, b, c{x:1}</style>",
                       "<style>font:first-child, a, b, c{x:1}</style>", false},
                  });
    // Characters HTML forbids go, and what follows them stays.
    using namespace std::string_literals;
    bool cut = true;
    EXPECT_EQ("<p>ab</p><p>c</p>", html::BoundPage("<p>a\0b</p>\x01\x1f\x7f<p>c</p>"s, {}, &cut));
    EXPECT_FALSE(cut);
}

// A table is weighed by the slots of its grid: its rows, empty ones too, times its widest row, in
// which the cells of the rows above take the columns their row spans reach into. A word weighs
// more under many inline boxes, and each ideograph is a word.
TEST(HtmlBounds, TableGridsAndWordsUnderInlineBoxesCountWhatTheLayoutMakes) {
    html::HtmlBounds small;
    small.maxTableSlots = 6;
    small.maxWords = 4;
    const std::string spans = nztest::Repeat("<span>", 22), ends = nztest::Repeat("</span>", 22);
    ExpectBounded(small,
                  {
                      {"<table><tr><td>a<td>b<tr><tr></table>", "<table><tr><td>a<td>b<tr><tr></table>",
                       false},
                      {"<table><tr><td>a<td>b<tr><tr><tr></table>",
                       Cut("<table><tr><td>a<td>b<tr><tr></table>"), true},
                      {"<table><tr><td rowspan=3>a<td>b<tr><td>c<td>d</table>",
                       "<table><tr><td rowspan=3>a<td>b<tr><td>c<td>d</table>", false},
                      {"<table><tr><td rowspan=3>a<td>b<tr><td>c<td>d<tr><td>e</table>",
                       Cut("<table><tr><td rowspan=3>a<td>b<tr><td>c<td>d</table>"), true},
                      {"<table><tr><td rowspan=65534 colspan=6>a</table>",
                       "<table><tr><td rowspan=65534 colspan=6>a</table>", false},
                      {(spans + "a b c d" + ends).c_str(), Cut(spans + "a b " + ends), true},
                      {"\xe4\xb8\x80\xe4\xb8\x81\xe4\xb8\x82\xe4\xb8\x83",
                       "\xe4\xb8\x80\xe4\xb8\x81\xe4\xb8\x82\xe4\xb8\x83", false},
                      {"\xe4\xb8\x80\xe4\xb8\x81\xe4\xb8\x82\xe4\xb8\x83\xe4\xb8\x84",
                       Cut("\xe4\xb8\x80\xe4\xb8\x81\xe4\xb8\x82\xe4\xb8\x83"), true},
                  });
}

// The parser makes an element of a "</br>" and of a "</p>" that closes no paragraph.
TEST(HtmlBounds, EndTagsThatTheParserMakesElementsOfCount) {
    html::HtmlBounds small;
    small.maxElements = 3;
    ExpectBounded(small, {
                             {"<p>a</p></p></br>b", "<p>a</p></p></br>b", false},
                             {"<p>a</p></p></br>b</br>c", Cut("<p>a</p></p></br>b"), true},
                             {"<p>a</p></p></p></p>", Cut("<p>a</p></p></p>"), true},
                         });
}

// A word weighs what the layout does for it: its box, and a lookup through each element around it,
// five for an inline box (placing the word walks those again).
TEST(HtmlBounds, WordsWeighTheElementsAroundThem) {
    html::HtmlBounds small;
    small.maxWordWork = 3 * (html::kWordBoxWork + 2 * html::kBlockAncestorWork);
    ExpectBounded(
        small, {
                   {"<div><div>a b c</div></div>", "<div><div>a b c</div></div>", false},
                   {"<div><div>a b c d</div></div>", Cut("<div><div>a b c </div></div>"), true},
                   {"<div><span>a b c d</span></div>", Cut("<div><span>a b </span></div>"), true},
                   {"<ul><li>a b c</ul>", "<ul><li>a b c</ul>", false},
                   {"<ul><li><ul><li>a b c</ul></ul>", Cut("<ul><li><ul><li>a b </li></ul></li></ul>"), true},
               });
}

TEST(HtmlBounds, TablesInsideLinksInsideTablesAreCounted) {
    html::HtmlBounds two;
    two.maxTableNesting = 2;
    // A link inside a cell does not close one outside the table, nor the tables between them.
    ExpectBounded(
        two,
        {{"<table><tr><td><a>1<table><tr><td><a>2<table><tr><td>3",
          Cut("<table><tr><td><a>1<table><tr><td><a>23</a></td></tr></table></a></td></tr></table>"), true}});
}

constexpr char kPageVariable[] = "NZ_HOSTILE_PAGE";

// The child's side: opens the page named in the environment through the real control, within an
// address-space limit, and checks what it shows.
void OpenHostilePage() {
    const char* name = std::getenv(kPageVariable);
    ASSERT_NE(nullptr, name);
    const auto& all = nztest::HostilePages();
    const auto hostile =
        std::find_if(all.begin(), all.end(), [&](const auto& h) { return h.name == std::string(name); });
    ASSERT_NE(all.end(), hostile);
    std::string picture;
    nztest::LoopbackServer server;
    if (hostile->picture) {
        picture = nztest::ReadFileBytes(nztest::WriteBigPicture());
        server->Get("/big.png", [&](const httplib::Request&, httplib::Response& res) {
            res.set_content(picture, "image/png");
        });
        server.Start();
    }
    nztest::StopServerOnExit stop(server);
    // A few hundred MB are what a page may take; without a bound, a page takes many GB.
    nztest::LimitAddressSpace(1536ull << 20);

    wintest::Handlers keep;
    HWND control = nztest::MakeHtmlControl(keep);
    ASSERT_NE(nullptr, control);
    HWND owner = GetParent(control);
    SendMessage(control, HTM_INITIALIZE, 0, 0);
    const std::u16string page = Utf8ToWide(hostile->make(server.Url("/big.png")));
    SendMessage(control, HTM_NEWPAGE, 0, 0);
    AddHtmlControlText(control, page);
    SendMessage(control, HTM_ENDOFSOURCE, 0, 0);
    // The parent's wait for this child bounds the time.
    ASSERT_TRUE(wintest::PumpUntil([&] { return GetHtmlControlPendingImages(control) == 0; },
                                   static_cast<DWORD>(nztest::PeerWaitMs())));
    UpdateWindow(GetHtmlContentWindow(control));
    const std::u16string text = GetHtmlControlText(control);
    EXPECT_NE(std::u16string::npos, text.find(u"deep"));
    EXPECT_EQ(hostile->cut, text.find(Utf8ToWide(html::kPageCutNote)) != std::u16string::npos);
    // Any page scrolls from its top to its end.
    const int height = GetHtmlControlPageHeight(control);
    EXPECT_GT(height, 0);
    const int scale = std::max(Screen::Instance().Dpi() / 96, 1);
    if (hostile->maxHeight > 0)
        EXPECT_LT(height, hostile->maxHeight * scale);
    EXPECT_GE(height, hostile->minHeight * scale) << "height " << height;
    const HtmlControlBounds bounds = GetHtmlControlBounds(control);
    EXPECT_FALSE(bounds.abandoned) << "the bounds let through more work than a page may take";
    if (hostile->maxFonts > 0) {
        EXPECT_GT(bounds.fonts, 0);
        EXPECT_LE(bounds.fonts, hostile->maxFonts);
    }
    EXPECT_EQ(hostile->layoutsKept, bounds.layoutsKept > 0);
    if (hostile->matchingEnds)
        EXPECT_TRUE(bounds.matchingEnded);
    HWND content = GetHtmlContentWindow(control);
    SendMessage(content, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(std::max(height - 600, 0), GetScrollPos(content, SB_VERT));
    DestroyWindow(owner);
}

[[maybe_unused]] const bool g_hostileRole = nztest::AddPeerRole("hostile-page", [] {
    OpenHostilePage();
    return 0;
});

class HtmlHostilePages : public ::testing::TestWithParam<nztest::HostilePage> {};

TEST_P(HtmlHostilePages, OpenWithinBoundsAndShowTheirText) {
    const auto errors = nztest::DeviceRoot() / (std::string("child-") + GetParam().name + ".txt");
    nztest::ExpectPeerSucceeds("hostile-page", {std::string(kPageVariable) + "=" + GetParam().name}, errors);
}

INSTANTIATE_TEST_SUITE_P(Pages, HtmlHostilePages, ::testing::ValuesIn(nztest::HostilePages()),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
