// Debug output on stderr, silent unless asked for.
#include "platform/kernel/Debug.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace {

// -1: not decided yet (read NUVRA_DEBUG on first use); 0 off; 1 on.
std::atomic<int> g_enabled{-1};
std::mutex g_writeMutex;

} // namespace

bool IsDebugOutputEnabled() {
    int state = g_enabled.load();
    if (state < 0) {
        const char* env = std::getenv("NUVRA_DEBUG");
        int fromEnv = (env && *env) ? 1 : 0;
        g_enabled.compare_exchange_strong(state, fromEnv);
        state = g_enabled.load();
    }
    return state == 1;
}

void EnableDebugOutput(bool on) {
    g_enabled.store(on ? 1 : 0);
}

void OutputDebugString(std::u16string_view text) {
    if (!IsDebugOutputEnabled())
        return;
    // A message that quotes what came from outside (an address, a feed's text) could run to
    // megabytes, and one per entry fills the disk: each is cut to a line's worth.
    std::u16string cut;
    if (text.size() > kMaxDebugMessage) {
        cut.assign(text.substr(0, kMaxDebugMessage));
        cut += text.back() == u'\n' ? u"...\n" : u"...";
        text = cut;
    }
    std::string utf8 = WideToUtf8(text);
    // One write per call, so lines of different threads do not interleave.
    std::lock_guard lock(g_writeMutex);
    std::fwrite(utf8.data(), 1, utf8.size(), stderr);
    std::fflush(stderr);
}
