/*
 * Copies the build's rasterised PNG screen images, one set at a time, from a folder fixed at build
 * time into a device configuration folder.
 */
#include "resources/ScreenImages.h"

#include "platform/files/Device.h"

#include <system_error>

std::filesystem::path GetScreenImagesBuildFolder() {
    return std::filesystem::path(NZ_SCREEN_IMAGES_DIR);
}

bool InstallScreenImages(std::u16string_view configFolder) {
    namespace fs = std::filesystem;
    const fs::path target = DevicePathToHost(configFolder);
    if (target.empty())
        return false;
    bool copied = false;
    for (const char* set : {"res96", "res192"}) {
        const fs::path from = GetScreenImagesBuildFolder() / set;
        const fs::path to = target / set;
        std::error_code ec;
        fs::create_directories(to, ec);
        if (ec)
            return false;
        // A missing source folder sets ec when the iterator is built, so the loop never runs and
        // the check after it returns false. Only names ending exactly in ".png" are copied. A
        // failed copy stops at once and leaves the earlier copies in place.
        for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) {
            if (it->path().extension() != ".png")
                continue;
            if (!fs::copy_file(it->path(), to / it->path().filename(), fs::copy_options::overwrite_existing,
                               ec))
                return false;
            copied = true;
        }
        if (ec)
            return false;
    }
    // Also false when neither set held a single PNG.
    return copied;
}
