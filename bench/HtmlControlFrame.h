// The entry reader's HTML control as the benchmarks open it: full screen in a frame of its own on
// a 480 × 640 screen at 192 DPI.
#pragma once

#include "platform/html/HtmlControl.h"
#include "platform/window/Screen.h"

// Makes the frame (a window of class `frameClass`) and the control in it; the control, initialised.
inline HWND OpenHtmlControlFrame(LPCWSTR frameClass, HWND& frame) {
    Screen& s = Screen::Instance();
    if (s.Width() != 480 || s.Height() != 640)
        s.Resize(ScreenMode{480, 640, 192});
    InitHTMLControl(nullptr);
    WNDCLASS wc;
    wc.lpfnWndProc = &DefWindowProc;
    wc.lpszClassName = frameClass;
    RegisterClass(&wc);
    frame = CreateWindowEx(0, wc.lpszClassName, u"", WS_VISIBLE, 0, 0, 480, 640, nullptr, nullptr, nullptr,
                           nullptr);
    const HWND control = CreateWindowEx(0, DISPLAYCLASS, u"", WS_CHILD | WS_VISIBLE, 0, 0, 480, 640, frame,
                                        nullptr, nullptr, nullptr);
    SendMessage(control, HTM_INITIALIZE, 0, 0);
    return control;
}
