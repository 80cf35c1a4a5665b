// Message boxes on the screen: modal on any thread, answered by taps and keys.
#include "WindowTestSupport.h"

#include "MessageBoxRecorder.h"
#include "platform/window/Cursor.h"
#include "platform/window/MessageBoxWindow.h"
#include "platform/window/WindowServer.h"

#include <atomic>
#include <thread>

using namespace wintest;

namespace {

// Installs the on-screen boxes for one test and puts the previous handler back.
struct ScreenBoxes {
    // UseScreenMessageBoxes returns the handler it replaced. Keeping it here lets the destructor
    // restore it even when a failed ASSERT ends the test early.
    ScreenBoxes() : previous(UseScreenMessageBoxes()) {}
    ~ScreenBoxes() { SetMessageBoxHandler(std::move(previous)); }
    MessageBoxHandler previous;
};

// Finds the button as the box's child by its control id and taps the centre of its screen
// rectangle. The ASSERT only returns from this helper, not from the test.
void TapButton(HWND box, int id) {
    HWND button = GetDlgItem(box, id);
    ASSERT_TRUE(button);
    RECT r;
    GetWindowRect(button, &r);
    // For a rectangle {10, 20, 90, 40} the tap lands at (50, 30).
    WindowServer::Instance().Tap((r.left + r.right) / 2, (r.top + r.bottom) / 2);
}

TEST(ScreenMessageBox, AWorkersBoxWorksWhileTheUiThreadWaitsForIt) {
    ScreenBoxes boxes;
    Handlers keep;
    UiThread ui;
    HWND main = ui.Run([&] {
        return MakeWindow(keep, nullptr, nullptr, RECT{0, 0, CW_USEDEFAULT, 0}, WS_VISIBLE, u"Main");
    });
    std::atomic<int> answer{0};
    HANDLE uiDone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    // Runs on the UI thread and blocks it on the worker. ctx lives on this lambda's stack, which
    // stays valid because the lambda does not return until the worker has ended.
    std::function<void()> waitOnWorker = [&] {
        struct Ctx {
            HWND owner;
            std::atomic<int>* answer;
        } ctx{main, &answer};
        HANDLE worker = CreateThread(
            nullptr, 0,
            [](void* p) -> DWORD {
                auto* c = static_cast<Ctx*>(p);
                *c->answer = MessageBox(c->owner, u"First line\nSecond line", u"Worker box",
                                        MB_OKCANCEL | MB_ICONQUESTION);
                return 0;
            },
            &ctx, 0, nullptr);
        WaitForSingleObject(worker, INFINITE); // the UI thread serves nothing meanwhile
        CloseHandle(worker);
        SetEvent(uiDone);
    };
    // RunLater takes a pointer, so waitOnWorker must outlive the call; it lives until the end of
    // the test.
    ui.RunLater(&waitOnWorker);
    HWND box = WaitForBox(u"Worker box");
    ASSERT_TRUE(box);
    // The box belongs to the worker thread, not to the blocked UI thread.
    EXPECT_NE(GetWindowThreadProcessId(box, nullptr), ui.Id()); // the worker's own window
    EXPECT_TRUE(IsWindowEnabled(main));                         // an owner on another thread stays as it is
    TapButton(box, IDCANCEL);
    // uiDone is set only after the worker's MessageBox has returned, so this one wait bounds the
    // whole chain.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(uiDone, kWaitMs));
    EXPECT_EQ(IDCANCEL, answer.load());
    EXPECT_FALSE(IsWindow(box));
    CloseHandle(uiDone);
    ui.Run([&] { DestroyWindow(main); });
}

// A box that comes up while the wait cursor is set waits for the person: the wait mark leaves it
// uncovered while it is up and shows again once it has closed.
TEST(ScreenMessageBox, TheWaitMarkLeavesABoxThatWaitsForAnAnswer) {
    ScreenBoxes boxes;
    // The mark is sampled two pixels above the screen centre. markShown is true while the
    // presented pixel differs from what windows painted there.
    const int cx = Screen::Instance().Width() / 2, cy = Screen::Instance().Height() / 2;
    const auto markShown = [&] { return ShownPixel(cx, cy - 2) != PaintedPixel(cx, cy - 2); };
    const HCURSOR before = SetCursor(LoadCursor(nullptr, IDC_WAIT));
    EXPECT_TRUE(markShown());
    std::atomic<int> answer{0};
    std::thread worker([&] { answer = MessageBox(nullptr, u"Invalid RSS Feed.", u"Busy box", MB_OK); });
    HWND box = WaitForBox(u"Busy box");
    // The tap happens only when the box was found. The ASSERT on box waits until after join,
    // because leaving the test with a joinable std::thread would terminate the program.
    if (box) {
        RECT r{};
        GetWindowRect(box, &r);
        EXPECT_TRUE(cx > r.left && cx < r.right && cy > r.top && cy < r.bottom); // the mark's place
        // The box's frames reach the screen through this thread's messages.
        EXPECT_TRUE(PumpUntil([&] { return !markShown(); })) << "the wait mark covers the box";
        TapButton(box, IDOK);
    }
    worker.join();
    ASSERT_TRUE(box);
    EXPECT_EQ(IDOK, answer.load());
    // Once the box has closed, the mark returns because the wait cursor is still set; restoring
    // the cursor then removes it.
    EXPECT_TRUE(PumpUntil(markShown)) << "the wait cursor is still set";
    SetCursor(before);
    EXPECT_TRUE(PumpUntil([&] { return !markShown(); }));
}

// One key row: the box's flags, the key pressed, and the answer it must produce.
struct KeyCase {
    const char* name;
    UINT flags;
    UINT key;
    int answer;
};

// Lets gtest print a case by its name.
void PrintTo(const KeyCase& c, std::ostream* os) {
    *os << c.name;
}

class ScreenMessageBoxKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(ScreenMessageBoxKeys, AnswerAsTheButtonsSay) {
    const KeyCase& c = GetParam();
    Handlers keep;
    std::atomic<int> answer{0};
    std::atomic<bool> ownerDisabled{false};
    // Owner and box are made on a fresh thread, so the owner belongs to the box's thread. The
    // watch thread waits for the box, records whether the owner is disabled, then presses the key.
    std::thread thread([&] {
        HWND owner = MakeWindow(keep, nullptr, nullptr, RECT{0, 0, 50, 50});
        std::thread watch([&] {
            if (WaitForBox(u"Keys"))
                ownerDisabled = !IsWindowEnabled(owner);
            WindowServer::Instance().KeyPress(c.key);
        });
        answer = ShowScreenMessageBox(owner, u"Question?", u"Keys", c.flags);
        watch.join();
        // The owner is enabled again after the box has closed.
        EXPECT_TRUE(IsWindowEnabled(owner));
        DestroyWindow(owner);
    });
    thread.join();
    EXPECT_EQ(c.answer, answer.load());
    EXPECT_TRUE(ownerDisabled); // an owner on the box's thread is disabled while the box is open
}

// Enter takes the default button. Escape answers IDCANCEL when there is one, IDNO on yes/no, and
// IDOK on a lone OK.
const KeyCase kKeyCases[] = {
    {"EnterTakesTheDefaultButton", MB_YESNO | MB_DEFBUTTON2, VK_RETURN, IDNO},
    {"EnterOnOkCancel", MB_OKCANCEL, VK_RETURN, IDOK},
    {"EscapeCancels", MB_OKCANCEL, VK_ESCAPE, IDCANCEL},
    {"EscapeOnYesNoSaysNo", MB_YESNO, VK_ESCAPE, IDNO},
    {"EscapeOnOkAnswersOk", MB_OK | MB_ICONERROR, VK_ESCAPE, IDOK},
};

// Each case name becomes the test's suffix, so names must be unique and usable as identifiers.
INSTANTIATE_TEST_SUITE_P(Cases, ScreenMessageBoxKeys, ::testing::ValuesIn(kKeyCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenMessageBox, LineBreaksMakeTheBoxTaller) {
    // The closer thread measures the box and then presses Enter so ShowScreenMessageBox returns.
    // height is read only after join.
    auto heightOf = [](LPCWSTR text) {
        int height = 0;
        std::thread closer([&] {
            HWND box = WaitForBox(u"Lines");
            RECT r{};
            GetWindowRect(box, &r);
            height = r.bottom - r.top;
            WindowServer::Instance().KeyPress(VK_RETURN);
        });
        ShowScreenMessageBox(nullptr, text, u"Lines", MB_OK);
        closer.join();
        return height;
    };
    const int one = heightOf(u"one");
    // Both "\n" and "\r\n" count as breaks: three lines must give a taller box than one.
    EXPECT_GT(heightOf(u"one\ntwo\r\nthree"), one);
}

// Installing the screen boxes and then putting back what they returned must restore the recorder:
// the box reaches it, is answered IDNO, and is counted once.
TEST(ScreenMessageBox, InstallingKeepsWhatWasThereForLater) {
    nztest::MessageBoxRecorder recorder;
    MessageBoxHandler previous = UseScreenMessageBoxes();
    SetMessageBoxHandler(std::move(previous));
    recorder.Answer(IDNO);
    EXPECT_EQ(IDNO, MessageBox(nullptr, u"text", u"caption", MB_YESNO));
    EXPECT_EQ(1u, recorder.Count());
}

} // namespace
