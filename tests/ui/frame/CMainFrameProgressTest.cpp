// What the screen says about background work while it runs and the moment it ends: the task list
// shows the running tasks as it opens, and the rows' progress, their sizes and the task strip go
// when a download ends or stops and when a refresh ends, before anything else happens on the
// screen. The scheduler's periodic report is pushed far out of reach, so nothing here can be
// right by waiting for it.
#include "FrameTestSupport.h"
#include "HttpTestSupport.h"
#include "VirtualDisplay.h"

#include "platform/gfx/PngImage.h"
#include "platform/window/MessageBoxWindow.h"
#include "runtime/TaskAgent.h"
#include "storage/PodItem.h"
#include "ui/reader/CRssNewsDialog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using namespace frametest;

// Longer than any test here runs: the scheduler's own periodic report never comes.
constexpr UINT kNoPeriodicReport = 3'600'000;
// How long a change on the screen may take: it comes at once, so this bound only ends a test that
// fails; as generous as the other waits of the frame tests, for a loaded machine.
constexpr DWORD kBound = 60000;

// Episodes and a feed whose answers the test holds back and then lets go.
class HeldWeb {
public:
    HeldWeb() {
        server_->Get(R"(/media/(\w+)\.mp3)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content_provider(kLength, "audio/mpeg",
                                     [this](size_t offset, size_t, httplib::DataSink& sink) {
                                         if (closing_)
                                             return false;
                                         // Held: a trickle of 2 KiB a second (twice the
                                         // client's low-speed bound); let go: the rest at once.
                                         const size_t piece = released_ ? kLength - offset : 1024;
                                         if (!released_)
                                             std::this_thread::sleep_for(std::chrono::milliseconds(500));
                                         const std::string bytes(piece, 'x');
                                         return sink.write(bytes.data(), bytes.size());
                                     });
        });
        server_->Get("/feed.xml", [this](const httplib::Request&, httplib::Response& res) {
            while (!released_ && !closing_)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            res.set_content(R"(<?xml version="1.0"?><rss version="2.0"><channel><title>Held</title>)"
                            R"(<item><title>One</title><link>http://feeds.test/1</link></item>)"
                            R"(<item><title>Two</title><link>http://feeds.test/2</link></item>)"
                            "</channel></rss>",
                            "application/rss+xml");
        });
        server_.Start();
    }
    ~HeldWeb() {
        closing_ = true;
        server_.Stop();
    }
    std::u16string Url(const std::string& path) const { return Utf8ToWide(server_.Url(path)); }
    void Hold() { released_ = false; }
    void Release() { released_ = true; }

    // Long enough that the download's own progress steps (a fifth each) never come while it is held,
    // however long the test takes: the first would take more than an hour of trickle.
    static constexpr size_t kLength = 40 << 20;

private:
    std::atomic<bool> released_{false};
    std::atomic<bool> closing_{false};
    nztest::LoopbackServer server_;
};

class LiveProgressTest : public testing::Test {
protected:
    void SetUp() override {
        ForgetReaderData();
        ASSERT_TRUE(InstallPackageConfig());
        WriteSetting(u"GFirstUse", 1);
        CTaskAgent::SetTickPeriod(kNoPeriodicReport);
        previousBoxes_ = UseScreenMessageBoxes();
        ASSERT_TRUE(app_.Start());
        ASSERT_TRUE(app_.WaitForMainView());
    }
    void TearDown() override {
        web_.Release();
        app_.Stop();
        SetMessageBoxHandler(std::move(previousBoxes_));
        CTaskAgent::SetTickPeriod(AGENT_TICK_MS);
    }

    // A podcast channel of `count` episodes served by the held web, opened at its episode list.
    void OpenEpisodes(int count) {
        std::vector<std::u16string> titles;
        for (int i = 0; i < count; ++i)
            titles.push_back(u"Episode " + Utf8ToWide(std::to_string(i + 1)));
        const uint32_t channel =
            Subscribe<PodChannel, PodItem>(app_, u"Held Radio", titles, [this](PodItem& e, int i) {
                e.SetEnclosureLink(web_.Url("/media/e" + std::to_string(i) + ".mp3"));
                e.SetEnclosureLength(static_cast<int32_t>(HeldWeb::kLength));
            });
        ASSERT_NE(channel, 0u);
        ASSERT_TRUE(OpenTheOnePodcastChannel(app_));
    }
    // Starts the download of episode row `row` as a person does: its menu, "Download", OK.
    void Download(int row) {
        ASSERT_TRUE(ContextCommand(app_, row, u"Download"));
        ASSERT_TRUE(AnswerBox(u"Download"));
        ASSERT_TRUE(app_.WaitUntil(
            [row] {
                const ListRow& r = ShownList()->GetRows()[row];
                return r.stateIcon >= 0 && DDViewManager::Instance()->IsTaskStripShown();
            },
            kBound))
            << "the download did not show its progress";
    }
    static ListRow Row(int row) { return ShownList()->GetRows()[row]; }
    static uint16_t Pixel(POINT p) {
        Screen& screen = Screen::Instance();
        auto lock = screen.Lock();
        return reinterpret_cast<const uint16_t*>(screen.Buffer().Row(p.y))[p.x];
    }
    CRssNewsDialog* Reader() {
        CMainFrame* frame = app_.Frame();
        return frame ? dynamic_cast<CRssNewsDialog*>(CWnd::FromHandlePermanent(frame->GetReaderWindow()))
                     : nullptr;
    }

    HeldWeb web_;
    ReaderApp app_;
    MessageBoxHandler previousBoxes_;
};

// A download seen from start to end: the task list lists it as it opens; when it ends the ring, the
// size and the strip are gone with the notification, and a tap where the strip was reaches the row.
TEST_F(LiveProgressTest, ADownloadShowsInTheTaskListAtOnceAndLeavesNothingBehindWhenItEnds) {
    ASSERT_NO_FATAL_FAILURE(OpenEpisodes(12));
    ASSERT_NO_FATAL_FAILURE(Download(0));
    const std::u16string episode = app_.OnUi([] { return Row(0).title; });
    EXPECT_EQ(app_.OnUi([] { return Row(0).detail; }), u"40.000 MB");
    SaveScreenshot("progress-downloading");

    const RECT strip = app_.OnUi([] { return ShownList()->GetTaskStripRect(); });
    ASSERT_LT(strip.left, strip.right);
    const POINT stripCell{strip.left + 4, strip.top + 4};
    const uint16_t stripPixel = Pixel(stripCell);
    TapAt(POINT{strip.left + (strip.right - strip.left) * 3 / 4, (strip.top + strip.bottom) / 2});
    ASSERT_TRUE(app_.WaitForMode(VIEW_TASKDETAIL));
    ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).size() == 2; }, kBound))
        << "the task list stayed empty while the download ran";
    EXPECT_EQ(app_.OnUi([] { return RowTitles(ShownList()); }),
              (std::vector<std::u16string>{u"Episode Download", episode}));
    SaveScreenshot("progress-task-list");
    Softkey(app_, false); // Back
    ASSERT_TRUE(app_.WaitForMode(VIEW_PODITEMS));

    // The end: the episode's last notification, then the strip, without a touch.
    web_.Release();
    ASSERT_TRUE(app_.WaitUntil(
        [] { return !DDViewManager::Instance()->IsTaskStripShown() && Row(0).stateIcon < 0; }, kBound))
        << "the strip or the ring stayed after the download ended";
    EXPECT_NE(app_.OnUi([] { return Row(0).detail; }), u"40.000 MB");
    EXPECT_EQ(app_.OnUi([] { return ShownList()->GetTaskStripRect().right; }), 0);
    EXPECT_NE(Pixel(stripCell), stripPixel) << "the strip is still drawn";
    SaveScreenshot("progress-downloaded");

    // Where the strip was, a tap opens the episode of the row beneath.
    const POINT under{strip.left + (strip.right - strip.left) * 3 / 4, (strip.top + strip.bottom) / 2};
    const int row = app_.OnUi([&] { return ShownList()->HitTest(under.x, under.y); });
    ASSERT_GE(row, 0);
    const std::u16string title = app_.OnUi([&] { return Row(row).title; });
    TapAt(under);
    ASSERT_TRUE(app_.WaitUntil([&] { return Reader() && Reader()->GetCurrentEntry(); }, kBound))
        << "the tap did not reach the row";
    EXPECT_EQ(app_.OnUi([&] { return Reader()->GetCurrentEntry()->GetTitle(); }), title);
    Softkey(app_, false); // Back
    ASSERT_TRUE(app_.WaitUntil([&] { return !Reader(); }, kBound));
}

// A download stopped while it runs, and one stopped while it waits behind two others: each row
// and, once nothing is left, the strip go at once.
TEST_F(LiveProgressTest, StoppedDownloadsLeaveNeitherRingNorStripBehind) {
    ASSERT_NO_FATAL_FAILURE(OpenEpisodes(4));
    for (int row : {0, 1, 2})
        ASSERT_NO_FATAL_FAILURE(Download(row));
    ASSERT_TRUE(app_.WaitUntil([] { return Row(2).stateIcon == 0; }, kBound)) << "the third did not wait";
    for (int row : {2, 0, 1}) {
        ASSERT_TRUE(ContextCommand(app_, row, u"Stop Download"));
        ASSERT_TRUE(app_.WaitUntil(
            [row] {
                const ListRow r = Row(row);
                return r.stateIcon < 0 && r.detail != u"40.000 MB";
            },
            kBound))
            << "row " << row << " kept its progress";
    }
    ASSERT_TRUE(app_.WaitUntil([] { return !DDViewManager::Instance()->IsTaskStripShown(); }, kBound))
        << "the strip stayed after every download stopped";
}

// A refresh: the strip shows while the feed is awaited and goes with its end.
TEST_F(LiveProgressTest, TheStripGoesWhenARefreshEnds) {
    ASSERT_NE(Subscribe(app_, u"Held", {}), 0u);
    app_.OnUi([&] {
        Service* news = ServiceAgent::GetInstance().GetCurrent();
        HandleList channels;
        news->GetListHandleManager().GetChannelHandles(channels);
        auto* c = dynamic_cast<Channel*>(ResourcePool::GetInstance().GetDataByHandle(channels.at(0)));
        c->SetXmlUrl(web_.Url("/feed.xml"));
    });
    ASSERT_TRUE(app_.WaitUntil([] { return RowTitles(ShownList()).size() == 1; }));
    ASSERT_TRUE(ContextCommand(app_, 0, u"Refresh"));
    ASSERT_TRUE(app_.WaitUntil([] { return DDViewManager::Instance()->IsTaskStripShown(); }, kBound));
    SaveScreenshot("progress-refreshing");
    web_.Release();
    ASSERT_TRUE(app_.WaitUntil(
        [] {
            return RowTitles(ShownList()) == std::vector<std::u16string>{u"Held(2)"} &&
                   !DDViewManager::Instance()->IsTaskStripShown();
        },
        kBound))
        << "the strip stayed after the refresh ended";
}

// The same end in the program's window on a virtual X display, as a person sees it: the presented
// frame, not the pixels the windows painted.
class LiveProgressInTheWindowTest : public LiveProgressTest {
protected:
    void SetUp() override {
        if (const std::string why = session_.Open("Nuvra Zavive"); !why.empty())
            GTEST_SKIP() << why;
        opened_ = true;
        LiveProgressTest::SetUp();
    }
    void TearDown() override {
        if (opened_)
            LiveProgressTest::TearDown();
        session_.Close();
    }

    // Whether the window shows what the windows painted (each channel within the rounding of the
    // 16-bit screen); the shown frame is saved as `name` on the way.
    static bool WindowShowsThePaintedScreen(const std::string& name) {
        const fs::path path = ScreenshotPath(name);
        if (!WindowServer::Instance().SaveScreenPng(path))
            return false;
        const auto shown = PngImage::LoadFile(path);
        Screen& screen = Screen::Instance();
        auto lock = screen.Lock();
        const PixelBuffer painted = screen.Buffer();
        if (!shown || shown->Width() != painted.width || shown->Height() != painted.height)
            return false;
        for (int y = 0; y < painted.height; ++y)
            for (int x = 0; x < painted.width; ++x) {
                const uint32_t a = raster::GetPixel(painted, x, y),
                               b = shown->Pixels()[y * painted.width + x];
                for (int shift : {0, 8, 16})
                    if (std::abs(static_cast<int>((a >> shift) & 0xFF) -
                                 static_cast<int>((b >> shift) & 0xFF)) > 8)
                        return false;
            }
        return true;
    }

    nztest::SdlSession session_;
    bool opened_ = false;
};

// When a download ends and nobody touches anything, the ring and the strip leave the window too:
// the end arrives as notifications that the UI thread is sent, and nothing else happens after them.
TEST_F(LiveProgressInTheWindowTest, TheEndOfADownloadReachesTheWindowWithoutInput) {
    ASSERT_STREQ(Screen::Instance().PresenterName(), "sdl");
    OpenEpisodes(1);
    Download(0);
    const RECT strip = app_.OnUi([] { return ShownList()->GetTaskStripRect(); });
    const POINT stripCell{strip.left + 4, strip.top + 4};
    const uint16_t stripPixel = Pixel(stripCell);
    ASSERT_TRUE(wintest::PumpUntil([] { return WindowShowsThePaintedScreen("window-downloading"); }, kBound));

    // From here on the test neither types nor taps nor sends the UI thread anything.
    web_.Release();
    ASSERT_TRUE(wintest::PumpUntil([&] { return Pixel(stripCell) != stripPixel; }, kBound))
        << "the end of the download was not drawn";
    EXPECT_TRUE(
        wintest::PumpUntil([] { return WindowShowsThePaintedScreen("window-download-ended"); }, kBound))
        << "the window still shows the download after it ended";
    EXPECT_FALSE(app_.OnUi([] { return DDViewManager::Instance()->IsTaskStripShown(); }));
    EXPECT_LT(app_.OnUi([] { return Row(0).stateIcon; }), 0);
}

} // namespace
