/*
 * Tests CXMLParser and its string helpers. A file written under the device root is loaded by its
 * device path, and nodes are read through static accessors that give empty text for a null node, a
 * missing attribute or an element without children. Too-deep, unbalanced or empty text fails to
 * load and leaves no document element. A doctype whose entity names a local file must not bring
 * that file's text into the document.
 */
#include "acquisition/XMLParser.h"

#include "TestSupport.h"
#include "platform/text/Text.h"

#include <fstream>
#include <gtest/gtest.h>

namespace {

TEST(XMLParserTest, LoadsAndReadsNodes) {
    // The title uses the Latin-1 byte E9 under an ISO-8859-1 declaration, so reading back U+00E9
    // shows the declared encoding is used.
    std::ofstream(nztest::DeviceRoot() / "sync.xml", std::ios::binary)
        << "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>"
           "<syncData><channel title=\"Caf\xE9\" "
           "empty=\"\"><name>News</name><none></none></channel></syncData>";
    CXMLParser parser;
    ASSERT_TRUE(parser.LoadXmlFile(u"\\sync.xml"));
    XMLDOMNode channel = parser.GetDocument()->documentElement().selectSingleNode(u"channel");
    EXPECT_EQ(CXMLParser::GetNodeName(channel), u"channel");
    EXPECT_EQ(CXMLParser::GetNodeName(XMLDOMNode()), u"");
    EXPECT_EQ(CXMLParser::GetAttribute(channel, u"title"), u"Caf\u00e9");
    EXPECT_EQ(CXMLParser::GetAttribute(channel, u"empty"), u"");
    EXPECT_EQ(CXMLParser::GetAttribute(channel, u"missing"), u""); // never an exception
    EXPECT_EQ(CXMLParser::GetFirstChildValue(channel.selectSingleNode(u"name")), u"News");
    EXPECT_EQ(CXMLParser::GetFirstChildValue(channel.selectSingleNode(u"none")), u"");
    EXPECT_EQ(CXMLParser::GetFirstChildValue(XMLDOMNode()), u"");
}

TEST(XMLParserTest, HostileOrBrokenTextFailsCleanly) {
    std::ofstream(nztest::DeviceRoot() / "passwd", std::ios::binary) << "root:SECRET";
    std::u16string deep;
    for (int i = 0; i < 5000; ++i)
        deep = u"<a>" + deep + u"</a>"; // deeper than the parser allows
    const std::u16string bad[] = {deep, u"<rss><channel></rss>", u""};
    for (const auto& text : bad) {
        CXMLParser parser;
        EXPECT_FALSE(parser.LoadXmlDoc(text));
        EXPECT_FALSE(parser.GetDocument()->documentElement());
    }
    CXMLParser xxe;
    std::u16string doc = Utf8ToWide("<!DOCTYPE rss [<!ENTITY e SYSTEM \"file://" +
                                    (nztest::DeviceRoot() / "passwd").string() + "\">]><rss>&e;</rss>");
    // Either refusing the document or loading it without the file's text passes; only text
    // containing SECRET fails.
    if (xxe.LoadXmlDoc(doc)) {
        EXPECT_EQ(xxe.GetDocument()->documentElement().text().find(u"SECRET"), std::u16string::npos);
    }
}

TEST(XMLParserTest, VariantAndComStringHelpers) {
    CVariant number(LONG{42});
    EXPECT_EQ(VariantToString(number), u"42");
    CVariant text(std::u16string_view(u"abc"));
    EXPECT_EQ(VariantToString(text), u"abc");
    CVariant bytes(std::span<const BYTE>(reinterpret_cast<const BYTE*>("xy"), 2));
    EXPECT_THROW(VariantToString(bytes), ComError);

    // C3 A9 is the UTF-8 form of é, so the expected string shows the conversion reads UTF-8 and
    // lowering leaves é as it is.
    BSTR s = AnsiToBstr("Caf\xC3\xA9 ABC");
    ASSERT_NE(s, nullptr);
    LowerBstr(s);
    EXPECT_EQ(std::u16string(s, SysStringLen(s)), u"caf\u00e9 abc");
    SysFreeString(s);
    EXPECT_EQ(AnsiToBstr(nullptr), nullptr);
    // A null BSTR must be accepted without a crash.
    LowerBstr(nullptr);
}

} // namespace
