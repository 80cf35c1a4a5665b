/*
 * Checks that the service parser returns the address its mode selects, read below the root element
 * whatever its name. SVCPARSE_SERVICE_URL selects memberSvcUrl under result/service, and
 * SVCPARSE_OPML_URL selects url under result/opml. A missing or empty element gives an empty
 * string. A parser with no document reports the service mode and an empty address.
 */
#include "acquisition/ServiceParser.h"

#include "platform/text/Text.h"

#include <gtest/gtest.h>

namespace {

TEST(ServiceParserTest, ReadsTheAddressOfTheMode) {
    struct Case {
        const char* doc;
        int32_t mode;
        std::u16string url;
    };
    const char both[] = "<answer><result><service><memberSvcUrl>http://svc/</memberSvcUrl></service>"
                        "<opml><url>http://svc/list.opml</url></opml></result></answer>";
    const Case cases[] = {
        {both, SVCPARSE_SERVICE_URL, u"http://svc/"},
        {both, SVCPARSE_OPML_URL, u"http://svc/list.opml"},
        // the path starts below the root, whatever the root is named
        {"<result><service><memberSvcUrl>http://x/</memberSvcUrl></service></result>", SVCPARSE_SERVICE_URL,
         u""},
        {"<a><result><opml><url/></opml></result></a>", SVCPARSE_OPML_URL, u""},
        {"<a><result><opml/></result></a>", SVCPARSE_OPML_URL, u""},
        {"<a/>", SVCPARSE_SERVICE_URL, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.doc);
        CServiceParser parser;
        ASSERT_TRUE(parser.LoadXmlDoc(Utf8ToWide(c.doc)));
        parser.SetMode(c.mode);
        EXPECT_EQ(parser.GetResultUrl(), c.url);
    }
    CServiceParser unloaded;
    EXPECT_EQ(unloaded.GetMode(), SVCPARSE_SERVICE_URL);
    EXPECT_EQ(unloaded.GetResultUrl(), u"");
}

} // namespace
