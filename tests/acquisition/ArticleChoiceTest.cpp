/*
 * Checks the article picker stage by stage: paragraph marking, cutting everything up to the
 * headline, grouping marked runs into blocks, splitting and counting phrases, choosing the block
 * that shares most with the title, and falling back to long lines. Each test builds TextRun lists
 * with MakeRuns, plus a marker string per gap between runs, one more than the runs. The last test
 * compares CommonTitlePhrases against a slower search written out below, on random text.
 */
#include "acquisition/ArticleChoice.h"

#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace {

// Builds runs whose length is the text's size, whose index is their position, and whose paragraph
// flag is 1 only for the positions listed in marked.
std::vector<TextRun> MakeRuns(const std::vector<std::u16string>& texts, const std::set<size_t>& marked = {}) {
    std::vector<TextRun> runs;
    for (size_t i = 0; i < texts.size(); ++i)
        runs.push_back({texts[i], static_cast<int32_t>(texts[i].size()), static_cast<int32_t>(i),
                        static_cast<uint8_t>(marked.count(i) ? 1 : 0)});
    return runs;
}

std::vector<std::u16string> Texts(const std::vector<TextRun>& runs) {
    std::vector<std::u16string> out;
    for (const auto& r : runs)
        out.push_back(r.text);
    return out;
}

// Only the phrase names, in the order the counts keep them, so a case can compare them without the
// numbers.
std::vector<std::u16string> Names(const PhraseCounts& counts) {
    std::vector<std::u16string> out;
    for (const auto& c : counts)
        out.push_back(c.first);
    return out;
}

} // namespace

TEST(ArticleChoice, MarkParagraphRuns) {
    const struct {
        const char* what;
        std::vector<std::u16string> markers;
        std::vector<int> flags;
    } cases[] = {
        {"opened and closed by p", {u"(p)", u"(/p)", u""}, {1, 0}},
        {"upper-case br", {u"(BR)", u"", u""}, {1, 0}},
        {"division closed after p", {u"(p)(/div)", u"", u""}, {0, 0}},
        {"division opened before end of p", {u"", u"(div)(/p)", u""}, {0, 0}},
        {"closing p marks the run before", {u"(td)", u"(/p)(td)", u""}, {1, 0}},
        {"line break after an opened division", {u"", u"(div)(br)", u""}, {0, 1}},
        {"markers not one more than runs", {u"(p)", u"(p)"}, {0, 0}},
    };
    for (const auto& c : cases) {
        // Every run is the same one-letter text, so only the markers decide the flags; the run
        // count comes from the expected flags.
        auto runs = MakeRuns(std::vector<std::u16string>(c.flags.size(), u"t"));
        MarkParagraphRuns(runs, c.markers);
        std::vector<int> flags;
        for (const auto& r : runs)
            flags.push_back(r.paragraph);
        EXPECT_EQ(flags, c.flags) << c.what;
    }
}

// A run is cut together with everything before it when it holds the title, after lower-casing and
// dropping &nbsp; and line ends. With no usable title, or no match, the runs stay untouched.
TEST(ArticleChoice, CutBeforeTitle) {
    const struct {
        const char* what;
        std::vector<std::u16string> runs;
        std::u16string_view title, pageTitle;
        std::vector<std::u16string> left;
    } cases[] = {
        {"headline equal to the title", {u"Home", u"Big News", u"Body"}, u"big news", u"", {u"Body"}},
        {"prefix and title",
         {u"Nav", u"Updated: Big storm hits town", u"Body"},
         u"big storm hits town",
         u"",
         {u"Body"}},
        {"title over two runs",
         {u"Nav", u"Big storm", u"hits town", u"Body"},
         u"big storm hits town",
         u"",
         {u"Body"}},
        {"nbsp and line ends ignored", {u"&nbsp; Big News\n", u"Body"}, u"big news", u"", {u"Body"}},
        {"short word of the title is no headline",
         {u"News", u"Body"},
         u"big news today",
         u"",
         {u"News", u"Body"}},
        {"page title when the entry title is empty",
         {u"Nav", u"Big News", u"Body"},
         u"",
         u"big news site",
         {u"Body"}},
        {"no titles: nothing cut", {u"", u"Body"}, u"", u"", {u"", u"Body"}},
        // An empty entry title is contained in every run; an empty run must not pass for it.
        {"empty title: an empty run is no headline",
         {u"Intro", u"&nbsp;", u"Body"},
         u"",
         u"page",
         {u"Intro", u"&nbsp;", u"Body"}},
        {"no headline", {u"One", u"Two"}, u"elsewhere", u"elsewhere", {u"One", u"Two"}},
    };
    for (const auto& c : cases) {
        // The last run is marked as a paragraph, and marker i reads "(i)", so the checks below can
        // tell which markers and flags survived the cut.
        auto runs = MakeRuns(c.runs, {c.runs.size() - 1});
        std::vector<std::u16string> markers(runs.size() + 1);
        for (size_t i = 0; i < markers.size(); ++i)
            markers[i] = u"(" + IntToWide(static_cast<long long>(i)) + u")";
        const bool cut = CutBeforeTitle(runs, markers, c.title, c.pageTitle);
        EXPECT_EQ(Texts(runs), c.left) << c.what;
        // The return value reports a cut exactly when runs were removed.
        EXPECT_EQ(cut, c.left.size() != c.runs.size()) << c.what;
        ASSERT_EQ(markers.size(), runs.size() + 1) << c.what;
        // Marker runs stay with their runs; indexes count from 0 again; marks stay.
        EXPECT_EQ(markers.back(), u"(" + IntToWide(static_cast<long long>(c.runs.size())) + u")") << c.what;
        for (size_t i = 0; i < runs.size(); ++i)
            EXPECT_EQ(runs[i].index, static_cast<int32_t>(i)) << c.what;
        EXPECT_EQ(runs.back().paragraph, 1) << c.what;
    }
}

// Marked runs at least 10 apart always start separate blocks and runs 5 apart never do. At 9
// apart, only a lower-case closing div, or a closing td and tr, in the markers between them
// splits. Blocks join their runs with CRLF, unmarked runs in between included.
TEST(ArticleChoice, GroupBlocks) {
    const std::vector<std::u16string> texts = {u"r0", u"r1", u"r2", u"r3", u"r4", u"r5",
                                               u"r6", u"r7", u"r8", u"r9", u"r10"};
    const struct {
        const char* what;
        std::set<size_t> marked;
        size_t markerAt;
        std::u16string marker;
        std::vector<std::u16string> blocks;
    } cases[] = {
        {"9 apart with a closed division", {0, 9}, 5, u"(/div)", {u"r0", u"r9"}},
        {"9 apart with a closed table row", {0, 9}, 9, u"(/td)(/tr)", {u"r0", u"r9"}},
        {"upper-case markers do not count",
         {0, 9},
         5,
         u"(/TD)(/TR)",
         {u"r0\r\nr1\r\nr2\r\nr3\r\nr4\r\nr5\r\nr6\r\nr7\r\nr8\r\nr9"}},
        {"5 apart never", {0, 5}, 3, u"(/div)", {u"r0\r\nr1\r\nr2\r\nr3\r\nr4\r\nr5"}},
        {"10 apart always", {0, 10}, 3, u"", {u"r0", u"r10"}},
        {"unmarked runs inside a block", {1, 3}, 0, u"", {u"r1\r\nr2\r\nr3"}},
        {"no marked run", {}, 0, u"", {}},
    };
    for (const auto& c : cases) {
        const auto runs = MakeRuns(texts, c.marked);
        std::vector<std::u16string> markers(runs.size() + 1);
        markers[c.markerAt] = c.marker;
        // All markers are empty except the one at markerAt, so each case tests one marker at one
        // place.
        EXPECT_EQ(GroupBlocks(runs, markers, false), c.blocks) << c.what;
    }

    // After a title cut, up to five lines before the first paragraph belong to the article.
    const auto runs = MakeRuns({u"by\nsomeone", u"today", u"P1", u"P2"}, {2, 3});
    const std::vector<std::u16string> markers(5);
    EXPECT_EQ(GroupBlocks(runs, markers, true),
              std::vector<std::u16string>{u"by someone\r\ntoday\r\nP1\r\nP2"});
    // Without the title-cut flag the byline runs before the first marked run are left out.
    EXPECT_EQ(GroupBlocks(runs, markers, false), std::vector<std::u16string>{u"P1\r\nP2"});
    // Six unmarked runs stand before the paragraph here, one more than the five allowed, so none
    // of them is taken.
    const auto far = MakeRuns({u"0", u"1", u"2", u"3", u"4", u"5", u"P"}, {6});
    EXPECT_EQ(GroupBlocks(far, std::vector<std::u16string>(8), true), std::vector<std::u16string>{u"P"});
}

// Punctuation, line ends and the switch between CJK and other script end a phrase. Leading spaces
// are dropped, trailing ones kept, and an empty text gives no phrases.
TEST(ArticleChoice, SplitPhrases) {
    const struct {
        std::u16string_view text;
        std::vector<std::u16string> phrases;
    } cases[] = {
        {u"Hello, world", {u"Hello", u"world"}},    {u"a b c. d", {u"a b c", u"d"}},
        {u"foo?bar|baz", {u"foo", u"bar", u"baz"}}, {u"  x  ", {u"x  "}},
        {u"line\r\nnext", {u"line", u"next"}},      {u"中文，English", {u"中文", u"English"}},
        {u"abc中文def", {u"abc", u"中文", u"def"}}, {u"ab\u5699cd", {u"ab\u5699cd"}},
        {u"«quoted» ¿que?", {u"quoted", u"que"}},   {u"", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitPhrases(c.text), c.phrases) << WideToUtf8(c.text);
}

// Counts stay sorted by code unit, so upper-case "A" comes before "a", and a repeated phrase
// raises its count instead of adding an entry.
TEST(ArticleChoice, CountPhraseKeepsSortedCounts) {
    PhraseCounts counts;
    for (std::u16string_view p : {u"b", u"a", u"b", u"A", u"ab"})
        CountPhrase(counts, p);
    const PhraseCounts expected = {{u"A", 1}, {u"a", 1}, {u"ab", 1}, {u"b", 2}};
    EXPECT_EQ(counts, expected);
}

// Title words are matched as whole words in runs as long as possible; CJK text is matched
// character by character and never against non-CJK phrases.
TEST(ArticleChoice, CommonTitlePhrases) {
    const struct {
        const char* what;
        std::u16string_view title, block;
        std::vector<std::u16string> phrases;
    } cases[] = {
        {"longest word runs", u"storm hits town", u"A Storm hits the town.", {u"storm hits", u"town"}},
        {"whole words only", u"art", u"start party art", {u"art"}},
        {"no whole word", u"art", u"start party", {}},
        {"shorter run found elsewhere", u"york city", u"york and york city", {u"york", u"york city"}},
        {"CJK by characters", u"台风登陆", u"台风今天登陆", {u"台风", u"登陆"}},
        {"CJK never meets words", u"中文 abc", u"abc中文", {u"abc", u"中文"}},
        {"CJK title and word block", u"中文", u"zhongwen", {}},
        {"empty title", u"", u"anything", {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Names(CommonTitlePhrases(c.title, c.block)), c.phrases) << c.what;
}

// FindTitleBlock gives the index of the block sharing title phrases. ChooseBlock returns that
// block, and the first block when nothing is shared or the title is empty.
TEST(ArticleChoice, ChooseBlock) {
    const std::vector<std::u16string> blocks = {u"Menu\r\nLinks", u"The storm hit the town.\r\nMore.",
                                                u"Storm warning"};
    EXPECT_EQ(FindTitleBlock(blocks, u"storm hits town"), 1u);
    EXPECT_EQ(ChooseBlock(blocks, u"storm hits town"), blocks[1]);
    EXPECT_EQ(ChooseBlock(blocks, u"nothing in common"), blocks[0]);
    EXPECT_EQ(ChooseBlock(blocks, u""), blocks[0]);
    EXPECT_EQ(ChooseBlock({u"only"}, u"x"), u"only");
    EXPECT_EQ(ChooseBlock({u"菜单", u"台风登陆沿海"}, u"台风登陆"), u"台风登陆沿海");
}

TEST(ArticleChoice, SelectLongLines) {
    const std::u16string longLine(100, u'w');
    EXPECT_EQ(SelectLongLines(MakeRuns({u"aaaaaaaaaa", u"bbbbbbbbbb", u"cccccccccc", longLine})), longLine);
    EXPECT_EQ(SelectLongLines({}), u"");
    // A single run is returned as it is, while three equally short runs give nothing.
    EXPECT_EQ(SelectLongLines(MakeRuns({u"single"})), u"single");
    EXPECT_EQ(SelectLongLines(MakeRuns({u"a", u"b", u"c"})), u"");

    const std::u16string notice = u"Copyright 2024 ALL Rights RESERVED and much more text to make it long "
                                  u"enough to stand out among the others";
    EXPECT_EQ(SelectLongLines(MakeRuns({u"aaaa", u"bbbb", u"cccc", notice})), u"");

    // Kept runs within 10 of each other form the cluster around the longest; runs between them
    // come along.
    std::vector<std::u16string> texts(30, u"x");
    texts[2] = std::u16string(50, u'a');
    texts[5] = std::u16string(60, u'b');
    texts[25] = std::u16string(55, u'c');
    // Runs 2 (50 chars), 5 (60) and 25 (55) stand out. The longest, 5, pulls in 2, which is 3
    // away, with runs 3 and 4 between them, all joined by LF. Run 25 is 20 away and is left out.
    EXPECT_EQ(SelectLongLines(MakeRuns(texts)), texts[2] + u"\nx\nx\n" + texts[5]);

    // Indexes 0 and 1 take "a" and a whitespace-only run; the blank run adds nothing and "b" lies
    // outside the cluster.
    EXPECT_EQ(JoinLineCluster(MakeRuns({u"a", u" \t", u"b"}), {0, 1}), u"a");
}

namespace {

// Title phrases found the plain way: every title phrase against every block phrase, searching
// the phrase itself.
PhraseCounts PlainCommonPhrases(std::u16string_view title, std::u16string_view block) {
    // An empty title or block has nothing in common, so the counts stay empty.
    PhraseCounts counts;
    if (title.empty() || block.empty())
        return counts;
    // Only ASCII letters count as word characters, so a match beside a digit, a space or CJK still
    // counts as a whole word.
    auto letter = [](char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    for (const auto& tp : SplitPhrases(title)) {
        const std::u16string t = LowerCase(tp);
        // The first character decides whether the whole title phrase is CJK; such a phrase is
        // split into single characters, any other into space-separated words.
        const bool cjk = IsCjk(t[0]);
        std::vector<std::pair<size_t, size_t>> units;
        // Units are [begin, end) offsets into t; runs of spaces between words produce no unit.
        for (size_t k = 0; k < t.size();) {
            if (!cjk && t[k] == u' ') {
                ++k;
                continue;
            }
            const size_t b = k;
            k = cjk ? k + 1 : std::min(t.find(u' ', k), t.size());
            units.emplace_back(b, k);
        }
        for (const auto& bp : SplitPhrases(block)) {
            const std::u16string p = LowerCase(bp);
            // Block phrases of the other script are skipped, so CJK never meets Latin words.
            if (IsCjk(p[0]) != cjk)
                continue;
            auto find = [&](size_t first, size_t last) {
                const auto piece = std::u16string_view(t).substr(units[first].first,
                                                                 units[last].second - units[first].first);
                for (size_t at = p.find(piece); at != std::u16string::npos; at = p.find(piece, at + 1)) {
                    const size_t after = at + piece.size();
                    // For non-CJK text a hit counts only when no letter stands right before or
                    // after it; otherwise the search moves on one character.
                    if (cjk || ((at == 0 || !letter(p[at - 1])) && (after >= p.size() || !letter(p[after]))))
                        return at;
                }
                return std::u16string::npos;
            };
            // Greedy walk over the title: from the first unit found, extend while the longer run
            // is found too, then carry on after the longest.
            for (size_t i = 0; i < units.size();) {
                size_t pos = find(i, i);
                if (pos == std::u16string::npos) {
                    ++i;
                    continue;
                }
                size_t k = i;
                for (size_t longer; k + 1 < units.size() && (longer = find(i, k + 1)) != std::u16string::npos;
                     ++k) {
                    // When the longer run is only found at another position, the shorter one also
                    // stood alone. For "york city" in "york and york city", "york" is at 0 and
                    // "york city" at 9, so both get counted.
                    if (longer != pos)
                        CountPhrase(counts, std::u16string_view(t).substr(units[i].first,
                                                                          units[k].second - units[i].first));
                    pos = longer;
                }
                CountPhrase(counts,
                            std::u16string_view(t).substr(units[i].first, units[k].second - units[i].first));
                // Units already inside a counted run are not started from again.
                i = k + 1;
            }
        }
    }
    return counts;
}

} // namespace

// The block's word positions are looked up once per block; the counts must be those of searching
// every phrase on its own.
TEST(ArticleChoice, CommonTitlePhrasesMatchPhraseByPhraseSearch) {
    const std::u16string_view words[] = {u"new", u"york", u"City", u"cit", u"台风",  u"登陆",
                                         u" ",   u" ",    u", ",   u"\n",  u"\u5699"};
    // A fixed seed keeps the 20000 rounds the same on every run, so a failure can be repeated.
    std::mt19937 rng(77);
    std::uniform_int_distribution<size_t> pick(0, std::size(words) - 1), length(1, 24);
    auto text = [&](size_t n) {
        std::u16string s;
        for (; n > 0; --n)
            s += words[pick(rng)];
        return s;
    };
    for (int round = 0; round < 20000; ++round) {
        // Titles take 1 to 13 pieces and blocks 2 to 48, drawn from words, spaces, commas, line
        // ends and CJK characters, so repeated and overlapping matches come up often.
        const std::u16string title = text(length(rng) / 2 + 1), block = text(length(rng) * 2);
        ASSERT_EQ(CommonTitlePhrases(title, block), PlainCommonPhrases(title, block))
            << WideToUtf8(title) << " | " << WideToUtf8(block);
    }
}
