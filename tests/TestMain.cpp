// Every test process runs against a device root of its own, so tests never touch a user's data
// and can run in parallel. A test that does not end within its limit ends the process with a
// message naming it, instead of waiting for CTest to kill it without a word. Started again as a
// peer, the program plays its role instead of testing.
#include "PeerProcess.h"
#include "TestSupport.h"
#include "platform/html/HtmlControl.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

char g_hangMessage[768];
size_t g_hangLength = 0;

extern "C" void OnHangAlarm(int) {
    // Only async-signal-safe calls here.
    const ssize_t written = ::write(STDERR_FILENO, g_hangMessage, g_hangLength);
    (void)written;
    ::_exit(1);
}

class HangLimit : public testing::EmptyTestEventListener {
public:
    HangLimit() {
        struct sigaction action {};
        action.sa_handler = OnHangAlarm;
        sigemptyset(&action.sa_mask);
        ::sigaction(SIGALRM, &action, nullptr);
    }
    void OnTestStart(const testing::TestInfo& info) override {
        const unsigned seconds = nztest::HangLimitSeconds();
        std::snprintf(g_hangMessage, sizeof g_hangMessage,
                      "\n%s.%s did not end within %u s: the test hangs\n", info.test_suite_name(),
                      info.name(), seconds);
        g_hangLength = std::strlen(g_hangMessage);
        ::alarm(seconds);
    }
    void OnTestEnd(const testing::TestInfo&) override { ::alarm(0); }
};

} // namespace

int main(int argc, char** argv) {
    setenv("NUVRA_DEVICE_ROOT", nztest::DeviceRoot().c_str(), 1);
    // No test may depend on how fast the machine is: the HTML control's CPU time limits are off
    // but where a test sets them.
    SetHtmlControlTimeLimits({-1, -1});
    ::testing::InitGoogleTest(&argc, argv);
    nztest::RunPeerRoleIfAny();                                            // a peer process ends here
    ::testing::UnitTest::GetInstance()->listeners().Append(new HangLimit); // owned by GoogleTest
    return RUN_ALL_TESTS();
}
