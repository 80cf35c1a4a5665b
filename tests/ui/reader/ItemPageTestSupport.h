// The reader's page files in a test's device root: the packaged templates and kind icons copied
// into the configuration folder, as the package installer puts them there.
#pragma once

#include "TestSupport.h"

#include "platform/files/Device.h"

#include <filesystem>
#include <string>

namespace readertest {

// The configuration folder the tests use, as a device path.
inline const std::u16string kConfigFolder = u"\\Program Files\\Nuvra\\config\\";

// Copies the package's "template", "res96" and "res192" folders into the configuration folder of
// the current device root; false when the package lacks them.
inline bool InstallItemPageFiles(const std::u16string& configFolder = kConfigFolder) {
    namespace fs = std::filesystem;
    const fs::path package = fs::path(NZ_PACKAGE_DIR) / "config";
    const fs::path target = DevicePathToHost(configFolder);
    std::error_code ec;
    for (const char* folder : {"template", "res96", "res192"}) {
        if (!fs::is_directory(package / folder))
            return false;
        fs::create_directories(target / folder, ec);
        fs::copy(package / folder, target / folder,
                 fs::copy_options::recursive | fs::copy_options::overwrite_existing, ec);
        if (ec)
            return false;
    }
    return true;
}

} // namespace readertest
