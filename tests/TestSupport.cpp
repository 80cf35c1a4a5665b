#include "TestSupport.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace nztest {

namespace {
std::filesystem::path MakeRoot() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "nz-test-XXXXXX").string();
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

std::string ReadFileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

} // namespace nztest
