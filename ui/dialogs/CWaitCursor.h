// The wait cursor for the length of a scope; the arrow comes back however the scope ends.
#pragma once

#include "platform/window/Cursor.h"

class CWaitCursor {
public:
    CWaitCursor() { SetCursor(LoadCursor(nullptr, IDC_WAIT)); }
    ~CWaitCursor() { SetCursor(LoadCursor(nullptr, IDC_ARROW)); }
    CWaitCursor(const CWaitCursor&) = delete;
    CWaitCursor& operator=(const CWaitCursor&) = delete;
};
