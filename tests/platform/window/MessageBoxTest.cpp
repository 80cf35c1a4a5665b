/*
 * Checks how message-box flags turn into a button list and a default answer, and how a recorder
 * installed for a test captures boxes. The first test walks a table of flag combinations through
 * MessageBoxButtons, MessageBoxDefaultButton and MessageBox itself. The second shows boxes from
 * this thread and from a worker, then reads back what the recorder kept, in the order they were
 * shown.
 */
#include "platform/window/MessageBox.h"
#include "MessageBoxRecorder.h"

#include <gtest/gtest.h>
#include <thread>

TEST(MessageBoxTest, ButtonsAndDefaultAnswerFollowTheFlags) {
    using V = std::vector<int>;
    // Each row pairs flags with the expected buttons and default answer. A default-button flag
    // past the last button falls back to the first: MB_DEFBUTTON2 on MB_OK answers IDOK, and
    // MB_DEFBUTTON4 on retry/cancel answers IDRETRY.
    const struct {
        UINT flags;
        V buttons;
        int answer;
    } cases[] = {
        {MB_OK | MB_ICONEXCLAMATION, V{IDOK}, IDOK},
        {MB_OK | MB_DEFBUTTON2, V{IDOK}, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, V{IDOK, IDCANCEL}, IDOK},
        {MB_OKCANCEL | MB_DEFBUTTON2, V{IDOK, IDCANCEL}, IDCANCEL},
        {MB_YESNO, V{IDYES, IDNO}, IDYES},
        {MB_YESNO | MB_DEFBUTTON2 | MB_ICONQUESTION, V{IDYES, IDNO}, IDNO},
        {MB_YESNOCANCEL | MB_DEFBUTTON3, V{IDYES, IDNO, IDCANCEL}, IDCANCEL},
        {MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, V{IDABORT, IDRETRY, IDIGNORE}, IDRETRY},
        {MB_RETRYCANCEL | MB_DEFBUTTON4, V{IDRETRY, IDCANCEL}, IDRETRY},
    };
    for (const auto& c : cases) {
        // Prints the row's flags with any failure so the failing row can be found.
        SCOPED_TRACE(c.flags);
        EXPECT_EQ(MessageBoxButtons(c.flags), c.buttons);
        EXPECT_EQ(MessageBoxDefaultButton(c.flags), c.answer);
        // Without a screen the box answers its default button.
        EXPECT_EQ(MessageBox(nullptr, u"Question?", u"Caption", c.flags), c.answer);
    }
}

TEST(MessageBoxTest, RecorderSeesEveryBoxAndAnswersAsTold) {
    nztest::MessageBoxRecorder recorder;
    // The first box comes back with the told IDNO; the later two come back with their default
    // buttons, IDCANCEL and IDOK.
    recorder.Answer(IDNO);
    EXPECT_EQ(
        MessageBox(nullptr, u"Do you want to compress DB?", u"Nuvra Zavive", MB_YESNO | MB_ICONQUESTION),
        IDNO);
    // A null caption is recorded as "Error", as the check on boxes[1] below shows.
    EXPECT_EQ(MessageBox(nullptr, u"second", nullptr, MB_OKCANCEL | MB_DEFBUTTON2), IDCANCEL);
    int fromWorker = 0;
    // A box shown from another thread still reaches the recorder.
    std::thread worker([&] { fromWorker = MessageBox(nullptr, u"from a worker", u"W", MB_OK); });
    worker.join();
    EXPECT_EQ(fromWorker, IDOK);

    const auto boxes = recorder.Boxes();
    // ASSERT rather than EXPECT, so the indexing below only runs on three entries.
    ASSERT_EQ(boxes.size(), 3u);
    EXPECT_EQ(boxes[0].text, u"Do you want to compress DB?");
    EXPECT_EQ(boxes[0].caption, u"Nuvra Zavive");
    EXPECT_EQ(boxes[0].flags, MB_YESNO | MB_ICONQUESTION);
    EXPECT_EQ(boxes[1].caption, u"Error");
    EXPECT_EQ(boxes[2].text, u"from a worker");
}
