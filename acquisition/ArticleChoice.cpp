#include "acquisition/ArticleChoice.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <unordered_map>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

constexpr bool WidePunctuation(char16_t c) {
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

constexpr bool Punctuation(char16_t c) {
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
        return c >= 0xAB && WidePunctuation(c);
    }
}

constexpr bool Cjk(char16_t c) {
    return (c >= 0x2E80 && c <= 0x2EFF) || (c >= 0x3000 && c <= 0x9FFF) || (c >= 0xAC00 && c <= 0xD7AF) ||
           (c >= 0xFE30 && c <= 0xFE4F);
}

constexpr bool IsLineEnd(char16_t c) {
    return c == u'\r' || c == u'\n';
}

bool IsSeparator(char16_t c) {
    return c == u' ' || c == u'?' || IsLineEnd(c) || Punctuation(c);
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

// A run's text as compared with the titles: without "&nbsp;", trimmed, lower-case; into `out`.
void NormalizeRun(std::u16string_view text, std::u16string& out) {
    std::u16string withoutNbsp;
    if (FindText(text, u"&nbsp;") != kNoPos) {
        withoutNbsp = text;
        for (size_t at = withoutNbsp.find(u"&nbsp;"); at != std::u16string::npos;
             at = withoutNbsp.find(u"&nbsp;", at))
            withoutNbsp.erase(at, 6);
        text = withoutNbsp;
    }
    auto trimmed = [](char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n'; };
    size_t b = 0, e = text.size();
    while (b < e && trimmed(text[b]))
        ++b;
    while (e > b && trimmed(text[e - 1]))
        --e;
    LowerCaseInto(text.substr(b, e - b), out);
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

// The first position at or after `i` that is not a letter, digit or space (all of which a word
// phrase takes in), or the end of `text`.
#if defined(__x86_64__)
__attribute__((target("avx2"))) size_t SkipPlainWordTextWide(std::u16string_view text, size_t i) {
    const __m256i caseBit = _mm256_set1_epi16(0x20), beforeA = _mm256_set1_epi16(u'a' - 1),
                  afterZ = _mm256_set1_epi16(u'z' + 1), before0 = _mm256_set1_epi16(u'0' - 1),
                  after9 = _mm256_set1_epi16(u'9' + 1), space = _mm256_set1_epi16(u' ');
    for (; i + 16 <= text.size(); i += 16) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text.data() + i));
        const __m256i folded = _mm256_or_si256(c, caseBit);
        const __m256i letter =
            _mm256_and_si256(_mm256_cmpgt_epi16(folded, beforeA), _mm256_cmpgt_epi16(afterZ, folded));
        const __m256i digit = _mm256_and_si256(_mm256_cmpgt_epi16(c, before0), _mm256_cmpgt_epi16(after9, c));
        const __m256i plain = _mm256_or_si256(_mm256_or_si256(letter, digit), _mm256_cmpeq_epi16(c, space));
        const unsigned other = ~static_cast<unsigned>(_mm256_movemask_epi8(plain));
        if (other != 0)
            return i + static_cast<size_t>(__builtin_ctz(other)) / 2;
    }
    return i;
}

#endif

size_t SkipPlainWordText(std::u16string_view text, size_t i) {
#if defined(__x86_64__)
    if (kWideVectors)
        i = SkipPlainWordTextWide(text, i);
#endif
    for (; i < text.size(); ++i) {
        const char16_t c = text[i];
        if (!((c | 0x20) >= u'a' && (c | 0x20) <= u'z') && !(c >= u'0' && c <= u'9') && c != u' ')
            break;
    }
    return i;
}

// Spans of the phrases of `text` (see SplitPhrases); each phrase is a contiguous piece of it.
std::vector<std::pair<size_t, size_t>> SplitPhraseSpans(std::u16string_view text) {
    enum class State { Between, Word, Cjk };
    std::vector<std::pair<size_t, size_t>> spans;
    size_t start = 0;
    State state = State::Between;
    // ASCII characters that a word phrase simply takes in: most of any text.
    static constexpr auto kWordAscii = [] {
        std::array<bool, 128> table{};
        for (char16_t c = 0; c < 128; ++c)
            table[c] = !Punctuation(c) && !IsLineEnd(c);
        return table;
    }();
    for (size_t i = 0; i < text.size(); ++i) {
        if (state == State::Word)
            i = SkipPlainWordText(text, i);
        if (i == text.size())
            break;
        const char16_t c = text[i];
        if (state == State::Word && c < 128 && kWordAscii[c])
            continue;
        switch (state) {
        case State::Between:
            if (IsSeparator(c))
                break;
            start = i;
            state = Cjk(c) ? State::Cjk : State::Word;
            break;
        case State::Word:
            if (Punctuation(c) || IsLineEnd(c)) {
                spans.emplace_back(start, i);
                state = State::Between;
            } else if (Cjk(c) && c != 0x5699) {
                spans.emplace_back(start, i);
                start = i;
                state = State::Cjk;
            }
            break;
        case State::Cjk:
            if (IsSeparator(c)) {
                spans.emplace_back(start, i);
                state = State::Between;
            } else if (!Cjk(c)) {
                spans.emplace_back(start, i);
                start = i;
                state = State::Word;
            }
            break;
        }
    }
    if (state != State::Between)
        spans.emplace_back(start, text.size());
    return spans;
}

// The pieces of one title phrase found in the phrases of a block. The title phrase is cut into
// units (words, or characters of CJK text); a piece is a run of consecutive units. Where each
// unit occurs in the block is looked up once, so a phrase of the block costs a binary search
// per unit instead of a scan.
class TitlePieces {
public:
    // `units` cuts `phrase` as Units() does; known[k], when not null, already holds the places
    // of unit k in the block.
    TitlePieces(std::u16string_view phrase, const std::vector<std::pair<size_t, size_t>>& units,
                const std::vector<const std::vector<size_t>*>& known, std::u16string_view block)
        : title_(phrase), block_(block), cjk_(IsCjk(phrase[0])), units_(units), found_(units.size()) {
        for (size_t k = 0; k < units_.size(); ++k) {
            std::vector<size_t>& at = found_[k];
            if (known[k] != nullptr) {
                at = *known[k];
                any_ = any_ || !at.empty();
                continue;
            }
            const auto unit = Piece(k, k);
            for (size_t x = FindText(block, unit); x != kNoPos; x = FindText(block, unit, x + 1)) {
                // A run of words starts with a whole first word.
                if (cjk_ || ((x == 0 || !IsAsciiLetter(block[x - 1])) &&
                             (x + unit.size() >= block.size() || !IsAsciiLetter(block[x + unit.size()]))))
                    at.push_back(x);
            }
            any_ = any_ || !at.empty();
        }
    }

    // The units of a title phrase: its words, or its characters when it is CJK text.
    static std::vector<std::pair<size_t, size_t>> Units(std::u16string_view phrase) {
        const bool cjk = IsCjk(phrase[0]);
        std::vector<std::pair<size_t, size_t>> units;
        for (size_t k = 0; k < phrase.size();) {
            if (!cjk && phrase[k] == u' ') {
                ++k;
                continue;
            }
            const size_t start = k;
            if (cjk)
                ++k;
            else
                while (k < phrase.size() && phrase[k] != u' ')
                    ++k;
            units.emplace_back(start, k);
        }
        return units;
    }

    bool Any() const { return any_; }
    bool Cjk() const { return cjk_; }

    // Where the pieces may start: the places of their first units, in order (possibly repeated).
    void Starts(std::vector<size_t>& out) const {
        for (const auto& at : found_)
            out.insert(out.end(), at.begin(), at.end());
    }

    // Counts the longest pieces found in the block's phrase [begin, end): a piece grows while it
    // is still found; a shorter piece found elsewhere than its longer successor counts as well.
    void Count(PhraseCounts& counts, size_t begin, size_t end) const {
        size_t i = 0;
        while (i < units_.size()) {
            size_t pos = Find(begin, end, i, i);
            if (pos == kNoPos) {
                ++i;
                continue;
            }
            size_t k = i;
            while (k + 1 < units_.size()) {
                const size_t longer = Find(begin, end, i, k + 1);
                if (longer == kNoPos)
                    break;
                if (longer != pos)
                    CountPhrase(counts, Piece(i, k));
                ++k;
                pos = longer;
            }
            CountPhrase(counts, Piece(i, k));
            i = k + 1;
        }
    }

private:
    std::u16string_view Piece(size_t first, size_t last) const {
        return title_.substr(units_[first].first, units_[last].second - units_[first].first);
    }

    // First occurrence of the piece inside [begin, end); words must not adjoin ASCII letters
    // there.
    size_t Find(size_t begin, size_t end, size_t first, size_t last) const {
        const auto piece = Piece(first, last);
        const auto& at = found_[first];
        for (auto it = std::lower_bound(at.begin(), at.end(), begin);
             it != at.end() && *it + piece.size() <= end; ++it) {
            const size_t after = *it + piece.size();
            if (block_.compare(*it, piece.size(), piece) != 0)
                continue;
            if (!cjk_ && after < end && IsAsciiLetter(block_[after]))
                continue;
            return *it;
        }
        return kNoPos;
    }

    std::u16string_view title_;
    std::u16string_view block_;
    bool cjk_ = false;
    bool any_ = false;
    const std::vector<std::pair<size_t, size_t>>& units_;
    std::vector<std::vector<size_t>> found_;
};

// The lower-case title split into phrases and units once, for all the blocks it is compared with.
// Units made of ASCII letters only are found in a block by one pass over its words: such a unit
// stands wherever a whole word of the block equals it.
struct PreparedTitle {
    explicit PreparedTitle(std::u16string_view title) : text(LowerCase(title)) {
        for (const auto& [begin, end] : SplitPhraseSpans(text)) {
            const auto phrase = std::u16string_view(text).substr(begin, end - begin);
            Phrase p{phrase, TitlePieces::Units(phrase), {}};
            for (const auto& [ub, ue] : p.units) {
                const auto unit = phrase.substr(ub, ue - ub);
                size_t id = kNoWord;
                if (!IsCjk(phrase[0]) && unit.size() < 64 &&
                    std::all_of(unit.begin(), unit.end(), IsAsciiLetter)) {
                    id = wordIds.emplace(unit, wordIds.size()).first->second;
                    if (id == words.size())
                        words.push_back(unit);
                    wordLengths |= uint64_t{1} << unit.size();
                    firstLetters |= uint32_t{1} << ((unit[0] | 0x20) - u'a');
                }
                p.wordOf.push_back(id);
            }
            phrases.push_back(std::move(p));
        }
    }
    PreparedTitle(const PreparedTitle&) = delete; // the phrases point into the text
    PreparedTitle& operator=(const PreparedTitle&) = delete;

    // Where each word unit stands in `block`.
    void FindWords(std::u16string_view block, std::vector<std::vector<size_t>>& at) const {
        at.assign(wordIds.size(), {});
        if (wordIds.empty())
            return;
        // Bit i of letters[i / 64]: block[i] is an ASCII letter.
        const size_t n = block.size();
        std::vector<uint64_t> letters((n + 63) / 64 + 1, 0);
        size_t i = 0;
#if defined(__SSE2__)
        const __m128i caseBit = _mm_set1_epi16(0x20), beforeA = _mm_set1_epi16(u'a' - 1),
                      afterZ = _mm_set1_epi16(u'z' + 1);
        for (; i + 8 <= n; i += 8) {
            const __m128i c =
                _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block.data() + i)), caseBit);
            const __m128i letter = _mm_and_si128(_mm_cmpgt_epi16(c, beforeA), _mm_cmplt_epi16(c, afterZ));
            // One bit per character: the high bytes of the 16-bit lanes are dropped.
            const uint64_t bits =
                static_cast<uint64_t>(_mm_movemask_epi8(_mm_packs_epi16(letter, _mm_setzero_si128())));
            letters[i / 64] |= bits << (i % 64);
        }
#endif
        for (; i < n; ++i) {
            if (IsAsciiLetter(block[i]))
                letters[i / 64] |= uint64_t{1} << (i % 64);
        }
        // Each word starts at a letter that follows no letter and ends before the next non-letter.
        uint64_t carry = 0;
        for (size_t w = 0; w * 64 < n; ++w) {
            uint64_t starts = letters[w] & ~((letters[w] << 1) | carry);
            carry = letters[w] >> 63;
            while (starts != 0) {
                const size_t start = w * 64 + static_cast<size_t>(__builtin_ctzll(starts));
                starts &= starts - 1;
                size_t end = start;
                for (size_t k = start / 64;; ++k) {
                    const uint64_t rest =
                        ~letters[k] & (k == start / 64 ? ~uint64_t{0} << (start % 64) : ~uint64_t{0});
                    if (rest != 0) {
                        end = std::min(n, k * 64 + static_cast<size_t>(__builtin_ctzll(rest)));
                        break;
                    }
                }
                const size_t length = end - start;
                if (length >= 64 || (wordLengths >> length & 1) == 0 ||
                    (firstLetters >> ((block[start] | 0x20) - u'a') & 1) == 0)
                    continue;
                const auto word = block.substr(start, length);
                for (size_t id = 0; id < words.size(); ++id) {
                    if (words[id] == word)
                        at[id].push_back(start);
                }
            }
        }
    }

    static constexpr size_t kNoWord = SIZE_MAX;
    struct Phrase {
        std::u16string_view text;
        std::vector<std::pair<size_t, size_t>> units;
        std::vector<size_t> wordOf; // the word id of each unit, or kNoWord
    };
    std::u16string text;
    std::vector<Phrase> phrases;
    std::unordered_map<std::u16string_view, size_t> wordIds;
    std::vector<std::u16string_view> words; // by id
    uint64_t wordLengths = 0;               // bit n: some word unit has n letters
    uint32_t firstLetters = 0;              // bit n: some word unit starts with the n-th letter
};

PhraseCounts CommonPhrases(const PreparedTitle& title, std::u16string_view block) {
    PhraseCounts counts;
    if (title.text.empty() || block.empty())
        return counts;
    // Lower-casing changes no character's class, so the phrases of the lower-case texts are the
    // lower-case phrases.
    const std::u16string lowerBlock = LowerCase(block);
    std::vector<std::vector<size_t>> wordAt;
    title.FindWords(lowerBlock, wordAt);
    std::vector<std::pair<size_t, size_t>> blockPhrases;
    bool split = false;
    std::vector<size_t> starts, candidates;
    std::vector<const std::vector<size_t>*> known;
    for (const auto& phrase : title.phrases) {
        known.clear();
        for (const size_t id : phrase.wordOf)
            known.push_back(id == PreparedTitle::kNoWord ? nullptr : &wordAt[id]);
        const TitlePieces pieces(phrase.text, phrase.units, known, lowerBlock);
        if (!pieces.Any())
            continue;
        if (!split) {
            blockPhrases = SplitPhraseSpans(lowerBlock);
            split = true;
        }
        // Only the block phrases that hold a first unit can hold a piece.
        starts.clear();
        pieces.Starts(starts);
        candidates.clear();
        for (const size_t x : starts) {
            const auto after = std::upper_bound(blockPhrases.begin(), blockPhrases.end(), x,
                                                [](size_t v, const auto& span) { return v < span.first; });
            if (after != blockPhrases.begin() && x < std::prev(after)->second)
                candidates.push_back(static_cast<size_t>(std::prev(after) - blockPhrases.begin()));
        }
        std::sort(candidates.begin(), candidates.end());
        candidates.erase(std::unique(candidates.begin(), candidates.end()), candidates.end());
        // A CJK phrase is never compared with a word phrase.
        for (const size_t c : candidates) {
            const auto& [begin, end] = blockPhrases[c];
            if (IsCjk(lowerBlock[begin]) == pieces.Cjk())
                pieces.Count(counts, begin, end);
        }
    }
    return counts;
}

} // namespace

bool IsWidePunctuation(char16_t c) {
    return WidePunctuation(c);
}

bool IsPunctuation(char16_t c) {
    return Punctuation(c);
}

bool IsCjk(char16_t c) {
    return Cjk(c);
}

void MarkParagraphRuns(std::vector<TextRun>& runs, const std::vector<std::u16string>& markers) {
    if (markers.size() != runs.size() + 1)
        return;
    constexpr size_t npos = std::u16string::npos;
    std::u16string m; // reused for every marker run
    for (size_t i = 0; i < markers.size(); ++i) {
        LowerCaseInto(markers[i], m);
        // Every marker starts with '(' and holds no other, so one walk over the '(' finds them all.
        size_t lastOpen = npos;   // last (p), (br) or (/br)
        size_t firstBreak = npos; // first (p), (br), (/p) or (/br)
        size_t lastDivEnd = npos, firstDiv = npos;
        const std::u16string_view v = m;
        for (size_t x = FindChar(v, u'('); x != npos; x = FindChar(v, u'(', x + 1)) {
            const auto at = v.substr(x);
            const bool p = at.starts_with(u"(p)"), br = at.starts_with(u"(br)"),
                       endBr = at.starts_with(u"(/br)");
            if (p || br || endBr)
                lastOpen = x;
            if ((p || br || endBr || at.starts_with(u"(/p)")) && firstBreak == npos)
                firstBreak = x;
            if (at.starts_with(u"(/div)"))
                lastDivEnd = x;
            if (at.starts_with(u"(div)") && firstDiv == npos)
                firstDiv = x;
        }
        // A paragraph or line break opened last, and no division closed after it.
        if (i + 1 < markers.size() && lastOpen != npos && (lastDivEnd == npos || lastDivEnd < lastOpen + 3))
            runs[i].paragraph = 1;
        // A paragraph or line break closes the run before, and no division opened first.
        if (i > 0 && firstBreak != npos && (firstDiv == npos || firstDiv >= firstBreak))
            runs[i - 1].paragraph = 1;
    }
}

bool CutBeforeTitle(std::vector<TextRun>& runs, std::vector<std::u16string>& markers,
                    std::u16string_view title, std::u16string_view pageTitle) {
    if (title.empty() && pageTitle.empty())
        return false;
    constexpr size_t npos = std::u16string::npos;
    std::u16string line, next; // reused for every run
    for (size_t i = 0; i < runs.size(); ++i) {
        NormalizeRun(runs[i].text, line);
        size_t end = npos;
        const bool titleHoldsLine = title.find(line) != npos;
        // An empty entry title would be contained in every run and match none; the page title
        // is used instead.
        if (!title.empty() && (titleHoldsLine || FindText(line, title) != kNoPos)) {
            const float r = Ratio(std::min(line.size(), title.size()), std::max(line.size(), title.size()));
            if (line == title || AtLeast(r, 0.55)) {
                end = i;
            } else if (titleHoldsLine && AtLeast(r, 0.4)) {
                // The headline may be split over several runs.
                std::u16string rest(title);
                RemoveFirst(rest, line);
                size_t counted = 0;
                for (size_t j = i + 1; j < runs.size(); ++j) {
                    NormalizeRun(runs[j].text, next);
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
    std::vector<std::u16string> phrases;
    for (const auto& [begin, end] : SplitPhraseSpans(text))
        phrases.emplace_back(text.substr(begin, end - begin));
    return phrases;
}

PhraseCounts CommonTitlePhrases(std::u16string_view title, std::u16string_view block) {
    if (title.empty() || block.empty())
        return {};
    return CommonPhrases(PreparedTitle(title), block);
}

size_t FindTitleBlock(const std::vector<std::u16string>& blocks, std::u16string_view title) {
    size_t best = 0, bestCount = 0;
    const PreparedTitle prepared(title);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const size_t n = CommonPhrases(prepared, blocks[i]).size();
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
