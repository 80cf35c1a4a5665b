/*
 * Loads shared libraries named by device paths and keeps a process-wide registry, guarded by a
 * mutex, from resource-module handles to dlopen handles and reference counts. LoadLibrary maps the
 * device path to a host file, checks it with CheckLibraryFile and opens it with dlopen. If an
 * entry already holds that dlopen handle, its count goes up; otherwise the library's resources are
 * copied into a newly registered resource module. FreeLibrary drops a count and, at zero,
 * unregisters the resources and closes the library.
 */
#include "platform/kernel/Module.h"

#include "platform/files/Device.h"
#include "platform/kernel/Error.h"
#include "platform/res/Resource.h"

#include <bit>
#include <cstring>
#include <dlfcn.h>
#include <elf.h>
#include <fstream>
#include <link.h>
#include <vector>

#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <unordered_map>

namespace {

// What a translation library exports to hand over its resources: it fills the module given.
using FillResourceModuleFn = void (*)(ResourceModule&);

// One loaded library: its dlopen handle and how many LoadLibrary calls that returned this handle
// are not yet matched by FreeLibrary.
struct Library {
    void* dl = nullptr;
    int references = 0;
};

struct Libraries {
    std::mutex mu;
    std::unordered_map<uintptr_t, Library> byHandle; // keyed by the resource-module handle
};

Libraries& L() {
    // Allocated once and never deleted, so FreeLibrary or GetProcAddress called during static
    // destruction still find the registry.
    static Libraries* const libraries = new Libraries; // outlives static destruction
    return *libraries;
}

uintptr_t Key(HMODULE module) {
    return reinterpret_cast<uintptr_t>(module);
}

} // namespace

bool CheckLibraryFile(const std::filesystem::path& file, std::string& problem) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(file, ec)) {
        problem = "not a regular file";
        return false;
    }
    const uintmax_t size = std::filesystem::file_size(file, ec);
    std::ifstream in(file, std::ios::binary);
    if (ec || !in) {
        problem = "cannot be read";
        return false;
    }
    // Written as length <= size - offset so the sum cannot overflow: with size 1000, offset 900
    // and length 200, the test is 200 <= 100, which fails.
    auto within = [size](uint64_t offset, uint64_t length) {
        return offset <= size && length <= size - offset;
    };
    ElfW(Ehdr) header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) {
        problem = "too short for an ELF header (" + std::to_string(size) + " bytes)";
        return false;
    }
    constexpr unsigned char kClass = sizeof(void*) == 8 ? ELFCLASS64 : ELFCLASS32;
    constexpr unsigned char kByteOrder =
        std::endian::native == std::endian::little ? ELFDATA2LSB : ELFDATA2MSB;
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) {
        problem = "not an ELF file";
        return false;
    }
    if (header.e_ident[EI_CLASS] != kClass || header.e_ident[EI_DATA] != kByteOrder) {
        problem = "an ELF file of another word size or byte order";
        return false;
    }
    if (header.e_type != ET_DYN) {
        problem = "not a shared library";
        return false;
    }
    // The program headers are read straight into Phdr structs below, so an entry size other than
    // sizeof(Phdr) is refused.
    if (header.e_phnum == 0 || header.e_phentsize != sizeof(ElfW(Phdr)) ||
        !within(header.e_phoff, uint64_t{header.e_phnum} * header.e_phentsize)) {
        problem = "its program headers do not lie within the file";
        return false;
    }
    // Section headers are only bounds-checked, never read; an offset of 0 means the file has none.
    if (header.e_shoff != 0 && !within(header.e_shoff, uint64_t{header.e_shnum} * header.e_shentsize)) {
        problem = "its section headers lie past the end of the file (truncated?)";
        return false;
    }
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    in.seekg(static_cast<std::streamoff>(header.e_phoff));
    if (!in.read(reinterpret_cast<char*>(segments.data()),
                 static_cast<std::streamsize>(segments.size() * sizeof(ElfW(Phdr))))) {
        problem = "its program headers cannot be read";
        return false;
    }
    // Example: a segment at offset 4096 with 8192 bytes in a 10000-byte file fails, and the
    // message reports that 12288 bytes are needed.
    for (const auto& segment : segments)
        if (!within(segment.p_offset, segment.p_filesz)) {
            problem = "a segment lies past the end of the file (truncated: " + std::to_string(size) +
                      " bytes, needs " + std::to_string(segment.p_offset + segment.p_filesz) + ")";
            return false;
        }
    return true;
}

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
    if (std::string problem; !CheckLibraryFile(host, problem)) {
        SetLastError(ERROR_MOD_NOT_FOUND); // it would fault while being mapped
        return nullptr;
    }
    // RTLD_NOW resolves every symbol here, so a library with unresolved references fails now
    // rather than on its first call; RTLD_LOCAL keeps its symbols from other libraries.
    void* dl = dlopen(host.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!dl) {
        SetLastError(ERROR_MOD_NOT_FOUND); // not a library for this machine
        return nullptr;
    }
    std::lock_guard lock(L().mu);
    // dlopen of a file that is already open returns the same handle, so a match means this file
    // was loaded before and keeps its existing resource module.
    for (auto& [key, library] : L().byHandle)
        if (library.dl == dl) {
            ++library.references;
            dlclose(dl); // dlopen counted too; one count per handle is enough
            return reinterpret_cast<HMODULE>(key);
        }
    // The resources are copied out, so nothing refers into the library once it is unloaded.
    auto module = std::make_shared<ResourceModule>();
    // The export is optional; without it the library is registered with an empty resource module.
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
        // Still referenced by another LoadLibrary: the entry and the library stay.
        if (--it->second.references > 0)
            return TRUE;
        dl = it->second.dl;
        L().byHandle.erase(it);
        UnregisterResourceModule(module);
    }
    // Closed after the mutex is released, so the library's own teardown runs without the registry
    // lock held.
    dlclose(dl);
    return TRUE;
}

FARPROC GetProcAddress(HMODULE module, LPCSTR name) {
    std::lock_guard lock(L().mu); // the library stays loaded while it is searched
    auto it = L().byHandle.find(Key(module));
    // A null name reports an invalid parameter even when the handle is also unknown.
    if (it == L().byHandle.end() || !name) {
        SetLastError(name ? ERROR_INVALID_HANDLE : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto proc = reinterpret_cast<FARPROC>(dlsym(it->second.dl, name));
    if (!proc)
        SetLastError(ERROR_PROC_NOT_FOUND);
    return proc;
}
