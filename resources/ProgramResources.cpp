/*
 * Builds the English resource module once, on the first call: it fills in the compiled dialogs,
 * menus and images, then every program string keyed by its id. It registers the module and keeps
 * the handle.
 */
#include "resources/ProgramResources.h"

#include "platform/res/Resource.h"
#include "resources/StringTable.h"

// Made by the resource compiler from the files in dialogs/, menus/ and images/.
void FillProgramResources(ResourceModule& module);

HINSTANCE GetProgramResourceModule() {
    static const HINSTANCE instance = [] {
        auto module = std::make_shared<ResourceModule>();
        FillProgramResources(*module);
        for (const StringTableEntry& entry : GetProgramStringTable())
            module->strings[entry.id] = std::u16string(entry.text);
        HINSTANCE handle = RegisterResourceModule(std::move(module));
        // The module only becomes current when none is, so a module made current earlier keeps its
        // place.
        if (!GetResourceHandle())
            SetResourceHandle(handle);
        return handle;
    }();
    return instance;
}
