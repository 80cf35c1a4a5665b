#include "acquisition/ArticleChoice.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

namespace {

bool IsLineEnd(char16_t c) {
    return c == u'\r' || c == u'\n';
}

bool IsSeparator(char16_t c) {
    return c == u' ' || c == u'?' || IsLineEnd(c) || IsPunctuation(c);
}

bool IsAsciiLetter(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
}

// Length ratios are taken in single precision and compared in double precision.
float Ratio(size_t a, size_t b) {
    return static_cast<float>(a) / static_cast<float>(b);
}
bool AtLeast(float ratio, double bound) {
    return static_cast<double>(ratio) >= bound;
}

void RemoveFirst(std::u16string& s, std::u16string_view part) {
    const size_t at = s.find(part);
    if (at != std::u16string::npos)
        s.erase(at, part.size());
}

// A run's text as compared with the titles: without "&nbsp;", trimmed, lower-case.
std::u16string NormalizeRun(std::u16string_view text) {
    std::u16string s(text);
    for (size_t at = s.find(u"&nbsp;"); at != std::u16string::npos; at = s.find(u"&nbsp;", at))
        s.erase(at, 6);
    auto trimmed = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    size_t b = 0, e = s.size();
    while (b < e && trimmed(s[b]))
        ++b;
    while (e > b && trimmed(s[e - 1]))
        --e;
    return LowerCase(std::u16string_view(s).substr(b, e - b));
}

std::u16string LineBreaksToSpaces(std::u16string_view text) {
    std::u16string s(text);
    std::replace_if(s.begin(), s.end(), IsLineEnd, u' ');
    return s;
}

bool IsBlankLine(std::u16string_view s) {
    return std::all_of(s.begin(), s.end(), [](char16_t c) { return c <= 0x20; });
}

void TrimTrailingBlankLines(std::u16string& text) {
    for (;;) {
        const size_t feed = text.rfind(u'\n');
        if (feed == std::u16string::npos || !IsBlankLine(std::u16string_view(text).substr(feed + 1)))
            return;
        text.erase(feed);
    }
}

// Occurrence of `needle` in `hay` from `from` that no ASCII letter adjoins.
size_t FindWholeWord(std::u16string_view hay, std::u16string_view needle) {
    for (size_t at = hay.find(needle); at != std::u16string_view::npos; at = hay.find(needle, at + 1)) {
        const size_t after = at + needle.size();
        if ((at == 0 || !IsAsciiLetter(hay[at - 1])) && (after >= hay.size() || !IsAsciiLetter(hay[after])))
            return at;
    }
    return std::u16string_view::npos;
}

// Counts the longest pieces of `title` found in `phrase`. A piece is a run of `units` of the
// title (words, or characters for CJK text), grown while it is still found; a shorter piece
// that was found elsewhere in the phrase than its longer successor is counted as well.
template <class Find>
void CountCommonPieces(PhraseCounts& counts, std::u16string_view title, std::u16string_view phrase,
                       const std::vector<std::pair<size_t, size_t>>& units, Find find) {
    auto piece = [&](size_t first, size_t last) {
        return title.substr(units[first].first, units[last].second - units[first].first);
    };
    size_t i = 0;
    while (i < units.size()) {
        size_t pos = find(phrase, piece(i, i));
        if (pos == std::u16string_view::npos) {
            ++i;
            continue;
        }
        size_t k = i;
        while (k + 1 < units.size()) {
            const size_t longer = find(phrase, piece(i, k + 1));
            if (longer == std::u16string_view::npos)
                break;
            if (longer != pos)
                CountPhrase(counts, piece(i, k));
            ++k;
            pos = longer;
        }
        CountPhrase(counts, piece(i, k));
        i = k + 1;
    }
}

} // namespace

bool IsWidePunctuation(char16_t c) {
    switch (c) {
    case 0xFF0C:
    case 0x3002:
    case 0xFF01:
    case 0xFF1F:
    case 0xFF1A:
    case 0xFF1B:
    case 0x3001:
    case 0x300C:
    case 0x300D:
    case 0xFF08:
    case 0xFF09:
    case 0xFF0E:
    case 0x201C:
    case 0x201D:
    case 0x300A:
    case 0x300B:
    case 0x00AB:
    case 0x00BB:
    case 0x00BF:
    case 0x00A1:
        return true;
    default:
        return false;
    }
}

bool IsPunctuation(char16_t c) {
    switch (c) {
    case u',':
    case u'.':
    case u'"':
    case u':':
    case u';':
    case u'?':
    case u'|':
    case u'/':
    case u'-':
    case 0x00B7:
    case u'&':
    case u'(':
    case u')':
    case u'[':
    case u']':
    case u'<':
    case u'>':
        return true;
    default:
        return IsWidePunctuation(c);
    }
}

bool IsCjk(char16_t c) {
    return (c >= 0x2E80 && c <= 0x2EFF) || (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xFE30 && c <= 0xFE4F);
}

void MarkParagraphRuns(std::vector<TextRun>& runs, const std::vector<std::u16string>& markers) {
    if (markers.size() != runs.size() + 1)
        return;
    constexpr size_t npos = std::u16string::npos;
    for (size_t i = 0; i < markers.size(); ++i) {
        const std::u16string m = LowerCase(markers[i]);
        if (i + 1 < markers.size()) {
            // A paragraph or line break opened last, and no division closed after it.
            size_t q = npos;
            for (const char16_t* tag : {u"(p)", u"(br)", u"(/br)"}) {
                const size_t at = m.rfind(tag);
                if (at != npos && (q == npos || at > q))
                    q = at;
            }
            if (q != npos && m.find(u"(/div)", q + 3) == npos)
                runs[i].paragraph = 1;
        }
        if (i > 0) {
            // A paragraph or line break closes the run before, and no division opened first.
            const size_t q = std::min({m.find(u"(p)"), m.find(u"(br)"), m.find(u"(/p)"), m.find(u"(/br)")});
            if (q != npos && m.find(u"(div)") >= q)
                runs[i - 1].paragraph = 1;
        }
    }
}

bool CutBeforeTitle(std::vector<TextRun>& runs, std::vector<std::u16string>& markers,
                    std::u16string_view title, std::u16string_view pageTitle) {
    if (title.empty() && pageTitle.empty())
        return false;
    constexpr size_t npos = std::u16string::npos;
    std::vector<std::optional<std::u16string>> normalized(runs.size());
    auto norm = [&](size_t i) -> const std::u16string& {
        if (!normalized[i])
            normalized[i] = NormalizeRun(runs[i].text);
        return *normalized[i];
    };
    for (size_t i = 0; i < runs.size(); ++i) {
        const std::u16string& line = norm(i);
        size_t end = npos;
        const bool titleHoldsLine = title.find(line) != npos;
        // An empty entry title would be contained in every run and match none; the page title
        // is used instead.
        if (!title.empty() && (titleHoldsLine || line.find(title) != npos)) {
            const float r = Ratio(std::min(line.size(), title.size()), std::max(line.size(), title.size()));
            if (line == title || AtLeast(r, 0.55)) {
                end = i;
            } else if (titleHoldsLine && AtLeast(r, 0.4)) {
                // The headline may be split over several runs.
                std::u16string rest(title);
                RemoveFirst(rest, line);
                size_t counted = 0;
                for (size_t j = i + 1; j < runs.size(); ++j) {
                    const std::u16string& next = norm(j);
                    if (rest.find(next) == npos)
                        break;
                    // Once the title is used up only empty runs are contained; they are counted
                    // (the ratio 0/0 is no number and so never below the bound).
                    if (!rest.empty() && !AtLeast(Ratio(next.size(), rest.size()), 0.55))
                        break;
                    ++counted;
                    RemoveFirst(rest, next);
                }
                if (counted > 0)
                    end = i + counted;
            }
        } else if (!pageTitle.empty() && pageTitle.find(line) != npos &&
                   AtLeast(Ratio(line.size(), pageTitle.size()), 0.55)) {
            end = i;
        }
        if (end != npos) {
            runs.erase(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(end + 1));
            markers.erase(markers.begin(), markers.begin() + static_cast<std::ptrdiff_t>(end + 1));
            for (size_t k = 0; k < runs.size(); ++k)
                runs[k].index = static_cast<int32_t>(k);
            return true;
        }
    }
    return false;
}

std::vector<std::u16string> GroupBlocks(const std::vector<TextRun>& runs,
                                        const std::vector<std::u16string>& markers, bool titleCut) {
    std::vector<size_t> marked;
    for (size_t i = 0; i < runs.size(); ++i) {
        if (runs[i].paragraph)
            marked.push_back(i);
    }
    std::vector<std::u16string> blocks;
    if (marked.empty())
        return blocks;
    std::u16string block;
    const size_t first = marked.front();
    // A few lines between the headline and the first paragraph belong to the article.
    if (titleCut && first >= 1 && first <= 5) {
        for (size_t k = 0; k < first; ++k) {
            block += LineBreaksToSpaces(runs[k].text);
            block += u"\r\n";
        }
    }
    size_t blockStart = first;
    auto close = [&](size_t last) {
        for (size_t k = blockStart; k <= last; ++k) {
            block += runs[k].text;
            block += u"\r\n";
        }
        block.resize(block.size() - 2);
        blocks.push_back(std::move(block));
        block.clear();
    };
    for (size_t p = 1; p < marked.size(); ++p) {
        const size_t prev = marked[p - 1], cur = marked[p];
        const size_t gap = cur - prev;
        bool boundary = gap >= 10;
        if (!boundary && gap >= 6) {
            for (size_t k = prev + 1; k <= cur && k < markers.size() && !boundary; ++k)
                boundary = markers[k].find(u"(/div)") != std::u16string::npos ||
                           markers[k].find(u"(/td)(/tr)") != std::u16string::npos;
        }
        if (boundary) {
            close(prev);
            blockStart = cur;
        }
    }
    close(marked.back());
    return blocks;
}

void CountPhrase(PhraseCounts& counts, std::u16string_view phrase) {
    auto at =
        std::lower_bound(counts.begin(), counts.end(), phrase, [](const auto& entry, std::u16string_view p) {
            return std::u16string_view(entry.first) < p;
        });
    if (at != counts.end() && at->first == phrase)
        ++at->second;
    else
        counts.insert(at, {std::u16string(phrase), 1});
}

std::vector<std::u16string> SplitPhrases(std::u16string_view text) {
    enum class State { Between, Word, Cjk };
    std::vector<std::u16string> phrases;
    std::u16string current;
    State state = State::Between;
    auto finish = [&] {
        if (!current.empty())
            phrases.push_back(std::move(current));
        current.clear();
    };
    for (const char16_t c : text) {
        switch (state) {
        case State::Between:
            if (IsSeparator(c))
                break;
            current += c;
            state = IsCjk(c) ? State::Cjk : State::Word;
            break;
        case State::Word:
            if (IsPunctuation(c) || IsLineEnd(c)) {
                finish();
                state = State::Between;
            } else if (IsCjk(c) && c != 0x5699) {
                finish();
                current += c;
                state = State::Cjk;
            } else {
                current += c;
            }
            break;
        case State::Cjk:
            if (IsSeparator(c)) {
                finish();
                state = State::Between;
            } else if (IsCjk(c)) {
                current += c;
            } else {
                finish();
                current += c;
                state = State::Word;
            }
            break;
        }
    }
    finish();
    return phrases;
}

PhraseCounts CommonTitlePhrases(std::u16string_view title, std::u16string_view block) {
    PhraseCounts counts;
    if (title.empty() || block.empty())
        return counts;
    std::vector<std::u16string> titlePhrases = SplitPhrases(title);
    std::vector<std::u16string> blockPhrases = SplitPhrases(block);
    for (auto& p : titlePhrases)
        p = LowerCase(p);
    for (auto& p : blockPhrases)
        p = LowerCase(p);
    for (const auto& t : titlePhrases) {
        const bool cjk = IsCjk(t[0]);
        // Words (separated by spaces) or single characters.
        std::vector<std::pair<size_t, size_t>> units;
        if (cjk) {
            for (size_t k = 0; k < t.size(); ++k)
                units.emplace_back(k, k + 1);
        } else {
            for (size_t k = 0; k < t.size();) {
                if (t[k] == u' ') {
                    ++k;
                    continue;
                }
                const size_t start = k;
                while (k < t.size() && t[k] != u' ')
                    ++k;
                units.emplace_back(start, k);
            }
        }
        for (const auto& p : blockPhrases) {
            if (IsCjk(p[0]) != cjk)
                continue;
            if (cjk)
                CountCommonPieces(
                    counts, t, p, units,
                    [](std::u16string_view hay, std::u16string_view piece) { return hay.find(piece); });
            else
                CountCommonPieces(counts, t, p, units, FindWholeWord);
        }
    }
    return counts;
}

size_t FindTitleBlock(const std::vector<std::u16string>& blocks, std::u16string_view title) {
    size_t best = 0, bestCount = 0;
    for (size_t i = 0; i < blocks.size(); ++i) {
        const size_t n = CommonTitlePhrases(title, blocks[i]).size();
        if (n > bestCount) {
            best = i;
            bestCount = n;
        }
    }
    return best;
}

std::u16string ChooseBlock(const std::vector<std::u16string>& blocks, std::u16string_view title) {
    if (blocks.empty())
        return {};
    if (blocks.size() == 1)
        return blocks.front();
    return blocks[FindTitleBlock(blocks, title)];
}

std::u16string SelectLongLines(const std::vector<TextRun>& runs) {
    if (runs.empty())
        return {};
    if (runs.size() == 1)
        return runs.front().text;
    int64_t sum = 0;
    for (const auto& r : runs)
        sum += r.length;
    const int64_t mean = sum / static_cast<int64_t>(runs.size());
    double squares = 0;
    for (const auto& r : runs) {
        const double d = static_cast<double>(r.length - mean);
        squares += d * d;
    }
    const double sd = std::sqrt(squares / static_cast<double>(runs.size()));
    std::vector<size_t> kept;
    for (size_t i = 0; i < runs.size(); ++i) {
        const double excess = static_cast<double>(runs[i].length - mean) - sd;
        if (excess > 0 && LowerCase(runs[i].text).find(u"all rights reserved") == std::u16string::npos)
            kept.push_back(i);
    }
    if (kept.empty())
        return {};
    return JoinLineCluster(runs, kept);
}

std::u16string JoinLineCluster(const std::vector<TextRun>& runs, const std::vector<size_t>& kept) {
    if (kept.empty())
        return {};
    size_t longest = 0;
    for (size_t k = 1; k < kept.size(); ++k) {
        if (runs[kept[k]].length > runs[kept[longest]].length)
            longest = k;
    }
    size_t lo = longest, hi = longest;
    while (lo > 0 && kept[lo] - kept[lo - 1] <= 10)
        --lo;
    while (hi + 1 < kept.size() && kept[hi + 1] - kept[hi] <= 10)
        ++hi;
    std::u16string text;
    for (size_t i = kept[lo]; i <= kept[hi]; ++i) {
        text += runs[i].text;
        text += u'\n';
    }
    TrimTrailingBlankLines(text);
    return text;
}
