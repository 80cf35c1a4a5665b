// The window that owns the program's message boxes.
#pragma once

#include "platform/kernel/Types.h"

// The main window's handle: this process's top-level window titled with the application title,
// else the foreground window; null when there is neither (a box with no owner).
HWND GetMainWindowHandle();

// Horizontal pixels per logical inch of the screen.
int GetScreenDpi();
