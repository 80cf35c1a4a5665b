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

    // A message quoting a long address from a feed is cut to a line's worth, its line end kept.
    testing::internal::CaptureStderr();
    DebugTrace(u"link %s\n", u"http://n.example/" + std::u16string(100000, u'a'));
    const std::string cut = testing::internal::GetCapturedStderr();
    EXPECT_EQ(cut.size(), kMaxDebugMessage + 4);
    EXPECT_TRUE(cut.starts_with("link http://n.example/aaa"));
    EXPECT_TRUE(cut.ends_with("a...\n"));
    EnableDebugOutput(was);
}
