// The command line of a start by the sync bridge.
#include "runtime/MIMECmdLineInfo.h"

#include "platform/text/Text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MIMECmdLineInfoTest, OnlySyncFollowedByStartOrRestartSetsAFlag) {
    const struct {
        std::vector<std::u16string> params;
        bool start;
        bool restart;
    } cases[] = {
        {{u"/sync", u"start"}, true, false},
        {{u"-SYNC", u"Start"}, true, false},
        {{u"/Sync", u"START"}, true, false},
        {{u"-sync", u"restart"}, false, true},
        {{u"-SYNC", u"Restart"}, false, true},
        {{u"start"}, false, false},
        {{u"/sync"}, false, false},
        {{}, false, false},
        {{u"/start"}, false, false},                    // a switch, not the word after "sync"
        {{u"/sync", u"/start"}, false, false},          // the same
        {{u"/sync", u"other", u"start"}, false, false}, // only the word right after "sync" counts
        {{u"/sync", u"/other", u"start"}, true, false}, // another switch leaves the state alone
        {{u"/sync", u"restart", u"/sync", u"start"}, true, true},
        {{u"sync", u"start"}, false, false}, // "sync" without "/" or "-" is no switch
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& p : c.params)
            trace += WideToUtf8(p) + " ";
        SCOPED_TRACE(trace);
        CMIMECmdLineInfo info;
        info.ParseCommandLine(c.params);
        EXPECT_EQ(info.IsStart(), c.start);
        EXPECT_EQ(info.IsRestart(), c.restart);
    }
    CMIMECmdLineInfo waiting;
    waiting.ParseCommandLine({u"/sync"});
    EXPECT_EQ(waiting.GetParserState(), CMIMECmdLineInfo::STATE_AFTER_SYNC);
    waiting.ParseParam(u"later", false, true);
    EXPECT_EQ(waiting.GetParserState(), CMIMECmdLineInfo::STATE_WAITING);
}

} // namespace
