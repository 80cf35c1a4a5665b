#include "runtime/RuntimeHooks.h"

#include "ScopedEnv.h"

#include <gtest/gtest.h>

TEST(RuntimeHooksTest, PlatformProgramsStartThroughTheirHostCommands) {
    {
        nztest::ScopedEnv player("NUVRA_PLAYER", "true");
        EXPECT_TRUE(StartPlatformProgram(u"wmplayer.exe", u"\"\\Temp\\playlist.asx\""));
    }
    {
        nztest::ScopedEnv player("NUVRA_PLAYER", "/nonexistent/player");
        EXPECT_FALSE(StartPlatformProgram(u"wmplayer.exe", u"\"\\Temp\\playlist.asx\""));
    }
}
