// The HTML control: pages in and replaced, text sizes, scrolling and resizing, link taps that only
// notify, images from the device root and from the network.
#include "HttpTestSupport.h"
#include "ImageTestSupport.h"
#include "PeerProcess.h"
#include "TestSupport.h"
#include "WindowTestSupport.h"

#include "platform/files/Device.h"
#include "platform/gfx/PngImage.h"
#include "platform/html/HtmlControl.h"
#include "platform/html/HtmlImages.h"
#include "platform/text/Text.h"
#include "platform/window/Screen.h"
#include "platform/window/ScrollInfo.h"
#include "platform/window/WindowServer.h"

#include <arpa/inet.h>
#include <atomic>
#include <filesystem>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace wintest;

namespace {

constexpr int kId = 4242;

void Pump() {
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// A picture of one colour; with `noisy`, speckled so that it does not compress.
std::filesystem::path WriteSolidPng(const std::filesystem::path& path, uint32_t argb, int w = 8, int h = 8,
                                    bool noisy = false) {
    std::filesystem::create_directories(path.parent_path());
    std::vector<uint32_t> px(static_cast<size_t>(w) * h, argb);
    uint32_t seed = 12345;
    if (noisy)
        for (auto& p : px) {
            seed = seed * 1103515245u + 12345u;
            p = 0xFF000000u | (seed >> 8);
        }
    EXPECT_TRUE(WritePng(path, px, w, h));
    return path;
}

std::string ReadBytes(const std::filesystem::path& path) {
    return nztest::ReadFileBytes(path);
}

// An owner window that records the link notifications, with a control over its whole area.
class HtmlControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(InitHTMLControl(nullptr));
        owner_ = MakeWindow(
            keep_,
            [this](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
                if (m == WM_NOTIFY) {
                    const auto* nm = reinterpret_cast<const NMHTMLLINK*>(l);
                    if (nm->hdr.code == HTMN_BEFORENAVIGATE) {
                        links_.push_back(nm->target ? nm->target : u"");
                        fromIds_.push_back(static_cast<int>(nm->hdr.idFrom));
                    }
                    return 1;
                }
                return std::nullopt;
            },
            nullptr, RECT{0, 0, 480, 600});
        control_ = CreateWindowEx(0, DISPLAYCLASS, u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | 0x200, 0, 0,
                                  480, 600, owner_, reinterpret_cast<HMENU>(static_cast<uintptr_t>(kId)),
                                  nullptr, nullptr);
        ASSERT_NE(nullptr, control_);
        content_ = GetHtmlContentWindow(control_);
        ASSERT_NE(nullptr, content_);
        SendMessage(control_, HTM_INITIALIZE, 0, 0);
    }
    void TearDown() override {
        if (owner_)
            DestroyWindow(owner_);
        Pump();
        SetHtmlImageLimits(HtmlImageLimits{});
    }

    void Show(const std::u16string& page) {
        SendMessage(control_, HTM_NEWPAGE, 0, 0);
        SendMessage(control_, HTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(page.c_str()));
        SendMessage(control_, HTM_ENDOFSOURCE, 0, 0);
        Pump();
    }
    SCROLLINFO Scroll() const {
        SCROLLINFO si;
        si.fMask = SIF_ALL;
        GetScrollInfo(content_, SB_VERT, &si);
        return si;
    }

    Handlers keep_;
    HWND owner_ = nullptr;
    HWND control_ = nullptr;
    HWND content_ = nullptr;
    std::vector<std::u16string> links_;
    std::vector<int> fromIds_;
};

std::u16string LongPage(int paragraphs) {
    std::u16string page = u"<html><body>";
    for (int i = 0; i < paragraphs; ++i)
        page += u"<p>Paragraph " + IntToWide(i) +
                u": the quick brown fox jumps over the lazy dog, again and again, line after line.</p>";
    return page + u"</body></html>";
}

TEST_F(HtmlControlTest, ContentWindowIsTheFirstChildAndTakesTheControlsSize) {
    EXPECT_EQ(content_, GetWindow(control_, GW_CHILD));
    RECT r;
    GetClientRect(content_, &r);
    EXPECT_EQ(480, r.right);
    EXPECT_EQ(600, r.bottom);
}

TEST_F(HtmlControlTest, NewPageMessageMakesTheNextTextReplaceThePage) {
    Show(u"<p>first page</p>");
    EXPECT_NE(std::u16string::npos, GetHtmlControlText(control_).find(u"first page"));

    // Without the new-page message the text is added to the page.
    SendMessage(control_, HTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(u"<p>more text</p>"));
    SendMessage(control_, HTM_ENDOFSOURCE, 0, 0);
    std::u16string text = GetHtmlControlText(control_);
    EXPECT_NE(std::u16string::npos, text.find(u"first page"));
    EXPECT_NE(std::u16string::npos, text.find(u"more text"));

    // Sent twice, as the reader does: the next text replaces everything.
    SendMessage(control_, HTM_NEWPAGE, 0, 0);
    SendMessage(control_, HTM_NEWPAGE, 0, 0);
    SendMessage(control_, HTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(u"<p>second </p>"));
    SendMessage(control_, HTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(u"<p>page</p>"));
    SendMessage(control_, HTM_ENDOFSOURCE, 0, 0);
    text = GetHtmlControlText(control_);
    EXPECT_EQ(std::u16string::npos, text.find(u"first page"));
    EXPECT_EQ(std::u16string::npos, text.find(u"more text"));
    EXPECT_NE(std::u16string::npos, text.find(u"second"));
    EXPECT_NE(std::u16string::npos, text.find(u"page"));

    // Plain text is shown as text, not markup.
    SendMessage(control_, HTM_NEWPAGE, 0, 0);
    SendMessage(control_, HTM_ADDTEXTW, 1, reinterpret_cast<LPARAM>(u"a <b> & c"));
    SendMessage(control_, HTM_ENDOFSOURCE, 0, 0);
    EXPECT_NE(std::u16string::npos, GetHtmlControlText(control_).find(u"a <b> & c"));
}

TEST_F(HtmlControlTest, EachTextSizeLaysThePageOutTaller) {
    Show(LongPage(20));
    int previous = 0;
    for (int zoom = HTML_ZOOM_MIN; zoom <= HTML_ZOOM_MAX; ++zoom) {
        EXPECT_TRUE(SendMessage(control_, HTM_ZOOMLEVEL, 0, zoom));
        const int height = GetHtmlControlPageHeight(control_);
        EXPECT_GT(height, previous) << "zoom " << zoom;
        EXPECT_EQ(height - 1, Scroll().nMax);
        previous = height;
    }
    EXPECT_FALSE(SendMessage(control_, HTM_ZOOMLEVEL, 0, 5));
    EXPECT_FALSE(SendMessage(control_, HTM_ZOOMLEVEL, 0, -1));
    EXPECT_EQ(previous, GetHtmlControlPageHeight(control_));
}

TEST_F(HtmlControlTest, ScrollInformationThumbPositionAndResizeKeepThePlace) {
    Show(LongPage(40));
    SCROLLINFO si = Scroll();
    EXPECT_EQ(0, si.nMin);
    EXPECT_EQ(GetHtmlControlPageHeight(control_) - 1, si.nMax);
    EXPECT_EQ(600u, si.nPage);
    EXPECT_EQ(0, si.nPos);

    SendMessage(content_, WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, 700), 0);
    EXPECT_EQ(700, Scroll().nPos);
    SendMessage(content_, WM_VSCROLL, SB_BOTTOM, 0);
    EXPECT_EQ(si.nMax + 1 - 600, Scroll().nPos);
    SendMessage(content_, WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, 0), 0); // the thumb back at the top
    EXPECT_EQ(0, Scroll().nPos);
    SendMessage(content_, WM_VSCROLL, SB_TOP, 0);
    EXPECT_EQ(0, Scroll().nPos);
    SendMessage(content_, WM_VSCROLL, SB_PAGEDOWN, 0);
    EXPECT_GT(Scroll().nPos, 400);

    // A position written by the owner and then confirmed with the thumb message is taken whole,
    // also past the 16 bits the message carries.
    Show(LongPage(2000));
    ASSERT_GT(GetHtmlControlPageHeight(control_), 70000);
    SCROLLINFO write;
    write.fMask = SIF_POS;
    write.nPos = 68000;
    SetScrollInfo(content_, SB_VERT, &write, TRUE);
    SendMessage(content_, WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, 68000 & 0xFFFF), 0);
    EXPECT_EQ(68000, Scroll().nPos);

    // Resizing the control resizes the content window where it is and keeps the position.
    Show(LongPage(40));
    SendMessage(content_, WM_VSCROLL, MAKELONG(SB_THUMBPOSITION, 500), 0);
    SetWindowPos(control_, nullptr, 0, 0, 480, 400, SWP_NOMOVE | SWP_NOZORDER);
    RECT r;
    GetClientRect(content_, &r);
    EXPECT_EQ(400, r.bottom);
    EXPECT_EQ(400u, Scroll().nPage);
    EXPECT_EQ(500, Scroll().nPos);
}

// Pages whose lengths would lie past what an int holds once in device pixels: their lengths are
// bounded first, so the page stays within the range, scrolls from its top on towards its end, and
// its boxes are drawn where they are on screen.
TEST_F(HtmlControlTest, PagesPastTheDeviceRangeScrollAndDrawWithinIt) {
    const struct {
        const char* what;
        std::u16string page;
    } tall[] = {
        {"a block taller than the range", u"<div style='height:1500000000px'></div><p>end</p>"},
        {"blocks whose heights add up past an int",
         u"<div style='height:2000000000px'></div><div style='height:2000000000px'></div><p>end</p>"},
    };
    for (const auto& c : tall) {
        SCOPED_TRACE(c.what);
        Show(c.page);
        const int height = GetHtmlControlPageHeight(control_);
        EXPECT_GT(height, 600);
        EXPECT_LT(height, 1 << 28); // lengths are bounded before the device's range is reached
        EXPECT_EQ(height - 1, Scroll().nMax);
        SendMessage(content_, WM_VSCROLL, SB_BOTTOM, 0);
        EXPECT_GT(Scroll().nPos, 0);
    }
    // A box whose length would reach past the range: drawn over the screen all the same (lengths a
    // float holds exactly: the library reads them as floats).
    const int s = Screen::Instance().Dpi() / 96;
    const struct {
        const char* what;
        std::u16string box;
    } huge[] = {
        {"reaching far below", u"<div style='height:2000000000px;background:#ff0000'></div>"},
    };
    for (const auto& c : huge) {
        SCOPED_TRACE(c.what);
        Show(u"<body style='margin:0;background:#ffffff'>" + c.box + u"</body>");
        UpdateWindow(content_);
        Pump();
        EXPECT_EQ(0xFF0000u, PaintedPixel(10 * s, 10 * s));
    }
}

// What is drawn inside a box whose overflow is hidden stays within it in every drawing pass: a
// block, an inline box, a float, a picture-sized inline block and a positioned box reaching up
// out of the box leave the block above it as it was. The markup here is not cleaned: the clip
// holds by itself.
TEST_F(HtmlControlTest, ABoxWithHiddenOverflowKeepsWhatIsDrawnInsideIt) {
    const int s = Screen::Instance().Dpi() / 96;
    const struct {
        const char* what;
        std::u16string inside;
    } reaching[] = {
        {"a block with a negative margin", u"<div style='margin-top:-40px;height:30px;background:#ff0000'></div>"},
        {"an inline box's padding", u"<span style='padding:60px 0;background:#ff0000'>x</span>"},
        {"a float with a negative margin",
         u"<div style='float:left;margin-top:-40px;width:60px;height:30px;background:#ff0000'></div>"},
        {"an inline block lifted off its line",
         u"<span style='display:inline-block;vertical-align:80px;width:60px;height:20px;"
         u"background:#ff0000'></span>"},
        {"a positioned box", u"<div style='position:relative;top:-40px;height:30px;background:#ff0000'></div>"},
    };
    for (const auto& c : reaching) {
        SCOPED_TRACE(c.what);
        Show(u"<body style='margin:0;background:#ffffff'>"
             u"<div style='height:40px;background:#0000ff'></div>"
             u"<div style='overflow:hidden;padding:0;margin:0'>" +
             c.inside + u"<p>text</p></div></body>");
        UpdateWindow(content_);
        Pump();
        EXPECT_EQ(0x0000FFu, PaintedPixel(10 * s, 10 * s));
        EXPECT_EQ(0x0000FFu, PaintedPixel(10 * s, 30 * s));
    }
}

// The box clips to its padding box, not to its content box: what its content draws into its
// padding is shown, and nothing above the box.
TEST_F(HtmlControlTest, ABoxWithHiddenOverflowShowsWhatIsDrawnIntoItsPadding) {
    const int s = Screen::Instance().Dpi() / 96;
    Show(u"<body style='margin:0;background:#ffffff'>"
         u"<div style='height:40px;background:#0000ff'></div>"
         u"<div style='overflow:hidden;padding:20px 0;margin:0;background:#00ff00'>"
         u"<div style='margin-top:-30px;height:25px;background:#ff0000'></div><p>text</p></div></body>");
    UpdateWindow(content_);
    Pump();
    EXPECT_EQ(0x0000FFu, PaintedPixel(10 * s, 35 * s)); // above the box
    EXPECT_EQ(0xFF0000u, PaintedPixel(10 * s, 45 * s)); // in its padding
    EXPECT_EQ(0x00FF00u, PaintedPixel(10 * s, 57 * s)); // its padding, below the block
}

TEST_F(HtmlControlTest, LinkTapNotifiesTheOwnerAndTheControlStaysOnItsPage) {
    Show(u"<html><head><base href='http://example.com/news/'></head><body style='margin:0'>"
         u"<p style='margin:0;font-size:30px'><a href='story.html?id=1&amp;x=2'>Open the story</a></p>"
         u"<p style='margin:0;font-size:30px'><a href='javascript:alert(1)'>Script link</a></p>"
         u"<p style='margin:0;font-size:30px'>Plain text without a link</p>"
         u"<p style='margin:0;font-size:30px'><a href='#top'>Jump</a></p>" +
         LongPage(30).substr(12));
    const std::u16string before = GetHtmlControlText(control_);
    auto& server = WindowServer::Instance();

    server.Tap(40, 30); // on the first link
    ASSERT_TRUE(PumpUntil([&] { return !links_.empty(); }));
    ASSERT_EQ(1u, links_.size());
    EXPECT_EQ(u"http://example.com/news/story.html?id=1&x=2", links_[0]);
    EXPECT_EQ(kId, fromIds_[0]);
    EXPECT_EQ(before, GetHtmlControlText(control_)); // nothing was followed

    // Script links, text and in-page marks tell nobody.
    for (int y : {30 + 80, 30 + 160, 30 + 240})
        server.Tap(40, y);
    Pump();
    EXPECT_EQ(1u, links_.size());

    // A drag over a link scrolls and is no tap.
    server.PenDown(40, 300);
    for (int y = 290; y >= 100; y -= 10)
        server.PenMove(40, y);
    server.PenUp(40, 100);
    Pump();
    EXPECT_EQ(1u, links_.size());
    EXPECT_EQ(200, Scroll().nPos);
}

TEST_F(HtmlControlTest, FileImagesComeFromTheDeviceRootOnly) {
    const auto root = GetDeviceRoot();
    WriteSolidPng(root / "pics" / "red.png", 0xFFFF0000u);
    // A picture next to the device root: ".." must not reach it.
    const auto outside = root.parent_path() / ("outside-" + nztest::CurrentTestFolderName()) / "blue.png";
    WriteSolidPng(outside, 0xFF0000FFu);
    const std::u16string climb =
        u"file://\\..\\outside-" + Utf8ToWide(nztest::CurrentTestFolderName()) + u"\\blue.png";

    Show(u"<body style='margin:0;background:#ffffff'>"
         u"<img style='display:block' width='20' height='20' src='file://\\pics\\red.png'>"
         u"<img style='display:block' width='20' height='20' src='" +
         climb +
         u"'>"
         u"<img style='display:block' width='20' height='20' src='file:///pics/../../outside-" +
         Utf8ToWide(nztest::CurrentTestFolderName()) + u"/blue.png'></body>");
    const int s = Screen::Instance().Dpi() / 96;
    EXPECT_EQ(0xFF0000u, PaintedPixel(10 * s, 10 * s));
    EXPECT_EQ(0xFFFFFFu, PaintedPixel(10 * s, 30 * s));
    EXPECT_EQ(0xFFFFFFu, PaintedPixel(10 * s, 50 * s));
    std::filesystem::remove_all(outside.parent_path());
}

TEST_F(HtmlControlTest, PicturesOfAPageShareABudgetAndOneFileIsOnePicture) {
    const auto root = GetDeviceRoot();
    WriteSolidPng(root / "pics" / "red.png", 0xFFFF0000u, 16, 16);
    WriteSolidPng(root / "pics" / "blue.png", 0xFF0000FFu, 16, 16);
    HtmlImageLimits limits;
    limits.maxPageBytes = 16 * 16 * 4; // one of the two pictures
    SetHtmlImageLimits(limits);
    auto img = [](const char16_t* src) {
        return std::u16string(u"<img style='display:block' width='20' height='20' src='") + src + u"'>";
    };
    // Three spellings of one file are one picture within the budget; the other file is over it
    // and takes no room.
    Show(u"<body style='margin:0;background:#ffffff'>" + img(u"file://\\pics\\red.png") +
         img(u"file:///pics/%72ed.png") + img(u"FILE:/pics/./red.png") + img(u"file:///pics/blue.png") +
         u"</body>");
    const int s = Screen::Instance().Dpi() / 96;
    EXPECT_EQ(0xFF0000u, PaintedPixel(10 * s, 10 * s));
    EXPECT_EQ(0xFF0000u, PaintedPixel(10 * s, 30 * s));
    EXPECT_EQ(0xFF0000u, PaintedPixel(10 * s, 50 * s));
    EXPECT_EQ(0xFFFFFFu, PaintedPixel(10 * s, 70 * s));
}

TEST(HtmlImages, APictureKeptFromAnEarlierPageCountsAgainstTheNewPagesBudget) {
    const auto root = GetDeviceRoot();
    const char* names[] = {"a", "b", "c", "d", "e"};
    for (const char* name : names)
        WriteSolidPng(root / "kept" / (std::string(name) + ".png"), 0xFF00FF00u, 16, 16);
    auto url = [](const char* name) { return std::string("file:///kept/") + name + ".png"; };
    HtmlImageLimits limits;
    limits.maxPageBytes = 4 * 16 * 16 * 4; // four of the pictures; a quarter of it stays for later pages
    SetHtmlImageLimits(limits);
    {
        html::ImageStore store(nullptr, 0);
        store.Request(url("a"));
        store.NewPage();
        ASSERT_NE(nullptr, store.Find(url("a"))) << "kept for a page that shows it again";
        for (const char* name : names)
            store.Request(url(name));
        for (const char* name : {"a", "b", "c", "d"})
            EXPECT_NE(nullptr, store.Find(url(name))) << name;
        EXPECT_TRUE(store.Failed(url("e"))) << "the kept picture is one of this page's four";
    }
    SetHtmlImageLimits(HtmlImageLimits{});
}

TEST(HtmlImages, FileAddressesMapIntoTheDeviceRoot) {
    const auto root = std::filesystem::weakly_canonical(GetDeviceRoot());
    WriteSolidPng(root / "Program Files" / "Nuvra" / "config" / "res192" / "icon.png", 0xFF00FF00u);
    const auto icon = root / "Program Files" / "Nuvra" / "config" / "res192" / "icon.png";
    // Links inside the root that lead out of it: to a folder and to a file beside the root.
    const auto outside = root.parent_path() / ("outside-" + std::to_string(getpid()));
    WriteSolidPng(outside / "blue.png", 0xFF0000FFu);
    std::filesystem::remove(root / "out");
    std::filesystem::remove(root / "leak.png");
    std::filesystem::create_directory_symlink(outside, root / "out");
    std::filesystem::create_symlink(outside / "blue.png", root / "leak.png");
    struct Case {
        const char* url;
        bool inside;
    } cases[] = {
        {"file://\\Program Files\\Nuvra\\config\\res192\\icon.png", true},
        {"file:///Program%20Files/Nuvra/config/res192/icon.png", true},
        {"FILE://\\program files\\nuvra\\CONFIG\\res192\\icon.png", true},
        {"file://\\Program Files\\..\\Program Files\\Nuvra\\config\\res192\\icon.png", false},
        {"file://\\..\\etc\\passwd", false},
        {"file:///%2e%2e/etc/passwd", false},
        {"file://\\.device\\registry.db", false},
        {"file://", false},
        {"http://example.com/icon.png", false},
        {"file://\\out\\blue.png", false},
        {"file:///leak.png", false},
    };
    for (const auto& c : cases) {
        const auto mapped = html::MapFileUrl(c.url);
        if (c.inside)
            EXPECT_EQ(icon, mapped) << c.url;
        else
            EXPECT_TRUE(mapped.empty()) << c.url << " -> " << mapped;
    }
    std::filesystem::remove_all(outside);
}

TEST(HtmlImages, AddressesResolveAgainstThePage) {
    struct Case {
        const char* ref;
        const char* base;
        const char* expected;
    } cases[] = {
        {"http://a.example/x.png", "", "http://a.example/x.png"},
        {"  img/x.png ", "http://a.example/news/item.html?q=1", "http://a.example/news/img/x.png"},
        {"/x.png", "https://a.example/news/item.html", "https://a.example/x.png"},
        {"../x.png", "http://a.example/news/deep/item.html", "http://a.example/news/x.png"},
        {"../../../x.png", "http://a.example/a/b.html", "http://a.example/x.png"},
        {"//cdn.example/x.png", "http://a.example/", "http://cdn.example/x.png"},
        {"//cdn.example/x.png", "", "https://cdn.example/x.png"},
        {"x.png", "", "x.png"},
        {"?page=2", "http://a.example/list?page=1", "http://a.example/list?page=2"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, html::ResolveUrl(c.ref, c.base)) << c.ref << " on " << c.base;

    html::UrlParts parts;
    ASSERT_TRUE(html::SplitHttpUrl("https://user:pw@Host.example:8443/p/q.png?x=1#frag", parts));
    EXPECT_TRUE(parts.secure);
    EXPECT_EQ("Host.example", parts.host);
    EXPECT_EQ(8443, parts.port);
    EXPECT_EQ("/p/q.png?x=1", parts.path);
    ASSERT_TRUE(html::SplitHttpUrl("http://[::1]/a", parts));
    EXPECT_EQ("::1", parts.host);
    EXPECT_EQ(80, parts.port);
    EXPECT_FALSE(html::SplitHttpUrl("ftp://host/a", parts));
    EXPECT_FALSE(html::SplitHttpUrl("http://host:99999/a", parts));
}

TEST_F(HtmlControlTest, RemoteImagesArriveInTheBackgroundWithinTheirBounds) {
    const auto dir = nztest::DeviceRoot() / "served" / nztest::CurrentTestFolderName();
    const std::string red = ReadBytes(WriteSolidPng(dir / "red.png", 0xFFFF0000u, 16, 16));
    const std::string big = ReadBytes(WriteSolidPng(dir / "big.png", 0xFF00FF00u, 300, 300, true));
    std::atomic<int> requests{0};
    nztest::Gate gate;
    nztest::LoopbackServer server;
    server->Get("/red.png", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        gate.Wait(); // the page is shown before the image comes
        res.set_content(red, "image/png");
    });
    server->Get("/big.png", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(big, "image/png");
    });
    server->Get("/other.png", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(red, "image/png");
    });
    server.Start();
    nztest::StopServerOnExit stop(server);

    HtmlImageLimits limits;
    limits.maxBytes = 16384; // the speckled 300x300 picture is far bigger than this
    ASSERT_GT(big.size(), limits.maxBytes);
    limits.maxPerPage = 2;
    SetHtmlImageLimits(limits);
    auto url = [&](const char* path) { return Utf8ToWide(server.Url(path)); };
    Show(u"<body style='margin:0;background:#ffffff'>"
         u"<img style='display:block' width='20' height='20' src='" +
         url("/red.png") +
         u"'>"
         u"<img style='display:block' width='20' height='20' src='" +
         url("/big.png") +
         u"'>"
         u"<img style='display:block' width='20' height='20' src='" +
         url("/other.png") +
         u"'>"
         u"<div style='background-image:url(ftp://127.0.0.1/x.png)'>text</div></body>");
    // The page is there while the image is still on its way.
    const int s = Screen::Instance().Dpi() / 96;
    EXPECT_EQ(0xFFFFFFu, PaintedPixel(10 * s, 10 * s));
    EXPECT_GE(GetHtmlControlPendingImages(control_), 1);
    gate.Open();
    ASSERT_TRUE(PumpUntil([&] { return GetHtmlControlPendingImages(control_) == 0; }));
    Pump();
    EXPECT_EQ(0xFF0000u, PaintedPixel(10 * s, 10 * s));
    EXPECT_EQ(0xFFFFFFu, PaintedPixel(10 * s, 30 * s)); // too big: dropped
    EXPECT_EQ(0xFFFFFFu, PaintedPixel(10 * s, 50 * s)); // beyond the page's count: never asked for
    EXPECT_EQ(2, requests.load());
}

TEST_F(HtmlControlTest, RemoteJpegAndGifPicturesAreShown) {
    const std::string jpeg = nztest::SolidJpeg(16, 16, 255, 0, 0);
    // Left half blue, right half transparent: the page's background shows through.
    nztest::GifSpec spec;
    spec.width = 20;
    spec.height = 20;
    spec.transparent = 1;
    spec.palette = {0x0000FF, 0x000000};
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            spec.indices.push_back(x < 10 ? 0 : 1);
    const std::string gif = nztest::EncodeGif(spec);
    std::atomic<int> requests{0};
    nztest::LoopbackServer server;
    server->Get("/photo.jpg", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(jpeg, "image/jpeg");
    });
    server->Get("/anim.gif", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(gif, "image/gif");
    });
    server->Get("/pic.webp", [&](const httplib::Request&, httplib::Response& res) {
        ++requests;
        res.set_content(jpeg, "image/webp");
    });
    server.Start();
    nztest::StopServerOnExit stop(server);

    auto img = [&](const char* path) {
        return u"<img style='display:block' width='20' height='20' src='" + Utf8ToWide(server.Url(path)) +
               u"'>";
    };
    Show(u"<body style='margin:0;background:#00ff00'>" + img("/photo.jpg") + img("/anim.gif") +
         img("/pic.webp") + u"</body>");
    ASSERT_TRUE(PumpUntil([&] { return GetHtmlControlPendingImages(control_) == 0; }));
    Pump();
    const int s = Screen::Instance().Dpi() / 96;
    const uint32_t photo = PaintedPixel(10 * s, 10 * s);
    EXPECT_GE((photo >> 16) & 0xFF, 0xF0u);
    EXPECT_LE((photo >> 8) & 0xFF, 0x10u);
    EXPECT_LE(photo & 0xFF, 0x10u);
    EXPECT_EQ(0x0000FFu, PaintedPixel(3 * s, 30 * s));
    EXPECT_EQ(0x00FF00u, PaintedPixel(17 * s, 30 * s)); // the transparent half
    EXPECT_EQ(0x00FF00u, PaintedPixel(10 * s, 50 * s)); // a format the control does not show
    EXPECT_EQ(2, requests.load()) << "a .webp picture is never asked for";
}

TEST_F(HtmlControlTest, AControlGoingAwayWhileImagesLoadDoesNotWaitForThem) {
    nztest::Gate gate;
    nztest::LoopbackServer server;
    server->Get("/slow.png", [&](const httplib::Request&, httplib::Response& res) {
        gate.Wait();
        res.status = 404;
    });
    server.Start();
    nztest::StopServerOnExit stop(server);
    Show(u"<img src='" + Utf8ToWide(server.Url("/slow.png")) + u"'>");
    EXPECT_EQ(1, GetHtmlControlPendingImages(control_));
    // The request is held at the server until after the control is gone: a control that waited
    // for its loads would never get here.
    DestroyWindow(owner_);
    owner_ = nullptr;
    EXPECT_FALSE(IsWindow(control_));
    gate.Open();
}

// A server that takes connections and never answers: a picture from it stays on its way for as
// long as its time-out allows.
class SilentServer {
public:
    SilentServer() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof a;
        if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd_, 8) != 0 ||
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &size) != 0)
            ADD_FAILURE() << "no loopback socket";
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { close(fd_); }
    std::u16string Url(const char* path) const {
        return u"http://127.0.0.1:" + IntToWide(port_) + Utf8ToWide(path);
    }
    // A client has connected (and waits for its answer).
    bool Connected() const {
        pollfd p{fd_, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

std::u16string SilentPicturePage(const SilentServer& server) {
    HtmlImageLimits limits;
    limits.timeoutMs = 600000; // longer than any test waits: only a stop ends the fetch
    SetHtmlImageLimits(limits);
    return u"<p>text</p><img src='" + server.Url("/never.png") + u"'>";
}

TEST_F(HtmlControlTest, TheLastControlClosingEndsTheLoaderAndItsFetches) {
    SilentServer server;
    Show(SilentPicturePage(server));
    ASSERT_TRUE(PumpUntil([&] { return server.Connected(); }));
    EXPECT_EQ(1, GetHtmlControlPendingImages(control_));
    EXPECT_GT(GetHtmlImageLoaderThreads(), 0);
    // Closing waits for the loader's threads: they give up the fetch at once.
    DestroyWindow(owner_);
    owner_ = nullptr;
    EXPECT_EQ(0, GetHtmlImageLoaderThreads());
}

// The child's side: a reader whose picture never comes, with its control still open when the
// program ends (as a process told to quit ends).
[[maybe_unused]] const bool g_endRole = nztest::AddPeerRole("end-with-pictures-pending", [] {
    EXPECT_TRUE(InitHTMLControl(nullptr));
    SilentServer server;
    Handlers keep;
    HWND owner = MakeWindow(
        keep, [](HWND, UINT, WPARAM, LPARAM) -> std::optional<LRESULT> { return std::nullopt; }, nullptr,
        RECT{0, 0, 480, 600});
    HWND control = CreateWindowEx(0, DISPLAYCLASS, u"", WS_CHILD | WS_VISIBLE, 0, 0, 480, 600, owner, nullptr,
                                  nullptr, nullptr);
    const std::u16string page = SilentPicturePage(server);
    SendMessage(control, HTM_INITIALIZE, 0, 0);
    SendMessage(control, HTM_NEWPAGE, 0, 0);
    SendMessage(control, HTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(page.c_str()));
    SendMessage(control, HTM_ENDOFSOURCE, 0, 0);
    EXPECT_TRUE(PumpUntil([&] { return server.Connected(); }));
    std::error_code ec;
    std::filesystem::remove_all(nztest::DeviceRoot(), ec);
    std::fflush(nullptr);
    std::exit(::testing::Test::HasFailure() ? 1 : 0); // the program's own end, with its clean-up
    return 0;
});

TEST(HtmlImageLoader, AProgramEndingWhilePicturesAreFetchedEndsAtOnceAndCleanly) {
    const auto errors = nztest::DeviceRoot() / "child-end.txt";
    // The child ends with its window open on purpose: what it still holds is no leak.
    const pid_t child = nztest::StartPeer("end-with-pictures-pending",
                                          {"ASAN_OPTIONS=detect_leaks=0:abort_on_error=1"}, errors);
    ASSERT_GT(child, 0);
    // A loader left to static destruction would wait out the fetch (ten minutes) or crash.
    const int code = nztest::WaitForPeer(child, 60000);
    EXPECT_EQ(0, code) << (code == -1   ? "the child crashed"
                           : code == -2 ? "the child did not end"
                                        : "")
                       << "\n"
                       << nztest::ReadFileBytes(errors);
}

} // namespace
