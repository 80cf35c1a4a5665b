/*
 * Converts text between UTF-8, UTF-16 and other charsets, changes case per UTF-16 unit, reads
 * decimal numbers and implements the wide-printf formatter. UTF-8 goes through hand-written
 * decoders, and any other charset goes through iconv with UTF-16LE as the common form. Case work
 * rests on one UTF-8 C locale, created once and shared by every case function. FormatArgs walks
 * the format string once, takes FormatArg values in order as conversions ask for them, and passes
 * each rendered piece through Pad for width.
 */
#include "platform/text/Text.h"

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <iconv.h>
#include <locale.h>
#include <wctype.h>

// Decodes by hand rather than through iconv, so each malformed sequence becomes exactly one U+FFFD
// and decoding carries on at a known byte.
std::u16string Utf8ToWide(std::string_view in) {
    std::u16string out;
    out.reserve(in.size());
    const auto* p = reinterpret_cast<const unsigned char*>(in.data());
    const size_t n = in.size();
    size_t i = 0;
    while (i < n) {
        unsigned char c = p[i];
        if (c < 0x80) {
            // Runs of ASCII, the bulk of feeds and markup, are widened in one pass.
            size_t end = i + 1;
            while (end < n && p[end] < 0x80)
                ++end;
            const size_t at = out.size();
            out.resize(at + (end - i));
            std::copy(p + i, p + end, out.begin() + static_cast<std::ptrdiff_t>(at));
            i = end;
            continue;
        }
        // The lead byte gives the number of continuation bytes and the smallest code point that
        // length may encode; anything below that minimum is an overlong form. Lead bytes F5 to F7
        // pass the mask, but their value always exceeds U+10FFFF and is rejected below.
        int extra = 0;
        char32_t cp = 0;
        char32_t min = 0;
        if ((c & 0xE0) == 0xC0) {
            extra = 1;
            cp = c & 0x1F;
            min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2;
            cp = c & 0x0F;
            min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3;
            cp = c & 0x07;
            min = 0x10000;
        } else {
            out.push_back(0xFFFD);
            ++i;
            continue;
        }
        // A sequence that runs past the end of the input fails here, before any continuation byte
        // is read.
        bool ok = (i + static_cast<size_t>(extra)) < n;
        size_t j = 1;
        for (; ok && j <= static_cast<size_t>(extra); ++j) {
            unsigned char cc = p[i + j];
            if ((cc & 0xC0) != 0x80) {
                ok = false;
                break;
            }
            // Example: E2 82 AC gives 0x02, then 0x82, then 0x20AC.
            cp = (cp << 6) | (cc & 0x3F);
        }
        // A rejected sequence yields a single U+FFFD, whether it is truncated, overlong, a
        // surrogate or beyond Unicode.
        if (!ok || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            out.push_back(0xFFFD);
            // After a bad continuation byte, j counts the lead plus the valid continuations before
            // it, so the bad byte is read again as a new start. After a full but out-of-range
            // sequence, j is extra + 1 and the whole sequence is skipped.
            i += (j > 1 ? j : 1);
            continue;
        }
        // Code points above the BMP become a surrogate pair. Example: U+1F600 minus 0x10000 is
        // 0xF600, which gives D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += extra + 1;
    }
    return out;
}

// Runs the same checks as Utf8ToWide, but stops at the first fault instead of replacing it.
bool IsWellFormedUtf8(std::string_view bytes) {
    constexpr uint64_t kHighBits = 0x8080808080808080ULL;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const size_t n = bytes.size();
    size_t i = 0;
    while (i < n) {
        // Most of a feed is ASCII markup: eight bytes at a time until one is not.
        uint64_t word = 0;
        while (n - i >= sizeof word && (std::memcpy(&word, p + i, sizeof word), (word & kHighBits) == 0))
            i += sizeof word;
        if (i == n)
            break;
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        unsigned char low = 0x80; // the second byte's range rules out overlong forms and surrogates
        unsigned char high = 0xBF;
        // C0 and C1 could only start overlong two-byte forms, and F5 and above would encode beyond
        // U+10FFFF, so both fall to the rejecting else.
        if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            // An E0 lead needs A0 or more to avoid an overlong form. An ED lead must stay at 9F or
            // below, since ED A0 to ED BF would encode surrogates.
            low = c == 0xE0 ? 0xA0 : 0x80;
            high = c == 0xED ? 0x9F : 0xBF;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            // An F0 lead needs 90 or more, and an F4 lead must stay at 8F or below, which caps the
            // value at U+10FFFF.
            low = c == 0xF0 ? 0x90 : 0x80;
            high = c == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // n - i <= extra means the sequence is cut off by the end of the input.
        if (n - i <= extra || p[i + 1] < low || p[i + 1] > high)
            return false;
        for (size_t j = 2; j <= extra; ++j) {
            if ((p[i + j] & 0xC0) != 0x80)
                return false;
        }
        i += extra + 1;
    }
    return true;
}

// Reserves one byte per unit, which is exact for ASCII. Longer sequences grow the string as
// needed.
std::string WideToUtf8(std::u16string_view in) {
    std::string out;
    out.reserve(in.size());
    for (size_t i = 0; i < in.size(); ++i) {
        char32_t cp = in[i];
        // A high surrogate followed by a low one is combined. Example: D83D DE00 gives 0x10000 +
        // (0x3D << 10) + 0x200 = U+1F600, written as four bytes.
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < in.size() && in[i + 1] >= 0xDC00 && in[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (in[i + 1] - 0xDC00);
            ++i;
        } else if (cp >= 0xD800 && cp <= 0xDFFF) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

namespace {

// Ignores case, hyphens and underscores, so "UTF-8", "utf_8" and "Utf8" all match. A name with a
// suffix such as "UTF-8//IGNORE" does not.
bool IsUtf8Name(const char* charset) {
    std::string s;
    for (const char* p = charset; *p; ++p) {
        if (*p != '-' && *p != '_')
            s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
    }
    return s == "utf8";
}

// How the charset's sequences are built, so that one that does not convert is stepped over whole:
// the text after it keeps its alignment (a lone surrogate must not turn the rest of a UTF-16 text
// into noise) and no byte of the next character goes with it.
enum class Units { Byte, Utf16, Utf32, ShiftJis, DoubleByte };

Units UnitsOf(const char* charset) {
    std::string s;
    for (const char* p = charset; *p; ++p)
        if (*p != '-' && *p != '_')
            s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(*p))));
    // Prefix tests also catch endian variants such as "UTF-16LE" and "UCS-2BE". The multibyte
    // names below must match whole after normalising.
    if (s.starts_with("utf16") || s.starts_with("ucs2"))
        return Units::Utf16;
    if (s.starts_with("utf32") || s.starts_with("ucs4"))
        return Units::Utf32;
    for (const char* name : {"cp932", "shiftjis", "sjis", "windows31j", "mskanji"})
        if (s == name)
            return Units::ShiftJis;
    for (const char* name : {"cp936", "gbk", "gb2312", "cp950", "big5", "big5hkscs", "cp949", "euckr", "uhc",
                             "eucjp", "euccn", "euctw"})
        if (s == name)
            return Units::DoubleByte;
    return Units::Byte;
}

// The bytes a sequence that does not convert takes at the start of `rest`. In a double-byte
// charset a lead byte takes a non-ASCII byte after it along, as browsers read such pairs; an
// ASCII one is read again on its own.
size_t BadSequenceBytes(std::string_view rest, Units units) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(rest[i]); };
    switch (units) {
    case Units::Utf16:
        return std::min<size_t>(rest.size(), 2);
    case Units::Utf32:
        return std::min<size_t>(rest.size(), 4);
    case Units::ShiftJis:
    case Units::DoubleByte: {
        // With no second byte, or an ASCII one, only the lead is dropped. Example: in GBK, 81 41
        // drops 81 and reads 41 as 'A'.
        if (rest.size() < 2 || byte(1) < 0x80)
            return std::min<size_t>(rest.size(), 1);
        const unsigned char lead = byte(0);
        // Shift_JIS leads lie in 81 to 9F and E0 to FC; the other double-byte charsets use 81 to
        // FE.
        const bool isLead = units == Units::ShiftJis
                                ? (lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)
                                : lead >= 0x81 && lead <= 0xFE;
        return isLead ? 2 : 1;
    }
    case Units::Byte:
        break;
    }
    return std::min<size_t>(rest.size(), 1);
}

// Runs iconv over the whole input, replacing what does not convert with `bad` (in target bytes).
bool RunIconv(const char* to, const char* from, std::string_view in, std::string& out, std::string_view bad,
              size_t badStep, Units units = Units::Byte) {
    // An unknown charset makes iconv_open fail. The function then returns false before touching
    // `out`.
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return false;
    out.clear();
    char* src = const_cast<char*>(in.data());
    size_t left = in.size();
    char buf[4096];
    while (left > 0) {
        char* dst = buf;
        size_t room = sizeof buf;
        // Converts in 4096-byte output chunks. Whatever was produced before an error is kept
        // before the replacement is appended.
        size_t r = iconv(cd, &src, &left, &dst, &room);
        out.append(buf, dst - buf);
        if (r == static_cast<size_t>(-1)) {
            // E2BIG only means the chunk filled up; the loop empties it and carries on from where
            // iconv stopped.
            if (errno == E2BIG)
                continue;
            // EILSEQ or EINVAL (truncated at the end): replace and step over.
            out.append(bad);
            // Byte charsets skip `badStep` bytes, clamped to what is left, so a truncated tail is
            // still consumed and the loop ends.
            size_t step = units == Units::Byte ? std::min(left, badStep)
                                               : BadSequenceBytes(std::string_view(src, left), units);
            src += step;
            left -= step;
        }
    }
    // A call with null input flushes any pending shift state, for stateful charsets, into the
    // output.
    char* dst = buf;
    size_t room = sizeof buf;
    iconv(cd, nullptr, nullptr, &dst, &room);
    out.append(buf, dst - buf);
    iconv_close(cd);
    return true;
}

} // namespace

// A null, empty or UTF-8 charset never reaches iconv. This path cannot fail.
bool MultiByteToWide(std::string_view bytes, const char* charset, std::u16string& out) {
    if (!charset || !*charset || IsUtf8Name(charset)) {
        out = Utf8ToWide(bytes);
        return true;
    }
    std::string raw;
    static const char replacement[] = {'\xFD', '\xFF'}; // U+FFFD in UTF-16LE
    if (!RunIconv("UTF-16LE", charset, bytes, raw, std::string_view(replacement, 2), 1, UnitsOf(charset)))
        return false;
    // The UTF-16LE bytes are assembled low byte first, so the result does not depend on the host's
    // byte order.
    out.resize(raw.size() / 2);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                       (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    return true;
}

bool WideToMultiByte(std::u16string_view wide, const char* charset, std::string& out) {
    if (!charset || !*charset || IsUtf8Name(charset)) {
        out = WideToUtf8(wide);
        return true;
    }
    std::string raw;
    // Serialises the units as UTF-16LE explicitly to match the source charset named to iconv.
    raw.reserve(wide.size() * 2);
    for (char16_t c : wide) {
        raw.push_back(static_cast<char>(c & 0xFF));
        raw.push_back(static_cast<char>(c >> 8));
    }
    // The step of 2 drops one UTF-16 unit per unconvertible sequence, and each such unit becomes
    // one '?'.
    return RunIconv(charset, "UTF-16LE", raw, out, "?", 2);
}

namespace {
locale_t Utf8Locale() {
    static locale_t loc = [] {
        // Only the LC_CTYPE category is needed for the case functions. Plain "C" is the fallback
        // when the system has no C.UTF-8.
        locale_t l = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
        if (!l)
            l = newlocale(LC_CTYPE_MASK, "C", static_cast<locale_t>(0));
        return l;
    }();
    return loc;
}
} // namespace

char16_t ToLowerW(char16_t c) {
    if (c < 0x80)
        return (c >= 'A' && c <= 'Z') ? static_cast<char16_t>(c + 32) : c;
    // A surrogate half is not a character by itself and is returned unchanged.
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    wint_t r = towlower_l(static_cast<wint_t>(c), Utf8Locale());
    // A mapping that would need more than one UTF-16 unit keeps the original unit.
    return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

char16_t ToUpperW(char16_t c) {
    if (c < 0x80)
        return (c >= 'a' && c <= 'z') ? static_cast<char16_t>(c - 32) : c;
    if (c >= 0xD800 && c <= 0xDFFF)
        return c;
    wint_t r = towupper_l(static_cast<wint_t>(c), Utf8Locale());
    return r <= 0xFFFF ? static_cast<char16_t>(r) : c;
}

std::u16string MakeLower(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r)
        c = ToLowerW(c);
    return r;
}

std::u16string MakeUpper(std::u16string_view s) {
    std::u16string r(s);
    for (auto& c : r)
        c = ToUpperW(c);
    return r;
}

// Compares lowered code units by number, not by locale collation. Example: "abc" against "ABCD"
// ties on three units and returns -1 because the first string is shorter.
int CompareNoCase(std::u16string_view a, std::u16string_view b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        char16_t x = ToLowerW(a[i]);
        char16_t y = ToLowerW(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// A naive search that lowers both sides at every position, costing needle length times haystack
// length.
size_t FindNoCase(std::u16string_view hay, std::u16string_view needle, size_t from) {
    // As with std::u16string_view::find, an empty needle is found at `from` itself, even when
    // `from` equals the haystack's length.
    if (needle.empty())
        return from <= hay.size() ? from : std::u16string_view::npos;
    if (needle.size() > hay.size())
        return std::u16string_view::npos;
    // A `from` past the last possible start runs no iteration and yields npos.
    for (size_t i = from; i + needle.size() <= hay.size(); ++i) {
        size_t j = 0;
        while (j < needle.size() && ToLowerW(hay[i + j]) == ToLowerW(needle[j]))
            ++j;
        if (j == needle.size())
            return i;
    }
    return std::u16string_view::npos;
}

namespace {
// The returned view shares the caller's storage and is only valid while that storage lives.
template <class View> View TrimBlanksOf(View s) {
    const auto blank = [](auto c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}
} // namespace

std::string_view TrimBlanks(std::string_view s) {
    return TrimBlanksOf(s);
}

std::u16string_view TrimBlanks(std::u16string_view s) {
    return TrimBlanksOf(s);
}

size_t WideLength(const char16_t* s) {
    if (!s)
        return 0;
    size_t n = 0;
    while (s[n])
        ++n;
    return n;
}

namespace {

// Reads what WideToInt64 reads; `overflow` tells whether the number is beyond 64 bits.
long long ReadDecimal(std::u16string_view s, bool& overflow) {
    // Only space, tab, LF and CR count as leading blanks. Reading stops at the first non-digit, so
    // "12ab" gives 12 and a bare sign gives 0.
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\n' || s[i] == '\r'))
        ++i;
    bool neg = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
        neg = s[i] == '-';
        ++i;
    }
    // The magnitude of the smallest value is one more than the largest.
    const unsigned long long limit = neg ? 9223372036854775808ull : 9223372036854775807ull;
    unsigned long long v = 0;
    overflow = false;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) {
        const unsigned digit = static_cast<unsigned>(s[i] - '0');
        // Tests whether v * 10 + digit would exceed the limit, without overflowing. Example: with
        // v = 922337203685477580, digit 7 fits but digit 8 sets overflow. Digits after an overflow
        // are still consumed.
        if (v > (limit - digit) / 10)
            overflow = true;
        else
            v = v * 10 + digit;
    }
    if (overflow)
        return neg ? INT64_MIN : INT64_MAX;
    // Negation is done in unsigned arithmetic so that "-9223372036854775808" (v = 2^63) becomes
    // INT64_MIN without signed overflow.
    return neg ? static_cast<long long>(0 - v) : static_cast<long long>(v);
}

} // namespace

long long WideToInt64(std::u16string_view s) {
    bool overflow = false;
    return ReadDecimal(s, overflow);
}

// The 64-bit value is clamped rather than truncated: "3000000000" gives 2147483647.
long WideToLong(std::u16string_view s) {
    return static_cast<long>(std::clamp<long long>(WideToInt64(s), INT32_MIN, INT32_MAX));
}

// The overflow flag separates a real INT64_MAX from a saturated one, so an over-long number is
// never in range.
std::optional<long long> WideToInt64InRange(std::u16string_view s, long long min, long long max) {
    bool overflow = false;
    const long long v = ReadDecimal(s, overflow);
    if (overflow || v < min || v > max)
        return std::nullopt;
    return v;
}

// std::to_string yields only ASCII digits and '-', which Utf8ToWide copies unit for unit.
std::u16string IntToWide(long long v) {
    return Utf8ToWide(std::to_string(v));
}

// ---- formatter ----

int64_t FormatArg::AsSigned() const {
    // Character and unsigned arguments are accepted too, so %d works for them. A double or any
    // string or pointer throws.
    switch (kind_) {
    case Kind::Signed:
        return i_;
    case Kind::Unsigned:
    case Kind::Char:
        return static_cast<int64_t>(u_);
    default:
        throw FormatError("format: argument is not an integer");
    }
}

uint64_t FormatArg::AsUnsigned() const {
    // Also accepts pointers, which %p and %c rely on. Signed values convert modulo 2^64.
    switch (kind_) {
    case Kind::Signed:
        return static_cast<uint64_t>(i_);
    case Kind::Unsigned:
    case Kind::Char:
        return u_;
    case Kind::Pointer:
        return reinterpret_cast<uintptr_t>(p_);
    default:
        throw FormatError("format: argument is not an integer");
    }
}

// Integers are widened to double so %f accepts them. Char and pointer kinds throw.
double FormatArg::AsDouble() const {
    switch (kind_) {
    case Kind::Double:
        return d_;
    case Kind::Signed:
        return static_cast<double>(i_);
    case Kind::Unsigned:
        return static_cast<double>(u_);
    default:
        throw FormatError("format: argument is not a number");
    }
}

std::u16string_view FormatArg::AsWide() const {
    if (kind_ != Kind::Wide)
        throw FormatError("format: %s expects a wide string");
    return {static_cast<const char16_t*>(s_), len_};
}

std::string_view FormatArg::AsNarrow() const {
    if (kind_ != Kind::Narrow)
        throw FormatError("format: %hs/%S expects a narrow string");
    return {static_cast<const char*>(s_), len_};
}

namespace {

// The parsed flags, width, precision and length modifier of one conversion.
struct Spec {
    bool left = false, plus = false, space = false, zero = false, alt = false;
    int width = 0;
    // -1 means no precision was given; a negative '*' argument leaves it that way.
    int precision = -1;
    // Long is parsed but acts like Def everywhere below. Only Short narrows to 16 bits and only
    // LongLong keeps 64.
    enum { Def, Short, Long, LongLong } len = Def;
};

// A body at least as wide as the width is written unchanged. The '-' flag outranks '0', and zeros
// are used only for numeric bodies.
void Pad(std::u16string& out, std::u16string_view body, const Spec& sp, bool numeric) {
    size_t w = sp.width > 0 ? static_cast<size_t>(sp.width) : 0;
    if (body.size() >= w) {
        out.append(body);
        return;
    }
    size_t fill = w - body.size();
    if (sp.left) {
        out.append(body);
        out.append(fill, u' ');
    } else if (sp.zero && numeric) {
        // zeros go after any sign or 0x prefix
        size_t prefix = 0;
        if (!body.empty() && (body[0] == '-' || body[0] == '+' || body[0] == ' '))
            prefix = 1;
        // Example: width 8 with body "-42" gives "-0000042", and width 6 with "0x1f" gives
        // "0x001f".
        if (body.size() >= prefix + 2 && body[prefix] == '0' &&
            (body[prefix + 1] == 'x' || body[prefix + 1] == 'X'))
            prefix += 2;
        out.append(body.substr(0, prefix));
        out.append(fill, u'0');
        out.append(body.substr(prefix));
    } else {
        out.append(fill, u' ');
        out.append(body);
    }
}

// Each byte becomes one UTF-16 unit. The bodies passed here come from to_string and snprintf.
std::u16string Ascii(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

} // namespace

// Arguments are consumed strictly left to right. A '*' width or precision takes its argument
// before the value it applies to. Extra arguments are ignored.
std::u16string FormatArgs(std::u16string_view fmt, std::span<const FormatArg> args) {
    std::u16string out;
    out.reserve(fmt.size() + 16 * args.size());
    size_t next = 0;
    auto take = [&]() -> const FormatArg& {
        if (next >= args.size())
            throw FormatError("format: too few arguments");
        return args[next++];
    };
    for (size_t i = 0; i < fmt.size(); ++i) {
        char16_t c = fmt[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        // Whatever follows a '%' must exist; a trailing '%' throws rather than being printed.
        if (++i >= fmt.size())
            throw FormatError("format: lone % at end");
        if (fmt[i] == '%') {
            out.push_back('%');
            continue;
        }
        Spec sp;
        // Flags may repeat and come in any order; the first other character ends them.
        for (; i < fmt.size(); ++i) {
            char16_t f = fmt[i];
            if (f == '-')
                sp.left = true;
            else if (f == '+')
                sp.plus = true;
            else if (f == ' ')
                sp.space = true;
            else if (f == '0')
                sp.zero = true;
            else if (f == '#')
                sp.alt = true;
            else
                break;
        }
        if (i < fmt.size() && fmt[i] == '*') {
            int64_t w = take().AsSigned();
            // As in printf, a negative '*' width means left justification by its magnitude.
            if (w < 0) {
                sp.left = true;
                w = -w;
            }
            sp.width = static_cast<int>(w);
            ++i;
        } else {
            while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
                sp.width = sp.width * 10 + (fmt[i++] - '0');
        }
        if (i < fmt.size() && fmt[i] == '.') {
            ++i;
            sp.precision = 0;
            if (i < fmt.size() && fmt[i] == '*') {
                sp.precision = static_cast<int>(take().AsSigned());
                ++i;
            } else {
                while (i < fmt.size() && fmt[i] >= '0' && fmt[i] <= '9')
                    sp.precision = sp.precision * 10 + (fmt[i++] - '0');
            }
        }
        // length modifiers
        if (i + 2 < fmt.size() && fmt[i] == 'I' && fmt[i + 1] == '6' && fmt[i + 2] == '4') {
            sp.len = Spec::LongLong;
            i += 3;
        } else if (i + 1 < fmt.size() && fmt[i] == 'l' && fmt[i + 1] == 'l') {
            sp.len = Spec::LongLong;
            i += 2;
        } else if (i < fmt.size() && (fmt[i] == 'l' || fmt[i] == 'w')) {
            sp.len = Spec::Long;
            ++i;
        } else if (i < fmt.size() && fmt[i] == 'h') {
            sp.len = Spec::Short;
            ++i;
        }
        // The modifiers must still be followed by a conversion character.
        if (i >= fmt.size())
            throw FormatError("format: incomplete conversion");
        char16_t conv = fmt[i];
        switch (conv) {
        case 'd':
        case 'i': {
            const FormatArg& a = take();
            int64_t v = a.AsSigned();
            // The value is narrowed to the requested size, which wraps in C++20. Example:
            // 0xFFFFFFFF given to %d prints -1.
            if (sp.len == Spec::Short)
                v = static_cast<int16_t>(v);
            else if (sp.len != Spec::LongLong)
                v = static_cast<int32_t>(v);
            std::string body = std::to_string(v);
            // The precision sets a minimum digit count, not counting the sign. Example: %.3d of -7
            // gives "-007".
            if (sp.precision >= 0) {
                std::string digits = v < 0 ? body.substr(1) : body;
                if (digits.size() < static_cast<size_t>(sp.precision))
                    digits.insert(0, sp.precision - digits.size(), '0');
                // By the printf rule, a zero printed with precision 0 has no digits.
                if (sp.precision == 0 && v == 0)
                    digits.clear();
                body = (v < 0 ? "-" : "") + digits;
            }
            if (v >= 0 && sp.plus)
                body.insert(0, "+");
            else if (v >= 0 && sp.space)
                body.insert(0, " ");
            Spec s2 = sp;
            // A given precision turns off the '0' flag, as in printf.
            if (sp.precision >= 0)
                s2.zero = false;
            Pad(out, Ascii(body), s2, true);
            break;
        }
        case 'u':
        case 'x':
        case 'X':
        case 'o': {
            const FormatArg& a = take();
            uint64_t v = a.AsUnsigned();
            // Negative signed arguments arrive modulo 2^64 and are then narrowed. Example: -1 with
            // %x prints "ffffffff".
            if (sp.len == Spec::Short)
                v = static_cast<uint16_t>(v);
            else if (sp.len != Spec::LongLong)
                v = static_cast<uint32_t>(v);
            char buf[32];
            const char* f = conv == 'u' ? "%llu" : conv == 'x' ? "%llx" : conv == 'X' ? "%llX" : "%llo";
            std::snprintf(buf, sizeof buf, f, static_cast<unsigned long long>(v));
            std::string body = buf;
            if (sp.precision >= 0 && body.size() < static_cast<size_t>(sp.precision))
                body.insert(0, sp.precision - body.size(), '0');
            // The '#' prefix is added only for nonzero values, as printf does.
            if (sp.alt && v != 0) {
                if (conv == 'x')
                    body.insert(0, "0x");
                else if (conv == 'X')
                    body.insert(0, "0X");
                else if (conv == 'o')
                    body.insert(0, "0");
            }
            Spec s2 = sp;
            if (sp.precision >= 0)
                s2.zero = false;
            Pad(out, Ascii(body), s2, true);
            break;
        }
        case 'c':
        case 'C': {
            const FormatArg& a = take();
            // Strings are rejected outright. AsUnsigned still takes integers, characters and
            // pointers, and throws for doubles.
            if (a.kind() == FormatArg::Kind::Wide || a.kind() == FormatArg::Kind::Narrow)
                throw FormatError("format: %c expects a character");
            // Only the low 16 bits are kept, since the output is a single UTF-16 unit.
            char16_t ch = static_cast<char16_t>(a.AsUnsigned());
            Pad(out, std::u16string_view(&ch, 1), sp, false);
            break;
        }
        case 's':
        case 'S': {
            const FormatArg& a = take();
            std::u16string text;
            // A null pointer of either string type prints "(null)" whatever the modifier.
            if (a.IsNull()) {
                text = u"(null)";
            } else if (a.kind() == FormatArg::Kind::Wide) {
                text = a.AsWide();
            } else if (a.kind() == FormatArg::Kind::Narrow && (conv == 'S' || sp.len == Spec::Short)) {
                text = Utf8ToWide(a.AsNarrow());
            } else {
                throw FormatError("format: %s expects a wide string");
            }
            // The precision cuts the text to that many UTF-16 units.
            if (sp.precision >= 0 && text.size() > static_cast<size_t>(sp.precision))
                text.resize(sp.precision);
            Pad(out, text, sp, false);
            break;
        }
        case 'f':
        case 'F':
        case 'e':
        case 'E':
        case 'g':
        case 'G': {
            double v = take().AsDouble();
            // Width is left out of the snprintf format so that Pad handles it like any other
            // conversion. Length modifiers are ignored for doubles.
            std::string f = "%";
            if (sp.plus)
                f += '+';
            if (sp.space)
                f += ' ';
            if (sp.alt)
                f += '#';
            if (sp.precision >= 0)
                f += "." + std::to_string(sp.precision);
            f += static_cast<char>(conv);
            char buf[512];
            std::snprintf(buf, sizeof buf, f.c_str(), v);
            // Infinities and NaNs are not numeric for Pad, so '0' never pads "inf" or "nan" with
            // zeros.
            Pad(out, Ascii(buf), sp, std::isfinite(v));
            break;
        }
        case 'p': {
            const FormatArg& a = take();
            char buf[32];
            // Prints at least eight uppercase hex digits with no 0x prefix. Example: 0x1234 gives
            // "00001234".
            std::snprintf(buf, sizeof buf, "%08llX", static_cast<unsigned long long>(a.AsUnsigned()));
            Pad(out, Ascii(buf), sp, false);
            break;
        }
        default:
            throw FormatError("format: unknown conversion");
        }
    }
    return out;
}
