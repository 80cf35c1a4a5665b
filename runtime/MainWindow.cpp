/*
 * Finds the window that owns the program's message boxes, and reads the screen's horizontal DPI.
 */
#include "runtime/MainWindow.h"

#include "platform/gfx/Gdi.h"
#include "platform/window/Window.h"
#include "resources/AppTitle.h"

HWND GetMainWindowHandle() {
    if (HWND main = FindWindowOfThisProcess(nullptr, APP_TITLE))
        return main;
    return GetForegroundWindow();
}

int GetScreenDpi() {
    return GetDeviceCaps(nullptr, LOGPIXELSX);
}
