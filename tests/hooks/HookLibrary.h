// Loads one of the hook libraries into the test program, which hosts the device layer for it as
// the package installer and the sync host do.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <string>

namespace nztest {

class HookLibrary {
public:
    explicit HookLibrary(const char* fileName)
        : handle_(dlopen((std::string(NZ_HOOKS_DIR) + "/" + fileName).c_str(), RTLD_NOW | RTLD_LOCAL)) {
        EXPECT_NE(handle_, nullptr) << dlerror();
    }
    ~HookLibrary() {
        if (handle_)
            dlclose(handle_);
    }
    HookLibrary(const HookLibrary&) = delete;
    HookLibrary& operator=(const HookLibrary&) = delete;

    template <class Fn> Fn Get(const char* name) const {
        Fn fn = handle_ ? reinterpret_cast<Fn>(dlsym(handle_, name)) : nullptr;
        EXPECT_NE(fn, nullptr) << name;
        return fn;
    }

private:
    void* handle_;
};

} // namespace nztest
