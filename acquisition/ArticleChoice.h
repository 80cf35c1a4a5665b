// The choice of the article among the text runs of a cleaned page: the runs that stand in
// paragraphs, cut after the headline, grouped into blocks; the block that best matches the entry
// title wins. Without paragraph structure the unusually long lines are kept instead.
#pragma once

#include "acquisition/ReadableText.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Distinct phrases, sorted by code unit, each with how often it was counted.
using PhraseCounts = std::vector<std::pair<std::u16string, int32_t>>;

bool IsWidePunctuation(char16_t c);
bool IsPunctuation(char16_t c);
bool IsCjk(char16_t c);

// Marks the runs that a p or br tag opens or closes (only when there is one marker run more
// than runs).
void MarkParagraphRuns(std::vector<TextRun>& runs, const std::vector<std::u16string>& markers);

// Removes the runs up to and including the headline: the run(s) matching the lower-case entry
// title, or else the page title. Returns true when runs were removed.
bool CutBeforeTitle(std::vector<TextRun>& runs, std::vector<std::u16string>& markers,
                    std::u16string_view title, std::u16string_view pageTitle);

// Groups the marked runs into blocks of lines joined by "\r\n".
std::vector<std::u16string> GroupBlocks(const std::vector<TextRun>& runs,
                                        const std::vector<std::u16string>& markers, bool titleCut);

// The block that shares the most phrases with the lower-case title (the first on a tie).
std::u16string ChooseBlock(const std::vector<std::u16string>& blocks, std::u16string_view title);
size_t FindTitleBlock(const std::vector<std::u16string>& blocks, std::u16string_view title);

PhraseCounts CommonTitlePhrases(std::u16string_view title, std::u16string_view block);
std::vector<std::u16string> SplitPhrases(std::u16string_view text);
void CountPhrase(PhraseCounts& counts, std::u16string_view phrase);

// The fallback: the cluster of unusually long runs, each followed by "\n".
std::u16string SelectLongLines(const std::vector<TextRun>& runs);
// Every run from the first to the last kept run of the cluster around the longest kept one.
std::u16string JoinLineCluster(const std::vector<TextRun>& runs, const std::vector<size_t>& kept);
