#include "platform/xml/XmlRepair.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::string_view kEntries[] = {"item", "entry"};

// The rules of damaged markup, text in and text out, where the refresh tests do not show them.
TEST(XmlRepairTest, DamagedMarkupIsWrittenAsItsWriterMeantIt) {
    const struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"end tag in another case", "<rss><channel><item><Title>A</title></item></channel></rss>",
         "<rss><channel><item><Title>A</Title></item></channel></rss>"},
        {"the name as written first", "<r><a><A>x</a></A></r>", "<r><a><A>x</A></a></r>"},
        // A misspelt end tag ends a field of text only when it is that field's name: others are
        // left out as before.
        {"misspelt", "<rss><channel><item><title>A</b>B</titel></item></channel></rss>",
         "<rss><channel><item><title>AB</title></item></channel></rss>"},
        {"not misspelt enough", "<rss><channel><item><guid>A</id><link>L</link></item></channel></rss>",
         "<rss><channel><item><guid>A</guid><link>L</link></item></channel></rss>"},
        // Atom's link and category carry their address or term: empty; RSS's category holds text.
        {"empty by nature",
         "<feed><entry><link href=\"x\"><category "
         "term=\"t\"><category>c</category><title>T</title></entry></feed>",
         "<feed><entry><link href=\"x\"/><category "
         "term=\"t\"/><category>c</category><title>T</title></entry></feed>"},
        // The HTML a description holds stays in it; a field of an entry ends it.
        {"field of text", "<rss><channel><item><description>a<b>b</b><p>c<link>L</item></channel></rss>",
         "<rss><channel><item><description>a<b>b</b><p>c</p></description><link>L</link></item></channel></"
         "rss>"},
        // A '<' in a quoted value is a character, unless the quote never closes before markup.
        {"quoted values", "<r><a t=\"x <y>\" u=\"1\"/><b c=\"d>e</b><f g=\"h\"/></r>",
         "<r><a t=\"x &#60;y>\" u=\"1\"/><b c=\"d>e\"></b><f g=\"h\"/></r>"},
        {"written twice", "<r><a/></r>\n<r><b/></r>", "<r><a/></r>"},
        {"footer written twice", "<r><a/></r><b/></r>", "<r><a/><b/></r>"},
        {"section left open in an element left open",
         "<rss><channel><item><description>x<b>y<!-- "
         "z</description></item><item><b>w</b></item></channel></rss>",
         "<rss><channel><item><description>x<b>y</b></description></item><item><b>w</b></item></channel></"
         "rss>"},
        {"comment without its hyphen pairs", "<r><!-- a -- b --><![CDATA[ -- ]]></r>",
         "<r><!-- a  - b --><![CDATA[ -- ]]></r>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(XmlRepair::Repair(c.in, kEntries), c.out);
    }
    // The raw text for the parser's own recovery keeps all but the hyphen pairs in comments.
    EXPECT_EQ(XmlRepair::QuietComments("<r><!-- a -- b --><![CDATA[ <!-- -- ]]><!-- c --"),
              "<r><!-- a  - b --><![CDATA[ <!-- -- ]]><!-- c   ");
    // A tag keeps kMaxTagAttributes attributes, far past any real one.
    std::string many = "<r";
    for (int i = 0; i < 300; ++i)
        many += " a" + std::to_string(i) + "=\"v\"";
    const std::optional<std::string> kept = XmlRepair::Repair(many + "/>");
    ASSERT_TRUE(kept);
    const std::string last = "a" + std::to_string(kMaxTagAttributes - 1);
    EXPECT_NE(kept->find(last + "=\"v\""), std::string::npos);
    EXPECT_EQ(kept->find("a" + std::to_string(kMaxTagAttributes) + "="), std::string::npos);
}

} // namespace
