// The wait and arrow cursors. The pen has no pointer to show, so the wait cursor is drawn as a
// mark in the middle of the screen while it is set, over whatever the windows paint meanwhile.
#pragma once

#include "platform/window/Window.h"

inline const LPCWSTR IDC_ARROW = reinterpret_cast<LPCWSTR>(32512);
inline const LPCWSTR IDC_WAIT = reinterpret_cast<LPCWSTR>(32514);

// The system cursors by id (IDC_ARROW, IDC_WAIT); null for anything else.
HCURSOR LoadCursor(HINSTANCE instance, LPCWSTR name);
// Returns the previous cursor.
HCURSOR SetCursor(HCURSOR cursor);
HCURSOR GetCursor();

// While a box waits for the person's answer the wait mark does not cover it: the program waits for
// the person then, not the other way round. Nested and from any thread; the mark shows again, if
// the wait cursor is still set, once the last of them ends.
class WaitMarkHidden {
public:
    WaitMarkHidden();
    ~WaitMarkHidden();
    WaitMarkHidden(const WaitMarkHidden&) = delete;
    WaitMarkHidden& operator=(const WaitMarkHidden&) = delete;
};
