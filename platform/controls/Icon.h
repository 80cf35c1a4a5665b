// Icons: images of a resource module at the screen's density, drawn with their transparency.
#pragma once

#include "platform/gfx/Gdi.h"
#include "platform/window/Window.h"

#include <memory>

class PngImage;

// The icon `name` (MAKEINTRESOURCE id) of a module, at the density of the current screen; null when
// the module has no such icon. Each call gives a new handle for DestroyIcon.
HICON LoadIcon(HINSTANCE instance, LPCWSTR name);
BOOL DestroyIcon(HICON icon);
// Draws the icon at its own size (DrawIcon) or stretched to cx by cy (0: its own size).
BOOL DrawIcon(HDC dc, int x, int y, HICON icon);
constexpr UINT DI_NORMAL = 0x0003;
BOOL DrawIconEx(HDC dc, int x, int y, HICON icon, int cx, int cy, UINT step, HBRUSH flickerFree, UINT flags);
// The icon's size in pixels; false for a bad handle.
bool GetIconSize(HICON icon, SIZE* size);

// An icon made from an image (the image lists hand out their pictures so).
HICON CreateIconFromImage(std::shared_ptr<const PngImage> image);
