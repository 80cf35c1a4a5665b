#include "runtime/MainWindow.h"

HWND GetMainWindowHandle() {
    return nullptr;
}
