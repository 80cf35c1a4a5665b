// Shared helpers of the test programs.
#pragma once

#include <filesystem>
#include <string>

namespace nztest {

// The device root of this test process: a fresh temporary folder, set as $NUVRA_DEVICE_ROOT
// before any test runs and removed when the process ends.
const std::filesystem::path& DeviceRoot();

// The shared corpus of public test material (feeds, OPML lists, web pages).
std::filesystem::path CorpusDir();

// The running test's name with every character but letters and digits made '_': a folder name
// of its own for each test.
std::string CurrentTestFolderName();

// Reads a whole file into a byte string.
std::string ReadFileBytes(const std::filesystem::path& path);

} // namespace nztest
