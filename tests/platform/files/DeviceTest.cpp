#include "platform/files/Device.h"
#include "TestSupport.h"
#include "platform/files/Files.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

void WriteConfig(const std::string& text) {
    std::ofstream(GetDeviceConfigFile()) << text;
}

class DeviceTest : public ::testing::Test {
protected:
    void TearDown() override {
        std::error_code ec;
        fs::remove(GetDeviceConfigFile(), ec);
    }
};

} // namespace

TEST_F(DeviceTest, DevicePathsMapUnderTheRootAndNeverLeaveIt) {
    const fs::path root = GetDeviceRoot();
    EXPECT_EQ(root, fs::absolute(nztest::DeviceRoot()));
    const struct {
        std::u16string device;
        fs::path host; // relative to the root; empty: refused
    } cases[] = {
        {u"\\A\\B", "A/B"},
        {u"/A/B/", "A/B"},
        {u"\\A\\.\\B\\\\C", "A/B/C"},
        {u"\\", ""},
        {u"\\..\\..\\etc\\passwd", "etc/passwd"},
        {u"\\A\\..\\..\\B", "B"},
        {u"\\Program Files\\Nuvra\\Veltrano.exe", "Program Files/Nuvra/Veltrano.exe"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(fs::path(std::u16string(c.device)).string());
        EXPECT_EQ(DevicePathToHost(c.device), c.host.empty() ? root : root / c.host);
    }
    const std::u16string_view refusals[] = {u"\\.device\\registry.db", u"\\x\\..\\.DEVICE",
                                            std::u16string_view(u"\\a\0b", 4)};
    for (auto refused : refusals)
        EXPECT_TRUE(DevicePathToHost(refused).empty());
}

TEST_F(DeviceTest, HostPathsRoundTripToDevicePaths) {
    const std::u16string_view paths[] = {u"\\A\\B", u"\\Program Files\\Nuvra\\Veltrano.exe", u"\\",
                                         u"\\Ünï cödé\\名前.txt"};
    for (auto path : paths)
        EXPECT_EQ(HostPathToDevice(DevicePathToHost(path)), path);
    EXPECT_EQ(HostPathToDevice("/definitely/outside"), u"");
    EXPECT_EQ(HostPathToDevice(GetDeviceRoot() / ".." / "sibling"), u"");
    EXPECT_EQ(HostPathToDevice(GetDeviceStateFolder() / "registry.db"), u"");
}

TEST_F(DeviceTest, ExistingComponentsMatchWithoutRegardToCase) {
    ASSERT_TRUE(CreateDirectoryTree(u"\\Program Files\\Nuvra\\Nuvra2"));
    const fs::path root = GetDeviceRoot();
    EXPECT_EQ(DevicePathToHost(u"\\PROGRAM FILES\\nuvra\\NUVRA2\\New.db"),
              root / "Program Files/Nuvra/Nuvra2/New.db");
    EXPECT_EQ(DevicePathToHost(u"\\program files\\Missing\\Deeper"), root / "Program Files/Missing/Deeper");
}

TEST_F(DeviceTest, DefaultRootFollowsXdgDataHome) {
    const std::string saved = std::getenv("NUVRA_DEVICE_ROOT");
    const fs::path xdg = nztest::DeviceRoot() / "xdg";
    unsetenv("NUVRA_DEVICE_ROOT");
    setenv("XDG_DATA_HOME", xdg.c_str(), 1);
    const fs::path root = GetDeviceRoot();
    setenv("NUVRA_DEVICE_ROOT", saved.c_str(), 1);
    unsetenv("XDG_DATA_HOME");
    EXPECT_EQ(root, xdg / "nuvra-zavive" / "device");
    EXPECT_TRUE(fs::is_directory(root));
}

TEST_F(DeviceTest, ConfigurationNamesProgramPathAndStorageCards) {
    EXPECT_EQ(GetModuleFileName(nullptr), u"\\Program Files\\Nuvra\\Veltrano.exe");
    WIN32_FIND_DATA fd;
    EXPECT_EQ(FindFirstFlashCard(&fd), INVALID_HANDLE_VALUE);

    ASSERT_TRUE(CreateDirectory(u"\\Storage Card"));
    ASSERT_TRUE(CreateDirectory(u"\\SD2"));
    WriteConfig("# cards of this device\n"
                "program = \\Storage Card\\Program Files\\Nuvra\\Veltrano.exe\n"
                "storage-card = storage card\n"
                "storage-card = Storage Card   # listed twice\n"
                "storage-card = Absent Card\n"
                "storage-card = SD2\n"
                "storage-card = ..\\escape\n");
    EXPECT_EQ(GetModuleFileName(nullptr), u"\\Storage Card\\Program Files\\Nuvra\\Veltrano.exe");
    EXPECT_EQ(GetStorageCardNames(), (std::vector<std::u16string>{u"Storage Card", u"SD2"}));

    HANDLE find = FindFirstFlashCard(&fd);
    ASSERT_NE(find, INVALID_HANDLE_VALUE);
    std::vector<std::u16string> seen{fd.cFileName};
    EXPECT_TRUE(fd.IsDirectory());
    while (FindNextFlashCard(find, &fd))
        seen.push_back(fd.cFileName);
    EXPECT_TRUE(FindClose(find));
    EXPECT_EQ(seen, GetStorageCardNames());
}
