// Resource modules: the string table, dialog templates, menus, bitmaps and icons of a program or of
// a translation library, keyed by id. A module is named by an HINSTANCE, as on the platform; the
// program's own module is registered at start-up, a translation library's when it is loaded. One
// module is "current" (the framework loads dialogs and menus from it); the language manager
// switches it.
#pragma once

#include "platform/gfx/GdiTypes.h"
#include "platform/kernel/Types.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

// One control of a dialog template. Sizes are design pixels of the 480-pixel-wide screen; the dialog
// layer scales them (by 0.5 on the 96-DPI half-size screen).
struct DialogItemTemplate {
    std::u16string kind; // window class: u"STATIC", u"BUTTON", u"EDIT", u"COMBOBOX", u"SysTreeView32",
                         // u"SysTabControl32", u"SCROLLBAR", ...
    int id = -1;         // -1 for controls no code addresses
    std::u16string text;
    DWORD style = 0;     // WS_* | the kind's own styles (BS_*, ES_*, SS_*, CBS_*, TVS_*)
    DWORD exStyle = 0;
    RECT rect{};         // in the dialog's client area
};

struct DialogTemplate {
    UINT id = 0;
    std::u16string title;
    DWORD style = 0;
    int width = 480; // design pixels
    int height = 640;
    std::vector<DialogItemTemplate> items;
};

// One menu entry: a command, a separator or a popup with entries of its own.
struct MenuItemTemplate {
    UINT flags = 0; // MF_STRING, MF_SEPARATOR, MF_POPUP, MF_GRAYED, MF_CHECKED (platform/res/Menu.h)
    UINT id = 0;
    std::u16string text;
    std::vector<MenuItemTemplate> popup;
};

struct MenuTemplate {
    UINT id = 0;
    std::vector<MenuItemTemplate> items;
};

// An image at both densities, as PNG bytes: the 96-DPI half-size one and the full-size one.
struct ImageResource {
    std::vector<unsigned char> png96;
    std::vector<unsigned char> png192;
};

struct ResourceModule {
    std::map<UINT, std::u16string> strings;
    std::map<UINT, DialogTemplate> dialogs;
    std::map<UINT, MenuTemplate> menus;
    std::map<UINT, ImageResource> bitmaps;
    std::map<UINT, ImageResource> icons;
};

// Registers a module and returns its handle; it stays registered until UnregisterResourceModule.
HINSTANCE RegisterResourceModule(std::shared_ptr<const ResourceModule> module);
void UnregisterResourceModule(HINSTANCE instance);
// The module of a handle; null for an unknown handle.
std::shared_ptr<const ResourceModule> GetResourceModule(HINSTANCE instance);

// The current resource module (null until one is set).
HINSTANCE GetResourceHandle();
void SetResourceHandle(HINSTANCE instance);

// Look-ups in one module; null (or 0 characters) when the module or the id is unknown.
const DialogTemplate* FindDialogTemplate(HINSTANCE instance, UINT id);
const MenuTemplate* FindMenuTemplate(HINSTANCE instance, UINT id);
const ImageResource* FindBitmapResource(HINSTANCE instance, UINT id);
const ImageResource* FindIconResource(HINSTANCE instance, UINT id);
int LoadString(HINSTANCE instance, UINT id, LPWSTR buffer, int maxCount);

// The PNG bytes of an image for the screen's density: the full-size ones from 144 DPI up.
const std::vector<unsigned char>& ImageForScreen(const ImageResource& image);
// A 32-bit bitmap (premultiplied alpha) of the module's bitmap `name` (MAKEINTRESOURCE form) at the
// screen's density; null when the module has no such bitmap. The caller deletes it (DeleteObject).
HBITMAP LoadBitmap(HINSTANCE instance, LPCWSTR name);
