// The reader's command line: the sync bridge starts it with "/sync start" (or "/sync restart").
#pragma once

#include "platform/kernel/Types.h"

#include <string>
#include <string_view>
#include <vector>

class CMIMECmdLineInfo {
public:
    static constexpr DWORD STATE_WAITING = 256;
    static constexpr DWORD STATE_AFTER_SYNC = 257; // the last switch was "sync"

    virtual ~CMIMECmdLineInfo() = default;

    // One parameter; a switch arrives without its leading "/" or "-". Letter case does not matter.
    virtual void ParseParam(std::u16string_view param, bool isSwitch, bool isLast);
    // Every parameter in order, a leading "/" or "-" making it a switch.
    void ParseCommandLine(const std::vector<std::u16string>& params);

    bool IsStart() const { return start_ != 0; }
    bool IsRestart() const { return restart_ != 0; }
    DWORD GetParserState() const { return state_; }

private:
    BYTE start_ = 0;
    BYTE restart_ = 0;
    DWORD state_ = STATE_WAITING;
};
