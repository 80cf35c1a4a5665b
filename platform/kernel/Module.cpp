#include "platform/kernel/Module.h"

#include "platform/files/Device.h"
#include "platform/kernel/Error.h"
#include "platform/res/Resource.h"

#include <dlfcn.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace {

// What a translation library exports to hand over its resources: it fills the module given.
using FillResourceModuleFn = void (*)(ResourceModule&);

struct Library {
    void* dl = nullptr;
    int references = 0;
};

struct Libraries {
    std::mutex mu;
    std::unordered_map<uintptr_t, Library> byHandle; // keyed by the resource-module handle
};

Libraries& L() {
    static Libraries* const libraries = new Libraries; // outlives static destruction
    return *libraries;
}

uintptr_t Key(HMODULE module) {
    return reinterpret_cast<uintptr_t>(module);
}

} // namespace

HMODULE LoadLibrary(LPCWSTR devicePath) {
    if (!devicePath || !*devicePath) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::filesystem::path host = DevicePathToHost(devicePath);
    std::error_code ec;
    if (host.empty() || !std::filesystem::is_regular_file(host, ec)) {
        SetLastError(ERROR_MOD_NOT_FOUND);
        return nullptr;
    }
    void* dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        SetLastError(ERROR_MOD_NOT_FOUND); // not a library for this machine
        return nullptr;
    }
    std::lock_guard lock(L().mu);
    for (auto& [key, library] : L().byHandle)
        if (library.dl == dl) {
            ++library.references;
            dlclose(dl); // dlopen counted too; one count per handle is enough
            return reinterpret_cast<HMODULE>(key);
        }
    // The resources are copied out, so nothing refers into the library once it is unloaded.
    auto module = std::make_shared<ResourceModule>();
    if (auto fill = reinterpret_cast<FillResourceModuleFn>(dlsym(dl, "FillResourceModule")))
        fill(*module);
    HINSTANCE handle = RegisterResourceModule(std::move(module));
    L().byHandle[Key(handle)] = Library{dl, 1};
    return handle;
}

BOOL FreeLibrary(HMODULE module) {
    void* dl = nullptr;
    {
        std::lock_guard lock(L().mu);
        auto it = L().byHandle.find(Key(module));
        if (it == L().byHandle.end()) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
        if (--it->second.references > 0)
            return TRUE;
        dl = it->second.dl;
        L().byHandle.erase(it);
        UnregisterResourceModule(module);
    }
    dlclose(dl);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    std::lock_guard lock(L().mu); // the library stays loaded while it is searched
    auto it = L().byHandle.find(Key(module));
    if (it == L().byHandle.end() || !name) {
        SetLastError(name ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto proc = reinterpret_cast<FARPROC>(dlsym(it->second.dl, name));
    if (!proc)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return proc;
}
