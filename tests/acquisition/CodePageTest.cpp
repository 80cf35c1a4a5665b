#include "acquisition/CodePage.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace std::string_literals;

TEST(CodePageTest, CharsetNames) {
    const std::pair<const char*, UINT> cases[] = {
        {"utf-8", 65001},   {"UTF8", 65001},   {"utf-7", 65000},  {"ISO-8859-1", 1252}, {"big5", 950},
        {"Big-5", 950},     {"gb2312", 936},   {"GBK", 936},      {"euc-kr", 949},      {"shift_jis", 932},
        {"Shift-JIS", 932}, {"euc-jp", 20932}, {"EUC_JP", 20932}, {"latin1", 0},        {"", 0},
        {" utf-8", 0},
    };
    for (const auto& [name, cp] : cases)
        EXPECT_EQ(CharsetToCodePage(name), cp) << name;
}

TEST(CodePageTest, DeclaredCharsetOfBodies) {
    const std::pair<std::string, UINT> cases[] = {
        {R"(<html><head><META http-equiv="Content-Type" content="text/html; charset=big5"></head>)", 950},
        {R"(<meta content='text/html; charset=gb2312' http-equiv='Content-Type'>)", 936},
        {R"(<meta charset="shift_jis"><title>x</title>)", 932},
        {R"(<meta charset='euc-kr'>)", 949},
        {R"(<meta charset=euc-jp>)", 20932},
        {R"(<meta charset = "utf-8" />)", 65001},
        {R"(<meta name="author" content="x"><meta charset="big5">)", 950}, // a tag without charset is skipped
        {R"(<meta charset="koi8-r"><?xml version="1.0" encoding="big5"?>)", 950}, // unknown meta: XML decides
        {R"(<?xml version="1.0" encoding="ISO-8859-1"?><rss/>)", 1252},
        {R"(<?xml version='1.0' encoding='GBK'?><rss/>)", 936},
        {R"(<?xml version="1.0"?><rss/>)", 65001},
        {"plain text", 65001},
        {"", 65001},
        {R"(<meta http-equiv="refresh" content="5">)", 65001},
        {"<meta charset=", 65001}, // cut off inside the tag
    };
    for (const auto& [body, cp] : cases)
        EXPECT_EQ(DetectTextCodePage(body), cp) << body;
}

TEST(CodePageTest, DetectionReadsExactlyTheGivenBytes) {
    // A NUL inside the body does not end it...
    const std::string withNul = "\0\0<meta charset=\"big5\">"s;
    EXPECT_EQ(DetectTextCodePage(withNul), 950u);
    // ...and nothing after the given length is read, terminated or not.
    const std::string longer = R"(<html><meta charset="big5">)";
    EXPECT_EQ(DetectTextCodePage(std::string_view(longer).substr(0, 10)), 65001u);
    const char unterminated[] = {'<', '?', 'x', 'm', 'l', ' ', 'e', 'n', 'c'};
    EXPECT_EQ(DetectTextCodePage(std::string_view(unterminated, sizeof unterminated)), 65001u);
}

TEST(CodePageTest, BytesAndConversion) {
    EXPECT_EQ(FindBytes("abcabc", "ca"), 2u);
    EXPECT_EQ(FindBytes("abc", ""), 0u);
    EXPECT_EQ(FindBytes("abc", "x"), std::string_view::npos);

    EXPECT_EQ(AnsiToWide("caf\xe9", 1252), u"caf\u00e9");
    EXPECT_EQ(AnsiToWide("\xa4\xa4\xa4\xe5", 950), u"\u4e2d\u6587");
    EXPECT_EQ(AnsiToWide("\xd6\xd0", 936), u"\u4e2d");
    EXPECT_EQ(AnsiToWide("\x93\xfa", 932), u"\u65e5");
    EXPECT_EQ(AnsiToWide("\xc6\xfc", 20932), u"\u65e5");
    EXPECT_EQ(AnsiToWide("\xed\x95\x9c", CP_UTF8), u"\ud55c");
    EXPECT_EQ(AnsiToWide("x", 12345), std::nullopt);
}

} // namespace
