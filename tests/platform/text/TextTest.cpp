/*
 * Tests for text helpers: conversion between UTF-8 and UTF-16 with a check of well-formed UTF-8,
 * code page conversion through iconv, case mapping one code unit at a time, a printf-style wide
 * formatter that throws FormatError when an argument does not fit its conversion, number parsing
 * that clamps or refuses values out of range, and trimming of blanks.
 */
#include "platform/text/Text.h"

#include <gtest/gtest.h>

TEST(TextTest, Utf8RoundTripsAndReplacesMalformedBytes) {
    const std::u16string wide = u"caf\u00e9 \u4e2d\u6587 \U0001F600";
    // The round trip includes a character above U+FFFF, which takes a surrogate pair in UTF-16.
    EXPECT_EQ(Utf8ToWide(WideToUtf8(wide)), wide);
    // An invalid byte becomes one U+FFFD, and the bytes around it are kept.
    EXPECT_EQ(Utf8ToWide("a\xff"
                         "b"),
              u"a\ufffd"
              u"b");
    // Each byte left over from the cut sequence becomes its own U+FFFD, so two bytes give two.
    EXPECT_EQ(Utf8ToWide("\xe4\xb8"), u"\ufffd\ufffd"); // truncated sequence
    // A lone surrogate cannot be encoded, so it becomes the UTF-8 form of U+FFFD.
    EXPECT_EQ(WideToUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");
}

// Well-formed UTF-8 and its decoding, each against literal expectations: well-formed text decodes
// to its characters and back to its bytes; every ill-formed sequence is refused.
TEST(TextTest, WellFormedUtf8AndItsDecoding) {
    const struct {
        std::string bytes;
        bool wellFormed;
        std::u16string decoded;
    } cases[] = {
        {"", true, u""},
        {"plain <ascii>", true, u"plain <ascii>"},
        {"caf\xC3\xA9 \xE4\xB8\xAD \xF0\x9F\x98\x80", true, u"caf\u00E9 \u4E2D \U0001F600"},
        {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", true, u"\uFFFF\U0010FFFF"},
        {"\xEF\xBF\xBD", true, u"\uFFFD"}, // U+FFFD itself is a character like any other
        {"a\xFF", false, u"a\uFFFD"},
        {"\xC0\xAF", false, {}},         // overlong slash
        {"\xE0\x80\xAF", false, {}},     // overlong, three bytes
        {"\xED\xA0\x80", false, {}},     // a surrogate
        {"\xF4\x90\x80\x80", false, {}}, // above U+10FFFF
        {"\xE4\xB8", false, {}},         // cut short
        {"\xC3\x28", false, {}},         // no continuation byte
        {"\x80", false, u"\uFFFD"},      // a lone continuation byte
        // Long ASCII runs around the characters, and faults right after them.
        {"<item>01234567caf\xC3\xA9 <title>0123456789abcdef</title>", true,
         u"<item>01234567caf\u00E9 <title>0123456789abcdef</title>"},
        {"0123456789abcdef\xFF", false, {}},
        {"01234567\xE4\xB8", false, {}},
    };
    // Ill-formed cases with an empty decoded value test only the validity check; those with a
    // value also test the replacement output.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.bytes));
        EXPECT_EQ(IsWellFormedUtf8(c.bytes), c.wellFormed);
        if (c.wellFormed) {
            EXPECT_EQ(Utf8ToWide(c.bytes), c.decoded);
            EXPECT_EQ(WideToUtf8(c.decoded), c.bytes);
        } else if (!c.decoded.empty()) {
            EXPECT_EQ(Utf8ToWide(c.bytes), c.decoded);
        }
    }
}

TEST(TextTest, CodePagesGoThroughIconv) {
    std::u16string out;
    // The same out is reused, and the later expectations show that each call replaces its contents
    // instead of appending.
    ASSERT_TRUE(MultiByteToWide("caf\xe9", "ISO-8859-1", out));
    EXPECT_EQ(out, u"caf\u00e9");
    ASSERT_TRUE(MultiByteToWide("\xd6\xd0\xce\xc4", "GB2312", out));
    EXPECT_EQ(out, u"\u4e2d\u6587");
    // An unknown charset makes the call return false.
    EXPECT_FALSE(MultiByteToWide("x", "NO-SUCH-CHARSET", out));
    std::string narrow;
    ASSERT_TRUE(WideToMultiByte(u"caf\u00e9", "ISO-8859-1", narrow));
    EXPECT_EQ(narrow, "caf\xe9");
}

TEST(TextTest, CaseByCodeUnit) {
    // Letters beyond ASCII are mapped too.
    EXPECT_EQ(MakeLower(u"ABC \u00c9\u0391"), u"abc \u00e9\u03b1");
    EXPECT_EQ(MakeUpper(u"abc"), u"ABC");
    EXPECT_EQ(CompareNoCase(u"Hello", u"hELLO"), 0);
    EXPECT_LT(CompareNoCase(u"abc", u"ABD"), 0);
    // The result is the index of the match, 2.
    EXPECT_EQ(FindNoCase(u"xxHeLLo", u"hello"), 2u);
}

TEST(TextTest, FormatterFollowsWidePrintf) {
    struct Case {
        std::u16string got;
        std::u16string want;
    };
    // The value big is 4294967296 + 5, so %d, which reads only 32 bits, prints 5.
    const long long big = 4294967301LL;
    // The %u with -1 case prints 4294967295, and a null wide string prints "(null)".
    const Case cases[] = {
        {FormatW(u"%s-%d", u"a", 5), u"a-5"},
        {FormatW(u"%d", big), u"5"}, // %d takes 32 bits
        {FormatW(u"%lld", big), u"4294967301"},
        {FormatW(u"%llu", static_cast<unsigned long long>(big)), u"4294967301"},
        {FormatW(u"%I64d", -big), u"-4294967301"},
        {FormatW(u"%05d|%-4d|%4d", 42, 7, -3), u"00042|7   |  -3"},
        {FormatW(u"%x %X %#x %08X", 255u, 255u, 255u, 0xABCu), u"ff FF 0xff 00000ABC"},
        {FormatW(u"%c%c", u'\u00e9', 'z'), u"\u00e9z"},
        {FormatW(u"%.2f", 3.14159), u"3.14"},
        {FormatW(u"%%%s%%", std::u16string(u"x")), u"%x%"},
        {FormatW(u"%hs|%S", "narrow", std::string("too")), u"narrow|too"},
        {FormatW(u"%.3s|%5s|%-5s|", u"abcdef", u"ab", u"ab"), u"abc|   ab|ab   |"},
        {FormatW(u"%*d", 4, 9), u"   9"},
        {FormatW(u"%ld", -1L), u"-1"},
        {FormatW(u"%u", -1), u"4294967295"},
        {FormatW(u"%s", static_cast<const char16_t*>(nullptr)), u"(null)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.got, c.want);
}

TEST(TextTest, FormatterRejectsMismatchedArguments) {
    // A wrong type, a missing argument, a narrow string given to %s, or an unknown conversion each
    // throws.
    EXPECT_THROW(FormatW(u"%s", 5), FormatError);
    EXPECT_THROW(FormatW(u"%d", u"text"), FormatError);
    EXPECT_THROW(FormatW(u"%d %d", 1), FormatError);
    EXPECT_THROW(FormatW(u"%s", "narrow"), FormatError); // a narrow string needs %hs or %S
    EXPECT_THROW(FormatW(u"%q", 1), FormatError);
}

TEST(TextTest, WideNumberParsing) {
    // Leading blanks are skipped and reading stops at the first character that is not a digit.
    EXPECT_EQ(WideToLong(u"  -42xyz"), -42);
    EXPECT_EQ(WideToInt64(u"4294967301"), 4294967301LL);
    EXPECT_EQ(WideToLong(u""), 0);
    // Too many digits for the result give its largest or smallest value, never a wrapped one.
    EXPECT_EQ(WideToInt64(u"99999999999999999999"), INT64_MAX);
    EXPECT_EQ(WideToInt64(u"-99999999999999999999"), INT64_MIN);
    // The smallest int64 value is exact here, not a clamp.
    EXPECT_EQ(WideToInt64(u"-9223372036854775808"), INT64_MIN);
    // One past INT32_MAX clamps to INT32_MAX.
    EXPECT_EQ(WideToLong(u"2147483648"), INT32_MAX);
    EXPECT_EQ(WideToLong(u"-2147483649"), INT32_MIN);
    // The InRange form gives nullopt rather than a clamped value.
    EXPECT_EQ(WideToInt64InRange(u"2147483648", INT32_MIN, INT32_MAX), std::nullopt);
    EXPECT_EQ(WideToInt64InRange(u"18446744073709551617", INT64_MIN, INT64_MAX), std::nullopt);
    // A leading blank and the exact lower bound are both accepted.
    EXPECT_EQ(WideToInt64InRange(u" -2147483648", INT32_MIN, INT32_MAX), INT32_MIN);
    EXPECT_EQ(WideToInt64InRange(u"x", 1, 5), std::nullopt); // no digits read as 0
}

TEST(TextTest, TrimBlanksTakesOnlySpacesTabsAndLineEnds) {
    EXPECT_EQ(TrimBlanks(std::string_view(" \t a b\r\n")), "a b");
    // A no-break space is not a blank, so it stays.
    EXPECT_EQ(TrimBlanks(std::u16string_view(u"\n\u00a0x\t")), u"\u00a0x");
    EXPECT_EQ(TrimBlanks(std::string_view(" \r\n")), "");
}
