/*
 * Provides the UTF-16 scans and the in-place page editing that parsing builds on. The scans are
 * lowercasing, finding a character, finding a text, and finding a two-unit prefix followed by one
 * of several units. Each scan has an AVX2 path chosen at start-up, an SSE2 path, and a scalar
 * tail. Every vector helper advances the shared index i past the blocks it has checked, so the
 * next, narrower loop resumes there. PageEditor rewrites a text and its lowercase copy in the same
 * buffers, using a read cursor and a write cursor that must stay at or behind it. StartTagIndex
 * records start-tag positions in growing output and rescans only the region that appended text can
 * still change.
 */
#include "acquisition/PageEditor.h"

#include "platform/text/Text.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// True only on x86-64 processors that report AVX2. Other builds always use the SSE2 or scalar
// paths.
bool DetectWideVectors() {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

} // namespace

// Computed once during static initialization. Every caller checks it before entering an
// avx2-targeted function, because those instructions fault on processors without them.
extern const bool kWideVectors = DetectWideVectors();

namespace {

#if defined(__x86_64__)
// The scans below take 16 characters at a time where the processor can; the rest of each scan
// (and every scan on older processors) goes 8 at a time.

__attribute__((target("avx2"))) bool LowerAsciiWide(const char16_t* in, char16_t* out, size_t n, size_t& i) {
    // Any unit with a bit of 0xFF80 set is not ASCII.
    const __m256i high = _mm256_set1_epi16(static_cast<short>(0xFF80));
    const __m256i beforeA = _mm256_set1_epi16(u'A' - 1), afterZ = _mm256_set1_epi16(u'Z' + 1);
    const __m256i caseBit = _mm256_set1_epi16(32);
    // On false, i stays at the start of the rejected block. True means fewer than 16 units remain.
    for (; i + 16 <= n; i += 16) {
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        if (!_mm256_testz_si256(c, high))
            return false; // a block with other characters: the caller goes on one by one
        // The signed 16-bit comparisons are valid only because the block was checked to be ASCII.
        // Units from 'A' to 'Z' get 32 added: 'G' (0x47) becomes 'g' (0x67).
        const __m256i upper = _mm256_and_si256(_mm256_cmpgt_epi16(c, beforeA), _mm256_cmpgt_epi16(afterZ, c));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                            _mm256_add_epi16(c, _mm256_and_si256(upper, caseBit)));
    }
    return true;
}

__attribute__((target("avx2"))) size_t FindCharWide(const char16_t* hay, size_t n, char16_t c, size_t& i) {
    const __m256i want = _mm256_set1_epi16(static_cast<short>(c));
    for (; i + 16 <= n; i += 16) {
        const __m256i block = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hay + i));
        // movemask sets two bits per 16-bit lane. A match in lane 3 sets bits 6 and 7; ctz gives
        // 6, and 6/2 = 3, so the result is i+3.
        const unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_cmpeq_epi16(block, want)));
        if (mask != 0)
            return i + static_cast<size_t>(__builtin_ctz(mask)) / 2;
    }
    // On a miss, i is left at the first unchecked block, and the SSE2 and scalar loops continue
    // from there.
    return kNoPos;
}

// Candidates must match the first, second and last character; only those are compared.
__attribute__((target("avx2"))) size_t FindTextWide(const char16_t* hay, size_t last, const char16_t* pattern,
                                                    size_t m, size_t& i) {
    // Needs m >= 2 because it reads pattern[1]. FindText sends one-unit patterns to FindChar.
    const __m256i first = _mm256_set1_epi16(static_cast<short>(pattern[0]));
    const __m256i second = _mm256_set1_epi16(static_cast<short>(pattern[1]));
    const __m256i final = _mm256_set1_epi16(static_cast<short>(pattern[m - 1]));
    // With i+15 <= last, the furthest load, 16 units from p+m-1, ends at index last+m-1 = n-1.
    for (; i + 16 <= last + 1; i += 16) {
        const char16_t* p = hay + i;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i z = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + m - 1));
        unsigned mask = static_cast<unsigned>(_mm256_movemask_epi8(
            _mm256_and_si256(_mm256_and_si256(_mm256_cmpeq_epi16(a, first), _mm256_cmpeq_epi16(b, second)),
                             _mm256_cmpeq_epi16(z, final))));
        while (mask != 0) {
            const size_t k = static_cast<size_t>(__builtin_ctz(mask)) / 2;
            if (std::memcmp(p + k, pattern, m * sizeof(char16_t)) == 0)
                return i + k;
            // Clears both bits of lane k and moves to the next candidate in the block.
            mask &= ~(3u << (2 * k));
        }
    }
    return kNoPos;
}

__attribute__((target("avx2"))) size_t FindPrefixThenAnyWide(const char16_t* hay, size_t n,
                                                             const char16_t* prefix,
                                                             std::u16string_view thirds, size_t& i) {
    const __m256i first = _mm256_set1_epi16(static_cast<short>(prefix[0]));
    const __m256i second = _mm256_set1_epi16(static_cast<short>(prefix[1]));
    // i+16 <= n-2 keeps the 16-unit load at p+2 inside the text. The caller guarantees n >= 3.
    for (; i + 16 <= n - 2; i += 16) {
        const char16_t* p = hay + i;
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 1));
        const __m256i prefixMask =
            _mm256_and_si256(_mm256_cmpeq_epi16(a, first), _mm256_cmpeq_epi16(b, second));
        // A block with no prefix match skips the third-unit comparisons.
        if (_mm256_testz_si256(prefixMask, prefixMask))
            continue;
        const __m256i c = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2));
        __m256i third = _mm256_setzero_si256();
        // One comparison per unit of thirds is OR-ed in, so an empty thirds never matches.
        for (const char16_t t : thirds)
            third = _mm256_or_si256(third, _mm256_cmpeq_epi16(c, _mm256_set1_epi16(static_cast<short>(t))));
        const unsigned mask =
            static_cast<unsigned>(_mm256_movemask_epi8(_mm256_and_si256(prefixMask, third)));
        if (mask != 0)
            return i + static_cast<size_t>(__builtin_ctz(mask)) / 2;
    }
    return kNoPos;
}
#endif

// ASCII is lowered inline, and only other units go to ToLowerW.
inline char16_t LowerUnit(char16_t c) {
    if (c < 0x80)
        return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c;
    return ToLowerW(c);
}

} // namespace

std::u16string LowerCase(std::u16string_view s) {
    std::u16string out;
    LowerCaseInto(s, out);
    return out;
}

// out is sized to s first. Each unit maps to exactly one unit, so every output index matches its
// input index.
void LowerCaseInto(std::u16string_view s, std::u16string& out) {
    out.resize(s.size());
    size_t i = 0;
#if defined(__x86_64__)
    if (kWideVectors) {
        while (!LowerAsciiWide(s.data(), out.data(), s.size(), i)) {
            // Lowers the 16 rejected units one by one, then lets the wide loop resume after them.
            for (const size_t stop = i + 16; i < stop; ++i)
                out[i] = LowerUnit(s[i]);
        }
    }
#endif
#if defined(__SSE2__)
    // Eight characters at a time while they are ASCII; other blocks go one by one.
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i beforeA = _mm_set1_epi16(u'A' - 1), afterZ = _mm_set1_epi16(u'Z' + 1);
    const __m128i caseBit = _mm_set1_epi16(32);
    for (; i + 8 <= s.size(); i += 8) {
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i));
        // The mask is 0xFFFF only when all eight units are below 0x80.
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(c, high), _mm_setzero_si128())) != 0xFFFF) {
            for (size_t k = i; k < i + 8; ++k)
                out[k] = LowerUnit(s[k]);
            continue;
        }
        const __m128i upper = _mm_and_si128(_mm_cmpgt_epi16(c, beforeA), _mm_cmplt_epi16(c, afterZ));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + i),
                         _mm_add_epi16(c, _mm_and_si128(upper, caseBit)));
    }
#endif
    // Finishes the last units the vector loops left, or the whole text without SSE2.
    for (; i < s.size(); ++i)
        out[i] = LowerUnit(s[i]);
}

// Returns the first index at or after from that holds c. A from at or past the end gives kNoPos.
size_t FindChar(std::u16string_view hay, char16_t c, size_t from) {
    const size_t n = hay.size();
    size_t i = from;
    if (i >= n)
        return kNoPos;
#if defined(__x86_64__)
    if (kWideVectors) {
        const size_t at = FindCharWide(hay.data(), n, c, i);
        if (at != kNoPos)
            return at;
    }
#endif
#if defined(__SSE2__)
    const __m128i want = _mm_set1_epi16(static_cast<short>(c));
    for (; i + 8 <= n; i += 8) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(hay.data() + i));
        const int mask = _mm_movemask_epi8(_mm_cmpeq_epi16(block, want));
        if (mask != 0)
            return i + static_cast<size_t>(__builtin_ctz(static_cast<unsigned>(mask)) / 2);
    }
#endif
    for (; i < n; ++i) {
        if (hay[i] == c)
            return i;
    }
    return kNoPos;
}

size_t FindText(std::u16string_view hay, std::u16string_view pattern, size_t from) {
    const size_t m = pattern.size();
    const size_t n = hay.size();
    // An empty pattern matches at from itself, including from == n.
    if (m == 0)
        return from <= n ? from : kNoPos;
    if (m == 1)
        return FindChar(hay, pattern[0], from);
    // Example: n=10, m=4, from=7 leaves only three units, so the result is kNoPos. With from=0,
    // the last possible start is 6.
    if (from >= n || n - from < m)
        return kNoPos;
    size_t i = from;
    const size_t last = n - m; // last possible start
#if defined(__x86_64__)
    if (kWideVectors) {
        const size_t at = FindTextWide(hay.data(), last, pattern.data(), m, i);
        if (at != kNoPos)
            return at;
    }
#endif
#if defined(__SSE2__)
    // Candidates must match the first, second and last character; only those are compared.
    const __m128i first = _mm_set1_epi16(static_cast<short>(pattern[0]));
    const __m128i second = _mm_set1_epi16(static_cast<short>(pattern[1]));
    const __m128i final = _mm_set1_epi16(static_cast<short>(pattern[m - 1]));
    for (; i + 8 <= last + 1; i += 8) {
        const char16_t* p = hay.data() + i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i z = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1));
        unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, second)),
                          _mm_cmpeq_epi16(z, final))));
        while (mask != 0) {
            const size_t k = static_cast<size_t>(__builtin_ctz(mask)) / 2;
            if (std::memcmp(p + k, pattern.data(), m * sizeof(char16_t)) == 0)
                return i + k;
            mask &= ~(3u << (2 * k));
        }
    }
#endif
    // The scalar loop checks the remaining starts up to last, and compares first units before
    // whole patterns.
    for (; i <= last; ++i) {
        if (hay[i] == pattern[0] && hay.compare(i, m, pattern) == 0)
            return i;
    }
    return kNoPos;
}

size_t FindPrefixThenAny(std::u16string_view hay, std::u16string_view prefix, std::u16string_view thirds,
                         size_t from) {
    const size_t n = hay.size();
    // prefix must hold at least two units. A match needs three units starting at from or later.
    if (n < 3 || from > n - 3)
        return kNoPos;
    size_t i = from;
#if defined(__x86_64__)
    if (kWideVectors) {
        const size_t at = FindPrefixThenAnyWide(hay.data(), n, prefix.data(), thirds, i);
        if (at != kNoPos)
            return at;
    }
#endif
#if defined(__SSE2__)
    const __m128i first = _mm_set1_epi16(static_cast<short>(prefix[0]));
    const __m128i second = _mm_set1_epi16(static_cast<short>(prefix[1]));
    for (; i + 8 <= n - 2; i += 8) {
        const char16_t* p = hay.data() + i;
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
        const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2));
        __m128i third = _mm_setzero_si128();
        for (const char16_t t : thirds)
            third = _mm_or_si128(third, _mm_cmpeq_epi16(c, _mm_set1_epi16(static_cast<short>(t))));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi16(a, first), _mm_cmpeq_epi16(b, second)), third)));
        if (mask != 0)
            return i + static_cast<size_t>(__builtin_ctz(mask)) / 2;
    }
#endif
    // Example: prefix "</" with thirds "ab" matches the first "</a" or "</b".
    for (; i + 3 <= n; ++i) {
        if (hay[i] == prefix[0] && hay[i + 1] == prefix[1] && thirds.find(hay[i + 2]) != kNoPos)
            return i;
    }
    return kNoPos;
}

// lower must be at least as long as text, because every edit moves both by the same offsets.
PageEditor::PageEditor(PageText& page) : text_(page.text), lower_(page.lower), end_(page.text.size()) {}

// Example: read_=8, written_=5, upto=12. Units 8..11 move to 5..8, so written_=9 and read_=12.
// When the cursors are equal, nothing moves. upto must not be before read_.
void PageEditor::Keep(size_t upto) {
    const size_t count = upto - read_;
    if (written_ != read_ && count != 0) {
        std::memmove(text_.data() + written_, text_.data() + read_, count * sizeof(char16_t));
        std::memmove(lower_.data() + written_, lower_.data() + read_, count * sizeof(char16_t));
    }
    written_ += count;
    read_ = upto;
}

// Skips unread units without output, widening the gap between the cursors.
void PageEditor::Drop(size_t upto) {
    read_ = upto;
}

// text must fit within read_ - written_, or it overwrites units not yet read. lower must have the
// same length, since only text.size() advances the cursor.
void PageEditor::Put(std::u16string_view text, std::u16string_view lower) {
    std::copy(text.begin(), text.end(), text_.begin() + static_cast<std::ptrdiff_t>(written_));
    std::copy(lower.begin(), lower.end(), lower_.begin() + static_cast<std::ptrdiff_t>(written_));
    written_ += text.size();
}

// Discards the output from at onward. at must not exceed written_.
void PageEditor::Truncate(size_t at) {
    written_ = at;
}

// Returns the output from from onward to just before read_, so it is read again. Example:
// written_=10, read_=20, from=6 moves units 6..9 to 16..19, then read_=16 and written_=6.
void PageEditor::Unread(size_t from) {
    const size_t count = written_ - from;
    read_ -= count;
    if (read_ != from && count != 0) {
        std::memmove(text_.data() + read_, text_.data() + from, count * sizeof(char16_t));
        std::memmove(lower_.data() + read_, lower_.data() + from, count * sizeof(char16_t));
    }
    written_ = from;
}

// Removes [at, upto) from the unread part by shifting [read_, at) up against upto. Example:
// read_=10, at=14, upto=20 moves units 10..13 to 16..19, then read_=16.
void PageEditor::Excise(size_t at, size_t upto) {
    const size_t count = at - read_, shift = upto - at;
    if (count != 0 && shift != 0) {
        std::memmove(text_.data() + read_ + shift, text_.data() + read_, count * sizeof(char16_t));
        std::memmove(lower_.data() + read_ + shift, lower_.data() + read_, count * sizeof(char16_t));
    }
    read_ += shift;
}

// Keeps everything still unread, cuts both buffers to the output, and leaves all three cursors at
// the new length.
void PageEditor::Finish() {
    Keep(end_);
    text_.resize(written_);
    lower_.resize(written_);
    end_ = read_ = written_;
}

// Each name becomes the pattern "<name", with no positions found and scanning from 0.
StartTagIndex::StartTagIndex(std::vector<std::u16string> names, bool needDelimiter)
    : needDelimiter_(needDelimiter) {
    for (auto& name : names)
        entries_.push_back({u"<" + name, {}, 0});
}

// Scans only from e.scanned onward, records the matches that are complete, and returns the latest
// one seen for entry i.
size_t StartTagIndex::Last(size_t i, std::u16string_view written) {
    Entry& e = entries_[i];
    const size_t need = e.pattern.size() + (needDelimiter_ ? 1 : 0);
    size_t x = e.scanned;
    for (;;) {
        x = FindText(written, e.pattern, x);
        if (x == kNoPos || x + need > written.size())
            break;
        // With the delimiter, "<p" counts in "<p>" and "<p class", but not in "<pre>". Without it,
        // every match counts.
        const char16_t next = needDelimiter_ ? written[x + e.pattern.size()] : u'>';
        if (next == u'>' || next == u' ')
            e.found.push_back(x);
        ++x;
    }
    // A tag that may still be completed by text appended later is looked at again.
    const size_t settled = written.size() >= need ? written.size() - need + 1 : 0;
    e.scanned = std::max(e.scanned, x == kNoPos ? settled : std::min(x, settled));
    return e.found.empty() ? kNoPos : e.found.back();
}

// After output is cut at at, drops the positions whose tag no longer fits. It also pulls the scan
// point back, so text appended there is scanned anew.
void StartTagIndex::Truncate(size_t at) {
    for (Entry& e : entries_) {
        const size_t need = e.pattern.size() + (needDelimiter_ ? 1 : 0);
        while (!e.found.empty() && e.found.back() + need > at)
            e.found.pop_back();
        const size_t settled = at >= need ? at - need + 1 : 0;
        e.scanned = std::min(e.scanned, settled);
    }
}
