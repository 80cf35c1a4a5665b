#include "acquisition/CodePage.h"

#include "FeedTestSupport.h"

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
        // Tags and names in any case, wherever they stand in the body.
        {R"(<MeTa CharSet=BIG5>)", 950},
        {R"(<?XmL VERSION="1.0" ENCODING='GbK'?><rss/>)", 936},
        {std::string(5000, 'x') + "<me<met<metA<<META charset=\"Shift_JIS\">", 932},
        {"<p>a</p><met", 65001},
        {"<?xm", 65001},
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

// Bodies in charsets the table does not list are decoded with the charset they declare, when iconv
// knows it; UTF-16 and UTF-32 are known by their byte-order marks.
TEST(CodePageTest, BodiesDecodeInTheirOwnCharset) {
    const struct {
        std::string body;
        std::string charset;
        std::u16string text;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"windows-1252\"?><t>caf\xE9 \x80</t>", "windows-1252",
         u"<?xml version=\"1.0\" encoding=\"windows-1252\"?><t>caf\u00E9 \u20AC</t>"},
        {"<meta charset=\"KOI8-R\"><p>\xF0\xD2\xC9\xD7\xC5\xD4</p>", "koi8-r",
         u"<meta charset=\"KOI8-R\"><p>\u041F\u0440\u0438\u0432\u0435\u0442</p>"},
        {"<?xml version='1.0' encoding='iso-8859-15'?><t>\xA4</t>", "iso-8859-15",
         u"<?xml version='1.0' encoding='iso-8859-15'?><t>\u20AC</t>"},
        // The table's names keep their answers.
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>\x80</t>", "WINDOWS-1252",
         u"<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>\u20AC</t>"},
        {"<meta charset=\"big5\">\xA4\xA4", "CP950", u"<meta charset=\"big5\">\u4E2D"},
        // Names iconv does not know, or that cannot be what an ASCII declaration was written in.
        {"<?xml version=\"1.0\" encoding=\"x-no-such-set\"?><t>\xC3\xA9</t>", "UTF-8",
         u"<?xml version=\"1.0\" encoding=\"x-no-such-set\"?><t>\u00E9</t>"},
        {"<?xml version=\"1.0\" encoding=\"utf-16\"?><t/>", "UTF-8",
         u"<?xml version=\"1.0\" encoding=\"utf-16\"?><t/>"},
        {"plain", "UTF-8", u"plain"},
        {std::string("\xFF\xFE<\0t\0>\0\xE9\0", 10), "UTF-16LE", u"\uFEFF<t>\u00E9"},
        {std::string("\xFE\xFF\0<\0t\0>\0\xE9", 10), "UTF-16BE", u"\uFEFF<t>\u00E9"},
        {std::string("\xFF\xFE\0\0<\0\0\0", 8), "UTF-32LE", u"\uFEFF<"},
        // A bad sequence costs that character only: a lone surrogate its two bytes, a pair with a
        // lead byte both of its bytes; what follows keeps its alignment.
        {std::string("\xFF\xFE<\0a\0\x00\xD8"
                     "b\0>\0",
                     12),
         "UTF-16LE",
         u"\uFEFF<a\uFFFD"
         u"b>"},
        {std::string("\xFE\xFF\0a\xDC\x00\0b", 8), "UTF-16BE",
         u"\uFEFFa\uFFFD"
         u"b"},
        {"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\x93\xFA\x85\x81\x96\x7B\x85\x40", "CP932",
         u"<?xml version=\"1.0\" encoding=\"Shift_JIS\"?>\u65E5\uFFFD\u672C\uFFFD@"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.body);
        EXPECT_EQ(DetectTextCharset(c.body), c.charset);
        EXPECT_EQ(DecodeText(c.body), c.text);
    }
}

// A UTF-16 or UTF-32 document without a byte-order mark begins with its declaration in its own
// width and byte order; that decides before anything the server says.
TEST(CodePageTest, WideBodiesWithoutAMarkAreKnownByTheirDeclaration) {
    const std::u16string text =
        u"<?xml version=\"1.0\" encoding=\"utf-16\"?><t>caf\u00E9 \u20AC \U0001D11E</t>";
    const struct {
        size_t width;
        bool bigEndian;
        const char* charset;
    } cases[] = {
        {2, false, "UTF-16LE"},
        {2, true, "UTF-16BE"},
        {4, false, "UTF-32LE"},
        {4, true, "UTF-32BE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.charset);
        const std::string body = nztest::EncodeWide(text, c.width, c.bigEndian);
        for (const char* transport : {"", "iso-8859-1", "utf-8"}) {
            EXPECT_EQ(DetectTextCharset(body, transport), c.charset) << transport;
            EXPECT_EQ(DecodeText(body, transport), text) << transport;
        }
    }
    // Only a declaration tells: other wide text without a mark is not guessed at.
    EXPECT_EQ(DetectTextCharset(nztest::EncodeWide(u"<rss/>", 2, false)), "UTF-8");
    EXPECT_EQ(DetectTextCharset(std::string("<\0?\0", 4)), "UTF-8");
}

// A server's single-byte charset gives way to UTF-8 when the undeclared body is well-formed UTF-8
// with non-ASCII bytes in it: such a label is a server default, not what the text is in. Double-byte
// charsets, bodies that are no UTF-8, and the document's own declaration keep their word.
TEST(CodePageTest, ASingleByteLabelGivesWayToAUtf8Body) {
    const struct {
        const char* transport;
        std::string body;
        std::string charset;
        std::u16string text;
    } cases[] = {
        {"iso-8859-1",
         "<p>\xE2\x80\x9C"
         "dual-use\xE2\x80\x9D</p>",
         "UTF-8", u"<p>\u201Cdual-use\u201D</p>"},
        {"ISO-8859-1", "caf\xC3\xA9", "UTF-8", u"caf\u00E9"},
        {"windows-1252", "caf\xC3\xA9", "UTF-8", u"caf\u00E9"},
        {"koi8-r", "\xD0\x9F\xD1\x80\xD0\xB8", "UTF-8", u"\u041F\u0440\u0438"},
        {"us-ascii", "caf\xC3\xA9", "UTF-8", u"caf\u00E9"},
        {"iso-8859-15", "\xE2\x82\xAC", "UTF-8", u"\u20AC"},
        // Text that is no UTF-8 is what the label says.
        {"iso-8859-1", "caf\xE9", "WINDOWS-1252", u"caf\u00E9"},
        {"iso-8859-1", "caf\xC3\xA9 \xE9", "WINDOWS-1252", u"caf\u00C3\u00A9 \u00E9"},
        {"koi8-r", "\xF0\xD2\xC9", "koi8-r", u"\u041F\u0440\u0438"},
        {"iso-8859-1", "plain", "WINDOWS-1252", u"plain"},
        // Double-byte charsets read such bytes as their own characters.
        {"shift_jis", "\xE6\x97\xA5", "CP932", *AnsiToWide("\xE6\x97\xA5", 932)},
        {"gbk", "\xC3\xA9", "CP936", *AnsiToWide("\xC3\xA9", 936)},
        {"euc-kr", "\xEA\xB0\x80", "CP949", *AnsiToWide("\xEA\xB0\x80", 949)},
        // The document's own declaration is not second-guessed.
        {"", "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><t>\xC3\xA9</t>", "WINDOWS-1252",
         u"<?xml version=\"1.0\" encoding=\"iso-8859-1\"?><t>\u00C3\u00A9</t>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.transport) + ": " + c.body);
        EXPECT_EQ(DetectTextCharset(c.body, c.transport), c.charset);
        EXPECT_EQ(DecodeText(c.body, c.transport), c.text);
    }
}

// For an XML media type the server's charset holds over the document's declaration (only a UTF-8
// label on a body that is no UTF-8 gives way to it); a meta tag names the charset of an HTML page
// only, where a browser looks for it, never of a feed that quotes one.
TEST(CodePageTest, AFeedsCharsetComesFromItsServerMarkAndDeclaration) {
    const std::string latin1Declared =
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss>caf\xC3\xA9</rss>";
    const std::string quotedMeta =
        "<rss><item><description><![CDATA[<meta charset=\"iso-8859-1\">]]></description>"
        "<title>caf\xC3\xA9</title></item></rss>";
    const struct {
        const char* contentType;
        std::string body;
        std::string charset;
    } cases[] = {
        {"application/rss+xml; charset=utf-8", latin1Declared, "UTF-8"},
        {"text/xml; charset=koi8-r", latin1Declared, "UTF-8"}, // a single-byte label on UTF-8
        {"Application/Atom+XML ; charset=windows-1251",
         "<?xml version=\"1.0\" encoding=\"utf-8\"?><f>\xCF</f>", "windows-1251"},
        {"application/xml; charset=utf-8",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><rss>caf\xE9</rss>", "WINDOWS-1252"},
        {"text/html; charset=koi8-r", latin1Declared, "WINDOWS-1252"}, // no XML type: the document's word
        {"application/rss+xml", latin1Declared, "WINDOWS-1252"},
        {"application/rss+xml; charset=utf-8", "\xFF\xFE<\0r\0/\0>\0", "UTF-16LE"}, // a mark decides
        {"application/rss+xml; charset=iso-8859-1",
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"big5\"?><r/>", "UTF-8"},
        // A quoted meta tag is no declaration of the feed, whatever it is served as.
        {"", quotedMeta, "UTF-8"},
        {"text/html", quotedMeta, "UTF-8"},
        {"application/rss+xml", "<?xml version=\"1.0\"?>" + quotedMeta, "UTF-8"},
        {"", "<?xml version=\"1.0\"?><!-- c --><feed><![CDATA[<?xml encoding=\"big5\"?>]]></feed>", "UTF-8"},
        // A page's meta tag counts in its head, not in its body.
        {"text/html", "<!DOCTYPE html><html><head><meta charset=\"big5\"></head></html>", "CP950"},
        {"text/html", "<html><head><title>t</title></head><body><meta charset=\"big5\"></body></html>",
         "UTF-8"},
        {"", std::string(40000, ' ') + "<html><head><meta charset=\"big5\">", "UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.contentType) + ": " + c.body.substr(0, 80));
        EXPECT_EQ(
            DetectTextCharset(c.body, CharsetOfContentType(c.contentType), IsXmlMediaType(c.contentType)),
            c.charset);
    }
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
