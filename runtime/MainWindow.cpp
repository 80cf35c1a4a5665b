#include "runtime/MainWindow.h"

#include "platform/Gdi.h"
#include "platform/Window.h"
#include "resources/AppTitle.h"

HWND GetMainWindowHandle() {
    if (HWND main = FindWindowOfThisProcess(nullptr, APP_TITLE))
        return main;
    return GetForegroundWindow();
}

int GetScreenDpi() {
    return GetDeviceCaps(nullptr, LOGPIXELSX);
}
