// Another client of the X server the test's window is on ($DISPLAY), doing to a top-level window
// what a window manager or a desktop tool does. Kept apart from the window tests because the X
// headers clash with the screen's names.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace xclient {

// Destroys the top-level window with this name; false when there is none.
bool DestroyWindowNamed(const char* name);
// Asks the window with this name to close, as a window manager's close button does
// (WM_DELETE_WINDOW); false when there is none.
bool CloseWindowNamed(const char* name);

// A connection of the test's own to an X server, which sees the windows as a person does: which
// lies in front (by the stacking of the top-level windows, a window manager's frames where one
// runs) and which has the keyboard.
class Desktop {
public:
    // Opens `display` (":N"); Open() is false when it cannot.
    explicit Desktop(const std::string& display);
    ~Desktop();
    Desktop(const Desktop&) = delete;
    Desktop& operator=(const Desktop&) = delete;
    bool Open() const;

    // True when a window manager announced itself on the screen.
    bool WindowManagerRuns();
    // The window named `name`, at any depth (inside a window manager's frame); 0 when none.
    unsigned long FindNamed(const char* name);
    // Maps a window of this connection with this name, area and colour (0xRRGGBB on the test's
    // true-colour display) and waits until it shows; its id.
    unsigned long MakeWindow(const char* name, int x, int y, int width, int height,
                             unsigned long color = 0xFFFFFF);
    // Destroys a window that MakeWindow made, and waits until the server has done so.
    void RemoveWindow(unsigned long window);
    // What the screen shows where `window` lies (its area read from the root, as 0xRRGGBB, rows
    // top to bottom), and its size; empty when it cannot be read.
    std::vector<uint32_t> ScreenArea(unsigned long window, int& width, int& height);
    // Brings `window` forward with the keyboard, as a task list does: through the window manager
    // where one runs, else directly.
    void Activate(unsigned long window);
    // Minimizes `window` as a window manager that iconifies does on a bare display: it is unmapped.
    void Minimize(unsigned long window);
    // True when `window` is mapped and viewable.
    bool Shown(unsigned long window);
    // True when `window` is shown and its top-level window lies above `other`'s and holds the
    // keyboard.
    bool InFrontWithKeyboard(unsigned long window, unsigned long other);
    // Also wakes WaitUntil on `window`'s changes of keyboard and mapping.
    void Watch(unsigned long window);
    // Waits on the server's events until `done` holds; false when `ms` passed first.
    bool WaitUntil(const std::function<bool()>& done, int ms);
    // Where the two windows lie and which has the keyboard, for a failure message.
    std::string Describe(unsigned long window, unsigned long other);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

} // namespace xclient
