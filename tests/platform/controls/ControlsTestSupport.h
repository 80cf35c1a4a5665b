// Helpers of the control and dialog tests: resource modules built in code, taps on windows, screen
// pixels, waiting for a dialog of another thread.
#pragma once

#include "TestSupport.h"
#include "WindowTestSupport.h"

#include "platform/controls/ControlLook.h"
#include "platform/controls/DialogBox.h"
#include "platform/controls/PropertySheet.h"
#include "platform/controls/TabControl.h"
#include "platform/controls/TreeView.h"
#include "platform/res/Menu.h"
#include "platform/res/Resource.h"
#include "platform/text/Text.h"
#include "platform/window/Cursor.h"
#include "platform/window/Screen.h"
#include "platform/window/WindowServer.h"

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

namespace ctltest {

// Registers a module made in code as the current one for the test's length.
class ScopedModule {
public:
    explicit ScopedModule(ResourceModule module)
        : previous_(GetResourceHandle()),
          handle_(RegisterResourceModule(std::make_shared<ResourceModule>(std::move(module)))) {
        SetResourceHandle(handle_);
    }
    ~ScopedModule() {
        UnregisterResourceModule(handle_);
        SetResourceHandle(previous_);
    }
    HINSTANCE Handle() const { return handle_; }

private:
    HINSTANCE previous_;
    HINSTANCE handle_;
};

inline DialogItemTemplate Control(LPCWSTR kind, int id, LPCWSTR text, RECT r, DWORD style = 0) {
    return DialogItem(kind, id, text, r, style);
}

inline MenuItemTemplate Command(LPCWSTR text, UINT id, UINT flags = MF_STRING) {
    MenuItemTemplate item;
    item.flags = flags;
    item.id = id;
    item.text = text;
    return item;
}

inline MenuItemTemplate Popup(LPCWSTR text, std::vector<MenuItemTemplate> items) {
    MenuItemTemplate item;
    item.flags = MF_POPUP;
    item.text = text;
    item.popup = std::move(items);
    return item;
}

inline POINT CenterOf(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Taps a window at a point of its client area (its middle by default).
inline void TapWindow(HWND hwnd, int x = -1, int y = -1) {
    POINT p{x, y};
    if (x < 0) {
        p = CenterOf(hwnd);
    } else {
        ClientToScreen(hwnd, &p);
    }
    WindowServer::Instance().Tap(p.x, p.y);
}

// Serves this thread's waiting messages.
inline void Pump() {
    wintest::PumpUntil([] { return true; }, 0);
}

inline COLORREF ScreenColor(int x, int y) {
    Screen& s = Screen::Instance();
    auto lock = s.Lock();
    const uint32_t argb = raster::GetPixel(s.Buffer(), x, y);
    return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
}

// A colour as the 16-bit screen keeps it, to compare with what it shows.
inline uint16_t On565(COLORREF color) {
    return raster::To565(raster::FromColorRef(color));
}

// True when some pixel of the window's client rectangle (screen coordinates) has `color` (565
// precision).
inline bool WindowShows(HWND hwnd, COLORREF color) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    const uint16_t want = raster::To565(raster::FromColorRef(color));
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            if (raster::To565(raster::FromColorRef(ScreenColor(x, y))) == want)
                return true;
    return false;
}

// Waits until a dialog titled `title` of any thread is shown in front; null on time-out.
inline HWND WaitForDialog(LPCWSTR title) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < wintest::kWaitMs) {
        HWND dialog = FindWindowOfThisProcess(WC_DIALOG, title);
        if (dialog && IsWindowVisible(dialog) && GetForegroundWindow() == dialog)
            return dialog;
        Sleep(2);
    }
    return nullptr;
}

// True while the program shows the wait cursor: it is at work on something the person waits for.
inline bool ProgramAtWork() {
    return GetCursor() == LoadCursor(nullptr, IDC_WAIT);
}

// Runs `drive` on a thread of its own while this thread runs `modal` (a dialog's or a sheet's
// DoModal); the modal call's answer. A driver that ends on a failed step (an ASSERT returns from
// it) closes whatever is still open in front at once, so the test ends with the step's message.
// After the driver's last step the dialog may still be at work (a long list stored under the wait
// cursor): the wait goes on as long as the work does, however slow the machine, and the dialog then
// has the usual wait to end by itself; one that does not is closed with a failure, as is work that
// outlasts half the test's hang limit. A dialog that cannot be closed at all ends the process with
// a message.
template <class Modal, class Drive> auto RunDriven(Modal modal, Drive drive) {
    std::atomic<bool> done{false};
    std::thread driver([&] {
        drive();
        bool closing = ::testing::Test::HasFailure();
        const DWORD start = GetTickCount();
        const DWORD workLimit = nztest::HangLimitSeconds() * 1000 / 2;
        DWORD idleSince = start; // when the program was last seen at work
        DWORD closingSince = start;
        while (!done) {
            const DWORD now = GetTickCount();
            if (!closing && ProgramAtWork())
                idleSince = now;
            if (!closing && (now - idleSince > wintest::kWaitMs || now - start > workLimit)) {
                HWND front = GetForegroundWindow();
                ADD_FAILURE() << (now - idleSince > wintest::kWaitMs
                                      ? "the dialog stayed open after the driver's last step"
                                      : "the dialog's work did not end")
                              << " (in front: \"" << WideToUtf8(front ? GetWindowTextString(front) : u"")
                              << "\")";
                closing = true;
                closingSince = now;
            }
            if (closing && now - closingSince > 2 * wintest::kWaitMs)
                nztest::FailHung("the dialog did not close after its driver ended");
            if (closing) {
                if (HWND front = GetForegroundWindow())
                    PostMessage(front, WM_CLOSE, 0, 0);
                WindowServer::Instance().KeyPress(VK_ESCAPE); // popup menus end on Escape
                Sleep(50);
            } else {
                Sleep(5);
            }
        }
    });
    auto result = modal();
    done = true;
    driver.join();
    return result;
}

// Waits until `done` holds (checked from another thread than the one that makes it true).
inline bool WaitFor(const std::function<bool()>& done) {
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < wintest::kWaitMs) {
        if (done())
            return true;
        Sleep(2);
    }
    return false;
}

// Waits until a property sheet shows a page other than `before`; that page's window, nullptr on
// time-out. The sheet is asked: the page objects belong to the UI thread, not to the caller.
inline HWND WaitForOtherPage(HWND sheet, HWND before) {
    HWND shown = nullptr;
    const bool changed = WaitFor([&] {
        shown = reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
        return shown && shown != before && IsWindowVisible(shown);
    });
    return changed ? shown : nullptr;
}

// The current page window of a property sheet, asked of the sheet.
inline HWND CurrentPage(HWND sheet) {
    return reinterpret_cast<HWND>(SendMessage(sheet, PSM_GETCURRENTPAGEHWND, 0, 0));
}

// The top-level item of a tree whose text is `text`; asked from any thread.
inline HTREEITEM FindTreeItem(HWND tree, std::u16string_view text) {
    for (HTREEITEM item = TreeView_GetRoot(tree); item; item = TreeView_GetNextSibling(tree, item)) {
        char16_t buffer[260] = {};
        TVITEM it;
        it.mask = TVIF_TEXT | TVIF_HANDLE;
        it.hItem = item;
        it.pszText = buffer;
        it.cchTextMax = 260;
        TreeView_GetItem(tree, &it);
        if (text == buffer)
            return item;
    }
    return nullptr;
}

// Taps a tree's item on its label.
inline void TapTreeItem(HWND tree, HTREEITEM item) {
    RECT r{};
    TreeView_GetItemRect(tree, item, &r, TRUE);
    POINT p{r.left + 10, (r.top + r.bottom) / 2};
    ClientToScreen(tree, &p);
    WindowServer::Instance().Tap(p.x, p.y);
}

// The text of a tab, asked from any thread.
inline std::u16string TabText(HWND tabs, int index) {
    char16_t text[64] = {};
    TCITEM item;
    item.mask = TCIF_TEXT;
    item.pszText = text;
    item.cchTextMax = 64;
    SendMessage(tabs, TCM_GETITEM, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&item));
    return text;
}

// Where screenshots of the tests go for a person to look at.
inline std::filesystem::path ShotPath(const std::string& name) {
    const std::filesystem::path dir = std::filesystem::path(NZ_SOURCE_DIR) / "build" / "screenshots";
    std::filesystem::create_directories(dir);
    return dir / name;
}

} // namespace ctltest
