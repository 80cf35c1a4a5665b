/*
 * Tests for CFeedParser, which reads RSS 2.0, RSS 0.91, RSS 1.0 and Atom documents into a channel
 * object whose children are its kept entries. Most tests go through nztest::ParseFeed, which takes
 * the document text, a feed mode and optionally the feed's own address, and returns a
 * ParsedChannel that is empty when parsing fails. The fixture fixes the test clock so entries
 * without a date get a known time. Many tables run every case in both news and podcast mode, which
 * shows that link, content and address rules do not depend on the mode. Other tests drive
 * CFeedParser directly to cover loading, mode detection, failure cleanup and summaries.
 */
#include "acquisition/FeedParser.h"

#include "FeedTestSupport.h"
#include "platform/kernel/Time.h"
#include "platform/text/Text.h"
#include "storage/PodChannel.h"
#include "storage/PodItem.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using nztest::ParsedChannel;
using nztest::ParseFeed;

// Wraps entry markup in an RSS 2.0 document whose channel title is "T" and which declares the
// itunes, content, dc and slash prefixes used by the entries. channelExtra goes between the title
// and the items, so channel elements passed there come before every entry; a test that needs a
// channel element after the entries puts it inside the items string instead.
std::string Rss2(const std::string& items, const std::string& channelExtra = "") {
    return "<rss version=\"2.0\" xmlns:itunes=\"http://www.itunes.com/dtds/podcast-1.0.dtd\" "
           "xmlns:content=\"http://purl.org/rss/1.0/modules/content/\" "
           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
           "xmlns:slash=\"http://purl.org/rss/1.0/modules/slash/\"><channel><title>T</title>" +
           channelExtra + items + "</channel></rss>";
}

// Wraps markup in an Atom feed titled "F". feedAttributes is spliced in right after the namespace
// declaration with no separator, so callers start it with a space, as in " xml:base=...".
std::string Atom(const std::string& inner, const std::string& feedAttributes = "") {
    return "<feed xmlns=\"http://www.w3.org/2005/Atom\"" + feedAttributes + "><title>F</title>" + inner +
           "</feed>";
}

// Both feed modes, iterated by the tables below to check that a rule behaves the same for news and
// podcast parsing.
constexpr uint8_t kModes[] = {FEED_MODE_NEWS, FEED_MODE_PODCAST};

// Fixes "now" at 1,700,000,000 seconds for every test in this fixture; tests that check dates or
// the current-time fallback rely on it.
class FeedParserTest : public ::testing::Test {
protected:
    void SetUp() override { SetTestClock(&clock_); }
    // The clock is a member of the fixture and dies with it, so the global pointer is cleared
    // before that happens.
    void TearDown() override { SetTestClock(nullptr); }
    ManualTestClock clock_{1'700'000'000};
};

// One RSS 2.0 channel with channel-level fields, one lower-case item and one upper-case ITEM,
// checking which fields land where and which element counts as an entry.
TEST_F(FeedParserTest, Rss20ChannelAndEntryFields) {
    ParsedChannel ch = ParseFeed(Rss2(R"(
        <item><title>First</title><link>http://a/1</link><guid>g1</guid><subject>S</subject>
          <description>  plain  </description><slash:comments>12</slash:comments>
          <comments>http://a/1#c</comments><dc:creator>Ann</dc:creator>
          <pubDate>Tue, 10 Jun 2003 04:00:00 GMT</pubDate></item>
        <ITEM><TITLE>Upper</TITLE><Link>http://a/2</Link><PubDate>Wed, 11 Jun 2003 04:00:00 GMT</PubDate>
          <description>short</description><content:encoded><![CDATA[<b>full</b>]]></content:encoded></ITEM>)",
                                      "<link>http://a/</link><description>D</description>"
                                      "<pubDate>Mon, 09 Jun 2003 00:00:00 GMT</pubDate>"
                                      "<lastBuildDate>Tue, 10 Jun 2003 00:00:00 GMT</lastBuildDate>"),
                                 FEED_MODE_NEWS);
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->GetKind(), KIND_RSS_CHANNEL);
    EXPECT_EQ(ch->GetTitle(), u"T");
    EXPECT_EQ(ch->GetHtmlUrl(), u"http://a/");
    EXPECT_EQ(ch->GetDescription(), u"D");
    // 1055203200 is Tue 10 Jun 2003 00:00 GMT, the lastBuildDate; the channel's pubDate (09 Jun,
    // 1055116800) comes earlier in the document and is overwritten.
    EXPECT_EQ(ch->GetPubDate(), 1055203200); // the later element in the document wins
    // Only the channel element "item" is an entry; element names of entries match in any case.
    ASSERT_EQ(ch->GetChildCount(), 1);
    Item* first = ch->GetItemAt(0);
    EXPECT_EQ(first->GetKind(), KIND_RSS_ITEM);
    EXPECT_EQ(first->GetTitle(), u"First");
    EXPECT_EQ(first->GetLink(), u"http://a/1");
    EXPECT_EQ(first->GetGuid(), u"g1");
    EXPECT_EQ(first->GetSubject(), u"S");
    // The description "  plain  " is stored with its surrounding blanks trimmed.
    EXPECT_EQ(first->GetDescription(), u"plain");
    EXPECT_EQ(first->GetCommentCount(), 12);
    EXPECT_EQ(first->GetCommentsLink(), u"http://a/1#c");
    EXPECT_EQ(first->GetAuthor(), u"Ann");
    // 1055217600 is 10 Jun 2003 04:00 GMT, i.e. 1055203200 plus 4 * 3600; the item's pubDate sets
    // both its creation and last update time.
    EXPECT_EQ(first->GetCreateTime(), 1055217600);
    EXPECT_EQ(first->GetLastUpdateTime(), 1055217600);
    // Each kept entry records the handle of the channel it was parsed into.
    EXPECT_EQ(first->GetParentHandle(), ch->GetHandle());
    // With no content:encoded in this item, the content field stays empty and the description
    // holds the text.
    EXPECT_TRUE(first->GetContent().empty());
}

// Here the entry element is lower case but its children are not: TITLE, Link and PubDate are still
// read as title, link and date.
TEST_F(FeedParserTest, Rss20EntryNamesMatchInAnyCase) {
    ParsedChannel ch = ParseFeed(Rss2(R"(<item><TITLE>Upper</TITLE><Link>http://a/2</Link>
        <PubDate>Wed, 11 Jun 2003 04:00:00 GMT</PubDate><description>short</description>
        <content:encoded><![CDATA[<b>full</b>]]></content:encoded></item>)"),
                                 FEED_MODE_NEWS);
    ASSERT_TRUE(ch);
    ASSERT_EQ(ch->GetChildCount(), 1);
    Item* item = ch->GetItemAt(0);
    EXPECT_EQ(item->GetTitle(), u"Upper");
    EXPECT_EQ(item->GetLink(), u"http://a/2");
    // 1055304000 is Wed 11 Jun 2003 04:00 GMT, one day (86400 s) after the first test's item date.
    EXPECT_EQ(item->GetCreateTime(), 1055304000);
    EXPECT_EQ(item->GetDescription(), u"<b>full</b>"); // non-empty content wins over description
}

// An RSS 0.91 feed with its DOCTYPE reads the HTML entities that DOCTYPE declares, letters and all.
TEST_F(FeedParserTest, Rss091DoctypeKeepsHtmlEntities) {
    // &eacute;, &egrave; and &ucirc; are not XML entities, so they resolve only because the RSS
    // 0.91 DOCTYPE is recognised; the expected titles hold the decoded letters.
    ParsedChannel ch = ParseFeed(
        R"(<!DOCTYPE rss PUBLIC "-//Netscape Communications//DTD RSS 0.91//EN" "http://my.netscape.com/publish/formats/rss-0.91.dtd">
        <rss version="0.91"><channel><title>Caf&eacute;</title><link>http://c/</link>
        <item><title>Cr&egrave;me br&ucirc;l&eacute;e</title><link>http://c/1</link></item></channel></rss>)",
        FEED_MODE_NEWS);
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->GetTitle(), u"Caf\u00E9");
    ASSERT_EQ(ch->GetChildCount(), 1);
    EXPECT_EQ(ch->GetItemAt(0)->GetTitle(), u"Cr\u00E8me br\u00FBl\u00E9e");
}

// Each case is one RSS 2.0 item; kept says whether it survives as a child and title is the title
// it then has. A missing title is filled from the summary of the description, and an entry needs a
// link in news mode but may have an enclosure instead in podcast mode.
TEST_F(FeedParserTest, EntryDropAndTitleRules) {
    struct Case {
        const char* name;
        uint8_t mode;
        std::string item;
        bool kept;
        std::u16string title;
    };
    const Case cases[] = {
        {"no title: summary of the description", FEED_MODE_NEWS,
         "<item><link>http://x/</link><description>&lt;p&gt;Hello world&lt;/p&gt;</description></item>", true,
         u"Hello world"},
        {"neither title nor description", FEED_MODE_NEWS, "<item><link>http://x/</link></item>", false, u""},
        {"no link in news mode", FEED_MODE_NEWS, "<item><title>A</title></item>", false, u""},
        {"no link, enclosure in podcast mode", FEED_MODE_PODCAST,
         "<item><title>A</title><enclosure url=\"http://x/a.mp3\"/></item>", true, u"A"},
        {"no link, no enclosure in podcast mode", FEED_MODE_PODCAST, "<item><title>A</title></item>", false,
         u""},
        {"empty description clears an earlier one", FEED_MODE_NEWS,
         "<item><link>http://x/</link><description>old</description><description></description></item>",
         false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedChannel ch = ParseFeed(Rss2(c.item), c.mode);
        ASSERT_TRUE(ch);
        // A dropped entry leaves the channel itself intact with zero children; only the entry is
        // discarded.
        ASSERT_EQ(ch->GetChildCount(), c.kept ? 1 : 0);
        if (c.kept) {
            EXPECT_EQ(ch->GetItemAt(0)->GetTitle(), c.title);
        }
    }
}

// An entry without "link" takes its guid as its address when the guid is a web permalink.
TEST_F(FeedParserTest, PermalinkGuidStandsForAMissingLink) {
    // Each case adds markup after the item's title; an empty expected link means the whole entry
    // is dropped because it ends with no address.
    struct Case {
        const char* name;
        std::string inner;
        std::u16string link; // empty: the entry is dropped
    };
    const Case cases[] = {
        {"isPermaLink absent", "<guid>http://x/1</guid>", u"http://x/1"},
        {"isPermaLink true", "<guid isPermaLink=\"true\"> https://x/2 </guid>", u"https://x/2"},
        {"isPermaLink false", "<guid isPermaLink=\"false\">http://x/3</guid>", u""},
        {"guid that is no web address", "<guid>tag:x,2024:4</guid>", u""},
        {"guid that is only a scheme", "<guid>http://</guid>", u""},
        {"link present wins", "<link>http://x/page</link><guid>http://x/5</guid>", u"http://x/page"},
        {"link after the guid wins too", "<guid>http://x/6</guid><link>http://x/other</link>",
         u"http://x/other"},
        {"neither link nor guid", "", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ParsedChannel ch = ParseFeed(Rss2("<item><title>A</title>" + c.inner + "</item>"), FEED_MODE_NEWS);
        ASSERT_TRUE(ch);
        ASSERT_EQ(ch->GetChildCount(), c.link.empty() ? 0 : 1);
        if (!c.link.empty()) {
            EXPECT_EQ(ch->GetItemAt(0)->GetLink(), c.link);
        }
    }
}

// The entry has neither pubDate nor any other date element, so both times come from the fixture's
// clock.
TEST_F(FeedParserTest, EntryWithoutDateGetsTheCurrentTime) {
    ParsedChannel ch = ParseFeed(Rss2("<item><title>A</title><link>http://x/</link></item>"), FEED_MODE_NEWS);
    ASSERT_TRUE(ch);
    ASSERT_EQ(ch->GetChildCount(), 1);
    EXPECT_EQ(ch->GetItemAt(0)->GetCreateTime(), 1'700'000'000);
    EXPECT_EQ(ch->GetItemAt(0)->GetLastUpdateTime(), 1'700'000'000);
}

// Three podcast episodes plus iTunes channel tags; the channel title contains '/' and ':' to
// exercise how the folder path is derived.
TEST_F(FeedParserTest, PodcastChannelAndEpisodeTags) {
    ParsedChannel ch =
        ParseFeed(Rss2(R"(
        <item><title>E1</title><link>http://p/1</link>
          <enclosure url=" http://p/1.mp3&#10;" length="1234" type="audio/mpeg"/>
          <itunes:duration>1:02:03</itunes:duration></item>
        <item><title>E2</title><link>http://p/2</link>
          <enclosure url="http://p/2a.mp3" length="10"/><enclosure url="http://p/2b.mp3" length="-1" type="audio/x"/>
          <itunes:duration>62:03</itunes:duration></item>
        <item><title>E3</title><link>http://p/3</link>
          <enclosure url="http://p/3.mp4" length="5000000000"/><itunes:duration>3723</itunes:duration></item>)",
                       "<title>Talk: A/B</title><itunes:author>Host</itunes:author>"
                       "<itunes:image href=\"http://p/i.png\"/><itunes:summary>x</itunes:summary>"),
                  FEED_MODE_PODCAST);
    ASSERT_TRUE(ch);
    auto* pod = dynamic_cast<PodChannel*>(ch.get());
    ASSERT_NE(pod, nullptr);
    EXPECT_EQ(pod->GetTitle(), u"Talk: A/B");
    // The title "Talk: A/B" contains both characters, but the derived file path holds neither, so
    // it can be used as a single folder name.
    EXPECT_EQ(pod->GetFilePath().find_first_of(u"/:"), std::u16string::npos);
    EXPECT_FALSE(pod->GetFilePath().empty());
    EXPECT_EQ(pod->GetITunesAuthor(), u"Host");
    EXPECT_EQ(pod->GetITunesImage(), u"http://p/i.png");
    EXPECT_TRUE(pod->GetITunesSummary().empty());
    ASSERT_EQ(ch->GetChildCount(), 3);
    struct Expect {
        std::u16string link, type;
        int32_t length;
        int64_t duration;
    };
    // Durations are read only in the h:mm:ss shape here: 1:02:03 is 3600 + 2 * 60 + 3 = 3723
    // seconds, while "62:03" and a bare "3723" both give 0. The first URL loses its leading blank
    // and the trailing &#10; newline.
    const Expect expected[] = {
        {u"http://p/1.mp3", u"audio/mpeg", 1234, 3723},
        // a later enclosure overwrites what it has; -1 keeps the length
        {u"http://p/2b.mp3", u"audio/x", 10, 0},
        // a length beyond 32 bits is unknown, not a wrapped number
        {u"http://p/3.mp4", u"", 0, 0},
    };
    // Children keep document order, so index i matches expected[i].
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        auto* episode = dynamic_cast<PodItem*>(ch->GetItemAt(i));
        ASSERT_NE(episode, nullptr);
        EXPECT_EQ(episode->GetKind(), KIND_POD_ITEM);
        EXPECT_EQ(episode->GetEnclosureLink(), expected[i].link);
        EXPECT_EQ(episode->GetEnclosureType(), expected[i].type);
        EXPECT_EQ(episode->GetEnclosureLength(), expected[i].length);
        EXPECT_EQ(episode->GetDuration(), expected[i].duration);
    }
}

// RSS 1.0 places items beside the channel element rather than inside it, and uses dc:date for
// dates; the document is parsed in podcast mode to show that enclosures are still not read.
TEST_F(FeedParserTest, Rss10ChannelAndEntries) {
    ParsedChannel ch = ParseFeed(R"(<rdf:RDF xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#"
        xmlns="http://purl.org/rss/1.0/" xmlns:dc="http://purl.org/dc/elements/1.1/"
        xmlns:content="http://purl.org/rss/1.0/modules/content/">
      <channel><title>R1</title><link>http://r/</link><description>RD</description>
        <dc:date>2004-01-02T03:04:05Z</dc:date></channel>
      <item><title>One</title><link>http://r/1</link><dc:subject>first</dc:subject><subject>second</subject>
        <description>d</description><content:encoded>c</content:encoded><dc:creator>Bo</dc:creator>
        <dc:date>2004-01-03T00:00:00Z</dc:date><enclosure url="http://r/1.mp3"/></item>
      <item><TITLE>Two</TITLE><link>http://r/2</link></item>
    </rdf:RDF>)",
                                 FEED_MODE_PODCAST);
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->GetTitle(), u"R1");
    EXPECT_EQ(ch->GetHtmlUrl(), u"http://r/");
    EXPECT_EQ(ch->GetDescription(), u"RD");
    // 1073012645 is 2004-01-02T03:04:05Z: 1072915200 for 1 Jan, plus 86400, plus 3 * 3600 + 4 * 60
    // + 5.
    EXPECT_EQ(ch->GetPubDate(), 1073012645);
    EXPECT_TRUE(static_cast<PodChannel&>(*ch).GetFilePath().empty()); // no folder name for RSS 1.0
    // Names match exactly: "TITLE" is no title, so the second entry (no description) is dropped.
    ASSERT_EQ(ch->GetChildCount(), 1);
    auto* item = dynamic_cast<PodItem*>(ch->GetItemAt(0));
    ASSERT_NE(item, nullptr);
    // Both dc:subject and subject are read into the same field, and the later one in the document
    // ("second") is kept.
    EXPECT_EQ(item->GetSubject(), u"second");
    // As in RSS 2.0, non-empty content:encoded ("c") wins over description ("d").
    EXPECT_EQ(item->GetDescription(), u"c");
    EXPECT_EQ(item->GetAuthor(), u"Bo");
    // 1073088000 is 2004-01-03T00:00:00Z, taken from the entry's dc:date.
    EXPECT_EQ(item->GetCreateTime(), 1073088000);
    EXPECT_TRUE(item->GetEnclosureLink().empty()); // no enclosures in RSS 1.0
}

// An Atom feed with three link kinds on the channel and three entries covering enclosures, ids,
// structured and plain authors, and both date elements.
TEST_F(FeedParserTest, AtomChannelAndEntries) {
    ParsedChannel ch = ParseFeed(R"(<feed xmlns="http://www.w3.org/2005/Atom">
      <title>A</title><subtitle>Sub</subtitle><updated>2005-07-31T12:29:29Z</updated>
      <link rel="self" type="application/atom+xml" href="http://a/feed"/>
      <link href="http://a/untyped"/>
      <link rel="alternate" type="TEXT/HTML" href="http://a/"/>
      <entry><title>E1</title><link href="http://a/1"/><link rel="enclosure" href="http://a/1.mp3"/>
        <id>urn:1</id><author><name>Ann</name><email>a@a</email></author>
        <summary>s</summary><content type="html">&lt;p&gt;c&lt;/p&gt;</content>
        <published>2005-07-01T00:00:00Z</published><updated>2005-07-02T00:00:00Z</updated></entry>
      <entry><title>E2</title><link rel="enclosure" href="http://a/2.mp3"/></entry>
      <entry><title>E3</title><link rel="Alternate" href="http://a/3"/><author>Plain</author></entry>
    </feed>)",
                                 FEED_MODE_NEWS);
    ASSERT_TRUE(ch);
    EXPECT_EQ(ch->GetTitle(), u"A");
    EXPECT_EQ(ch->GetDescription(), u"Sub");
    // Of the three channel links, rel="self" is skipped, and the TEXT/HTML alternate that comes
    // after the untyped link is taken; the type is compared without regard to case.
    EXPECT_EQ(ch->GetHtmlUrl(), u"http://a/");
    // 1122812969 is 2005-07-31T12:29:29Z, taken from the feed's updated element.
    EXPECT_EQ(ch->GetPubDate(), 1122812969);
    // An enclosure link is never an entry's page link, and E2 has neither a page link nor an id,
    // so it is dropped even in news mode.
    ASSERT_EQ(ch->GetChildCount(), 2); // E2's only link is an enclosure: dropped
    Item* e1 = ch->GetItemAt(0);
    EXPECT_EQ(e1->GetLink(), u"http://a/1");
    // The Atom id becomes the entry's guid.
    EXPECT_EQ(e1->GetGuid(), u"urn:1");
    // A structured author yields only its name child; the email is not part of the author string.
    EXPECT_EQ(e1->GetAuthor(), u"Ann");
    EXPECT_EQ(e1->GetDescription(), u"<p>c</p>"); // the later of summary and content
    // 1120262400 is 2005-07-02T00:00:00Z, the value of updated, not published (2005-07-01,
    // 1120176000), even though published comes first.
    EXPECT_EQ(e1->GetCreateTime(), 1120262400);
    Item* e3 = ch->GetItemAt(1);
    EXPECT_EQ(e3->GetLink(), u"http://a/3");
    // Here rel="Alternate" is matched whatever its case, and a plain-text author element is taken
    // as is.
    EXPECT_EQ(e3->GetAuthor(), u"Plain");
}

// A link without an address points nowhere: it is skipped, and the rest of the feed is read.
TEST_F(FeedParserTest, AtomLinkWithoutAddressIsSkipped) {
    // Entries a to c each keep exactly one usable link among links with a missing, empty or blank
    // href; entry d has only a link without href and is expected to be dropped in every case.
    const std::string entries = R"(
      <entry><title>a</title><link href="http://ok/a"/></entry>
      <entry><title>b</title><link rel="alternate"/><link href="http://ok/b"/></entry>
      <entry><title>c</title><link href="http://ok/c"/><link href=""/><link href="  "/></entry>
      <entry><title>d</title><link type="text/html"/></entry>)"; // no address at all: dropped
    const struct {
        const char* name;
        std::string doc;
        std::u16string channelLink;
    } cases[] = {
        {"entry links", Atom(entries), u""},
        {"page link of the feed", Atom(R"(<link type="text/html"/>)" + entries), u""},
        {"after a good page link of the feed",
         Atom(R"(<link type="text/html" href="http://ok/"/><link rel="alternate" type="text/html"/>)" +
              entries),
         u"http://ok/"},
    };
    for (const auto& c : cases) {
        for (uint8_t mode : kModes) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << int(mode));
            ParsedChannel ch = ParseFeed(c.doc, mode);
            ASSERT_TRUE(ch);
            EXPECT_EQ(ch->GetHtmlUrl(), c.channelLink);
            // Three of the four entries survive in every combination of case and mode.
            ASSERT_EQ(ch->GetChildCount(), 3);
            EXPECT_EQ(ch->GetItemAt(0)->GetLink(), u"http://ok/a");
            EXPECT_EQ(ch->GetItemAt(1)->GetLink(), u"http://ok/b");
            EXPECT_EQ(ch->GetItemAt(2)->GetLink(), u"http://ok/c");
        }
    }
}

// The full text of an entry is kept whatever order content and summary come in; the summary only
// stands in when there is no content (none, empty, or kept elsewhere through "src").
TEST_F(FeedParserTest, AtomContentWinsOverSummary) {
    // Each inner snippet goes into one entry that already has a title and a link, so only the
    // description differs. A content element with src but no body, or an empty content element,
    // lets the summary stand in; of two contents the later one is kept.
    const struct {
        const char* inner;
        std::u16string description;
    } cases[] = {
        {"<summary>s</summary><content>c</content>", u"c"},
        {"<content>c</content><summary>s</summary>", u"c"},
        {"<content type=\"html\">&lt;p&gt;full&lt;/p&gt;</content><summary>teaser</summary>", u"<p>full</p>"},
        {"<summary>s</summary>", u"s"},
        {"<content>c</content>", u"c"},
        {"<summary>s</summary><content src=\"http://x/c.html\"/>", u"s"},
        {"<content></content><summary>s</summary>", u"s"},
        {"<content>c1</content><summary>s</summary><content>c2</content>", u"c2"},
    };
    // The Atom wrapper and entry title are the same for every case; the mode loop shows the rule
    // holds for both feed modes.
    for (const auto& c : cases) {
        for (uint8_t mode : kModes) {
            SCOPED_TRACE(testing::Message() << c.inner << ", mode " << int(mode));
            ParsedChannel ch = ParseFeed(
                Atom(std::string("<entry><title>t</title><link href=\"http://x/\"/>") + c.inner + "</entry>"),
                mode);
            ASSERT_TRUE(ch);
            ASSERT_EQ(ch->GetChildCount(), 1);
            EXPECT_EQ(ch->GetItemAt(0)->GetDescription(), c.description);
        }
    }
}

// An entry opens its page: of its alternate links the last HTML or untyped one, before any of
// another type (a download, a data file), which is taken only when there is nothing else.
TEST_F(FeedParserTest, AtomEntryPrefersItsPageLink) {
    // Each case lists an entry's links; the expected link is the page the entry should open. An
    // absent rel counts as alternate; type matching ignores case, and application/xhtml+xml counts
    // as a page.
    const struct {
        const char* name;
        const char* links;
        std::u16string link;
    } cases[] = {
        {"page, then a data file",
         R"(<link rel="alternate" type="text/html" href="http://x/page"/>
            <link rel="alternate" type="application/osmChange+xml" href="http://x/change.osc"/>)",
         u"http://x/page"},
        {"data file, then the page",
         R"(<link rel="alternate" type="application/zip" href="http://x/a.zip"/>
            <link rel="alternate" type="TEXT/HTML" href="http://x/page"/>)",
         u"http://x/page"},
        {"untyped page, then a download",
         R"(<link href="http://x/page"/><link rel="alternate" type="audio/mpeg" href="http://x/a.mp3"/>)",
         u"http://x/page"},
        {"xhtml page after a download",
         R"(<link type="application/pdf" href="http://x/a.pdf"/><link type="application/xhtml+xml" href="http://x/page"/>)",
         u"http://x/page"},
        {"only a download", R"(<link rel="alternate" type="application/pdf" href="http://x/a.pdf"/>)",
         u"http://x/a.pdf"},
        {"two pages: the last", R"(<link href="http://x/one"/><link type="text/html" href="http://x/two"/>)",
         u"http://x/two"},
        {"other relations are no alternates",
         R"(<link href="http://x/page"/><link rel="enclosure" type="audio/mpeg" href="http://x/a.mp3"/>
            <link rel="related" href="http://x/rel"/>)",
         u"http://x/page"},
    };
    // The entries have no id here, so a case whose links produced no address would show up as a
    // child count of 0 rather than as a wrong link.
    for (const auto& c : cases) {
        for (uint8_t mode : kModes) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << int(mode));
            ParsedChannel ch =
                ParseFeed(Atom(std::string("<entry><title>t</title>") + c.links + "</entry>"), mode);
            ASSERT_TRUE(ch);
            ASSERT_EQ(ch->GetChildCount(), 1);
            EXPECT_EQ(ch->GetItemAt(0)->GetLink(), c.link);
        }
    }
}

// "type" is optional in Atom: an untyped alternate link of the feed is its page. Untyped links of
// other relations (the feed itself, its hub) are not.
TEST_F(FeedParserTest, AtomChannelTakesItsUntypedAlternateLink) {
    // Each case is the set of links on the Atom feed itself; an empty expectation means no channel
    // page link is taken.
    const struct {
        const char* links;
        std::u16string link;
    } cases[] = {
        {R"(<link rel="self" href="http://x/feed"/><link rel="alternate" href="http://x/channel/1"/>)",
         u"http://x/channel/1"},
        {R"(<link href="http://x/"/>)", u"http://x/"},
        {R"(<link rel="self" href="http://x/feed"/><link rel="hub" href="http://hub/"/>)", u""},
        {R"(<link rel="alternate" type="application/atom+xml" href="http://x/other.atom"/>)", u""},
        {R"(<link rel="alternate" type="text/html" href="http://x/a"/><link rel="self" href="http://x/feed"/>)",
         u"http://x/a"},
        {R"(<link rel="self" type="application/atom+xml" href="http://x/feed"/><link href="http://x/b"/>)",
         u"http://x/b"},
    };
    for (const auto& c : cases) {
        for (uint8_t mode : kModes) {
            SCOPED_TRACE(testing::Message() << c.links << ", mode " << int(mode));
            ParsedChannel ch = ParseFeed(Atom(c.links), mode);
            ASSERT_TRUE(ch);
            // In the last case the untyped link comes after a typed self link and still becomes
            // the page; in the fourth an alternate of an Atom type is not a page.
            EXPECT_EQ(ch->GetHtmlUrl(), c.link);
        }
    }
}

// An entry without an alternate link takes its id as its address when the id is a web address.
TEST_F(FeedParserTest, AtomIdStandsForAMissingLink) {
    // Each case is the body of one Atom entry with a title; only http and https ids with something
    // after the scheme can serve as the address.
    const struct {
        const char* name;
        const char* inner;
        std::u16string link; // empty: the entry is dropped
    } cases[] = {
        {"http id", "<id>http://x/1</id>", u"http://x/1"},
        {"https id with blanks", "<id> https://x/2 </id>", u"https://x/2"},
        {"tag id", "<id>tag:x.org,2024:3</id>", u""},
        {"urn id", "<id>urn:uuid:60a76c80-d399-11d9-b93C-0003939e0af6</id>", u""},
        {"only a scheme", "<id>http://</id>", u""},
        {"only a self link besides", R"(<link rel="self" href="http://x/e.atom"/><id>http://x/4</id>)",
         u"http://x/4"},
        {"an alternate link wins", R"(<id>http://x/5</id><link href="http://x/page"/>)", u"http://x/page"},
        {"a download alternate wins too",
         R"(<link type="application/pdf" href="http://x/a.pdf"/><id>http://x/6</id>)", u"http://x/a.pdf"},
    };
    for (const auto& c : cases) {
        for (uint8_t mode : kModes) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << int(mode));
            ParsedChannel ch =
                ParseFeed(Atom(std::string("<entry><title>t</title>") + c.inner + "</entry>"), mode);
            ASSERT_TRUE(ch);
            ASSERT_EQ(ch->GetChildCount(), c.link.empty() ? 0 : 1);
            if (!c.link.empty()) {
                EXPECT_EQ(ch->GetItemAt(0)->GetLink(), c.link);
                // When the address comes from the id, the id is still stored as the guid, so the
                // guid is never empty for these entries.
                EXPECT_NE(ch->GetItemAt(0)->GetGuid(), u""); // the id stays the guid
            }
        }
    }
}

// Relative addresses are read against xml:base (nested, the outermost against the feed's own
// address), else against the RSS channel link when it is a web address, else against the feed's
// own address; with nothing to read them against they stay as they are.
TEST_F(FeedParserTest, RelativeAddressesAreMadeAbsolute) {
    // RSS 1.0 root opening tag with its default namespace, shared by the last case in the table
    // below.
    const std::string rdf = "<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\" "
                            "xmlns=\"http://purl.org/rss/1.0/\">";
    const struct {
        const char* name;
        std::string doc;
        // An empty feed address means the parser has no own address to resolve against.
        std::u16string feedUrl;
        std::u16string channelLink;
        std::u16string link;      // of the first entry
        std::u16string enclosure; // of the first entry, in podcast mode
    } cases[] = {
        {"atom: xml:base of the feed",
         Atom(R"(<entry><title>t</title><link href="posts/2"/></entry>)", R"( xml:base="http://b/blog/")"),
         u"http://feed.example/atom.xml", u"", u"http://b/blog/posts/2", u""},
        {"atom: nested xml:base",
         Atom(R"(<entry xml:base="2024/"><title>t</title><link href="p?x=1"/></entry>)",
              R"( xml:base="http://b/blog/")"),
         u"", u"", u"http://b/blog/2024/p?x=1", u""},
        {"atom: xml:base of the link itself",
         Atom(R"(<entry><title>t</title><link xml:base="http://c/d/" href="../e"/></entry>)"), u"", u"",
         u"http://c/e", u""},
        {"atom: relative xml:base on the feed's address",
         Atom(R"(<link type="text/html" href="./"/><entry><title>t</title><link href="p"/></entry>)",
              R"( xml:base="sub/")"),
         u"http://f/feeds/atom.xml", u"http://f/feeds/sub/", u"http://f/feeds/sub/p", u""},
        {"atom: the feed's address",
         Atom(R"(<link href="/"/><entry><title>t</title><link href="/post/1"/></entry>)"),
         u"https://f/feeds/x.xml", u"https://f/", u"https://f/post/1", u""},
        {"atom: address without scheme takes the base's",
         Atom(R"(<entry><title>t</title><link href="//cdn.example/x"/></entry>)"), u"https://f/x.xml", u"",
         u"https://cdn.example/x", u""},
        {"atom: absolute addresses stay",
         Atom(R"(<entry><title>t</title><link href="http://other/x"/></entry>)", R"( xml:base="http://b/")"),
         u"http://f/", u"", u"http://other/x", u""},
        {"atom: nothing to read against",
         Atom(R"(<link href="/"/><entry><title>t</title><link href="posts/2"/></entry>)"), u"", u"/",
         u"posts/2", u""},
        {"atom: a base that is no web address",
         Atom(R"(<entry><title>t</title><link href="p"/></entry>)", " xml:base=\"javascript:void(0)\""), u"",
         u"", u"p", u""},
        // A base that is too long, or that makes no web address, is ignored: links are read
        // against the feed's address, enclosures too. A link too long to use is dropped.
        {"atom: a base too long to use",
         Atom(R"(<entry><title>t</title><link href="p"/></entry>)",
              " xml:base=\"http://b/" + std::string(CFeedParser::kMaxAddress, 'a') + "/\""),
         u"http://f/feeds/atom.xml", u"", u"http://f/feeds/p", u""},
        {"atom: a link too long to use",
         Atom("<entry><title>t</title><id>http://f/id/1</id><link href=\"" +
              std::string(CFeedParser::kMaxAddress + 1, 'a') + "\"/></entry>"),
         u"http://f/feeds/atom.xml", u"", u"http://f/id/1", u""},
        {"atom: a link that resolves too long",
         Atom("<entry><title>t</title><id>http://f/id/1</id><link href=\"" +
              std::string(CFeedParser::kMaxAddress - 5, 'a') + "\"/></entry>"),
         u"http://f/feeds/atom.xml", u"", u"http://f/id/1", u""},
        {"rss: a script base",
         "<rss version=\"2.0\" "
         "xml:base=\"javascript:alert(1)//\"><channel><title>T</title><item><title>t</title>"
         "<link>item/7</link><enclosure url=\"7.mp3\"/></item></channel></rss>",
         u"http://f/feeds/rss.xml", u"", u"http://f/feeds/item/7", u"http://f/feeds/7.mp3"},
        {"rss: the channel link",
         Rss2(R"(<item><title>t</title><link>item/7</link><enclosure url="media/7.mp3"/></item>)",
              "<link>http://site/blog/</link>"),
         u"http://feeds.example/x", u"http://site/blog/", u"http://site/blog/item/7",
         u"http://site/blog/media/7.mp3"},
        {"rss: a channel link after the entries",
         Rss2(R"(<item><title>t</title><link>item/7</link></item><link>http://site/blog/</link>)"), u"",
         u"http://site/blog/", u"http://site/blog/item/7", u""},
        {"rss: a relative channel link on the feed's address",
         Rss2(R"(<item><title>t</title><link>item/7</link><enclosure url="/m/7.mp3"/></item>)",
              "<link>/blog/</link>"),
         u"http://f/rss", u"http://f/blog/", u"http://f/blog/item/7", u"http://f/m/7.mp3"},
        {"rss: no channel link",
         Rss2(R"(<item><title>t</title><link>item/7</link><enclosure url="7.mp3"/></item>)"),
         u"http://f/feeds/rss.xml", u"", u"http://f/feeds/item/7", u"http://f/feeds/7.mp3"},
        {"rss: a channel link that is no web address",
         Rss2(R"(<item><title>t</title><link>item/7</link></item>)", "<link>mailto:me@site</link>"),
         u"http://f/rss", u"mailto:me@site", u"http://f/item/7", u""},
        {"rss: xml:base before the channel link",
         "<rss version=\"2.0\"><channel xml:base=\"http://base/\"><title>T</title><link>http://site/</link>"
         "<item><title>t</title><link>x</link><enclosure url=\"e.mp3\"/></item></channel></rss>",
         u"", u"http://site/", u"http://base/x", u"http://base/e.mp3"},
        {"rss 1.0: the channel link",
         rdf + "<channel><title>R</title><link>http://r/</link></channel>"
               "<item><title>t</title><link>i/1</link></item></rdf:RDF>",
         u"http://f/rdf", u"http://r/", u"http://r/i/1", u""},
    };
    for (const auto& c : cases) {
        for (uint8_t mode : kModes) {
            SCOPED_TRACE(testing::Message() << c.name << ", mode " << int(mode));
            // The third argument is the feed's own address, the last resort for resolving relative
            // addresses.
            ParsedChannel ch = ParseFeed(c.doc, mode, c.feedUrl);
            ASSERT_TRUE(ch);
            EXPECT_EQ(ch->GetHtmlUrl(), c.channelLink);
            ASSERT_EQ(ch->GetChildCount(), 1);
            EXPECT_EQ(ch->GetItemAt(0)->GetLink(), c.link);
            // Enclosures are kept only in podcast mode, so the enclosure check runs only there and
            // only where a case expects one.
            if (mode == FEED_MODE_PODCAST && !c.enclosure.empty()) {
                EXPECT_EQ(static_cast<PodItem&>(*ch->GetItemAt(0)).GetEnclosureLink(), c.enclosure);
            }
        }
    }
}

// Relative addresses under a long base draw on the feed's budget of base characters: however many
// entries share the base, what their addresses add to the feed stays within it, and the entries
// read before it runs out keep theirs.
TEST_F(FeedParserTest, LongBasesDrawOnTheFeedsBudget) {
    // The base is 9 + (kMaxAddress - 100) + 1 = kMaxAddress - 90 characters, short enough that
    // each single link under it still fits the address limit.
    const std::string base = "http://b/" + std::string(CFeedParser::kMaxAddress - 100, 'b') + "/";
    // Enough entries to need roughly 100 more copies of the base than kBaseBudget allows, so the
    // budget must run out part way through the feed.
    const int entries = static_cast<int>(CFeedParser::kBaseBudget / base.size()) + 100;
    std::string doc = "<rss version=\"2.0\" xml:base=\"" + base + "\"><channel><title>T</title>";
    for (int i = 0; i < entries; ++i)
        doc += "<item><title>t</title><link>" + std::to_string(i) + "</link></item>";
    doc += "</channel></rss>";
    ParsedChannel ch = ParseFeed(doc, FEED_MODE_NEWS, u"http://f/rss");
    ASSERT_TRUE(ch);
    ASSERT_GT(ch->GetChildCount(), 0);
    // Not every entry survives: those read after the budget is spent no longer resolve to a usable
    // address.
    EXPECT_LT(ch->GetChildCount(), entries);
    // Entries read before the budget runs out keep their full resolved address, base included.
    EXPECT_EQ(ch->GetItemAt(0)->GetLink(), Utf8ToWide(base + "0"));
    size_t linkChars = 0;
    for (int i = 0; i < ch->GetChildCount(); ++i)
        linkChars += ch->GetItemAt(i)->GetLink().size();
    // The total length of all stored links is bounded by the budget plus the document's own size,
    // whatever the number of entries.
    EXPECT_LE(linkChars, CFeedParser::kBaseBudget + doc.size());
}

// A feed that is not well-formed is read as far as recovery goes: a stray '&' is the character it
// meant (CDATA keeps its own), a control character costs itself; a page that is no feed stays
// refused however it is broken.
TEST_F(FeedParserTest, NotWellFormedFeedsAreReadAsFarAsTheyGo) {
    // Each case says whether LoadFeedUtf8 accepts the document and, if so, what the first entry's
    // title and description become. In the first title, the bare "&" is kept and &amp;, &#38; and
    // &#x26; all decode to "&", while the CDATA description keeps "&amp;" literally.
    const struct {
        const char* name;
        std::string doc;
        bool loads;
        std::u16string title, description; // of the first entry
    } cases[] = {
        {"stray ampersands",
         Rss2("<item><title>Q&A &amp; &#38; &#x26;</title><link>http://x/1</link>"
              "<description><![CDATA[a & b &amp;]]></description></item>"),
         true, u"Q&A & & &", u"a & b &amp;"},
        {"a control character",
         Rss2(std::string("<item><title>a\x01"
                          "b</title><link>http://x/1</link></item>")),
         true,
         u"a\uFFFD"
         u"b",
         u""},
        {"an html page", "<html><body><p>Q&A<br></body></html>", false, u"", u""},
        {"text", "Q&A", false, u"", u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CFeedParser parser;
        // Loading and parsing are separate steps: LoadFeedUtf8 reports whether the document was
        // accepted, and Parse is called only after it succeeded.
        ASSERT_EQ(parser.LoadFeedUtf8(c.doc), c.loads);
        if (!c.loads)
            continue;
        // Parse returns a raw channel pointer that the ParsedChannel takes over.
        ParsedChannel ch(parser.Parse());
        ASSERT_TRUE(ch);
        ASSERT_EQ(ch->GetChildCount(), 1);
        EXPECT_EQ(ch->GetItemAt(0)->GetTitle(), c.title);
        EXPECT_EQ(ch->GetItemAt(0)->GetDescription(), c.description);
    }
}

// A failed parse must leave the resource pool as it found it: neither a non-feed page nor an RSS
// document without a channel may leave a registered object behind.
TEST_F(FeedParserTest, FailuresLeaveNothingBehind) {
    const char* const docs[] = {
        "<html><body>not a feed</body></html>",
        "<rss version=\"2.0\"><nochannel/></rss>",
    };
    for (const char* doc : docs) {
        SCOPED_TRACE(doc);
        // The pool count is read before each attempt, so any object created during a failed parse
        // and never released would show up as a difference.
        const size_t before = ResourcePool::GetInstance().GetCount();
        EXPECT_FALSE(ParseFeed(doc, FEED_MODE_PODCAST));
        EXPECT_EQ(ResourcePool::GetInstance().GetCount(), before);
    }
    // A parser that never loaded a document yields no channel and reports 0 from GetChannelInfo.
    CFeedParser unloaded;
    EXPECT_EQ(unloaded.Parse(), nullptr);
    EXPECT_EQ(unloaded.GetChannelInfo(), 0);
}

// GetChannelInfo examines a loaded document without building entries: it returns 1 for a feed and
// 0 otherwise, fills in the channel title, and sets the mode from whether the last entry has an
// enclosure. An Atom root is recognised even without its namespace and gives news mode; for a
// non-feed the mode set beforehand stays as it was.
TEST_F(FeedParserTest, ChannelInfo) {
    struct Case {
        std::string doc;
        uint8_t modeBefore;
        int result;
        std::u16string title;
        uint8_t mode;
    };
    const Case cases[] = {
        // the last entry decides
        {Rss2("<item><title>a</title><enclosure url=\"u\"/></item><item><title>b</title></item>"),
         FEED_MODE_PODCAST, 1, u"T", FEED_MODE_NEWS},
        {Rss2("<item><title>a</title></item><item><enclosure url=\"u\"/></item>"), FEED_MODE_NEWS, 1, u"T",
         FEED_MODE_PODCAST},
        {"<rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><channel><title>R</title></channel>"
         "<item><enclosure url=\"u\"/></item></rdf:RDF>",
         FEED_MODE_PODCAST, 1, u"R", FEED_MODE_PODCAST},
        {"<feed><title>F</title></feed>", FEED_MODE_PODCAST, 1, u"F", FEED_MODE_NEWS},
        {"<html/>", FEED_MODE_NEWS, 0, u"", FEED_MODE_NEWS},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        CFeedParser parser;
        ASSERT_TRUE(parser.LoadXmlDoc(Utf8ToWide(c.doc)));
        // The mode is set before the call so each case shows whether GetChannelInfo overwrites it.
        parser.SetMode(c.modeBefore);
        EXPECT_EQ(parser.GetChannelInfo(), c.result);
        EXPECT_EQ(parser.GetChannelTitle(), c.title);
        EXPECT_EQ(parser.GetMode(), c.mode);
    }
}

// BuildSummary turns an HTML description into short plain text: tags are removed and only the
// first paragraph is kept. Text longer than 50 characters is cut and ends in "...". An image-only
// or empty description gives an empty summary.
TEST(FeedSummaryTest, Summaries) {
    // Sixty characters without blanks: longer than the limit with no word boundary to cut at, so
    // the cut falls at exactly 50 characters.
    const std::u16string sixty(60, u'x');
    // Exactly 50 characters: at the limit, kept whole with no "...".
    const std::u16string fifty(50, u'y');
    struct Case {
        std::u16string description;
        std::u16string summary;
    };
    const Case cases[] = {
        // the last character is text unless it is the line's carriage return
        {u"Hello world", u"Hello world"},
        {u"<p>Hello world</p>", u"Hello world"},
        {u"<div><p>Hello world</p><p>Second paragraph here</p></div>", u"Hello world"},
        {fifty, fifty},
        {sixty, std::u16string(50, u'x') + u"..."},
        {u"one two three four five six seven eight nine ten eleven twelve",
         u"one two three four five six seven eight nine ten..."},
        {u"", u""},
        {u"<img src=\"a.png\"/>", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(WideToUtf8(c.description));
        // In the word case, "one ... ten" is 48 characters and "eleven" would cross 50, so the cut
        // falls at the word boundary before it rather than inside the word.
        EXPECT_EQ(CFeedParser::BuildSummary(c.description), c.summary);
    }
}

} // namespace
