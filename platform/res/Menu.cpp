/*
 * Keeps menus in a handle table where each handle names a shared Menu holding an ordered vector of
 * items. A popup item refers to its submenu only by handle, so every tree walk resolves handles
 * again at each level. One global mutex guards all item vectors. Every public call that reads or
 * changes items takes that mutex before locating an item through FindItem, which picks by position
 * in one menu or searches the whole tree by command. DestroyTree closes a menu and, recursively,
 * the popups it references; LoadMenu builds a fresh tree from a resource template.
 */
#include "platform/res/Menu.h"

#include "platform/kernel/Error.h"
#include "platform/kernel/HandleTable.h"
#include "platform/res/Resource.h"

#include <algorithm>
#include <mutex>
#include <set>

namespace {

// Only these state bits are copied from caller flags into an item; other bits are dropped.
constexpr UINT kStateBits = MF_GRAYED | MF_DISABLED | MF_CHECKED;
constexpr UINT kTypeBits = MF_POPUP | MF_SEPARATOR;
// Deeper nesting than this is taken for a menu that contains itself.
constexpr int kMaxDepth = 32;

struct MenuItem {
    UINT type = MF_STRING; // MF_STRING, MF_SEPARATOR or MF_POPUP
    UINT state = 0;        // MF_GRAYED, MF_DISABLED, MF_CHECKED
    UINT id = 0;
    HMENU popup = nullptr;
    std::u16string text;
    ULONG_PTR data = 0;
};

struct Menu {
    std::vector<MenuItem> items;
};

HandleTable<Menu>& Handles() {
    static HandleTable<Menu> table(0x20000, 4);
    return table;
}

// One lock over every menu's items: a by-command search walks several menus at once.
std::mutex& ItemsMutex() {
    static std::mutex mutex;
    return mutex;
}

uintptr_t Value(HMENU menu) {
    return reinterpret_cast<uintptr_t>(menu);
}

std::shared_ptr<Menu> Resolve(HMENU menu) {
    return Handles().Get(Value(menu));
}

HMENU NewMenu() {
    return reinterpret_cast<HMENU>(Handles().Add(std::make_shared<Menu>()));
}

// Where an item lives: its menu (kept alive by the reference) and its position there.
struct Found {
    std::shared_ptr<Menu> menu;
    size_t position = 0;
    // The reference stays valid only while the vector is unchanged, so it is used under ItemsMutex
    // and before any insert or erase.
    MenuItem& item() const { return menu->items[position]; }
    explicit operator bool() const { return menu != nullptr; }
};

// The search is depth-first. A command found inside a popup, at any depth, is returned before a
// popup item at this level whose own id matches; the first such popup is kept only as a fallback.
// The depth limit ends the recursion when a menu is reachable from itself, as after AppendMenu(m,
// MF_POPUP, (UINT_PTR)m).
Found FindByCommand(const std::shared_ptr<Menu>& menu, UINT id, int depth) {
    if (!menu || depth > kMaxDepth)
        return {};
    Found popupWithId;
    for (size_t i = 0; i < menu->items.size(); ++i) {
        const MenuItem& item = menu->items[i];
        if (item.type & MF_POPUP) {
            if (Found inner = FindByCommand(Resolve(item.popup), id, depth + 1))
                return inner;
            if (item.id == id && !popupWithId)
                popupWithId = {menu, i};
        } else if (item.id == id) {
            return {menu, i};
        }
    }
    return popupWithId;
}

// Caller holds ItemsMutex.
Found FindItem(HMENU handle, UINT item, UINT flags) {
    auto menu = Resolve(handle);
    if (!menu)
        return {};
    // By position, only this menu's own items are chosen, never a submenu's; an out-of-range
    // position fails.
    if (flags & MF_BYPOSITION) {
        if (item >= menu->items.size())
            return {};
        return {menu, item};
    }
    return FindByCommand(menu, item, 0);
}

// seen keeps a popup shared by two items, or one inside a cycle, from being visited twice. The
// menu is resolved before Close so its items can still be walked after the handle is gone. A
// failed Close stops the descent.
void DestroyTree(HMENU handle, std::set<uintptr_t>& seen) {
    if (!seen.insert(Value(handle)).second)
        return;
    auto menu = Resolve(handle);
    if (!menu || !Handles().Close(Value(handle)))
        return;
    for (const MenuItem& item : menu->items)
        if (item.type & MF_POPUP)
            DestroyTree(item.popup, seen);
}

void DestroyTree(HMENU handle) {
    std::set<uintptr_t> seen;
    DestroyTree(handle, seen);
}

// The item AppendMenu, InsertMenu and ModifyMenu describe; false for a popup that is no menu.
bool MakeItem(UINT flags, UINT_PTR idOrPopup, LPCWSTR text, MenuItem& out) {
    // Resetting out first leaves data at 0 on every call; ModifyMenu restores data itself.
    out = {};
    out.state = flags & kStateBits;
    if (flags & MF_SEPARATOR) {
        out.type = MF_SEPARATOR;
        return true;
    }
    if (flags & MF_POPUP) {
        out.type = MF_POPUP;
        out.popup = reinterpret_cast<HMENU>(idOrPopup);
        // A popup's item answers to its handle, as on the platform.
        out.id = static_cast<UINT>(idOrPopup);
        // A popup handle that does not resolve fails the whole call, so no new item points at a
        // missing menu.
        if (!Resolve(out.popup))
            return false;
    } else {
        out.id = static_cast<UINT>(idOrPopup);
    }
    if (text)
        out.text = text;
    return true;
}

// Recurses once per nested popup. An entry counts as a popup if it has MF_POPUP or any children,
// so a flagged entry with no children gets an empty submenu. LoadMenu holds ItemsMutex while this
// runs.
HMENU BuildFromTemplate(const std::vector<MenuItemTemplate>& items) {
    HMENU handle = NewMenu();
    auto menu = Resolve(handle);
    for (const MenuItemTemplate& source : items) {
        MenuItem item;
        item.state = source.flags & kStateBits;
        item.text = source.text;
        if (source.flags & MF_SEPARATOR) {
            item.type = MF_SEPARATOR;
            item.text.clear();
        } else if ((source.flags & MF_POPUP) || !source.popup.empty()) {
            item.type = MF_POPUP;
            item.popup = BuildFromTemplate(source.popup);
            item.id = static_cast<UINT>(Value(item.popup));
        } else {
            item.id = source.id;
        }
        menu->items.push_back(std::move(item));
    }
    return handle;
}

// MF_* flags of an item as GetMenuState reports them.
UINT ItemFlags(const MenuItem& item) {
    return item.type | item.state;
}

BOOL Invalid() {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
}

// With no usable buffer it reports the full length. Otherwise it copies at most maxCount - 1
// characters and terminates them: "Open" with maxCount 3 writes "Op" and returns 2.
int CopyText(const std::u16string& text, LPWSTR buffer, int maxCount) {
    if (!buffer || maxCount <= 0)
        return static_cast<int>(text.size());
    const int n = std::min<int>(static_cast<int>(text.size()), maxCount - 1);
    std::copy_n(text.data(), n, buffer);
    buffer[n] = 0;
    return n;
}

} // namespace

HMENU CreateMenu() {
    return NewMenu();
}

HMENU CreatePopupMenu() {
    return NewMenu();
}

HMENU LoadMenu(HINSTANCE instance, LPCWSTR name) {
    // Only integer ids in MAKEINTRESOURCE form are accepted; a string name fails with
    // ERROR_INVALID_PARAMETER.
    if (!IS_INTRESOURCE(name)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The template stays valid while its module is held.
    auto module = GetResourceModule(instance);
    const UINT id = static_cast<UINT>(reinterpret_cast<uintptr_t>(name));
    const MenuTemplate* source = module ? FindMenuTemplate(instance, id) : nullptr;
    if (!source) {
        SetLastError(ERROR_FILE_NOT_FOUND);
        return nullptr;
    }
    std::lock_guard lock(ItemsMutex());
    return BuildFromTemplate(source->items);
}

BOOL DestroyMenu(HMENU menu) {
    std::lock_guard lock(ItemsMutex());
    if (!Resolve(menu))
        return Invalid();
    DestroyTree(menu);
    return TRUE;
}

// Only checks that the handle resolves, without taking ItemsMutex.
BOOL IsMenu(HMENU menu) {
    return Resolve(menu) ? TRUE : FALSE;
}

BOOL AppendMenu(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    std::lock_guard lock(ItemsMutex());
    auto target = Resolve(menu);
    MenuItem item;
    if (!target || !MakeItem(flags, idOrPopup, text, item))
        return Invalid();
    target->items.push_back(std::move(item));
    return TRUE;
}

BOOL InsertMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    std::lock_guard lock(ItemsMutex());
    auto target = Resolve(menu);
    MenuItem item;
    if (!target || !MakeItem(flags, idOrPopup, text, item))
        return Invalid();
    size_t at = 0;
    if (flags & MF_BYPOSITION) {
        at = std::min<size_t>(position, target->items.size()); // past the end appends
    } else if (Found found = FindByCommand(target, position, 0)) {
        target = found.menu; // before the command, in whichever popup holds it
        at = found.position;
    } else if (position == static_cast<UINT>(-1)) {
        at = target->items.size();
    } else {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    target->items.insert(target->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(item));
    return TRUE;
}

BOOL ModifyMenu(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    // The popup to drop is recorded under the lock and destroyed only after the lock is released.
    // DestroyMenu takes the same non-recursive ItemsMutex, so calling it inside the block would
    // deadlock.
    HMENU replacedPopup = nullptr;
    {
        std::lock_guard lock(ItemsMutex());
        Found found = FindItem(menu, position, flags);
        MenuItem item;
        if (!found || !MakeItem(flags, idOrPopup, text, item))
            return Invalid();
        MenuItem& old = found.item();
        // Assigning the same popup handle again keeps that popup alive; only a popup that is
        // replaced or dropped is destroyed.
        if ((old.type & MF_POPUP) && old.popup != item.popup)
            replacedPopup = old.popup;
        // The application data survives the modify, since MakeItem always resets it to 0.
        item.data = old.data;
        old = std::move(item);
    }
    // A popup the item no longer opens goes, as on the platform.
    if (replacedPopup)
        DestroyMenu(replacedPopup);
    return TRUE;
}

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    std::lock_guard lock(ItemsMutex());
    Found found = FindItem(menu, position, flags);
    if (!found)
        return Invalid();
    found.menu->items.erase(found.menu->items.begin() + static_cast<std::ptrdiff_t>(found.position));
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    std::lock_guard lock(ItemsMutex());
    Found found = FindItem(menu, position, flags);
    if (!found)
        return Invalid();
    // The item is moved out before the erase so its popup handle is still at hand for DestroyTree.
    MenuItem item = std::move(found.item());
    found.menu->items.erase(found.menu->items.begin() + static_cast<std::ptrdiff_t>(found.position));
    if (item.type & MF_POPUP)
        DestroyTree(item.popup);
    return TRUE;
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard lock(ItemsMutex());
    Found found = FindItem(menu, item, flags);
    if (!found)
        return static_cast<DWORD>(-1);
    MenuItem& target = found.item();
    // The result is 0 or MF_CHECKED. The new state takes MF_CHECKED from flags, so MF_UNCHECKED,
    // being 0, clears it.
    const DWORD previous = target.state & MF_CHECKED;
    target.state = (target.state & ~MF_CHECKED) | (flags & MF_CHECKED);
    return previous;
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard lock(ItemsMutex());
    Found found = FindItem(menu, item, flags);
    if (!found)
        return -1;
    MenuItem& target = found.item();
    // MF_GRAYED and MF_DISABLED are replaced together from flags, so MF_ENABLED clears both, and
    // the previous pair is returned.
    const UINT previous = target.state & (MF_GRAYED | MF_DISABLED);
    target.state = (target.state & ~(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(previous);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    std::lock_guard lock(ItemsMutex());
    Found found = FindItem(menu, item, flags);
    if (!found)
        return static_cast<UINT>(-1);
    const MenuItem& target = found.item();
    // For a popup holding 3 items with no state bits, the result is (3 << 8) | MF_POPUP = 0x310. A
    // count above 255 is capped at 0xFF so it cannot spill into higher bits.
    UINT state = ItemFlags(target);
    if (target.type & MF_POPUP) {
        // A popup's count of items rides in the high byte, its flags in the low one.
        auto popup = Resolve(target.popup);
        const UINT count = popup ? static_cast<UINT>(std::min<size_t>(popup->items.size(), 0xFF)) : 0;
        state = (count << 8) | (state & 0xFF);
    }
    return state;
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard lock(ItemsMutex());
    auto target = Resolve(menu);
    // Invalid sets ERROR_INVALID_HANDLE; its FALSE is discarded in favour of -1.
    if (!target) {
        Invalid();
        return -1;
    }
    return static_cast<int>(target->items.size());
}

UINT GetMenuItemID(HMENU menu, int position) {
    std::lock_guard lock(ItemsMutex());
    if (position < 0)
        return static_cast<UINT>(-1);
    Found found = FindItem(menu, static_cast<UINT>(position), MF_BYPOSITION);
    // A popup item answers -1 even though it stores an id.
    if (!found || (found.item().type & MF_POPUP))
        return static_cast<UINT>(-1);
    return found.item().id;
}

HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard lock(ItemsMutex());
    if (position < 0)
        return nullptr;
    Found found = FindItem(menu, static_cast<UINT>(position), MF_BYPOSITION);
    if (!found || !(found.item().type & MF_POPUP))
        return nullptr;
    return found.item().popup;
}

int GetMenuString(HMENU menu, UINT item, LPWSTR buffer, int maxCount, UINT flags) {
    std::lock_guard lock(ItemsMutex());
    Found found = FindItem(menu, item, flags);
    if (!found) {
        // A missing item still leaves an empty string in a usable buffer.
        if (buffer && maxCount > 0)
            buffer[0] = 0;
        return 0;
    }
    return CopyText(found.item().text, buffer, maxCount);
}

BOOL GetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFO* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(ItemsMutex());
    Found found = FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!found)
        return Invalid();
    const MenuItem& target = found.item();
    // Only fields named in fMask are written, except dwItemData, which is filled on every success.
    // With a buffer, MIIM_TYPE sets cch to the number of characters actually copied.
    if (info->fMask & MIIM_STATE)
        info->fState = target.state;
    if (info->fMask & MIIM_ID)
        info->wID = target.id;
    if (info->fMask & MIIM_SUBMENU)
        info->hSubMenu = (target.type & MF_POPUP) ? target.popup : nullptr;
    if (info->fMask & MIIM_TYPE) {
        info->fType = target.type & MF_SEPARATOR;
        if (target.type & MF_SEPARATOR) {
            info->cch = 0;
        } else if (info->dwTypeData && info->cch > 0) {
            info->cch =
                static_cast<UINT>(CopyText(target.text, info->dwTypeData, static_cast<int>(info->cch)));
        } else {
            info->cch = static_cast<UINT>(target.text.size()); // the size a caller needs, less the end mark
        }
    }
    info->dwItemData = target.data;
    return TRUE;
}

BOOL SetMenuItemInfo(HMENU menu, UINT item, BOOL byPosition, const MENUITEMINFO* info) {
    if (!info) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::lock_guard lock(ItemsMutex());
    Found found = FindItem(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!found)
        return Invalid();
    // The submenu is checked before anything changes, so a bad handle leaves the item untouched. A
    // null hSubMenu is allowed and turns the item back into a plain one.
    if ((info->fMask & MIIM_SUBMENU) && info->hSubMenu && !Resolve(info->hSubMenu))
        return Invalid();
    MenuItem& target = found.item();
    if (info->fMask & MIIM_STATE)
        target.state = info->fState & kStateBits;
    if (info->fMask & MIIM_ID)
        target.id = info->wID;
    if (info->fMask & MIIM_SUBMENU) {
        // The platform leaves a popup the item no longer opens to its owner.
        target.popup = info->hSubMenu;
        target.type = info->hSubMenu ? MF_POPUP : (target.type & ~MF_POPUP);
    }
    if (info->fMask & MIIM_TYPE) {
        // The type is applied after the submenu, and kTypeBits includes MF_POPUP, so asking for a
        // separator also clears a popup bit set just above.
        if (info->fType & MFT_SEPARATOR) {
            target.type = (target.type & ~kTypeBits) | MF_SEPARATOR;
            target.text.clear();
        } else {
            target.type &= ~MF_SEPARATOR;
            target.text = info->dwTypeData ? std::u16string(info->dwTypeData) : std::u16string();
        }
    }
    return TRUE;
}
