/*
 * Creates, on first use, a temporary device root for this process and removes it with the static
 * objects at exit, and serves the other test helpers. These helpers give the corpus path, a
 * folder-safe test name and a whole file's bytes, end a hung test and read the hang limit.
 * DeviceRoot must be first called before anything reads the root's variable.
 */
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace nztest {

namespace {
std::filesystem::path MakeRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nz-test-XXXXXX").string();
    // mkdtemp fills in the XXXXXX in place, so the path must be a writable buffer.
    if (!mkdtemp(tmpl.data()))
        throw std::runtime_error("cannot create a temporary device root");
    return tmpl;
}

struct RootHolder {
    std::filesystem::path path = MakeRoot();
    ~RootHolder() {
        std::error_code ec;
        std::filesystem::remove_all(path, ec);
    }
};
} // namespace

const std::filesystem::path& DeviceRoot() {
    // Made on the first call; the destructor's remove_all ignores errors.
    static RootHolder holder;
    return holder.path;
}

std::filesystem::path CorpusDir() {
#ifdef NZ_CORPUS_DIR
    return NZ_CORPUS_DIR;
#else
    return "../shared/corpus";
#endif
}

std::string CurrentTestFolderName() {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::string safe;
    // With no running test the name is "none"; "Reads/2" becomes "Reads_2".
    for (char c : std::string(test ? test->name() : "none"))
        safe += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    return safe;
}

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void FailHung(const std::string& what) {
    const testing::TestInfo* test = testing::UnitTest::GetInstance()->current_test_info();
    std::fprintf(stderr, "\n%s%s%s: %s: the test hangs\n", test ? test->test_suite_name() : "",
                 test ? "." : "", test ? test->name() : "", what.c_str());
    std::fflush(nullptr);
    // _Exit runs no static destructors, so output is flushed first.
    std::_Exit(1);
}

unsigned HangLimitSeconds() {
    // Unset, zero, negative or non-numeric text falls back to 240.
    if (const char* text = std::getenv("NZ_TEST_HANG_SECONDS"); text && std::atoi(text) > 0)
        return static_cast<unsigned>(std::atoi(text));
    return 240;
}

} // namespace nztest
