/*
 * Checks reading the program's own version block and its string values, turning a ProductVersion
 * text into the displayed form, mapping an OS version and Aku suffix to a generation, and the
 * sources the device's platform version comes from.
 */
#include "runtime/ModuleVersion.h"
#include "platform/files/Device.h"
#include "platform/files/Registry.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

TEST(ModuleVersionTest, ProgramVersionBlock) {
    CModuleVersion version;
    ASSERT_TRUE(version.GetFileVersionInfo());
    EXPECT_EQ(version.dwSignature, VS_FFI_SIGNATURE);
    EXPECT_EQ(version.GetValue(u"ProductName"), u"Nuvra Zavive");
    // A missing string name yields an empty string rather than failing.
    EXPECT_EQ(version.GetValue(u"NoSuchString"), u"");
    EXPECT_TRUE(CModuleVersion().GetFileVersionInfo(u"Veltrano.exe"));
    CModuleVersion other;
    EXPECT_FALSE(other.GetFileVersionInfo(u"other.dll"));
    EXPECT_EQ(other.GetValue(u"ProductName"), u"");

    EXPECT_EQ(GetProductName(), u"Nuvra Zavive");
    // The reported product version is the raw ProductVersion string passed through
    // FormatProductVersion.
    EXPECT_EQ(GetProductVersion(), FormatProductVersion(version.GetValue(u"ProductVersion")));
    EXPECT_EQ(GetProductVersion(), u"2.0.0.0001");
}

TEST(ModuleVersionTest, ProductVersionText) {
    // Comma-separated parts become dotted, the last one padded to four digits when there are
    // several; dotted text and a single part pass through.
    const std::pair<const char16_t*, const char16_t*> cases[] = {
        {u"1, 2, 3, 4", u"1.2.3.0004"},
        {u"2, 0, 1, 23", u"2.0.1.0023"},
        {u"2.0.0.12345", u"2.0.0.12345"},
        {u"3 , 1", u"3.0001"},
        {u"7", u"7"},
        {u"", u""},
    };
    for (const auto& [text, version] : cases)
        EXPECT_EQ(FormatProductVersion(text), version);
}

TEST(ModuleVersionTest, PlatformGeneration) {
    const struct {
        DWORD major, minor;
        const char16_t* aku;
        // For example, 5.2 with ".3.1" expects 63, while 5.0, 6.0 and 4.20 expect 0 whatever the
        // suffix.
        int generation;
    } cases[] = {
        {4, 21, u"", 40},      {5, 1, u".1.2", 50},  {5, 2, u".5.3.0", 66}, {5, 2, u".5.2.1", 65},
        {5, 2, u".6.1.4", 66}, {5, 2, u".3.1", 63},  {5, 2, u".0.1", 60},   {5, 2, u"", 60},
        {5, 2, u".", 60},      {5, 2, u".5", 65},    {5, 2, u".5.3", 66},   {5, 2, u"x12.3.", 72},
        {5, 0, u".5.3.0", 0},  {6, 0, u".5.3.0", 0}, {4, 20, u"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PlatformGeneration(c.major, c.minor, c.aku), c.generation)
            << c.major << "." << c.minor << " "
            << std::string(c.aku, c.aku + std::char_traits<char16_t>::length(c.aku));
}

TEST(ModuleVersionTest, DeviceReportsTheNewestGeneration) {
    EXPECT_EQ(GetPlatformVersion(), 66);
    // A config file naming os-version 5.1 takes precedence, giving 50; removing it lets the
    // registry's Aku decide the next check.
    std::ofstream(GetDeviceConfigFile()) << "os-version = 5.1\n";
    EXPECT_EQ(GetPlatformVersion(), 50);
    std::filesystem::remove(GetDeviceConfigFile());
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, u"System\\Versions", u"Aku", u".3.0.1"));
    EXPECT_EQ(GetPlatformVersion(), 63);
    // Leaves Aku at ".5.3.0" instead of ".3.0.1" for later tests.
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, u"System\\Versions", u"Aku", u".5.3.0"));
}
