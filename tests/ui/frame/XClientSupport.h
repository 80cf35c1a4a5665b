// Another client of the X server the test's window is on ($DISPLAY), doing to a top-level window
// what a window manager or a desktop tool does. Kept apart from the window tests because the X
// headers clash with the screen's names.
#pragma once

namespace xclient {

// Destroys the top-level window with this name; false when there is none.
bool DestroyWindowNamed(const char* name);
// Asks the window with this name to close, as a window manager's close button does
// (WM_DELETE_WINDOW); false when there is none.
bool CloseWindowNamed(const char* name);

} // namespace xclient
