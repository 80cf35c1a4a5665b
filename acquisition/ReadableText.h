// Readable text of an HTML page: the paragraphs of its main content, without navigation,
// scripts, styling and images. Works on strings only; nothing is kept between calls.
#pragma once

#include "acquisition/PageEditor.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// One non-blank piece of text between two tags.
struct TextRun {
    std::u16string text; // in the page's own case
    int32_t length = 0;  // characters
    int32_t index = 0;   // position among the text runs, from 0
    uint8_t paragraph = 0;
};

// The text runs of a cleaned page and the markers of the tags around them: markers[i] holds the
// "(name)" markers of the tags before runs[i]; the last entry those after the last run.
struct TextRuns {
    std::vector<TextRun> runs;
    std::vector<std::u16string> markers;
};

// Each paragraph of the article as "<p>...</p>", one per line. The result is allocated here and
// released with FreeReadableText. `title` is the entry's title (empty for a summary).
char16_t* ExtractReadableText(std::u16string_view page, std::u16string_view title);
void FreeReadableText(char16_t* text);

struct ReadableTextDeleter {
    void operator()(char16_t* p) const { FreeReadableText(p); }
};
using ReadableTextPtr = std::unique_ptr<char16_t, ReadableTextDeleter>;

// The article's lines: "\r\n" between the lines of a chosen block, "\n" after the lines of the
// fallback selection.
std::u16string ExtractArticleText(std::u16string_view page, std::u16string_view title);

// The text of the page's title element in a lower-case page; empty when there is none.
std::u16string GetPageTitle(std::u16string_view lowerPage);

// The cleaning steps, in the order CleanPage runs them.
void CleanPage(PageText& page);
void RemoveComments(PageText& page);
void RemoveScripts(PageText& page);
void CutToBody(PageText& page);
void RemoveElement(PageText& page, std::u16string_view name);
void RemoveBlankLines(PageText& page);
void UnwrapElement(PageText& page, std::u16string_view name);
void UnwrapInlineFormatting(PageText& page);
void RemoveImages(PageText& page);

// Turns paragraph and line-break divisions into p and br tags, then splits the page at its tags.
TextRuns SplitTextRuns(PageText& page);
