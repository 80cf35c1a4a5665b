// What the host's window system tells the SDL presenter about its window beyond SDL's own events:
// the display going away, and the window destroyed from outside by another client. Kept apart
// from the presenter because the window system's headers clash with the screen's names.
#pragma once

struct SDL_SysWMmsg;
struct SDL_Window;

// Replaces the window system's fatal error handlers (they end the process with exit() on the
// display thread, where it hangs): a lost display ends the process at once; an error on a window
// destroyed from outside marks it lost. Call after SDL's video started.
void InstallHostErrorHandlers();
// Starts watching `window` (the one host window): clears the lost mark and asks SDL for the window
// system's own events.
void WatchHostWindow(SDL_Window* window);
// Takes a window system event that SDL passed on (SDL_SYSWMEVENT).
void NoteWindowManagerEvent(const SDL_SysWMmsg* msg);
// Asks for the watched window to become the active one, as a desktop's task list does: the window
// manager raises it and gives it the keyboard; where none runs, the window takes the keyboard
// itself. A minimized (unmapped) window is mapped again first. Call on the thread that pumps SDL's
// events.
void ActivateHostWindow();
// True once the watched window was destroyed from outside.
bool HostWindowLost();
// After the window was destroyed and before SDL's video stops: the window system's answers still
// on their way (errors on a window that was already gone) reach this side's handler, not the
// fatal one that SDL puts back when it stops.
void SettleHostWindow();
