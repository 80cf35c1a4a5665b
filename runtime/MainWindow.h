// The window that owns the program's message boxes.
#pragma once

#include "platform/Types.h"

// The main window's handle: the top-level window titled with the application title, else the
// foreground window. Until the window layer exists there is no window and this is null (a box with
// no owner).
HWND GetMainWindowHandle();
