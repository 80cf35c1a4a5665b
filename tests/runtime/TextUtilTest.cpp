/*
 * Unit tests for the text helpers: byte-size formatting, URL validation with its error box, markup
 * stripping, file names taken from links, URL escaping, media kinds, truncation and language ids.
 * Most tests are tables of inputs and expected outputs run in a loop, and each failure message
 * carries the input. The language tests change process-wide state, the UI language source and
 * locale environment variables, and put it back before they end.
 */
#include "runtime/TextUtil.h"
#include "MessageBoxRecorder.h"
#include "ScopedEnv.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

// Sizes are divided by 1048576 and cut, not rounded, to three decimals: 1572864 gives 1.5, 1048575
// gives 0.99999904, shown as 0.999, and 1048 gives 0.00099945, shown as 0.000.
TEST(TextUtilTest, FormatByteSize) {
    const std::pair<uint64_t, const char16_t*> cases[] = {
        {0, u"0.000 MB"},
        {1048576, u"1.000 MB"},
        {1572864, u"1.500 MB"},
        {5767168, u"5.500 MB"},
        {1048575, u"0.999 MB"}, // truncated, never rounded up to 1.000
        {1049, u"0.001 MB"},    // 1049 B is 0.00100 MB
        {1048, u"0.000 MB"},
        {10485760ull * 1000, u"10000.000 MB"},
        {UINT64_MAX, u"17592186044415.999 MB"},
    };
    for (const auto& [bytes, text] : cases)
        EXPECT_EQ(FormatByteSize(bytes), text) << bytes;
}

TEST(TextUtilTest, ValidateUrl) {
    struct Case {
        const char16_t* address;
        bool valid;
        bool box;
    };
    const Case cases[] = {
        {u"http://example.com/feed", true, false},
        {u"  HTTPS://EXAMPLE.COM/Feed.xml \t", true, false},
        {u"Http://x", true, false},
        {u"", false, false},
        {u"http://", false, true},
        {u" https:// ", false, true},
        {u"ftp://example.com/feed", false, true},
        {u"example.com/feed", false, true},
        {u"httpbin.example/feed", false, true},
        {u"   ", false, true},
    };
    // A new recorder for each case, so every count covers just that one call; an invalid non-empty
    // address shows exactly one box, while an empty one fails without any.
    for (const auto& c : cases) {
        nztest::MessageBoxRecorder boxes;
        EXPECT_EQ(ValidateUrl(c.address), c.valid) << WideToUtf8(c.address);
        ASSERT_EQ(boxes.Count(), c.box ? 1u : 0u) << WideToUtf8(c.address);
        if (c.box) {
            const auto box = boxes.Boxes().front();
            EXPECT_EQ(box.text, u"Connecting error!");
            EXPECT_EQ(box.caption, u"Internet Connection");
            EXPECT_EQ(box.flags & MB_ICONMASK, MB_ICONEXCLAMATION);
        }
    }
}

// Tags are taken out before bracketed parts, so in "a <x[>b] c" the "[" goes with its tag and the
// lone "]" stays.
TEST(TextUtilTest, StripMarkup) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"one <b>two</b> three", u"one two three"},
        {u"before<img src=x>middle[caption]after", u"beforemiddleafter"},
        {u"keep < this", u"keep "},       // an unclosed "<" removes the rest
        {u"keep [ this", u"keep [ this"}, // an unclosed "[" stays
        {u"a <x[>b] c", u"a b] c"},       // tags go before brackets
        {u"[a][b]c", u"c"},
        {u"", u""},
        {u"no markup", u"no markup"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(StripMarkup(in), out);
}

TEST(TextUtilTest, FileNameFromLinkStaysInsideItsFolder) {
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"http://host/pod/episode1.mp3", u"episode1.mp3"},
        {u"http://host/pod/episode1.mp3?token=a/b", u"episode1.mp3"}, // a "/" in the query does not pick
        {u"http://host/pod/e.mp3#part/2", u"e.mp3"},
        {u"http://host/a%2F..%2Fb.mp3", u"a%2F..%2Fb.mp3"}, // escapes are not undone into separators
        {u"http://host/dir\\..\\..\\evil.mp3", u"evil.mp3"},
        {u"http://host/what?.mp3", u"what"},
        {u"http://host/a:b*c\"d<e>f|g.mp3", u"a\uff1ab_c_d_e_f_g.mp3"},
        {u"episode.mp3", u"episode.mp3"},
    };
    for (const auto& [link, name] : cases)
        EXPECT_EQ(GetFileNameFromUrl(link), name);

    // Names that would be the folder itself, its parent or nothing get a name made from the link.
    const char16_t* unusable[] = {u"http://host/pod/..",  u"http://host/pod/.",      u"http://host/pod/",
                                  u"http://host/pod/...", u"http://host/pod/..?x=1", u"",
                                  u"http://host/ . ",     u"http://host/pod/..\\"};
    // The fallback name is "file_" plus eight more characters; the checks after the loop show it
    // depends on the link alone.
    for (const char16_t* link : unusable) {
        const std::u16string name = GetFileNameFromUrl(link);
        ASSERT_EQ(name.size(), 13u) << WideToUtf8(link);
        EXPECT_EQ(name.substr(0, 5), u"file_");
        EXPECT_EQ(name.find_first_of(u"/\\"), std::u16string::npos);
    }
    EXPECT_NE(GetFileNameFromUrl(u"http://a/x/.."), GetFileNameFromUrl(u"http://b/y/.."));
    EXPECT_EQ(GetFileNameFromUrl(u"http://a/x/.."), GetFileNameFromUrl(u"http://a/x/.."));

    // Overlong names are cut, keeping their extension.
    const std::u16string longName = GetFileNameFromUrl(u"http://h/" + std::u16string(300, u'a') + u".mp3");
    EXPECT_EQ(longName.size(), 128u);
    EXPECT_EQ(longName.substr(124), u".mp3");
    // 128 characters are more than 255 bytes when each takes three; a character of two UTF-16
    // units is never cut in half.
    std::u16string euros, emoji = u"a";
    // A euro sign is three UTF-8 bytes, so 83 of them plus ".mp3" make 253 bytes and 84 would make
    // 256, past 255.
    for (int i = 0; i < 300; ++i) {
        euros += u"\u20AC";
        emoji += u"\U0001F600";
    }
    // Each emoji is two UTF-16 units and four bytes: 1 + 61*2 + 4 = 127 units, since a 62nd would
    // need 129 and the 128th unit alone would split a pair.
    EXPECT_EQ(GetFileNameFromUrl(u"http://h/" + euros + u".mp3"), std::u16string(83, u'\u20AC') + u".mp3");
    std::u16string expected = u"a";
    for (int i = 0; i < 61; ++i)
        expected += u"\U0001F600";
    EXPECT_EQ(GetFileNameFromUrl(u"http://h/" + emoji + u".mp3"), expected + u".mp3");

    // A distinct name for a taken one keeps its mark of the link, and its extension, within the
    // same limits; each link and each attempt gives another.
    const std::u16string link = u"http://h/show.mp3?id=2";
    // Seventeen characters: "show", then nine characters carrying the link's mark, then ".mp3".
    const std::u16string distinct = GetDistinctFileName(u"show.mp3", link, 1);
    EXPECT_EQ(distinct.size(), 17u);
    EXPECT_TRUE(distinct.starts_with(u"show_") && distinct.ends_with(u".mp3")) << WideToUtf8(distinct);
    EXPECT_NE(distinct, GetDistinctFileName(u"show.mp3", u"http://h/show.mp3?id=3", 1));
    EXPECT_NE(distinct, GetDistinctFileName(u"show.mp3", link, 2));
    for (const std::u16string& name : {longName, GetFileNameFromUrl(u"http://h/" + euros + u".mp3")}) {
        const std::u16string cut = GetDistinctFileName(name, link, 7);
        EXPECT_LE(cut.size(), 128u);
        EXPECT_LE(WideToUtf8(cut).size(), 255u);
        // Those nine characters after "show" must come back right before "_7.mp3", so cutting a
        // long name shortens its stem, never the mark or the extension.
        EXPECT_TRUE(cut.ends_with(distinct.substr(4, 9) + u"_7.mp3")) << WideToUtf8(cut);
    }
}

TEST(TextUtilTest, EscapeUrl) {
    EXPECT_EQ(EscapeUrl(u"http://host/a b?x=1&y=%41"), u"http://host/a%20b?x=1&y=%2541");
    EXPECT_EQ(EscapeUrl(u"http://host/caf\u00e9\u4e2d"), u"http://host/caf%C3%A9%E4%B8%AD");
    EXPECT_EQ(EscapeUrl(u"<\">{}|\\^`"), u"%3C%22%3E%7B%7D%7C%5C%5E%60");
    // Too long once escaped: the text stays as it was.
    const std::u16string spaces(1000, u' ');
    // 1000 spaces would escape to 3000 characters, which is too long, so the text comes back
    // unchanged.
    EXPECT_EQ(EscapeUrl(spaces), spaces);
    // 682 * 3 = 2046, so this length still fits once escaped.
    const std::u16string fits(682, u' '); // 2046 characters escaped
    EXPECT_EQ(EscapeUrl(fits).size(), 2046u);
}

TEST(TextUtilTest, MediaKindAndTruncation) {
    const std::pair<const char16_t*, const char16_t*> kinds[] = {
        {u"audio/mpeg", u"Audio"}, {u"audio/mp3", u"Audio"}, {u"audio/wma", u"Audio"},
        {u"video/mp4", u"Video"},  {u"video/avi", u"Video"}, {u"image/jpeg", u"Photo"},
        {u"Audio/MPEG", u"Link"},  {u"", u"Link"},
    };
    // Matching is case sensitive, and anything not matched, the empty type included, is a plain
    // link.
    for (const auto& [mime, kind] : kinds)
        EXPECT_EQ(GetMediaKind(mime), kind);

    // Only text longer than the limit gets the "..." added; text of exactly the limit stays as it
    // is.
    EXPECT_EQ(TruncateWithEllipsis(u"abcdef", 3), u"abc...");
    EXPECT_EQ(TruncateWithEllipsis(u"abc", 3), u"abc");
}

TEST(TextUtilTest, LanguageIdTexts) {
    EXPECT_EQ(GetUiLanguageIdText(), u"0"); // no language manager yet
    // The source is global, so the test clears it again before going on.
    SetUiLanguageIdSource([] { return LANGID(1031); });
    EXPECT_EQ(GetUiLanguageIdText(), u"1031");
    SetUiLanguageIdSource({});

    struct Case {
        LANGID ui;
        LCID locale;
        const char16_t* text;
    };
    // 2052 and 1028 share a primary language, so the locale wins; 1041 and 1033 do not, so the UI
    // language wins; a zero on either side falls back to 1033.
    const Case cases[] = {
        {1031, 1031, u"1031"}, {2052, 1028, u"1028"}, // same primary language: the locale
        {1041, 1033, u"1041"},                        // different: the UI language
        {0, 1031, u"1033"},    {1031, 0, u"1033"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DeviceLanguageIdText(c.ui, c.locale), c.text) << c.ui << " " << c.locale;
}

TEST(TextUtilTest, DeviceLanguagesFromTheLocaleVariables) {
    // Each variable is unset here and put back when the test ends, so the results do not depend on
    // the machine's locale.
    nztest::ScopedEnv all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), time("LC_TIME", nullptr),
        lang("LANG", nullptr);
    EXPECT_EQ(GetUserDefaultUILanguage(), 1033);
    lang.Set("de_DE.UTF-8");
    EXPECT_EQ(GetUserDefaultUILanguage(), 1031);
    // LC_TIME gives the locale id and LC_MESSAGES, ahead of LANG, the UI language; the device text
    // then follows the same rule as DeviceLanguageIdText.
    time.Set("zh_TW.UTF-8");
    messages.Set("zh_CN.UTF-8");
    EXPECT_EQ(GetUserDefaultUILanguage(), 2052);
    EXPECT_EQ(GetUserDefaultLCID(), 1028u);
    EXPECT_EQ(GetDeviceLanguageIdText(), u"1028");
    // LC_ALL overrides both, and a name without a codeset still resolves.
    all.Set("pt_BR");
    EXPECT_EQ(GetDeviceLanguageIdText(), u"1046");
    // "C" names no language, so the default 1033 comes back.
    all.Set("C");
    EXPECT_EQ(GetUserDefaultUILanguage(), 1033);
    // The codeset and "@" modifier are ignored; an unknown name gives 0.
    EXPECT_EQ(LangIdFromLocaleName("fr_CA.UTF-8@euro"), 3084);
    EXPECT_EQ(LangIdFromLocaleName("fr_LU"), 1036);
    EXPECT_EQ(LangIdFromLocaleName("xx_YY"), 0);
}

} // namespace
