/*
 * Tests the readable-text extractor step by step and as a whole. Each cleaning step runs on a
 * PageText holding the page and its lower-case copy: comments, scripts, cutting to the body,
 * style, blank lines, unwrapping and images. ExpectStep also checks that the two copies still
 * match after the step. SplitTextRuns is checked for the runs of text and the tag markers between
 * them, and ExtractReadableText for its final paragraph output. Two randomized tests compare the
 * one-pass cleaner and the run splitter with the in-place reference in inplace::.
 */
#include "acquisition/ReadableText.h"

#include "InPlaceCleaner.h"
#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace {

// One case for a single step: a label for failure output, the page before the step, and the page
// expected after it.
struct StepCase {
    const char* what;
    std::u16string_view input;
    std::u16string_view expected;
};

using Step = std::function<void(PageText&)>;

// Both fields start in step, so a step that edits text without making the same edit to lower fails
// the second check. Comparing as UTF-8 gives readable failure output.
void ExpectStep(const Step& step, const StepCase& c) {
    PageText page{std::u16string(c.input), LowerCase(c.input)};
    step(page);
    EXPECT_EQ(WideToUtf8(page.text), WideToUtf8(c.expected)) << c.what;
    EXPECT_EQ(page.lower, LowerCase(page.text)) << c.what;
}

// Runs the full extraction; ReadableTextPtr frees the returned buffer when it leaves scope.
std::string Readable(std::u16string_view page, std::u16string_view title = {}) {
    ReadableTextPtr text(ExtractReadableText(page, title));
    return WideToUtf8(text.get());
}

} // namespace

TEST(ReadableCleaning, RemoveComments) {
    // In "<!-->b-->c", the "-->" overlapping the opener at index 2 is not taken, because the
    // search starts 4 characters past the start of "<!--". The close after "b" ends the comment
    // instead. An unclosed comment is left as it is, even after a closed one.
    const StepCase cases[] = {
        {"one comment", u"a<!-- x -->b", u"ab"},
        {"two comments", u"a<!-- x --> b <!-- y -->c", u"a b c"},
        {"markup inside", u"<p>a<!-- <script> </p> -->b</p>", u"<p>ab</p>"},
        {"close searched 4 on", u"a<!-->b-->c", u"ac"},
        {"unclosed stays", u"<body>a<!-- b <p>c</p>", u"<body>a<!-- b <p>c</p>"},
        {"unclosed after closed", u"a<!--x-->b<!--c", u"ab<!--c"},
    };
    for (const auto& c : cases)
        ExpectStep(RemoveComments, c);
}

TEST(ReadableCleaning, RemoveScripts) {
    // In "<script</script>x</script>y", the start "<script" has no '>'. The search for "</script>"
    // begins 8 characters on, at index 8, which skips the end tag at index 7. Everything up to the
    // end tag after "x" is therefore removed. Matching ignores case.
    const StepCase cases[] = {
        {"script with markup", u"a<script>var x='<p>'</script>b", u"ab"},
        {"any case", u"a<SCRIPT type=x>1</Script>b", u"ab"},
        {"empty script", u"<script></script>x", u"x"},
        {"end searched 8 on", u"<script</script>x</script>y", u"y"},
        {"unclosed stays", u"a<script>b<p>c", u"a<script>b<p>c"},
        {"two scripts", u"<script>1</script>m<script>2</script>", u"m"},
    };
    for (const auto& c : cases)
        ExpectStep(RemoveScripts, c);
}

TEST(ReadableCleaning, CutToBody) {
    // The kept span runs from "<body" to the end of the last "</body>". With no end tag it runs to
    // the end of the page, and a page without "<body" is left untouched.
    const StepCase cases[] = {
        {"head and tail cut", u"<html><head>h</head><BODY class=x>b</BODY></html>",
         u"<BODY class=x>b</BODY>"},
        {"no body", u"<p>x</p>", u"<p>x</p>"},
        {"last end tag", u"<body>a</body>x</body>y", u"<body>a</body>x</body>"},
        {"no end tag", u"h<body>a", u"<body>a"},
    };
    for (const auto& c : cases)
        ExpectStep(CutToBody, c);
}

TEST(ReadableCleaning, RemoveStyle) {
    const Step step = [](PageText& p) { RemoveElement(p, u"style"); };
    // An end tag pairs with the nearest start tag before it, so in the nested case only "<style
    // b>y</style>" is removed. After a removal the search goes on past it to the next element. An
    // end tag without a start, or a start without an end, stays.
    const StepCase cases[] = {
        {"style removed", u"<body><style>p{}</style>t</body>", u"<body>t</body>"},
        {"at page start", u"<style>x</style>y", u"y"},
        {"nearest start tag", u"<style a>x<style b>y</style>z</style>w", u"<style a>xz</style>w"},
        {"resumes past the start", u"<style>1</style>abcdefgh<style>2</style>", u"abcdefgh"},
        {"end without start", u"ab</style>cd", u"ab</style>cd"},
        {"start without end", u"<style>p{}", u"<style>p{}"},
    };
    for (const auto& c : cases)
        ExpectStep(step, c);
}

TEST(ReadableCleaning, RemoveBlankLines) {
    // Lines holding only spaces or tabs are dropped, and a run of "\r" before "\n" collapses into
    // the newline. Blank lines at the start and a whitespace-only tail after the last newline
    // vanish. A line with any text keeps its spaces.
    const StepCase cases[] = {
        {"two carriage returns", u"a\r\r\nb", u"a\nb"},
        {"blank lines", u"a\n  \n\t\nb\n", u"a\nb\n"},
        {"blank tail", u"a\n   ", u"a\n"},
        {"leading blank lines", u"\n\r\nx", u"x"},
        {"text kept", u" x \n", u" x \n"},
    };
    for (const auto& c : cases)
        ExpectStep(RemoveBlankLines, c);
}

TEST(ReadableCleaning, UnwrapElements) {
    const Step link = [](PageText& p) { UnwrapElement(p, u"a"); };
    // Only the whole name counts, so "<abbr" is not taken for "<a", and a quoted attribute holding
    // "<b>" stays inside its tag. A start tag whose '>' never comes before the end tag is left, as
    // are an unclosed start and an end without a start.
    const StepCase links[] = {
        {"link", u"x <a href=y>link</a> z", u"x link z"},
        {"any case", u"<A HREF=x>L</A>", u"L"},
        {"abbr untouched", u"<abbr title=y>w</abbr> <a>z</a>", u"<abbr title=y>w</abbr> z"},
        {"stray tag in start tag", u"<a title=\"<b>\">L</a>", u"L"},
        {"nested", u"<a>1<a>2</a>3</a>", u"123"},
        {"end without start", u"x</a>y", u"x</a>y"},
        {"start tag open at end tag", u"<a href=x</a>y", u"<a href=x</a>y"},
        {"unclosed start", u"<a href=x>y", u"<a href=x>y"},
    };
    for (const auto& c : links)
        ExpectStep(link, c);

    // UnwrapInlineFormatting handles b, strong, i, em and font together. Each tag is removed on
    // its own, so crossed pairs unwrap too. "<br>" is not read as "<b", and its stray "</b>"
    // stays.
    const StepCase inline_[] = {
        {"all five", u"<b>B</b><strong class=s>S</strong><i>I</i><em>E</em><font color=red>F</font>",
         u"BSIEF"},
        {"crossed", u"<b><i>x</b></i>", u"x"},
        {"br is not b", u"<br>x</b>", u"<br>x</b>"},
        {"any case", u"<B>x</B>", u"x"},
    };
    for (const auto& c : inline_)
        ExpectStep(UnwrapInlineFormatting, c);

    // UnwrapElement takes any name; here span is checked with an attribute.
    ExpectStep([](PageText& p) { UnwrapElement(p, u"span"); }, {"span", u"<span class=x>s</span>!", u"s!"});
}

TEST(ReadableCleaning, RemoveImages) {
    // Only the last "<img" before a '>' is removed together with that '>', so earlier unclosed
    // starts stay as text, as the last two cases show. A '>' inside a quoted attribute does not
    // end the tag.
    const StepCase cases[] = {
        {"image", u"a<img src=x>b", u"ab"},
        {"any case", u"a<IMG SRC=x>b", u"ab"},
        {"markup in attribute", u"a<img alt=\"<b>\" src=y>b", u"ab"},
        {"unclosed stays", u"a<img src=x", u"a<img src=x"},
        {"later image closes", u"<img <img>", u"<img "},
        {"many unclosed", u"<img <<img <img x>", u"<img <<img "},
    };
    for (const auto& c : cases)
        ExpectStep(RemoveImages, c);
}

TEST(ReadableRuns, SplitTextRuns) {
    // The runs are the texts between tags. The markers hold the tags around the runs, written as
    // names in parentheses, and there is always one more marker than runs.
    struct Case {
        const char* what;
        std::u16string_view page;
        std::vector<std::u16string> runs;
        std::vector<std::u16string> markers;
    };
    // Text before the first tag is dropped, and whitespace-only text between tags merges their
    // markers. A marker leaves out the attributes but keeps the name's case. A self-closed br
    // becomes "(/br)". A '<' followed by a space opens a nameless tag that runs to the next '>'.
    // Divisions with class "p" or "br" become p or br markers, and their end tags are paired to
    // match.
    const Case cases[] = {
        {"paragraphs", u"<p>One</p>\n<p>Two</p>", {u"One", u"Two", u""}, {u"(p)", u"(/p)(p)", u"(/p)", u""}},
        {"no tag", u"plain text", {u"plain text"}, {u"", u""}},
        {"empty page", u"", {u""}, {u"", u""}},
        {"text before the first tag", u"x<b>y", {u"y"}, {u"(b)", u""}},
        {"blank text between tags", u"<P class=a> \t<br>z<i>", {u"z", u""}, {u"(P)(br)", u"(i)", u""}},
        {"stray <", u"<p>a < b</p>c", {u"a ", u"c"}, {u"(p)", u"()", u""}},
        {"'<' without '>' at end", u"<p>a<b", {u"a<b"}, {u"(p)", u""}},
        {"self-closed breaks", u"a<br/>b<BR />c", {u"b", u"c"}, {u"(/br)", u"(/br)", u""}},
        {"paragraph division",
         u"<div class=\"p\">A<div>B</div>C</div>D",
         {u"A", u"B", u"C", u"D"},
         {u"(p)", u"(div)", u"(/div)", u"(/p)", u""}},
        // The end tag search steps 6 characters on, past an end tag that directly follows.
        {"adjacent end tags",
         u"<div class=\"p\">A<div>B</div</div>C</div>",
         {u"A", u"B", u"C", u""},
         {u"(p)", u"(div)", u"(/div</div)", u"(/p)", u""}},
        {"line-break division", u"<DIV CLASS=\"BR\">x</div>", {u"x", u""}, {u"(br)", u"(/br)", u""}},
    };
    for (const auto& c : cases) {
        PageText page{std::u16string(c.page), LowerCase(c.page)};
        const TextRuns r = SplitTextRuns(page);
        std::vector<std::u16string> texts;
        for (size_t i = 0; i < r.runs.size(); ++i) {
            texts.push_back(r.runs[i].text);
            // Each run's index must equal its position, and its length must equal its character
            // count.
            EXPECT_EQ(r.runs[i].index, static_cast<int32_t>(i)) << c.what;
            EXPECT_EQ(r.runs[i].length, static_cast<int32_t>(r.runs[i].text.size())) << c.what;
        }
        EXPECT_EQ(texts, c.runs) << c.what;
        EXPECT_EQ(r.markers, c.markers) << c.what;
    }
}

TEST(ReadableText, ParagraphsBecomeLines) {
    // Every paragraph except the last ends in "\r" before its end tag, and the paragraphs are
    // joined with "\n".
    EXPECT_EQ(Readable(u"<html><body><p>One</p><p>Two</p></body></html>"), "<p>One\r</p>\n<p>Two</p>");
    // Entities stay as written.
    EXPECT_EQ(Readable(u"<body><p>Fish &amp; chips</p></body>"), "<p>Fish &amp; chips</p>");
}

TEST(ReadableText, PagesWithoutArticleGiveEmptyText) {
    // Each of these pages yields an empty string, never a null pointer.
    for (std::u16string_view page :
         {u"", u"<html><body></body></html>", u"<body><img src=x></body>", u"   ", u"<script>a</script>"}) {
        ReadableTextPtr text(ExtractReadableText(page, u"Title"));
        ASSERT_NE(text.get(), nullptr);
        EXPECT_EQ(text.get()[0], u'\0') << WideToUtf8(page);
    }
    // Freeing a null pointer must be accepted.
    FreeReadableText(nullptr);
}

TEST(ReadableText, HeadlineAndNavigationAreCut) {
    const std::u16string page =
        u"<html><head><title>Big News Today - Site</title><style>p{}</style></head><body>"
        u"<p>Home</p><p>Sports</p><h1>Big <b>News</b> Today</h1>"
        u"<p>First paragraph of the story.</p><p>Second <a href=x>paragraph</a>.</p>"
        u"<!-- <p>hidden</p> --><script>document.write('<p>x</p>')</script></body></html>";
    // The paragraphs before the headline are cut, and so is the headline itself, even though "<b>"
    // splits the title inside it. The link is unwrapped, and neither the commented paragraph nor
    // the markup written by the script leaves anything behind.
    EXPECT_EQ(Readable(page, u"Big News Today"),
              "<p>First paragraph of the story.\r</p>\n<p>Second paragraph.</p>");
    // Without an entry title the page title finds the headline.
    EXPECT_EQ(Readable(page, u""), "<p>First paragraph of the story.\r</p>\n<p>Second paragraph.</p>");
}

TEST(ReadableText, OtherScripts) {
    const std::u16string cjk = u"<html><head><title>台风登陆</title></head><body><p>首页</p><h1>台风登陆</h1>"
                               u"<p>今天台风在沿海登陆，带来强降雨。</p><p>部分航班取消。</p></body></html>";
    // The navigation paragraph before the headline is cut, and the full-width comma stays inside
    // its paragraph.
    EXPECT_EQ(Readable(cjk, u"台风登陆"), "<p>今天台风在沿海登陆，带来强降雨。\r</p>\n<p>部分航班取消。</p>");

    const std::u16string rtl = u"<html dir=\"rtl\"><body><h1>שלום עולם</h1><p>זו הפסקה הראשונה.</p>"
                               u"<p>مرحبا بالعالم، هذه فقرة.</p></body></html>";
    // This right-to-left page has no navigation, so both paragraphs after the headline are kept.
    EXPECT_EQ(Readable(rtl, u"שלום עולם"), "<p>זו הפסקה הראשונה.\r</p>\n<p>مرحبا بالعالم، هذه فقرة.</p>");
}

// In the first case the unclosed paragraphs still come out closed. The stray "< four</body>" is
// taken as a tag, so " four" does not appear.
TEST(ReadableText, MalformedMarkup) {
    // Unclosed paragraphs, a stray "<", an unclosed comment and a script without its end tag.
    EXPECT_EQ(Readable(u"<body><p>One<p>Two &lt; three < four</body>"),
              "<p>One\r</p>\n<p>Two &lt; three </p>");
    // An unclosed comment is left in place, so the paragraph inside it is kept as text.
    EXPECT_EQ(Readable(u"<body><p>Kept</p><!-- <p>open comment</p>"), "<p>Kept\r</p>\n<p>open comment</p>");
    // The script without an end tag is not removed, yet none of its text reaches the output.
    EXPECT_EQ(Readable(u"<body><p>A</p><script>if (a < b) x();"), "<p>A</p>");
    // Only unusual input around the tags: nothing may be read past the end.
    for (std::u16string_view page :
         {u"<", u">", u"<<>>", u"</a>", u"<a", u"<img", u"<body", u"<title></title>", u"</title>",
          u"<title</title>", u"<!--", u"<script", u"<div class=\"p\"", u"<div class=\"p\"></div",
          u"</div<div class=\"br\">"}) {
        // Only a non-null result is required; the text these pages give is not checked.
        ReadableTextPtr text(ExtractReadableText(page, u"x"));
        EXPECT_NE(text.get(), nullptr);
    }
    // The same title start without a body: a title misread from it would cut the text.
    EXPECT_EQ(Readable(u"<title</title><body><p>Kept text</p></body>", u"Kept"), "<p>Kept text</p>");
}

// Quoted attribute values belong to their tag: markup or a '>' inside one leaks nothing into the
// text, in the tags that are unwrapped, the images that are removed and the tags that split runs.
TEST(ReadableText, QuotedAttributeValuesStayWithTheirTag) {
    const struct {
        std::u16string_view page;
        std::string text;
    } cases[] = {
        {u"<body><p title=\"<p>\">Text</p></body>", "<p>Text</p>"},
        {u"<body><p class='a>b'>One</p></body>", "<p>One</p>"},
        {u"<body><p><span data-x=\"a > b\">Hello</span> world</p></body>", "<p>Hello world</p>"},
        {u"<body><p><a title = 'x > y' href=\"/\">Link</a> text</p></body>", "<p>Link text</p>"},
        {u"<body><p><img alt=\"<p>x</p>\" src=a.png>Caption</p></body>", "<p>Caption</p>"},
        {u"<body><p><img alt=\"a > b\">After</p></body>", "<p>After</p>"},
        // A quote that is no attribute value, or one never closed, is an ordinary character.
        {u"<body><p title=it's>Plain \"quoted\" text</p></body>", "<p>Plain \"quoted\" text</p>"},
    };
    // Each case must give exactly the paragraph text, with the attribute content gone.
    for (const auto& c : cases)
        EXPECT_EQ(Readable(c.page), c.text) << WideToUtf8(c.page);
}

TEST(ReadableText, PageTitle) {
    const struct {
        // GetPageTitle takes the lower-case page and returns the text between the start tag's '>'
        // and "</title>". Attributes on the start tag are allowed, and an end tag with no start
        // gives no title.
        std::u16string_view lower;
        std::u16string_view title;
    } cases[] = {
        {u"<html><title>news</title>", u"news"},
        {u"<title lang=en>a b</title>", u"a b"},
        {u"<title></title>", u""},
        {u"no title", u""},
        {u"x</title>", u""},
        // The start tag's '>' lies after the end tag: no title, nothing read backwards.
        {u"<title</title>", u""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetPageTitle(c.lower), c.title) << WideToUtf8(c.lower);
}

// The one-pass cleaner gives the text that erasing in place gives, also on markup built to make
// removals join into new tags.
TEST(ReadableCleaning, SameTextAsEditingInPlace) {
    // Fragments such as "<s" with "tyle>" or "cript>", "<a ", and lone quotes let a removal join
    // its neighbours into a new tag or attribute. Both cleaners must treat such joins alike.
    const std::u16string_view tokens[] = {u"<a>",        u"<a ",      u"</a>",
                                          u"<A href=x>", u"<",        u">",
                                          u"<b>",        u"</b>",     u"<B ",
                                          u"<i>",        u"</i>",     u"<em>",
                                          u"</em>",      u"<strong ", u"</STRONG>",
                                          u"<font>",     u"</font>",  u"<br>",
                                          u"<span>",     u"</span>",  u"<!--",
                                          u"-->",        u"<script>", u"</script>",
                                          u"<style>",    u"</style>", u"<img",
                                          u"<img>",      u"<body>",   u"</body>",
                                          u"\r",         u"\n",       u" ",
                                          u"x",          u"Y",        u"<div class=\"p\">",
                                          u"<div>",      u"</div>",   u"<div class=\"br\">",
                                          u"<br/>",      u"<br />",   u"<p>",
                                          u"</p>",       u"&nbsp;",   u"\u00C9",
                                          u"\u4E2D",     u"/",        u"-",
                                          u"!",          u"a",        u"<s",
                                          u"tyle>",      u"cript>",   u"</div",
                                          u"<div",       u"=\"",      u"\"",
                                          u"= '",        u"'",        u"<a title=\""};
    // With fixed seeds every failing page can be reproduced. The failing page is printed, and the
    // test stops at the first mismatch.
    std::mt19937 rng(20240607);
    std::uniform_int_distribution<size_t> pick(0, std::size(tokens) - 1), length(1, 60);
    // Builds 4000 pages of 1 to 60 tokens each, cleans and splits each page with both
    // implementations, and compares the text left.
    for (int round = 0; round < 4000; ++round) {
        std::u16string page;
        for (size_t n = length(rng); n > 0; --n)
            page += tokens[pick(rng)];
        inplace::Page expected(page);
        inplace::CleanPage(expected);
        inplace::PrepareRuns(expected);
        PageText fast{page, LowerCase(page)};
        CleanPage(fast);
        SplitTextRuns(fast);
        ASSERT_EQ(WideToUtf8(fast.text), WideToUtf8(expected.t)) << "page: " << WideToUtf8(page);
    }
}

// Division end tags are paired by counting nested divisions and skipping that many end tags;
// deep nesting and end tags that directly follow each other must pair as the in-place edit does.
TEST(ReadableRuns, DeeplyNestedDivisionsPairAsEditingInPlace) {
    // Plain "<div>" and "</div>" each appear twice, so plain divisions outnumber the classed ones.
    // "</div</div>" gives end tags that directly follow each other.
    const std::u16string_view tokens[] = {u"<div class=\"p\">",
                                          u"<div class=\"br\">",
                                          u"<div>",
                                          u"<div>",
                                          u"</div>",
                                          u"</div>",
                                          u"</div</div>",
                                          u"x"};
    std::mt19937 rng(31);
    // 20 to 300 tokens per page give nesting deep enough to pair many end tags.
    std::uniform_int_distribution<size_t> pick(0, std::size(tokens) - 1), length(20, 300);
    for (int round = 0; round < 1500; ++round) {
        // Each page starts with "<body>". Only run splitting is compared here, with no cleaning
        // step.
        std::u16string page = u"<body>";
        for (size_t n = length(rng); n > 0; --n)
            page += tokens[pick(rng)];
        inplace::Page expected(page);
        inplace::PrepareRuns(expected);
        PageText fast{page, LowerCase(page)};
        SplitTextRuns(fast);
        ASSERT_EQ(WideToUtf8(fast.text), WideToUtf8(expected.t)) << "page: " << WideToUtf8(page);
    }
}
