// Helpers shared by the main frame's sources: objects by handle, the view manager, menu rows and
// the scheduler's counts.
#pragma once

#include "platform/res/Menu.h"
#include "platform/res/Resource.h"
#include "platform/text/Text.h"
#include "resources/StringTable.h"
#include "runtime/LanguageManger.h"
#include "runtime/MainWindow.h"
#include "runtime/TaskAgent.h"
#include "storage/ResourcePool.h"
#include "ui/screens/DDViewManager.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace mainframe {

// The platform generation from which context menus offer "Share".
inline constexpr int kShareFromPlatform = 65;

inline ResourcePool& Pool() {
    return ResourcePool::GetInstance();
}

inline Data* Object(uint32_t handle) {
    return handle ? Pool().GetDataByHandle(handle) : nullptr;
}

template <class T> T* ObjectAs(uint32_t handle) {
    return dynamic_cast<T*>(Object(handle));
}

inline DDViewManager* ViewManager() {
    return DDViewManager::HasInstance() ? DDViewManager::Instance() : nullptr;
}

// The module menus and texts come from: the translation library when one is loaded.
inline HINSTANCE MenuModule() {
    if (CLanguageManger* language = CLanguageManger::GetInstance())
        return language->GetResourceModule();
    return GetResourceHandle();
}

inline bool IsPodcastOrPlaylistEntry(uint32_t kind) {
    return kind == KIND_POD_ITEM || kind == KIND_PLAY_ITEM;
}

inline int MenuPosition(HMENU menu, UINT command) {
    const int count = std::max(GetMenuItemCount(menu), 0);
    for (int i = 0; i < count; ++i)
        if (GetMenuItemID(menu, i) == command)
            return i;
    return -1;
}

inline void RemoveCommand(HMENU menu, UINT command) {
    DeleteMenu(menu, command, MF_BYCOMMAND);
}

// Puts another command with another text in the place of a row.
inline void ReplaceCommand(HMENU menu, UINT command, UINT newCommand, UINT textId) {
    const int position = MenuPosition(menu, command);
    if (position < 0)
        return;
    const std::u16string text = LoadLocalizedString(textId);
    ModifyMenu(menu, static_cast<UINT>(position), MF_BYPOSITION | MF_STRING, newCommand, text.c_str());
}

// Queued and running tasks of a category; 0 when the scheduler cannot say.
inline LONG CountTasks(LONG category) {
    QueryValue query;
    query.category = category;
    if (SendAgentCommand(WM_TASK_COUNT, reinterpret_cast<WPARAM>(&query)) != 0)
        return 0;
    return query.value;
}

// The text of a WM_COPYDATA record: exactly its byte count, up to a terminator within it, in the
// ANSI code page.
inline std::u16string CopyDataText(const COPYDATASTRUCT& data) {
    if (!data.lpData || data.cbData == 0)
        return {};
    const auto* bytes = static_cast<const char*>(data.lpData);
    const std::string_view all(bytes, data.cbData);
    return AnsiToWide(all.substr(0, all.find('\0')));
}

} // namespace mainframe
