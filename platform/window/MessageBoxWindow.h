// The on-screen message box: a modal top-most window run by its own message loop on the calling
// thread, so a worker's box works while the UI thread waits for that worker.
//
// Its buttons are child windows whose control ids are the answers (IDOK, IDCANCEL, IDYES, ...):
// a tap on one, Enter (the default button) or Escape (Cancel, else No, else the only button)
// answers the box. An owner of the same thread is disabled while the box is open.
#pragma once

#include "platform/window/MessageBox.h"
#include "platform/window/Window.h"

inline constexpr char16_t kMessageBoxClass[] = u"MessageBoxWindow";

int ShowScreenMessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT flags);
// Makes MessageBox show boxes on the screen; returns the handler that was installed before.
MessageBoxHandler UseScreenMessageBoxes();
