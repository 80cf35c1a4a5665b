// Long work of a dialog (a download, a long list read and stored) done on a thread of its own
// while the UI thread stays busy but responsive: the screen repaints, timers run, and the messages
// of other threads (the worker's own message boxes among them) are answered, while pen and key
// input for the UI thread's windows is dropped, so that no command starts halfway through.
#pragma once

#include <functional>

// Runs `work` and returns when it is done. Called from within work that already runs aside, it
// simply runs it. WM_QUIT arriving meanwhile is posted again once the work is done.
void RunAside(const std::function<void()>& work);
