#include "platform/kernel/Debug.h"

#include <gtest/gtest.h>

TEST(DebugTest, OutputOnlyWhenEnabled) {
    const bool was = IsDebugOutputEnabled();
    EnableDebugOutput(false);
    testing::internal::CaptureStderr();
    OutputDebugString(u"hidden\n");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    EnableDebugOutput(true);
    testing::internal::CaptureStderr();
    OutputDebugString(u"DDrawPanel::~DDrawPanel. \n");
    DebugTrace(u"%s %d\n", std::u16string(u"caf\u00e9"), 7);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "DDrawPanel::~DDrawPanel. \ncaf\xc3\xa9 7\n");
    EnableDebugOutput(was);
}
