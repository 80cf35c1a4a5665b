// The images of the DirectDraw screens: rasterised from their SVG sources by the build, in the
// full-size set (res192\<name>.png) and the half-size set for 96 and 128 DPI (res96\s_<name>.png).
#pragma once

#include <filesystem>
#include <string_view>

// Where the build put both sets: the package's configuration folder.
std::filesystem::path GetScreenImagesBuildFolder();

// Copies both image sets of the package (these and every other image the build put there) into the
// configuration folder `configFolder` (a device path ending with a backslash), replacing older
// copies. False when the build's images are missing or a copy fails.
bool InstallScreenImages(std::u16string_view configFolder);
