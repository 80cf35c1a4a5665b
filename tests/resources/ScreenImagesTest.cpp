// The screen images: both sets are built, installed into a configuration folder, and every image
// has the strip layout its users cut it by.
#include "resources/ScreenImages.h"
#include "platform/files/Device.h"
#include "platform/gfx/PngImage.h"
#include "platform/res/Resource.h"
#include "resources/ProgramResources.h"
#include "resources/ResourceIds.h"

#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

namespace {

struct ImageSize {
    const char* name;
    int width, height; // full size
};

// Strips: button slices of 140 (or 60 and 120) and the pin's 60 over two rows of 100; 8 spinner frames
// of 50 stacked; 10 start-up frames of 30x150 side by side; icons of 48 (row states of 32) in a row.
constexpr ImageSize kImages[] = {
    {"MainFunction", 480, 200},  {"MainSyncPanel", 480, 200},       {"loading", 50, 400},
    {"act_logo", 420, 80},       {"channelicon", 5 * 48, 48},       {"tipbar", 48, 50},
    {"rssicon", 4 * 48, 48},     {"podicon", 6 * 48, 48},           {"libicon", 9 * 48, 48},
    {"menuicon", 2 * 48, 48},    {"startup_loading", 10 * 30, 150}, {"scroll_btn", 60, 100},
    {"scroll_tip", 60, 60},      {"channel_status", 10 * 32, 32},   {"task_progress", 5 * 48, 48},
    {"task_detail", 7 * 48, 48},
};

TEST(ScreenImages, BothSetsAreInstalledInTheStripSizes) {
    const std::u16string config = u"\\Program Files\\Nuvra\\config\\";
    ASSERT_TRUE(InstallScreenImages(config));
    // A second install replaces the copies.
    ASSERT_TRUE(InstallScreenImages(config));
    const auto root = DevicePathToHost(config);
    for (const ImageSize& image : kImages) {
        SCOPED_TRACE(image.name);
        auto full = PngImage::LoadFile(root / "res192" / (std::string(image.name) + ".png"));
        ASSERT_TRUE(full);
        EXPECT_EQ(image.width, full->Width());
        EXPECT_EQ(image.height, full->Height());
        auto half = PngImage::LoadFile(root / "res96" / ("s_" + std::string(image.name) + ".png"));
        ASSERT_TRUE(half);
        EXPECT_EQ(image.width / 2, half->Width());
        EXPECT_EQ(image.height / 2, half->Height());
    }
}

TEST(ScreenImages, InstallingIntoAPathOutsideTheDeviceFails) {
    EXPECT_FALSE(InstallScreenImages(std::u16string(u"\\.device\\config\\")));
}

// One logo everywhere: the start-up screen's logo (between the words of the product name) is the
// program's icon that the About box shows, pixel for pixel inside its outline, at both densities.
TEST(ScreenImages, TheStartupLogoIsTheProgramsIcon) {
    const std::u16string config = u"\\Program Files\\Nuvra\\config\\";
    ASSERT_TRUE(InstallScreenImages(config));
    const auto root = DevicePathToHost(config);
    const ImageResource* icon = FindIconResource(GetProgramResourceModule(), IDI_PROGRAM);
    ASSERT_NE(icon, nullptr);
    struct Density {
        const char* file;
        const std::vector<unsigned char>& png;
        int scale; // 1 full size, 2 half size
    };
    for (const Density& d :
         {Density{"res192/act_logo.png", icon->png192, 1}, Density{"res96/s_act_logo.png", icon->png96, 2}}) {
        SCOPED_TRACE(d.file);
        auto startup = PngImage::LoadFile(root / d.file);
        auto program = PngImage::LoadBytes(d.png);
        ASSERT_TRUE(startup && program);
        // Where the start-up logo puts it: at (122, 8) of the full-size image, 64 pixels square.
        const int left = 122 / d.scale, top = 8 / d.scale, side = 64 / d.scale, edge = 8 / d.scale;
        ASSERT_EQ(program->Width(), side);
        int compared = 0, differing = 0;
        for (int y = edge; y < side - edge; ++y)
            for (int x = edge; x < side - edge; ++x) {
                const uint32_t a = program->Pixels()[y * side + x];
                const uint32_t b = startup->Pixels()[(top + y) * startup->Width() + left + x];
                if ((a >> 24) != 0xFF)
                    continue; // the outline's soft edge lies on another background
                ++compared;
                for (int shift : {0, 8, 16, 24})
                    if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                 static_cast<int>((b >> shift) & 0xFF)) > 8) {
                        ++differing;
                        break;
                    }
            }
        EXPECT_GT(compared, side * side / 2);
        EXPECT_EQ(differing, 0);
    }
}

} // namespace
