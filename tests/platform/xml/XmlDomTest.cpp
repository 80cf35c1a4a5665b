#include "platform/xml/XmlDom.h"

#include "TestSupport.h"
#include "platform/text/Text.h"

#include <atomic>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <libxml/globals.h>
#include <libxml/hash.h>
#include <libxml/tree.h>
#include <libxml/xmlmemory.h>

namespace {

void WriteDeviceFile(const std::string& name, const std::string& bytes) {
    std::ofstream(nztest::DeviceRoot() / name, std::ios::binary) << bytes;
}

std::vector<std::u16string> Names(const std::vector<XMLDOMNode>& nodes) {
    std::vector<std::u16string> out;
    for (const auto& n : nodes)
        out.push_back(n.nodeName());
    return out;
}

TEST(XmlDomTest, ReadsNamesChildrenAttributesAndText) {
    XMLDOMDocument doc;
    ASSERT_TRUE(
        doc.loadXML(u"<?xml version=\"1.0\"?>\n"
                    u"<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\">\n"
                    u"  <channel>\n"
                    u"    <title> Caf\u00e9 &amp; more </title>\n"
                    u"    <itunes:image href=\"http://a.example/i.png\"/>\n"
                    u"    <!-- note -->\n"
                    u"    <description><![CDATA[<b>bold</b>]]></description>\n"
                    u"    <item><title>One</title></item>\n"
                    u"    <item><title></title></item>\n"
                    u"  </channel>\n"
                    u"</rss>"));
    XMLDOMNode root = doc.documentElement();
    EXPECT_EQ(root.nodeName(), u"rss");
    std::u16string v;
    EXPECT_TRUE(root.getAttribute(u"version", v));
    EXPECT_EQ(v, u"2.0");
    EXPECT_TRUE(root.getAttribute(u"xmlns:itunes", v));
    EXPECT_EQ(v, u"http://www.itunes.com/dtds/podcast-1.0.dtd");
    EXPECT_FALSE(root.getAttribute(u"missing", v));

    XMLDOMNode channel = root.selectSingleNode(u"channel");
    ASSERT_TRUE(channel);
    // Blank text between elements is dropped; everything else stays in document order.
    EXPECT_EQ(Names(channel.childNodes()),
              (std::vector<std::u16string>{u"title", u"itunes:image", u"#comment", u"description", u"item",
                                           u"item"}));
    EXPECT_EQ(channel.selectSingleNode(u"title").text(), u"Caf\u00e9 & more");
    EXPECT_EQ(channel.selectSingleNode(u"title").firstChild().nodeValue(), u" Caf\u00e9 & more ");
    XMLDOMNode image = channel.selectSingleNode(u"itunes:image");
    EXPECT_TRUE(image.getAttribute(u"href", v));
    EXPECT_EQ(v, u"http://a.example/i.png");
    XMLDOMNode cdata = channel.selectSingleNode(u"description").firstChild();
    EXPECT_EQ(cdata.nodeType(), NODE_CDATA_SECTION);
    EXPECT_EQ(cdata.nodeValue(), u"<b>bold</b>");
    auto items = channel.selectNodes(u"item");
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].selectSingleNode(u"title").text(), u"One");
    EXPECT_FALSE(items[1].selectSingleNode(u"title").firstChild()); // empty element: no child
    EXPECT_EQ(channel.selectNodes(u"*").size(), 5u);
    EXPECT_FALSE(channel.selectSingleNode(u"image")); // names match as written, prefix included
}

TEST(XmlDomTest, EncodingsAreHonouredWhereTheyApply) {
    // Bytes from a file: the declaration (or a byte-order mark) decides.
    WriteDeviceFile("latin1.xml", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>caf\xE9</t>");
    WriteDeviceFile("cp1252.xml", "<?xml version=\"1.0\" encoding=\"windows-1252\"?><t>\x93q\x94</t>");
    WriteDeviceFile("utf16.xml", std::string("\xFF\xFE<\0t\0>\0\xE9\0<\0/\0t\0>\0", 18));
    WriteDeviceFile("plain.xml", "<t>\xC3\xA9</t>");
    struct Case {
        const char16_t* path;
        std::u16string text;
    } cases[] = {
        {u"\\latin1.xml", u"caf\u00e9"},
        {u"\\cp1252.xml", u"\u201cq\u201d"},
        {u"\\utf16.xml", u"\u00e9"},
        {u"\\plain.xml", u"\u00e9"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.path));
        XMLDOMDocument doc;
        ASSERT_TRUE(doc.load(c.path)) << WideToUtf8(doc.parseError());
        EXPECT_EQ(doc.documentElement().text(), c.text);
    }
    // Text that is already decoded keeps its characters whatever it declares.
    XMLDOMDocument doc;
    ASSERT_TRUE(doc.loadXML(u"\xFEFF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>\u00e9\u4e2d</t>"));
    EXPECT_EQ(doc.documentElement().text(), u"\u00e9\u4e2d");
    using namespace std::string_literals;
    // The same text in UTF-8 loads the same way: one byte-order mark dropped, the declaration ignored.
    for (const std::u16string& text : {u"\xFEFF<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><t>\u00e9</t>"s,
                                       u"\xFEFF\xFEFF<t/>"s, u"<t>\U0001F600</t>"s}) {
        SCOPED_TRACE(WideToUtf8(text));
        XMLDOMDocument wide;
        XMLDOMDocument narrow;
        const bool loaded = wide.loadXML(text);
        EXPECT_EQ(narrow.loadUtf8(WideToUtf8(text)), loaded);
        if (loaded)
            EXPECT_EQ(narrow.xml(), wide.xml());
    }
    EXPECT_FALSE(doc.load(u"\\no-such-file.xml"));
}

TEST(XmlDomTest, NothingOutsideTheDocumentIsRead) {
    WriteDeviceFile("secret.txt", "TOP-SECRET");
    WriteDeviceFile("defs.dtd", "<!ENTITY leak \"FROM-DTD\">");
    std::string root = nztest::DeviceRoot().string();
    const std::u16string inputs[] = {
        Utf8ToWide("<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + root + "/secret.txt\">]><r>&x;</r>"),
        Utf8ToWide("<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + root + "/defs.dtd\"> %p;]><r>&leak;</r>"),
        Utf8ToWide("<!DOCTYPE r SYSTEM \"file://" + root + "/defs.dtd\"><r>&leak;</r>"),
        u"<!DOCTYPE r [<!ENTITY x SYSTEM \"http://127.0.0.1:9/x\">]><r>&x;</r>",
    };
    for (const auto& input : inputs) {
        SCOPED_TRACE(WideToUtf8(input));
        XMLDOMDocument doc;
        if (doc.loadXML(input)) {
            EXPECT_EQ(doc.documentElement().text().find(u"SECRET"), std::u16string::npos);
            EXPECT_EQ(doc.documentElement().text().find(u"FROM-DTD"), std::u16string::npos);
        }
        // Nor when a document that is not well-formed is read as far as it goes.
        XMLDOMDocument recovered;
        ASSERT_TRUE(recovered.loadUtf8Recovering(WideToUtf8(input) + "<r>&"));
        EXPECT_EQ(recovered.documentElement().text().find(u"SECRET"), std::u16string::npos);
        EXPECT_EQ(recovered.documentElement().text().find(u"FROM-DTD"), std::u16string::npos);
    }
    // Entities defined inside the document are expanded.
    XMLDOMDocument doc;
    ASSERT_TRUE(doc.loadXML(u"<!DOCTYPE r [<!ENTITY n \"Nuvra\">]><r>&n; Zavive</r>"));
    EXPECT_EQ(doc.documentElement().text(), u"Nuvra Zavive");
}

TEST(XmlDomTest, BadDocumentsFailCleanly) {
    auto nested = [](int depth) {
        std::u16string s;
        for (int i = 0; i < depth; ++i)
            s += u"<a>";
        for (int i = 0; i < depth; ++i)
            s += u"</a>";
        return s;
    };
    // Recovery keeps what a document that is not well-formed yields, but the limits hold for it
    // as well, and text without an element is nothing.
    struct Case {
        std::u16string input;
        bool loads;
        bool recovers;
    } cases[] = {
        {nested(100), true, true},
        // libxml2's nesting limit stays in force; recovery closes what is open past it.
        {nested(100000), false, true},
        {u"<a><b></a>", false, true},
        {u"", false, false},
        {u"just text", false, false},
        {u"<a>&undefined;</a>", false, true},
        {u"<itunes:author>x</itunes:author>", true, true}, // an undeclared prefix is kept as written
        // A text node over libxml2's size limit stops the parser, here without marking the document
        // ill-formed: what was read up to there ("y&") is no document.
        {u"<r><a>y&amp;" + std::u16string(11 * 1024 * 1024, u'x') + u"</a><b>later</b></r>", false, false},
        {u"<r><a>" + std::u16string(1024 * 1024, u'x') + u"</a><b>later</b></r>", true, true},
        // A named DTD that is never read cannot declare an entity: the reference is no text to drop.
        {u"<!DOCTYPE r SYSTEM \"r.dtd\"><r>Caf&eacute;</r>", false, true},
        {u"<!DOCTYPE r SYSTEM \"r.dtd\"><r a=\"&nbsp;\"/>", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.input.substr(0, 40)));
        XMLDOMDocument doc;
        EXPECT_EQ(doc.loadXML(c.input), c.loads);
        EXPECT_EQ(doc.parseError().empty(), c.loads);
        EXPECT_EQ(static_cast<bool>(doc.documentElement()), c.loads);
        XMLDOMDocument recovered;
        EXPECT_EQ(recovered.loadUtf8Recovering(WideToUtf8(c.input)), c.recovers);
        EXPECT_EQ(static_cast<bool>(recovered.documentElement()), c.recovers);
    }
    // What recovery reads: HTML entities nobody declared, a name nobody knows as written, and the
    // elements left open closed by their parent's end tag. A document cut short is none.
    XMLDOMDocument recovered;
    ASSERT_TRUE(recovered.loadUtf8Recovering("<r><a>Caf&eacute;&nbsp;&no-such;!</a><b>lat</r>"));
    EXPECT_EQ(recovered.documentElement().selectSingleNode(u"a").text(), u"Caf\u00E9\u00A0&no-such;!");
    EXPECT_EQ(recovered.documentElement().selectSingleNode(u"b").text(), u"lat");
    // A section left open ends with its element, a CDATA section keeping its text: the document
    // came whole when its root closes after it.
    for (const char* leftOpen :
         {"<r><a><![CDATA[x</a><b>y</b></r>", "<r><a><!-- x</a><b>y</b></r>", "<r><a><?pi x</a><b>y</b></r>",
          "<r><a><![CDATA[x</a><b><![CDATA[y]]></b></r>"}) {
        SCOPED_TRACE(leftOpen);
        XMLDOMDocument whole;
        ASSERT_TRUE(whole.loadUtf8Recovering(leftOpen));
        EXPECT_EQ(whole.documentElement().selectSingleNode(u"a").text(),
                  std::string_view(leftOpen).find("CDATA[x") != std::string_view::npos ? u"x" : u"");
        EXPECT_EQ(whole.documentElement().selectSingleNode(u"b").text(), u"y");
    }
    for (const char* cutShort :
         {"<r><a>Caf&eacute;&nbsp;&no-such;!</a><b>lat", "<r><a>x</a></", "<r><a>x</a", "<r><![CDATA[x",
          "<r><!-- x", "<r><a><![CDATA[x</a>", "<r><a><!-- x</a><b>"}) {
        SCOPED_TRACE(cutShort);
        XMLDOMDocument cut;
        EXPECT_FALSE(cut.loadUtf8Recovering(cutShort));
        EXPECT_FALSE(cut.documentElement());
    }
    // All of it came when only the root end tag's '>' is missing.
    XMLDOMDocument unfinished;
    ASSERT_TRUE(unfinished.loadUtf8Recovering("<r><a>x</a></r \n"));
    EXPECT_EQ(unfinished.documentElement().text(), u"x");
    XMLDOMDocument prefixed;
    ASSERT_TRUE(prefixed.loadXML(u"<itunes:author>x</itunes:author>"));
    EXPECT_EQ(prefixed.documentElement().nodeName(), u"itunes:author");
}

// The RSS 0.91 DOCTYPE declares the HTML 4 entities: they are read, in text and attributes alike.
// A name that is not among them is refused, never dropped.
TEST(XmlDomTest, RssZeroNineOneDoctypeReadsHtmlEntities) {
    const std::u16string doctype = u"<!DOCTYPE rss PUBLIC \"-//Netscape Communications//DTD RSS 0.91//EN\" "
                                   u"\"http://my.netscape.com/publish/formats/rss-0.91.dtd\">";
    XMLDOMDocument doc;
    ASSERT_TRUE(doc.loadXML(doctype + u"<rss version=\"0.91\"><t a=\"&copy;&nbsp;2024\">Caf&eacute; &amp; "
                                      u"cr&egrave;me &mdash; &euro;5 &eacute;</t></rss>"))
        << WideToUtf8(doc.parseError());
    const XMLDOMNode t = doc.documentElement().firstChild();
    EXPECT_EQ(t.text(), u"Caf\u00E9 & cr\u00E8me \u2014 \u20AC5 \u00E9");
    std::u16string a;
    ASSERT_TRUE(t.getAttribute(u"a", a));
    EXPECT_EQ(a, u"\u00A9\u00A02024");
    EXPECT_FALSE(doc.loadXML(doctype + u"<rss><t>&notanentity;</t></rss>"));
    // Other DOCTYPEs do not declare them.
    EXPECT_FALSE(
        doc.loadXML(u"<!DOCTYPE rss SYSTEM \"http://example.com/other.dtd\"><rss>Caf&eacute;</rss>"));
}

TEST(XmlDomTest, CreatedDocumentSavesAndLoadsBackEqual) {
    XMLDOMDocument doc;
    XMLDOMNode opml = doc.setDocumentElement(doc.createElement(u"opml"));
    ASSERT_TRUE(opml);
    opml.setAttribute(u"version", u"1.1");
    XMLDOMNode body = opml.appendChild(doc.createElement(u"body"));
    XMLDOMNode outline = body.appendChild(doc.createElement(u"outline"));
    outline.setAttribute(u"text", u"Tom & \"Jerry\" <\u4e2d>\x01");
    outline.setAttribute(u"xmlUrl", u"http://a.example/?a=1&b=2");
    XMLDOMNode title = opml.appendChild(doc.createElement(u"title"));
    title.appendChild(doc.createTextNode(u"a < b"));
    title.appendChild(doc.createTextNode(u" & c"));
    doc.createElement(u"orphan"); // never attached: freed with the document
    ASSERT_TRUE(doc.save(u"\\saved.opml"));

    std::string bytes = nztest::ReadFileBytes(nztest::DeviceRoot() / "saved.opml");
    EXPECT_EQ(bytes.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>", 0), 0u);
    XMLDOMDocument back;
    ASSERT_TRUE(back.load(u"\\saved.opml")) << WideToUtf8(back.parseError());
    XMLDOMNode o = back.documentElement().selectSingleNode(u"body").selectSingleNode(u"outline");
    std::u16string v;
    ASSERT_TRUE(o.getAttribute(u"text", v));
    EXPECT_EQ(v, u"Tom & \"Jerry\" <\u4e2d>"); // the control character cannot be carried and is dropped
    ASSERT_TRUE(o.getAttribute(u"xmlUrl", v));
    EXPECT_EQ(v, u"http://a.example/?a=1&b=2");
    EXPECT_EQ(back.documentElement().selectSingleNode(u"title").text(), u"a < b & c");
    EXPECT_EQ(back.xml(), doc.xml());
}

// The bytes libxml2 asks for while it is counted: its work, where the quadratic cases below
// allocate (a comment's text read again to the end, text joined and re-measured per reference).
std::atomic<size_t> libxmlBytes{0};
void* CountedMalloc(size_t size) {
    libxmlBytes += size;
    return std::malloc(size);
}
void* CountedRealloc(void* block, size_t size) {
    libxmlBytes += size;
    return std::realloc(block, size);
}
char* CountedStrdup(const char* text) {
    libxmlBytes += std::strlen(text) + 1;
    return strdup(text);
}

// Counts what libxml2 allocates while it lives; the allocator is the same underneath, so blocks
// cross freely.
class CountLibxmlBytes {
public:
    CountLibxmlBytes() {
        xmlMemGet(&free_, &malloc_, &realloc_, &strdup_);
        libxmlBytes = 0;
        xmlMemSetup(std::free, CountedMalloc, CountedRealloc, CountedStrdup);
    }
    ~CountLibxmlBytes() { xmlMemSetup(free_, malloc_, realloc_, strdup_); }
    size_t Bytes() const { return libxmlBytes; }

private:
    xmlFreeFunc free_ = nullptr;
    xmlMallocFunc malloc_ = nullptr;
    xmlReallocFunc realloc_ = nullptr;
    xmlStrdupFunc strdup_ = nullptr;
};

// Documents that cost libxml2 alone quadratic work load in work that grows with them: counted by
// what libxml2 allocates, by the attributes a tag keeps and the entities a subset declares.
TEST(XmlDomTest, LoadsDoWorkThatGrowsWithTheirInput) {
    std::string items;
    for (int i = 0; i < 2000; ++i)
        items += "<item><title>Entry " + std::to_string(i) +
                 "</title><description>Text <!-- note</description></item>";
    const std::string comments = "<rss><channel>" + items + "</channel></rss>";
    std::string references = "<!DOCTYPE rss [<!ENTITY e \"" + std::string(64, 'x') + "\">]><rss><d>";
    for (int i = 0; i < 20'000; ++i)
        references += "&e;";
    references += "</d></rss>";
    {
        // A strict load stops at its first fatal error: it went on, each comment left open read to
        // the end again.
        XMLDOMDocument doc;
        const CountLibxmlBytes count;
        EXPECT_FALSE(doc.loadUtf8(comments));
        EXPECT_LT(count.Bytes(), 16 * comments.size());
    }
    {
        // References expand to the document's size at most: past it the strict load fails and
        // recovery keeps what is within it.
        XMLDOMDocument doc;
        const CountLibxmlBytes count;
        EXPECT_FALSE(doc.loadUtf8(references));
        EXPECT_LT(count.Bytes(), 16 * references.size());
        XMLDOMDocument recovered;
        ASSERT_TRUE(recovered.loadUtf8Recovering(references));
        const size_t expanded = recovered.documentElement().text().size();
        EXPECT_GT(expanded, references.size() / 2);
        EXPECT_LE(expanded, 2 * references.size());
    }
    // Within the document's size they are read, as characters.
    XMLDOMDocument few;
    ASSERT_TRUE(few.loadUtf8(
        "<!DOCTYPE r [<!ENTITY e \"ab\"><!ENTITY m \"<b>&e;</b>\">]><r a=\"&e;&e;\">&e;&m;&e;</r>"));
    EXPECT_EQ(few.documentElement().text(), u"ababab");
    EXPECT_EQ(few.documentElement().attributes(),
              (std::vector<std::pair<std::u16string, std::u16string>>{{u"a", u"abab"}}));

    // One tag keeps its first 128 attributes; the rest of the document is read.
    std::string tag = "<r><t";
    for (int i = 0; i < 40'000; ++i)
        tag += " a" + std::to_string(i) + "='v'";
    tag += ">x</t><u>y</u></r>";
    XMLDOMDocument attributes;
    ASSERT_TRUE(attributes.loadUtf8(tag)) << WideToUtf8(attributes.parseError());
    const std::vector<std::pair<std::u16string, std::u16string>> kept =
        attributes.documentElement().firstChild().attributes();
    EXPECT_EQ(kept.size(), 128u);
    EXPECT_EQ(kept.at(127).first, u"a127");
    EXPECT_EQ(attributes.documentElement().text(), u"xy");

    // The first 10,000 entity declarations count.
    std::string subset = "<!DOCTYPE r [";
    for (int i = 0; i < 200'000; ++i)
        subset += "<!ENTITY e" + std::to_string(i) + " 'w" + std::to_string(i) + "'>";
    XMLDOMDocument declared;
    ASSERT_TRUE(declared.loadUtf8(subset + "]><r>&e9999;</r>")) << WideToUtf8(declared.parseError());
    EXPECT_EQ(declared.documentElement().text(), u"w9999");
    const xmlDtd* dtd = declared.documentElement().raw()->doc->intSubset;
    ASSERT_NE(dtd, nullptr);
    EXPECT_EQ(xmlHashSize(static_cast<xmlHashTablePtr>(dtd->entities)), 10'000);
    EXPECT_FALSE(declared.loadUtf8(subset + "]><r>&e10000;</r>"));
}

} // namespace
