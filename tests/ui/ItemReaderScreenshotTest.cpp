// A real feed entry in the reader's page, both themes, smallest and largest text, in the SDL window
// on a virtual X display; the screenshots go to <build>/screenshots for a person to look at.
#include "ItemPageTestSupport.h"
#include "VirtualDisplay.h"
#include "WindowTestSupport.h"

#include "acquisition/FeedParser.h"
#include "platform/gfx/PngImage.h"
#include "platform/html/HtmlControl.h"
#include "platform/html/HtmlImages.h"
#include "platform/window/MessageBoxWindow.h"
#include "platform/window/WindowServer.h"
#include "storage/Channel.h"
#include "storage/Item.h"
#include "storage/ResourcePool.h"
#include "ui/ItemPageComposer.h"

using namespace wintest;

namespace {

TEST(ItemReaderScreenshot, ARealEntryInBothThemesAtTheSmallestAndLargestText) {
    nztest::VirtualDisplay x;
    // Without Xvfb the test is skipped rather than failed, and the same goes for an SDL display
    // that will not open on it.
    if (!x.Start())
        GTEST_SKIP() << "no Xvfb";
    // DISPLAY is set before OpenDisplay, so the window server opens on the virtual display just
    // started.
    setenv("DISPLAY", x.Name().c_str(), 1);
    // Message boxes go to no handler for this run; the previous handler is kept and handed back at
    // the end.
    MessageBoxHandler before = SetMessageBoxHandler(nullptr);
    WindowServer& server = WindowServer::Instance();
    if (!server.OpenDisplay("Nuvra Zavive reader"))
        GTEST_SKIP() << "SDL could not open a window on " << x.Name();
    ASSERT_TRUE(readertest::InstallItemPageFiles());
    HtmlImageLimits noNetwork;
    noNetwork.maxPerPage = 0; // tests never reach the internet
    SetHtmlImageLimits(noNetwork);

    CFeedParser parser;
    ASSERT_TRUE(parser.GetDocument()->loadBytes(
        nztest::ReadFileBytes(nztest::CorpusDir() / "feeds" / "real" / "73c63ac29e5d1dc8.xml")));
    parser.GetChannelInfo();
    Channel* channel = parser.Parse();
    ASSERT_NE(nullptr, channel);
    // Only the first entry is shown, and the page is told it is number 1 of the channel's child
    // count.
    Item* entry = channel->GetItemAt(0);
    ASSERT_NE(nullptr, entry);

    ASSERT_TRUE(InitHTMLControl(nullptr));
    Handlers keep;
    HWND frame = MakeWindow(keep, nullptr, nullptr, RECT{0, 0, 480, 640});
    HWND control = CreateWindowEx(0, DISPLAYCLASS, u"", WS_CHILD | WS_VISIBLE, 0, 0, 480, 640, frame, nullptr,
                                  nullptr, nullptr);
    ASSERT_NE(nullptr, control);
    SendMessage(control, HTM_INITIALIZE, 0, 0);
    const auto folder = std::filesystem::path(NZ_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    // Theme 0 is saved as "dark" and theme 1 as "white", each with its own expected background.
    for (int theme : {0, 1}) {
        ItemPageRequest r;
        r.entry = entry;
        r.channelTitle = channel->GetTitle();
        r.position = 1;
        r.count = channel->GetChildCount();
        r.templateType = theme;
        r.configFolder = readertest::kConfigFolder;
        const std::u16string page = ComposeItemPage(r);
        // Each theme's page goes to the control as a new page, then the composed text, then the
        // end of the source.
        SendMessage(control, HTM_NEWPAGE, 0, 0);
        SendMessage(control, HTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(page.c_str()));
        SendMessage(control, HTM_ENDOFSOURCE, 0, 0);
        for (int zoom : {0, 4}) {
            SendMessage(control, HTM_ZOOMLEVEL, 0, zoom);
            // The content window is painted before the screen is saved, so the shot shows this
            // zoom level.
            UpdateWindow(GetHtmlContentWindow(control));
            const auto path = folder / ("reader-" + std::string(theme ? "white" : "dark") + "-zoom" +
                                        std::to_string(zoom) + ".png");
            std::filesystem::remove(path);
            // The page background at the bottom left tells the theme's frame is on screen.
            const uint32_t want = theme ? 0xFFFFFFu : 0x15171Bu;
            // PumpUntil keeps saving and reading the screen until the corner pixel matches; on
            // failure the path names the shot.
            ASSERT_TRUE(PumpUntil([&] {
                if (!server.SaveScreenPng(path))
                    return false;
                auto shot = PngImage::LoadFile(path);
                if (!shot)
                    return false;
                // The index is row 630 times the width plus column 4, near the bottom-left of the
                // 640-high frame; the mask drops the top byte.
                const uint32_t p = shot->Pixels()[static_cast<size_t>(630) * shot->Width() + 4] & 0xFFFFFFu;
                // A pixel counts as near when each of its three 8-bit channels differs by at most
                // 8, e.g. 0x1A171B against 0x15171B differs by 5 in red only.
                auto near = [](uint32_t a, uint32_t b) {
                    for (int s = 0; s < 24; s += 8)
                        if (std::abs(static_cast<int>((a >> s) & 0xFF) - static_cast<int>((b >> s) & 0xFF)) >
                            8)
                            return false;
                    return true;
                };
                return near(p, want);
            })) << path;
        }
    }
    // Teardown runs in reverse: window, parsed channel, default image limits, display, then the
    // saved message box handler.
    DestroyWindow(frame);
    ResourcePool::GetInstance().ReleaseData(channel);
    SetHtmlImageLimits(HtmlImageLimits{});
    server.CloseDisplay();
    SetMessageBoxHandler(std::move(before));
}

} // namespace
