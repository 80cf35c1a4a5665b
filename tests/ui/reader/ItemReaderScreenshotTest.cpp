// A real feed entry in the reader's page, both themes, smallest and largest text, in the SDL window
// on a virtual X display; the screenshots go to <build>/screenshots for a person to look at.
#include "ItemPageTestSupport.h"
#include "VirtualDisplay.h"
#include "WindowTestSupport.h"

#include "acquisition/FeedParser.h"
#include "platform/gfx/PngImage.h"
#include "platform/html/HtmlImages.h"
#include "platform/window/MessageBoxWindow.h"
#include "platform/window/WindowServer.h"
#include "resources/ProgramResources.h"
#include "runtime/RegData.h"
#include "runtime/RssService.h"
#include "storage/Channel.h"
#include "storage/Item.h"
#include "storage/ResourcePool.h"
#include "ui/reader/CRssNewsDialog.h"

using namespace wintest;

namespace {

TEST(ItemReaderScreenshot, ARealEntryInBothThemesAtTheSmallestAndLargestText) {
    nztest::VirtualDisplay x;
    if (!x.Start())
        GTEST_SKIP() << "no Xvfb";
    setenv("DISPLAY", x.Name().c_str(), 1);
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
    // GetChannelInfo runs before Parse, and Parse must return a channel with at least one entry.
    // That first entry becomes the current item below.
    parser.GetChannelInfo();
    Channel* channel = parser.Parse();
    ASSERT_NE(nullptr, channel);
    Item* entry = channel->GetItemAt(0);
    ASSERT_NE(nullptr, entry);

    // The list the reader walks: the feed's channel and entries, the first one current. Summary
    // mode needs no store.
    RssService service;
    // Collects the handles of every entry in feed order. SetCurrentItem uses entries.front(),
    // which exists because entry 0 was checked above.
    HandleList entries;
    for (int i = 0; i < channel->GetChildCount(); ++i)
        entries.push_back(channel->GetItemAt(i)->GetHandle());
    service.GetListHandleManager().SetChannels({channel->GetHandle()});
    service.GetListHandleManager().OpenItems(entries);
    service.GetListHandleManager().SetCurrentItem(entries.front());
    CRegData& settings = CRegData::GetInstance();
    settings.Load();
    ASSERT_TRUE(readertest::InstallItemPageFiles(settings.GetConfigFolder()));
    GetProgramResourceModule();
    // Saves the stored theme and zoom so the end of the test can put them back. Every run then
    // starts from template 0 at zoom 0 in summary mode.
    const int theme = settings.GetTemplateType(), zoom = settings.GetZoomLevel();
    settings.SetTemplateType(0);
    settings.SetZoomLevel(0);
    settings.SetItemViewMode(READER_SUMMARY);

    Handlers keep;
    HWND frame = MakeWindow(keep, nullptr, nullptr, RECT{0, 0, 480, 640});
    auto reader = std::make_unique<CRssNewsDialog>(&service, &settings, nullptr);
    ASSERT_TRUE(reader->Create(frame));
    ShowWindow(reader->m_hWnd, SW_SHOW);
    const auto folder = std::filesystem::path(NZ_BINARY_DIR) / "screenshots";
    std::filesystem::create_directories(folder);
    // Shot 0 is template 0 at zoom 0. The theme switch gives shot 1, four text-size steps give
    // shot 2, and a second switch gives shot 3. The switch after shot 3 is undone when the saved
    // theme is restored.
    for (int shot = 0; shot < 4; ++shot) {
        // Theme and zoom are read again for each shot, so the file name and the expected colour
        // follow SwitchTheme and ChangeTextSize.
        const bool white = settings.GetTemplateType() == 1;
        const int size = settings.GetZoomLevel();
        UpdateWindow(reader->GetHtmlCtrl().GetContentWindow());
        const auto path = folder / ("reader-" + std::string(white ? "white" : "dark") + "-zoom" +
                                    std::to_string(size) + ".png");
        // Deleting the old file makes the check below read a save from this run, not a file left
        // by an earlier one.
        std::filesystem::remove(path);
        // The page background near the bottom of the page tells the theme's frame is on screen.
        const uint32_t want = white ? 0xFFFFFFu : 0x15171Bu;
        RECT page;
        GetWindowRect(reader->GetHtmlCtrl().GetContentWindow(), &page);
        // Saves the screen and samples one pixel, four rows above the content window's bottom and
        // four columns from the left edge, until it matches. Each of the three 8-bit channels may
        // differ from want by at most 8. With 0x15171B, for example, a first channel of 0x0D to
        // 0x1D passes.
        ASSERT_TRUE(PumpUntil([&] {
            if (!server.SaveScreenPng(path))
                return false;
            auto png = PngImage::LoadFile(path);
            if (!png)
                return false;
            // The top byte is masked off, so only the three low channels take part in the
            // comparison.
            const uint32_t p =
                png->Pixels()[static_cast<size_t>(page.bottom - 4) * png->Width() + 4] & 0xFFFFFFu;
            for (int s = 0; s < 24; s += 8)
                if (std::abs(static_cast<int>((p >> s) & 0xFF) - static_cast<int>((want >> s) & 0xFF)) > 8)
                    return false;
            return true;
        })) << path;
        // Next: the other theme, then the largest text in both.
        if (shot == 1)
            for (int i = 0; i < 4; ++i)
                reader->ChangeTextSize(true);
        else
            reader->SwitchTheme();
    }
    // The dialog is destroyed first, while the frame it was created in, the service and the
    // settings still exist.
    reader.reset();
    settings.SetTemplateType(theme);
    settings.SetZoomLevel(zoom);
    // Clears the current item before the handle list itself is emptied.
    service.GetListHandleManager().SetCurrentItem(0);
    service.GetListHandleManager().Clear();
    DestroyWindow(frame);
    // Hands the parsed channel back to the resource pool.
    ResourcePool::GetInstance().ReleaseData(channel);
    SetHtmlImageLimits(HtmlImageLimits{});
    server.CloseDisplay();
    // Restores the message box handler saved at the start.
    SetMessageBoxHandler(std::move(before));
}

} // namespace
