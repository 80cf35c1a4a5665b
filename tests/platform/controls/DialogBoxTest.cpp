// Modal dialogs from templates, their keys, the softkey bar and popup menus, on the test thread
// and on a worker thread while the UI thread waits.
#include "ControlsTestSupport.h"

#include "platform/controls/Button.h"
#include "platform/controls/ComboBox.h"
#include "platform/controls/Edit.h"
#include "platform/controls/MenuBar.h"
#include "platform/controls/PopupMenu.h"
#include "platform/controls/Static.h"
#include "platform/controls/TreeView.h"
#include "platform/window/MessageBoxWindow.h"

#include <atomic>
#include <functional>
#include <thread>

using namespace ctltest;

namespace {

constexpr UINT kDialog = 300;
constexpr UINT kBar = 400;
constexpr int kName = 1001, kSave = 1002, kLabel = 1003;
constexpr UINT kLeft = 40001, kGrey = 40002, kPicked = 40003, kDeep = 40004;

ResourceModule Module() {
    ResourceModule m;
    DialogTemplate d;
    d.id = kDialog;
    d.title = u"Test dialog";
    d.items = {Control(WC_STATIC, kLabel, u"Name", RECT{16, 16, 464, 52}),
               Control(WC_EDIT, kName, u"", RECT{16, 56, 464, 104}, WS_TABSTOP),
               Control(WC_BUTTON, kSave, u"Save", RECT{16, 120, 464, 166}, BS_AUTOCHECKBOX | WS_TABSTOP)};
    m.dialogs[kDialog] = d;
    MenuTemplate bar;
    bar.id = kBar;
    bar.items = {Command(u"Cancel", kLeft),
                 Popup(u"Menu", {Command(u"Grey", kGrey, MF_GRAYED), Command(u"Pick", kPicked),
                                 MenuItemTemplate{MF_SEPARATOR, 0, u"", {}},
                                 Popup(u"More", {Command(u"Deep", kDeep)})})};
    m.menus[kBar] = bar;
    return m;
}

// What a dialog run by TestProc saw.
struct Seen {
    std::atomic<int> commands{0};
    std::atomic<int> lefts{0}; // the left softkey's commands
    std::vector<UINT> ids;
    std::u16string name;
    bool saveTicked = false;
    std::atomic<bool> withBar{false};
    DWORD thread = 0;
};

INT_PTR TestProc(HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) {
    auto* seen = reinterpret_cast<Seen*>(GetWindowLong(dialog, DWL_USER));
    switch (msg) {
    case WM_INITDIALOG: {
        seen = reinterpret_cast<Seen*>(lParam);
        SetWindowLong(dialog, DWL_USER, lParam);
        seen->thread = GetCurrentThreadId();
        if (seen->withBar) {
            SHMENUBARINFO mbi;
            mbi.cbSize = SHMENUBARINFO_PLATFORM_SIZE;
            mbi.hwndParent = dialog;
            mbi.dwFlags = SHCMBF_HMENU;
            mbi.nToolBarId = kBar;
            mbi.hInstRes = GetResourceHandle();
            SHCreateMenuBar(&mbi);
        }
        return TRUE;
    }
    case WM_COMMAND:
        if (!seen)
            return FALSE;
        ++seen->commands;
        seen->lefts += LOWORD(wParam) == kLeft ? 1 : 0;
        seen->ids.push_back(LOWORD(wParam));
        if (LOWORD(wParam) == IDOK || LOWORD(wParam) == kLeft) {
            seen->name = GetDlgItemTextString(dialog, kName);
            seen->saveTicked = IsDlgButtonChecked(dialog, kSave) == BST_CHECKED;
            EndDialog(dialog, LOWORD(wParam));
        } else if (LOWORD(wParam) == IDCANCEL) {
            EndDialog(dialog, IDCANCEL);
        }
        return TRUE;
    case WM_APP + 1:
        SetWindowLong(dialog, DWL_MSGRESULT, static_cast<LONG_PTR>(wParam) * 2);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR RunTestDialog(Seen& seen, HWND owner = nullptr) {
    return DialogBoxParam(GetResourceHandle(), MAKEINTRESOURCE(kDialog), owner, &TestProc,
                          reinterpret_cast<LPARAM>(&seen));
}

void Key(UINT vk) {
    WindowServer::Instance().KeyPress(vk);
}

// Softkey halves of the bar.
void TapSoftkey(int side) {
    HWND bar = nullptr;
    ASSERT_TRUE(WaitFor([&] {
        return (bar = SHFindMenuBar(FindWindowOfThisProcess(WC_DIALOG, u"Test dialog"))) != nullptr;
    }));
    RECT r{};
    GetWindowRect(bar, &r);
    WindowServer::Instance().Tap(side == 0 ? r.left + 40 : r.right - 40, (r.top + r.bottom) / 2);
}

} // namespace

TEST(DialogBox, TypedTextAndEnterEndTheDialogWithOk) {
    ScopedModule module(Module());
    Seen seen;
    HWND dialogSeen = nullptr;
    RECT rect{};
    const INT_PTR result = RunDriven(
        [&] { return RunTestDialog(seen); },
        [&] {
            dialogSeen = WaitForDialog(u"Test dialog");
            ASSERT_TRUE(dialogSeen) << "the dialog never showed";
            GetWindowRect(dialogSeen, &rect);
            // The edit is the first control that takes the focus.
            WindowServer::Instance().TypeText(u"ann");
            Key(VK_DOWN); // on to the check box (keys go where the focus is when they are pressed)
            HWND box = GetDlgItem(dialogSeen, kSave);
            ASSERT_TRUE(WaitFor([&] { return (SendMessage(box, BM_GETSTATE, 0, 0) & BST_FOCUS) != 0; }))
                << "the check box never took the focus";
            Key(VK_SPACE);
            Key(VK_RETURN);
        });
    ASSERT_TRUE(dialogSeen);
    EXPECT_EQ(IDOK, result);
    EXPECT_EQ(u"ann", seen.name);
    EXPECT_TRUE(seen.saveTicked);
    EXPECT_FALSE(IsWindow(dialogSeen));
    // Full screen above the softkey bar.
    EXPECT_EQ(0, rect.top);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), rect.right);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN) - GetMenuBarHeight(), rect.bottom);
}

TEST(DialogBox, SentMessagesAreServedInsideTheModalLoop) {
    ScopedModule module(Module());
    Seen seen;
    std::atomic<LRESULT> answer{0};
    EXPECT_EQ(IDCANCEL, RunDriven([&] { return RunTestDialog(seen); },
                                  [&] {
                                      HWND dialog = WaitForDialog(u"Test dialog");
                                      ASSERT_TRUE(dialog) << "the dialog never showed";
                                      answer = SendMessage(dialog, WM_APP + 1, 21,
                                                           0); // from this thread to the dialog's
                                      Key(VK_ESCAPE);
                                  }));
    EXPECT_EQ(42, answer.load());
}

TEST(DialogBox, AWorkersDialogWorksWhileTheUiThreadWaitsForTheWorker) {
    ScopedModule module(Module());
    wintest::Handlers keep;
    wintest::UiThread ui;
    HWND main = ui.Run([&] {
        return wintest::MakeWindow(keep, nullptr, nullptr, RECT{0, 0, CW_USEDEFAULT, 0}, WS_VISIBLE, u"Main");
    });
    Seen seen;
    seen.withBar = true;
    std::atomic<INT_PTR> result{0};
    HANDLE uiDone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    std::function<void()> waitOnWorker = [&] {
        std::thread worker([&] { result = RunTestDialog(seen, main); });
        worker.join(); // the UI thread serves nothing meanwhile
        SetEvent(uiDone);
    };
    ui.RunLater(&waitOnWorker);
    HWND dialog = WaitForDialog(u"Test dialog");
    ASSERT_TRUE(dialog);
    EXPECT_NE(ui.Id(), GetWindowThreadProcessId(dialog, nullptr));
    EXPECT_TRUE(IsWindowEnabled(main)); // an owner of another thread is left alone
    WindowServer::Instance().TypeText(u"bob");
    TapSoftkey(0);
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(uiDone, wintest::kWaitMs));
    CloseHandle(uiDone);
    EXPECT_EQ(static_cast<INT_PTR>(kLeft), result.load());
    EXPECT_EQ(u"bob", seen.name);
    ui.Run([&] { DestroyWindow(main); });
}

namespace {

// A window of the test thread with a bar, recording the commands it gets.
struct BarHost {
    wintest::Handlers keep;
    std::vector<UINT> commands;
    HWND window = nullptr;

    BarHost() {
        window = wintest::MakeWindow(
            keep,
            [this](HWND, UINT msg, WPARAM wParam, LPARAM) -> std::optional<LRESULT> {
                if (msg == WM_COMMAND)
                    commands.push_back(LOWORD(wParam));
                return std::nullopt;
            },
            nullptr, RECT{0, 0, CW_USEDEFAULT, 0}, WS_VISIBLE, u"Bar host");
    }
    ~BarHost() { DestroyWindow(window); }

    HWND MakeBar(UINT_PTR menu, DWORD flags = SHCMBF_HMENU) {
        SHMENUBARINFO mbi;
        mbi.cbSize = SHMENUBARINFO_PLATFORM_SIZE;
        mbi.hwndParent = window;
        mbi.dwFlags = flags;
        mbi.nToolBarId = menu;
        mbi.hInstRes = GetResourceHandle();
        return SHCreateMenuBar(&mbi) ? mbi.hwndMB : nullptr;
    }
};

void TapBar(HWND bar, int side) {
    RECT r{};
    GetWindowRect(bar, &r);
    WindowServer::Instance().Tap(side == 0 ? r.left + 40 : r.right - 40, (r.top + r.bottom) / 2);
}

std::vector<HWND> ShownPopups() {
    std::vector<HWND> found;
    EnumWindows(
        [](HWND h, LPARAM out) {
            char16_t name[16] = {};
            GetClassName(h, name, 16);
            if (std::u16string_view(name) == u"PopupMenu" && IsWindowVisible(h))
                reinterpret_cast<std::vector<HWND>*>(out)->push_back(h);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// Taps row `row` (separators count as rows of their own height) of a popup window.
void TapRow(HWND popup, int row, int separatorsAbove = 0) {
    RECT p{};
    GetWindowRect(popup, &p);
    const int h = controls::Scale(48);
    const int y = p.top + controls::Scale(6) + (row - separatorsAbove) * h +
                  separatorsAbove * controls::Scale(14) + h / 2;
    WindowServer::Instance().Tap(p.left + 60, y);
}

} // namespace

TEST(MenuBar, SoftkeysPostTheirCommandsAndTheRightOneOpensItsPopup) {
    ScopedModule module(Module());
    BarHost host;
    HWND bar = host.MakeBar(kBar);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar, SHFindMenuBar(host.window));
    RECT r{};
    GetWindowRect(bar, &r);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), r.bottom);
    EXPECT_EQ(GetMenuBarHeight(), r.bottom - r.top);
    TapBar(bar, 0);
    Pump();
    EXPECT_TRUE(TranslateSoftKey(host.window, VK_F1));
    Pump();
    EXPECT_EQ((std::vector<UINT>{kLeft, kLeft}), host.commands);
    // The popup: a greyed row stays inert, a nested popup opens, its row is chosen.
    RunDriven(
        [&] {
            TapBar(bar, 1);
            Pump(); // runs the popup's loop until the driver has chosen
            return 0;
        },
        [&] {
            std::vector<HWND> popups;
            ASSERT_TRUE(WaitFor([&] { return (popups = ShownPopups()).size() == 1; })) << "no popup";
            const HWND first = popups[0];
            TapRow(first, 0); // "Grey"
            Sleep(20);
            TapRow(first, 3, 1); // "More"
            ASSERT_TRUE(WaitFor([&] { return (popups = ShownPopups()).size() == 2; })) << "no nested popup";
            TapRow(popups[0] == first ? popups[1] : popups[0], 0); // "Deep"
        });
    Pump();
    EXPECT_EQ((std::vector<UINT>{kLeft, kLeft, kDeep}), host.commands);
    EXPECT_TRUE(ShownPopups().empty());
}

TEST(MenuBar, ANewBarReplacesTheOldOneAndAnEmptyBarHasNoKeys) {
    ScopedModule module(Module());
    BarHost host;
    HWND first = host.MakeBar(kBar);
    HMENU menu = CreateMenu();
    AppendMenu(menu, MF_STRING | MF_GRAYED, 7, u"Greyed");
    AppendMenu(menu, MF_STRING, 8, u"Fine");
    HWND second = host.MakeBar(reinterpret_cast<UINT_PTR>(menu)); // a menu handle in the record
    ASSERT_TRUE(second);
    EXPECT_FALSE(IsWindow(first));
    EXPECT_EQ(second, SHFindMenuBar(host.window));
    EXPECT_EQ(reinterpret_cast<LRESULT>(menu), SendMessage(second, SHCMBM_GETMENU, 0, 0));
    TapBar(second, 0);
    TranslateSoftKey(host.window, VK_F2);
    Pump();
    EXPECT_EQ((std::vector<UINT>{8}), host.commands); // the greyed softkey did nothing
    HWND empty = host.MakeBar(0, SHCMBF_EMPTYBAR);
    ASSERT_TRUE(empty);
    EXPECT_FALSE(IsWindow(second));
    EXPECT_TRUE(IsMenu(menu)); // a handle given is not the bar's to destroy
    TapBar(empty, 0);
    TranslateSoftKey(host.window, VK_F2);
    Pump();
    EXPECT_EQ(1u, host.commands.size());
    EXPECT_FALSE(host.MakeBar(9999)); // no such menu
    DestroyMenu(menu);
}

// While its window is disabled (a box or dialog is up over it) the bar acts on no gesture: neither
// a tap on a softkey nor the softkey keys; enabled again, it does.
TEST(MenuBar, TheBarOfADisabledWindowPostsNoCommand) {
    BarHost host;
    HMENU menu = CreateMenu();
    AppendMenu(menu, MF_STRING, 7, u"Left");
    AppendMenu(menu, MF_STRING, 8, u"Right");
    HWND bar = host.MakeBar(reinterpret_cast<UINT_PTR>(menu));
    ASSERT_TRUE(bar);
    const std::function<void()> gestures[] = {
        [&] { TapBar(bar, 0); },
        [&] { TapBar(bar, 1); },
        [&] { TranslateSoftKey(host.window, VK_F1); },
        [&] { TranslateSoftKey(host.window, VK_F2); },
    };
    EnableWindow(host.window, FALSE);
    for (const auto& gesture : gestures) {
        gesture();
        Pump();
    }
    EXPECT_TRUE(host.commands.empty());
    EnableWindow(host.window, TRUE);
    for (const auto& gesture : gestures) {
        gesture();
        Pump();
    }
    EXPECT_EQ((std::vector<UINT>{7, 8, 7, 8}), host.commands);
    DestroyWindow(bar);
    DestroyMenu(menu);
}

TEST(PopupMenu, ReturnsTheTappedCommandOrNothingForATapOutside) {
    HMENU menu = CreatePopupMenu();
    AppendMenu(menu, MF_STRING, 11, u"One");
    AppendMenu(menu, MF_STRING | MF_CHECKED, 12, u"Two");
    auto track = [&] { return TrackPopupMenuEx(menu, TPM_RETURNCMD, 100, 100, nullptr, nullptr); };
    EXPECT_EQ(12, RunDriven(track, [&] {
                  std::vector<HWND> popups;
                  ASSERT_TRUE(WaitFor([&] { return (popups = ShownPopups()).size() == 1; })) << "no popup";
                  TapRow(popups[0], 1);
              }));
    EXPECT_EQ(0, RunDriven(track, [] {
                  ASSERT_TRUE(WaitFor([] { return ShownPopups().size() == 1; })) << "no popup";
                  WindowServer::Instance().Tap(5, 600);
              }));
    EXPECT_EQ(11, RunDriven(track, [] {
                  // Keys go to the foreground window, which the menu becomes a moment after it shows.
                  ASSERT_TRUE(WaitFor([] {
                      const auto popups = ShownPopups();
                      return popups.size() == 1 && GetForegroundWindow() == popups[0];
                  })) << "the popup never came in front";
                  Key(VK_DOWN);
                  Key(VK_RETURN);
              }));
    DestroyMenu(menu);
}

// A radio group is one stop of the Tab key, and the stop is its chosen button, whichever of the
// group that is and from whichever side the focus comes.
TEST(DialogBox, TabLandsOnTheChosenButtonOfARadioGroup) {
    constexpr int kField = 2001, kA = 2002, kB = 2003, kC = 2004, kBox = 2005;
    ResourceModule withRadios = Module();
    DialogTemplate radios;
    radios.id = kDialog + 2;
    radios.title = u"Radio dialog";
    radios.items = {
        Control(WC_EDIT, kField, u"", RECT{16, 16, 464, 64}, WS_TABSTOP),
        Control(WC_BUTTON, kA, u"A", RECT{16, 72, 464, 118}, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP),
        Control(WC_BUTTON, kB, u"B", RECT{16, 122, 464, 168}, BS_AUTORADIOBUTTON),
        Control(WC_BUTTON, kC, u"C", RECT{16, 172, 464, 218}, BS_AUTORADIOBUTTON),
        Control(WC_BUTTON, kBox, u"Box", RECT{16, 226, 464, 272}, BS_AUTOCHECKBOX | WS_GROUP | WS_TABSTOP)};
    withRadios.dialogs[radios.id] = radios;
    ScopedModule module(withRadios);
    const auto focus = [] {
        GUITHREADINFO info;
        return GetGUIThreadInfo(0, &info) ? info.hwndFocus : nullptr;
    };
    std::vector<std::string> seen; // the steps after which the focus was elsewhere
    const INT_PTR result = RunDriven(
        [&] {
            return DialogBoxParam(
                GetResourceHandle(), MAKEINTRESOURCE(radios.id), nullptr,
                [](HWND dialog, UINT msg, WPARAM wParam, LPARAM) -> INT_PTR {
                    if (msg == WM_INITDIALOG) {
                        CheckRadioButton(dialog, kA, kC, kC);
                        return TRUE;
                    }
                    if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
                        EndDialog(dialog, IDCANCEL);
                        return TRUE;
                    }
                    return FALSE;
                },
                0);
        },
        [&] {
            HWND d = WaitForDialog(u"Radio dialog");
            ASSERT_TRUE(d);
            const auto on = [&](int id) { return WaitFor([&] { return focus() == GetDlgItem(d, id); }); };
            // Each step's key, and where the focus must be after it; the walk stops at the first miss.
            const auto shiftTab = [] { WindowServer::Instance().KeyPress(VK_TAB, VK_SHIFT); };
            const auto tab = [] { Key(VK_TAB); };
            const auto up = [] { Key(VK_UP); }; // chooses B
            const struct {
                const char* what;
                std::function<void()> key;
                int focus;
            } steps[] = {
                {"Tab from the field before the group", tab, kC},
                {"Tab on to the box", tab, kBox},
                {"Shift+Tab from the box after the group", shiftTab, kC},
                {"Up chooses B", up, kB},
                {"Tab on to the box again", tab, kBox},
                {"Tab round to the field", tab, kField},
                {"Tab to the group once B is chosen", tab, kB},
            };
            if (!on(kField))
                seen.push_back("the field had not the focus first");
            for (const auto& step : steps) {
                if (!seen.empty())
                    break;
                step.key();
                if (!on(step.focus))
                    seen.push_back(step.what);
            }
            Key(VK_ESCAPE);
        });
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(seen, std::vector<std::string>{}) << "the focus was elsewhere after these steps";
}

// A dialog with nothing to focus takes the keys from the window it was opened over; when it ends its
// owner is in front again, with the owner's softkey bar still in front of the owner.
TEST(DialogBox, ADialogWithoutControlsTakesTheKeysAndGivesTheFrontBackToItsOwner) {
    ResourceModule withPlain = Module();
    DialogTemplate plain;
    plain.id = kDialog + 1;
    plain.title = u"Plain dialog";
    withPlain.dialogs[plain.id] = plain;
    ScopedModule module(withPlain);
    BarHost host;
    HWND field = CreateWindowEx(0, WC_EDIT, u"", WS_CHILD | WS_VISIBLE | WS_TABSTOP, 10, 10, 200, 40,
                                host.window, nullptr, nullptr, nullptr);
    SetFocus(field);
    HWND bar = host.MakeBar(kBar);
    ASSERT_TRUE(bar);
    struct Focus {
        HWND dialog = nullptr;
        HWND focus = nullptr;
    } seen;
    const INT_PTR result = DialogBoxParam(
        GetResourceHandle(), MAKEINTRESOURCE(plain.id), host.window,
        [](HWND dialog, UINT msg, WPARAM wParam, LPARAM lParam) -> INT_PTR {
            if (msg == WM_INITDIALOG) {
                SetWindowLong(dialog, DWL_USER, lParam);
                PostMessage(dialog, WM_APP + 2, 0, 0); // looked at once the loop runs
                return TRUE;
            }
            if (msg == WM_APP + 2) {
                auto* seen = reinterpret_cast<Focus*>(GetWindowLong(dialog, DWL_USER));
                seen->dialog = dialog;
                seen->focus = GetFocus();
                if (seen->focus == dialog)
                    Key(VK_ESCAPE); // reaches the dialog only when it has the keys
                else
                    EndDialog(dialog, -2);
                return TRUE;
            }
            if (msg == WM_COMMAND && LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, IDCANCEL);
                return TRUE;
            }
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&seen));
    EXPECT_EQ(IDCANCEL, result);
    EXPECT_EQ(seen.dialog, seen.focus);
    EXPECT_EQ(host.window, GetForegroundWindow());
    EXPECT_EQ(field, GetFocus());
    // The bar is in front of its owner: it is met first walking the windows from the front.
    HWND first = GetWindow(host.window, GW_HWNDFIRST);
    while (first && first != bar && first != host.window)
        first = GetWindow(first, GW_HWNDNEXT);
    EXPECT_EQ(bar, first);
    SetForegroundWindow(host.window);
    first = GetWindow(host.window, GW_HWNDFIRST);
    while (first && first != bar && first != host.window)
        first = GetWindow(first, GW_HWNDNEXT);
    EXPECT_EQ(bar, first);
}

// A box owned by the main window while a modal dialog runs over it is modal to the dialog, the
// window the person is using: until the box is answered the dialog's softkeys, its controls and its
// softkey keys do nothing; afterwards they work again.
TEST(DialogBox, ABoxOfTheMainWindowBlocksTheDialogInFront) {
    ScopedModule module(Module());
    BarHost main;
    HWND mainBar = main.MakeBar(kBar);
    ASSERT_TRUE(mainBar);
    constexpr UINT kShowBox = WM_APP + 5;
    wintest::Handlers keep;
    std::atomic<int> answer{0};
    HWND boxMaker = wintest::MakeWindow(keep, [&](HWND, UINT msg, WPARAM, LPARAM) -> std::optional<LRESULT> {
        if (msg != kShowBox)
            return std::nullopt;
        answer =
            ShowScreenMessageBox(main.window, u"Connection failed.", u"Behind", MB_OK | MB_ICONEXCLAMATION);
        return 0;
    });
    Seen seen;
    seen.withBar = true;
    struct {
        bool boxShown = false, dialogDisabled = false, mainEnabledBehind = true;
        std::u16string typedBehind = u"?";
        int softkeysBehind = -1;
    } behind;
    std::thread driver([&] {
        HWND dialog = WaitForDialog(u"Test dialog");
        if (!dialog)
            return;
        PostMessage(boxMaker, kShowBox, 0, 0);
        HWND box = wintest::WaitForBox(u"Behind");
        behind.boxShown = box != nullptr;
        if (box) {
            behind.dialogDisabled = !IsWindowEnabled(dialog);
            behind.mainEnabledBehind = IsWindowEnabled(main.window) != FALSE;
            TapSoftkey(0);                           // Cancel
            TapWindow(GetDlgItem(dialog, kName));    // the edit behind the box
            WindowServer::Instance().TypeText(u"x"); // the box has the keys, not the edit
            Key(VK_F1);
            TapWindow(GetDlgItem(box, IDOK)); // after the taps and keys: they were handled once it closes
            WaitFor([&] { return !IsWindow(box); });
            behind.typedBehind = GetDlgItemTextString(dialog, kName);
            behind.softkeysBehind = seen.lefts.load();
        }
        TapSoftkey(0); // Cancel, now that the dialog is free again
    });
    const INT_PTR result = RunTestDialog(seen, main.window);
    driver.join();
    DestroyWindow(boxMaker);
    ASSERT_TRUE(behind.boxShown);
    EXPECT_TRUE(behind.dialogDisabled);
    EXPECT_FALSE(behind.mainEnabledBehind); // the dialog had disabled it already
    EXPECT_EQ(IDOK, answer.load());
    EXPECT_EQ(u"", behind.typedBehind);
    EXPECT_EQ(0, behind.softkeysBehind);
    EXPECT_EQ(static_cast<INT_PTR>(kLeft), result);
    EXPECT_TRUE(IsWindowEnabled(main.window));
    EXPECT_TRUE(main.commands.empty());
}
