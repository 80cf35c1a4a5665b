/*
 * Turns the command line into start and restart flags with two states: a "sync" switch arms the
 * parser, and the next plain word, "start" or "restart", sets its flag.
 */
#include "runtime/MIMECmdLineInfo.h"

#include "platform/text/Text.h"

void CMIMECmdLineInfo::ParseParam(std::u16string_view param, bool isSwitch, bool) {
    const std::u16string text = MakeLower(param);
    if (isSwitch) {
        // Other switches leave the state as it is, so "/sync /v start" still sets start.
        if (text == u"sync")
            state_ = STATE_AFTER_SYNC;
        return;
    }
    if (state_ == STATE_AFTER_SYNC) {
        if (text == u"restart")
            restart_ = 1;
        else if (text == u"start")
            start_ = 1;
    }
    // Any plain word disarms the parser, so in "/sync x start" nothing is set.
    state_ = STATE_WAITING;
}

void CMIMECmdLineInfo::ParseCommandLine(const std::vector<std::u16string>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
        std::u16string_view param = params[i];
        const bool isSwitch = !param.empty() && (param.front() == u'/' || param.front() == u'-');
        if (isSwitch)
            param.remove_prefix(1);
        ParseParam(param, isSwitch, i + 1 == params.size());
    }
}
