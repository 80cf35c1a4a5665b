// Every page of the readability corpus: text comes out without a crash, the cleaning matches the
// in-place edit on the smaller pages, and the share of the kept text's words that our text holds
// is printed.
#include "acquisition/ReadableText.h"

#include "InPlaceCleaner.h"
#include "TestSupport.h"
#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <unordered_set>

namespace {

struct CorpusPage {
    std::string name;
    std::u16string source;
    std::u16string expected;
};

std::vector<CorpusPage> LoadCorpus() {
    std::vector<CorpusPage> pages;
#ifdef NZ_CORPUS_DIR
    // The test program knows the corpus's absolute place; ctest runs it from the build folder.
    const std::filesystem::path dir = std::filesystem::path(NZ_CORPUS_DIR) / "pages" / "readability";
#else
    const auto dir = nztest::CorpusDir() / "pages" / "readability";
#endif
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (!entry.is_directory())
            continue;
        pages.push_back({entry.path().filename().string(),
                         Utf8ToWide(nztest::ReadFileBytes(entry.path() / "source.html")),
                         Utf8ToWide(nztest::ReadFileBytes(entry.path() / "expected.html"))});
    }
    std::sort(pages.begin(), pages.end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    return pages;
}

bool IsWordChar(char16_t c) {
    if (c < 0x80)
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
    // Letters of other scripts; general and CJK punctuation and spaces split words.
    return c >= 0xC0 && c != 0xD7 && c != 0xF7 && !(c >= 0x2000 && c <= 0x206F) &&
           !(c >= 0x3000 && c <= 0x303F) && !(c >= 0xFF00 && c <= 0xFF0F);
}

// Lower-case words of a text with its tags left out.
std::unordered_set<std::u16string> Words(std::u16string_view html) {
    std::unordered_set<std::u16string> words;
    std::u16string word;
    bool inTag = false;
    auto flush = [&] {
        if (!word.empty())
            words.insert(LowerCase(word));
        word.clear();
    };
    for (const char16_t c : html) {
        if (c == u'<') {
            flush();
            inTag = true;
        } else if (c == u'>') {
            inTag = false;
        } else if (!inTag && IsWordChar(c)) {
            word += c;
        } else {
            flush();
        }
    }
    flush();
    return words;
}

// Share of the kept text's words that `ours` contains.
double Overlap(std::u16string_view kept, std::u16string_view ours) {
    const auto want = Words(kept);
    if (want.empty())
        return 1.0;
    const auto have = Words(ours);
    const auto found =
        std::count_if(want.begin(), want.end(), [&](const auto& w) { return have.count(w) != 0; });
    return static_cast<double>(found) / static_cast<double>(want.size());
}

} // namespace

TEST(ReadableCorpus, EveryPageYieldsTextThatOverlapsTheKeptText) {
    const auto pages = LoadCorpus();
    ASSERT_GE(pages.size(), 40u);
    double withTitle = 0, withoutTitle = 0;
    for (const auto& page : pages) {
        // The page's own title stands in for the entry title of the full-page mode.
        const std::u16string title = GetPageTitle(LowerCase(page.source));
        ReadableTextPtr text(ExtractReadableText(page.source, title));
        ReadableTextPtr summary(ExtractReadableText(page.source, u""));
        ASSERT_NE(text.get(), nullptr) << page.name;
        ASSERT_NE(summary.get(), nullptr) << page.name;
        const double share = Overlap(page.expected, text.get());
        withTitle += share;
        withoutTitle += Overlap(page.expected, summary.get());
        std::printf("  %-45s %5.1f%%  %zu chars\n", page.name.c_str(), 100 * share, WideLength(text.get()));
    }
    withTitle /= static_cast<double>(pages.size());
    withoutTitle /= static_cast<double>(pages.size());
    std::printf("mean share of the kept words found: %.1f%% with the page title, %.1f%% without a title\n",
                100 * withTitle, 100 * withoutTitle);
    EXPECT_GT(withTitle, 0.0);
    EXPECT_GT(withoutTitle, 0.0);
}

TEST(ReadableCorpus, CleaningMatchesTheInPlaceEdit) {
    for (const auto& page : LoadCorpus()) {
        if (page.source.size() > 150000)
            continue; // the in-place edit is too slow for the largest pages
        inplace::Page expected(page.source);
        inplace::CleanPage(expected);
        inplace::PrepareRuns(expected);
        PageText fast{page.source, LowerCase(page.source)};
        CleanPage(fast);
        SplitTextRuns(fast);
        EXPECT_TRUE(fast.text == expected.t) << page.name;
    }
}
