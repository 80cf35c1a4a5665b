/*
 * Holds registered resource modules in a mutex-guarded map from handle values to shared, immutable
 * ResourceModule objects, plus the handle of the current module. Handles come from a counter that
 * starts at 0x10000 and only grows, by 0x10 each time, so an unregistered handle is not given out
 * again. The Find* look-ups copy the module's shared pointer under the lock, then search one of
 * its id-keyed maps outside the lock and return a pointer into that map.
 */
#include "platform/res/Resource.h"

#include "platform/gfx/Gdi.h"
#include "platform/gfx/PngImage.h"
#include "platform/kernel/Error.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

namespace {

struct Modules {
    std::mutex mu;
    std::unordered_map<uintptr_t, std::shared_ptr<const ResourceModule>> byHandle;
    uintptr_t next = 0x10000;
    HINSTANCE current = nullptr;
};

Modules& M() {
    static Modules* const modules = new Modules; // threads may look up during static destruction
    return *modules;
}

// The return type is deduced, so both branches cast to const Value* to agree on it.
template <class Map> auto* FindIn(HINSTANCE instance, Map ResourceModule::*member, UINT id) {
    auto module = GetResourceModule(instance);
    using Value = typename Map::mapped_type;
    if (!module)
        return static_cast<const Value*>(nullptr);
    auto it = ((*module).*member).find(id);
    // The module stays registered while callers use what it holds (modules are never changed).
    return it == ((*module).*member).end() ? static_cast<const Value*>(nullptr) : &it->second;
}

} // namespace

HINSTANCE RegisterResourceModule(std::shared_ptr<const ResourceModule> module) {
    if (!module)
        return nullptr;
    std::lock_guard lock(M().mu);
    uintptr_t handle = M().next;
    M().next += 0x10;
    M().byHandle[handle] = std::move(module);
    return reinterpret_cast<HINSTANCE>(handle);
}

void UnregisterResourceModule(HINSTANCE instance) {
    std::lock_guard lock(M().mu);
    M().byHandle.erase(reinterpret_cast<uintptr_t>(instance));
    // Unregistering the current module also clears the current handle, so GetResourceHandle stops
    // naming a module that is gone.
    if (M().current == instance)
        M().current = nullptr;
}

std::shared_ptr<const ResourceModule> GetResourceModule(HINSTANCE instance) {
    std::lock_guard lock(M().mu);
    auto it = M().byHandle.find(reinterpret_cast<uintptr_t>(instance));
    return it == M().byHandle.end() ? nullptr : it->second;
}

HINSTANCE GetResourceHandle() {
    std::lock_guard lock(M().mu);
    return M().current;
}

void SetResourceHandle(HINSTANCE instance) {
    std::lock_guard lock(M().mu);
    M().current = instance;
}

const DialogTemplate* FindDialogTemplate(HINSTANCE instance, UINT id) {
    return FindIn(instance, &ResourceModule::dialogs, id);
}

const MenuTemplate* FindMenuTemplate(HINSTANCE instance, UINT id) {
    return FindIn(instance, &ResourceModule::menus, id);
}

const ImageResource* FindBitmapResource(HINSTANCE instance, UINT id) {
    return FindIn(instance, &ResourceModule::bitmaps, id);
}

const ImageResource* FindIconResource(HINSTANCE instance, UINT id) {
    return FindIn(instance, &ResourceModule::icons, id);
}

int LoadString(HINSTANCE instance, UINT id, LPWSTR buffer, int maxCount) {
    const std::u16string* text = FindIn(instance, &ResourceModule::strings, id);
    // Unlike the menu text copy, a missing buffer yields 0 rather than the needed length.
    // Otherwise at most maxCount - 1 characters are copied and terminated: "Cancel" with maxCount
    // 4 gives "Can" and returns 3.
    if (!text || !buffer || maxCount <= 0)
        return 0;
    int n = std::min<int>(static_cast<int>(text->size()), maxCount - 1);
    std::copy_n(text->data(), n, buffer);
    buffer[n] = 0;
    return n;
}

const std::vector<unsigned char>& ImageForScreen(const ImageResource& image) {
    // A 192-DPI screen picks png192 and a 96-DPI one picks png96. When both vectors are empty, an
    // empty one is returned.
    const bool full = GetDeviceCaps(nullptr, LOGPIXELSY) >= 144;
    // A module may carry one density only; the other is better than nothing.
    if (full)
        return image.png192.empty() ? image.png96 : image.png192;
    return image.png96.empty() ? image.png192 : image.png96;
}

HBITMAP LoadBitmap(HINSTANCE instance, LPCWSTR name) {
    auto module = GetResourceModule(instance); // keeps the bytes alive while they are decoded
    // A string name, a missing module or an unknown id all end in ERROR_FILE_NOT_FOUND.
    const ImageResource* image =
        module && IS_INTRESOURCE(name)
            ? FindBitmapResource(instance, static_cast<UINT>(reinterpret_cast<uintptr_t>(name)))
            : nullptr;
    if (!image) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    return DecodePngToBitmap(ImageForScreen(*image));
}
