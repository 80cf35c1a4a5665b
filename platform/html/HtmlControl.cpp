#include "platform/html/HtmlControl.h"

#include "platform/gfx/Gdi.h"
#include "platform/html/HtmlBounds.h"
#include "platform/html/HtmlContainer.h"
#include "platform/html/HtmlImages.h"
#include "platform/text/Text.h"
#include "platform/window/Screen.h"
#include "platform/window/ScrollInfo.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <vector>

namespace {

constexpr char16_t kContentClass[] = u"DISPLAYCONTENT";
constexpr UINT kImagesArrived = WM_APP + 0x310; // posted to the content window by the loader
constexpr int kContentId = 1;

// Text size of the body text in CSS pixels, per zoom level.
constexpr int kBaseFontSizes[HTML_ZOOM_MAX + 1] = {10, 11, 12, 14, 16};

html::LayoutBounds g_layoutBounds; // of every page; the control's thread only
HtmlControlTimeLimits g_timeLimits;

struct Page {
    HWND control = nullptr;
    HWND content = nullptr;
    int scale = 1;
    int dpi = 96;
    int zoom = HTML_ZOOM_DEFAULT;
    std::string source; // UTF-8
    bool replaceNext = false;
    bool dirty = false;
    std::unique_ptr<html::ImageStore> images;
    std::unique_ptr<html::Container> container; // outlives the document, which points at it
    litehtml::document::ptr doc;
    int width = 0; // content window, device pixels
    int height = 0;
    int pageHeight = 0;
    int layouts = 0;          // of the page since it was built
    int arrivals = 0;         // batches of pictures that arrived for the page
    int laidOutAt = 0;        // arrivals when the page was last laid out for them
    bool lostPicture = false; // one of them came to nothing since
    int shownPos = -1;        // the position the view was last drawn at
    uint32_t canvas = 0xFFFFFFFFu;
    int focusedLink = -1; // of the page's followable links, the one the keys stepped to
    std::weak_ptr<litehtml::element> focusedElement; // that link, framed at each paint
    bool penDown = false;
    bool dragging = false;
    POINT down{};
    int lastY = 0;
    HDC memDC = nullptr;
    HBITMAP dib = nullptr;
    HGDIOBJ oldBitmap = nullptr;
    uint32_t* bits = nullptr;
    int bufferWidth = 0;
    int bufferHeight = 0;

    ~Page() {
        doc.reset();
        container.reset();
        images.reset();
        FreeBuffer();
        malloc_trim(0);
    }
    void FreeBuffer() {
        if (memDC) {
            SelectObject(memDC, oldBitmap);
            DeleteDC(memDC);
            memDC = nullptr;
        }
        if (dib) {
            DeleteObject(dib);
            dib = nullptr;
        }
        bits = nullptr;
        bufferWidth = bufferHeight = 0;
    }
    int Slop() const { return 6 * scale; }
};

Page* PageOf(HWND hwnd) {
    return reinterpret_cast<Page*>(GetWindowLong(hwnd, GWL_USERDATA));
}

Page* ControlPage(HWND control) {
    char16_t name[32] = {};
    if (!control || GetClassName(control, name, 32) == 0 || !EqualsNoCase(name, DISPLAYCLASS))
        return nullptr;
    return PageOf(control);
}

int ScrollPos(const Page& p) {
    return GetScrollPos(p.content, SB_VERT);
}

// Writes the page and view heights and a position; the window layer keeps the position in range.
int SetScroll(Page& p, int pos) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
    si.nMin = 0;
    si.nMax = std::max(p.pageHeight - 1, 0);
    si.nPage = static_cast<UINT>(std::max(p.height, 0));
    si.nPos = pos;
    return SetScrollInfo(p.content, SB_VERT, &si, TRUE);
}

uint32_t CanvasColour(const litehtml::document::ptr& doc) {
    // The root's background covers the whole view, as in a browser; the body's when the root
    // has none.
    auto colourOf = [](const litehtml::element::ptr& el) -> const litehtml::background* {
        return el ? el->get_background(true) : nullptr;
    };
    const litehtml::background* bg = colourOf(doc->root());
    if (!bg || bg->m_color.alpha == 0)
        bg = colourOf(doc->root()->select_one("body"));
    if (!bg || bg->m_color.alpha == 0)
        return 0xFFFFFFFFu;
    const auto& c = bg->m_color;
    return 0xFF000000u | (static_cast<uint32_t>(c.red) << 16) | (static_cast<uint32_t>(c.green) << 8) |
           c.blue;
}

// The page height in device pixels. Offsets and metrics of any size make the library's height
// any int (a negative one only when its own sums wrapped): within the range the drawing reaches,
// the page always scrolls from its top to its end.
int PageHeight(int cssHeight, int scale) {
    if (cssHeight < 0)
        return static_cast<int>(html::kMaxDevicePixels);
    return static_cast<int>(std::min(static_cast<long long>(cssHeight) * scale, html::kMaxDevicePixels));
}

bool IsTextBreak(std::string_view tag) {
    static constexpr std::string_view kBreaks[] = {
        "p",  "div", "br", "li", "tr", "h1", "h2",  "h3",    "h4",         "h5",      "h6",
        "ul", "ol",  "dl", "dt", "dd", "hr", "pre", "table", "blockquote", "section", "article"};
    return std::find(std::begin(kBreaks), std::end(kBreaks), tag) != std::end(kBreaks);
}

// The text of a page without its markup: a line break where a block ends, the text of scripts,
// styles and the head left out. Character references stay as they are.
std::string PlainText(std::string_view page) {
    std::string out;
    auto lower = [](std::string_view s) {
        std::string l(s);
        std::transform(l.begin(), l.end(), l.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
        return l;
    };
    bool lineEnded = true;
    for (size_t i = 0; i < page.size();) {
        const size_t lt = page.find('<', i);
        out.append(page.substr(i, std::min(lt, page.size()) - i));
        if (lt == std::string_view::npos)
            break;
        if (lt > i)
            lineEnded = false;
        if (page.substr(lt, 4) == "<!--") {
            const size_t e = page.find("-->", lt + 4);
            i = e == std::string_view::npos ? page.size() : e + 3;
            continue;
        }
        const size_t gt = page.find('>', lt);
        if (gt == std::string_view::npos)
            break;
        std::string_view tag = page.substr(lt + 1, gt - lt - 1);
        const bool end = !tag.empty() && tag.front() == '/';
        if (end)
            tag.remove_prefix(1);
        const std::string name = lower(tag.substr(0, tag.find_first_of(" \t\r\n\f/")));
        i = gt + 1;
        if (!end && (name == "script" || name == "style" || name == "head" || name == "title")) {
            // To its end tag, in any case.
            for (i = page.find("</", i); i != std::string_view::npos; i = page.find("</", i + 2))
                if (lower(page.substr(i + 2, name.size())) == name)
                    break;
            i = std::min(i, page.size());
            continue;
        }
        if (IsTextBreak(name) && !lineEnded) {
            out += "<br>";
            lineEnded = true;
        }
    }
    return out;
}

// A page past its work: its text without markup, and the note that the page was cut. Where the
// page marks its content, only that goes plain: its frame stays as it is. The plain page comes
// after a layout or paint that spent its time already: it takes the first words only, which lay
// out and draw in a small part of that time whatever the page was.
void ShowAsPlainText(Page& p) {
    p.doc.reset();
    p.focusedLink = -1; // the plain page has no links
    p.focusedElement.reset();
    p.container->ResetPage();
    static const std::string begin = WideToUtf8(HTML_CONTENT_BEGIN), end = WideToUtf8(HTML_CONTENT_END);
    std::string_view source = p.source, content = source, before = "<html><body>", after;
    const size_t from = source.find(begin), to = source.rfind(end);
    if (from != std::string_view::npos && to != std::string_view::npos && to >= from + begin.size()) {
        before = source.substr(0, from);
        content = source.substr(from + begin.size(), to - from - begin.size());
        after = source.substr(to);
    }
    html::HtmlBounds bounds;
    bounds.maxWords = 20000;
    bool cut = false;
    std::string plain = std::string(before) + html::BoundPage(PlainText(content), bounds, &cut);
    if (!cut)
        plain += std::string("<p><i>") + html::kPageCutNote + "</i></p>";
    plain += after;
    p.container->Work().abandoned = true;
    p.doc = litehtml::document::createFromUTF8(plain.c_str(), p.container.get(), &html::SharedContext());
}

// Lays the document out at the view's width and keeps the view at `pos` (clamped). A page whose
// layout spends the page's work or time is shown as its plain text. A new page's layout goes on
// with the time its parse left (`ownTime` false); any other has the time to itself.
void Layout(Page& p, int pos, bool ownTime = true) {
    p.pageHeight = 0;
    if (p.doc && p.width > 0) {
        // Each layout has the page's work to itself, after what its parse took.
        html::PageWork& work = p.container->Work();
        work.units = work.parseUnits;
        if (ownTime)
            work.deadline.Start(g_timeLimits.layoutUs);
        ++p.layouts;
        p.laidOutAt = p.arrivals;
        p.lostPicture = false;
        p.container->SetClientSize(p.width / p.scale, p.height / p.scale);
        p.doc->render(p.width / p.scale);
        if (work.Spent(p.container->Bounds()) && !work.abandoned) {
            ShowAsPlainText(p);
            p.doc->render(p.width / p.scale);
        }
        work.deadline.Stop();
        p.pageHeight = PageHeight(p.doc->height(), p.scale);
        p.canvas = CanvasColour(p.doc);
    } else if (!p.doc) {
        p.canvas = 0xFFFFFFFFu;
    }
    SetScroll(p, pos);
    InvalidateRect(p.content, nullptr, FALSE);
}

// Parses the source into a new document (the text size is part of its styles).
void Build(Page& p, int pos) {
    p.dirty = false;
    p.focusedLink = -1;
    p.focusedElement.reset();
    p.doc.reset();
    p.container->ResetPage();
    p.container->SetLayoutBounds(g_layoutBounds);
    p.container->SetBaseFontSize(kBaseFontSizes[p.zoom]);
    p.container->SetClientSize(p.width / p.scale, p.height / p.scale);
    p.container->Work().deadline.Start(g_timeLimits.layoutUs);
    p.layouts = p.arrivals = p.laidOutAt = 0;
    if (!p.source.empty()) {
        // The library gets the page only within bounds: any entry opens in bounded time and memory.
        const std::string bounded = html::BoundPage(p.source);
        p.doc =
            litehtml::document::createFromUTF8(bounded.c_str(), p.container.get(), &html::SharedContext());
        if (p.container->Work().Spent(p.container->Bounds()))
            ShowAsPlainText(p);
        p.container->Work().parseUnits = p.container->Work().units;
    }
    Layout(p, pos, false);
}

// What a page made goes back to the system once it is closed: its document, fonts (and with them
// their glyphs), pictures (but a few MB of them) and the heap pages that held them.
void ReleasePage(Page& p) {
    p.doc.reset();
    std::string().swap(p.source);
    p.container->ResetPage();
    p.images->NewPage();
    malloc_trim(0);
}

void NewPage(Page& p) {
    p.replaceNext = false;
    ReleasePage(p);
    p.pageHeight = 0;
    SetScroll(p, 0);
}

void AppendText(std::string& out, std::u16string_view text, bool plain) {
    if (!plain) {
        out += WideToUtf8(text);
        return;
    }
    for (char16_t c : text) {
        switch (c) {
        case u'&':
            out += "&amp;";
            break;
        case u'<':
            out += "&lt;";
            break;
        case u'>':
            out += "&gt;";
            break;
        case u'\n':
            out += "<br>";
            break;
        default:
            out += WideToUtf8(std::u16string_view(&c, 1));
        }
    }
}

bool EnsureBuffer(Page& p) {
    if (p.dib && p.bufferWidth == p.width && p.bufferHeight == p.height)
        return true;
    p.FreeBuffer();
    if (p.width <= 0 || p.height <= 0)
        return false;
    BITMAPINFO bi{};
    bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi.bmiHeader.biWidth = p.width;
    bi.bmiHeader.biHeight = -p.height; // top row first
    bi.bmiHeader.biPlanes = 1;
    bi.bmiHeader.biBitCount = 32;
    bi.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    p.dib = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!p.dib || !bits) {
        p.FreeBuffer();
        return false;
    }
    p.memDC = CreateCompatibleDC(nullptr);
    p.oldBitmap = SelectObject(p.memDC, p.dib);
    p.bits = static_cast<uint32_t*>(bits);
    p.bufferWidth = p.width;
    p.bufferHeight = p.height;
    return true;
}

// The address an element's link leads to, made absolute; empty when it is no link the owner is
// told of (no address, an in-page mark, a script).
std::string LinkTarget(const Page& p, const litehtml::element::ptr& el) {
    const char* tag = el->get_tagName();
    if (!tag || std::string_view(tag) != "a" || !el->get_attr("href"))
        return {};
    const std::string href(TrimBlanks(std::string_view(el->get_attr("href"))));
    if (href.empty() || href.front() == '#')
        return {};
    std::string target = p.container->Resolve(href.c_str(), nullptr);
    if (target.size() >= 11 && EqualsNoCase(Utf8ToWide(target.substr(0, 11)), u"javascript:"))
        return {}; // no scripts
    return target;
}

// The owner is told of the link; the control itself never follows it.
void NotifyLink(Page& p, const std::string& target) {
    const std::u16string wide = Utf8ToWide(target);
    NMHTMLLINK nm;
    nm.hdr.hwndFrom = p.control;
    nm.hdr.idFrom = static_cast<UINT_PTR>(GetDlgCtrlID(p.control));
    nm.hdr.code = HTMN_BEFORENAVIGATE;
    nm.target = wide.c_str();
    if (HWND owner = GetParent(p.control))
        SendMessage(owner, WM_NOTIFY, nm.hdr.idFrom, reinterpret_cast<LPARAM>(&nm));
}

// The page's links a tap would follow, in the order they are written.
std::vector<litehtml::element::ptr> FollowableLinks(const Page& p) {
    std::vector<litehtml::element::ptr> links;
    if (!p.doc || !p.doc->root() || p.container->Work().abandoned)
        return links;
    for (const auto& el : p.doc->root()->select_all("a[href]"))
        if (!LinkTarget(p, el).empty())
            links.push_back(el);
    return links;
}

// Where a link is on the page, in device pixels: around all of its boxes (an inline link's lines
// are boxes placed from its parent's origin; the link itself has no size of its own). A block
// link has its own box.
RECT LinkArea(const Page& p, const litehtml::element::ptr& el) {
    litehtml::position::vector boxes;
    if (el->get_display() == litehtml::display_inline)
        el->get_inline_boxes(boxes);
    litehtml::position area = el->get_placement();
    if (!boxes.empty()) {
        const litehtml::element::ptr parent = el->parent();
        const litehtml::position origin = parent ? parent->get_placement() : litehtml::position();
        int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
        for (const auto& b : boxes) {
            left = std::min(left, b.left());
            top = std::min(top, b.top());
            right = std::max(right, b.right());
            bottom = std::max(bottom, b.bottom());
        }
        area = litehtml::position(origin.x + left, origin.y + top, right - left, bottom - top);
    }
    return RECT{area.left() * p.scale, area.top() * p.scale, area.right() * p.scale, area.bottom() * p.scale};
}

// Draws the view at the current position into the back buffer.
void Render(Page& p) {
    const int pos = ScrollPos(p);
    p.shownPos = pos;
    html::DrawTarget t;
    t.buffer.origin = reinterpret_cast<BYTE*>(p.bits);
    t.buffer.width = p.width;
    t.buffer.height = p.height;
    t.buffer.stride = static_cast<ptrdiff_t>(p.width) * 4;
    t.buffer.format = PixelFormat::Argb32;
    t.scale = p.scale;
    t.offsetY = -pos;
    t.clips.push_back(RECT{0, 0, p.width, p.height});
    std::fill(p.bits, p.bits + static_cast<size_t>(p.width) * p.height, p.canvas);
    if (p.doc) {
        html::PageWork& work = p.container->Work();
        work.paintUnits = 0;
        work.paintEnded = false;
        work.paintDeadline.Start(g_timeLimits.paintUs);
        p.container->BeginDraw(&t);
        const litehtml::position clip(0, pos / p.scale, p.width / p.scale + 1, p.height / p.scale + 2);
        p.doc->draw(reinterpret_cast<litehtml::uint_ptr>(&t), 0, 0, &clip);
        p.container->EndDraw();
        work.paintDeadline.Stop();
        if (const litehtml::element::ptr focused = p.focusedElement.lock()) {
            // The frame of the link the keys stepped to, in a blue that reads on both themes.
            RECT r = LinkArea(p, focused);
            const int w = 2 * p.scale;
            r = RECT{r.left - w, r.top - pos - w, r.right + w, r.bottom - pos + w};
            for (const RECT& side :
                 {RECT{r.left, r.top, r.right, r.top + w}, RECT{r.left, r.bottom - w, r.right, r.bottom},
                  RECT{r.left, r.top, r.left + w, r.bottom}, RECT{r.right - w, r.top, r.right, r.bottom}})
                raster::Fill(t.buffer, side, t.buffer.Bounds(), 0xFF2F7FE0u);
        }
        if (work.paintEnded) {
            // The rest of this paint was left out: a page that costs so much to draw would hold
            // the reader at every scroll step. It is shown as its plain text from now on.
            ShowAsPlainText(p);
            Layout(p, pos);
            Render(p);
            return;
        }
    }
    // The content window has no drawn bar: a slim mark on the right edge shows where the view is
    // while the page is taller than the view, in a grey that reads on both themes.
    if (p.pageHeight > p.height && p.height > 0) {
        const int barW = 3 * p.scale, margin = 2 * p.scale;
        const int track = p.height - 2 * margin;
        const int thumb =
            std::max(12 * p.scale, static_cast<int>(static_cast<int64_t>(track) * p.height / p.pageHeight));
        const int top = margin + static_cast<int>(static_cast<int64_t>(track - thumb) * pos /
                                                  std::max(1, p.pageHeight - p.height));
        raster::Fill(t.buffer, RECT{p.width - barW - margin, top, p.width - margin, top + thumb},
                     t.buffer.Bounds(), 0xFF8A9099u);
    }
}

void ScrollTo(Page& p, int pos) {
    // The owner may have moved the position already before it asks for it (the reader does): the
    // view is redrawn whenever it shows another position than the one it was drawn at.
    if (SetScroll(p, pos) != p.shownPos)
        InvalidateRect(p.content, nullptr, FALSE);
}

// The position a 16-bit thumb position stands for: the bar's full track or set position when it
// agrees, else the one nearest to where the view is, so long pages (over 65535 pixels) scroll too.
int FullThumbPosition(const Page& p, WORD thumb) {
    SCROLLINFO si;
    si.fMask = SIF_RANGE | SIF_POS | SIF_TRACKPOS;
    if (!GetScrollInfo(p.content, SB_VERT, &si))
        return thumb;
    if ((si.nTrackPos & 0xFFFF) == thumb)
        return si.nTrackPos;
    if ((si.nPos & 0xFFFF) == thumb)
        return si.nPos;
    int best = thumb;
    for (int base = 0x10000; base + thumb <= si.nMax; base += 0x10000)
        if (std::abs(base + thumb - si.nPos) < std::abs(best - si.nPos))
            best = base + thumb;
    return best;
}

void OnVScroll(Page& p, WORD code, WORD thumb) {
    const int line = std::max(8, kBaseFontSizes[p.zoom] * 2 * p.scale);
    const int pageStep = std::max(line, p.height - line);
    const int pos = ScrollPos(p);
    switch (code) {
    case SB_LINEUP:
        ScrollTo(p, pos - line);
        break;
    case SB_LINEDOWN:
        ScrollTo(p, pos + line);
        break;
    case SB_PAGEUP:
        ScrollTo(p, pos - pageStep);
        break;
    case SB_PAGEDOWN:
        ScrollTo(p, pos + pageStep);
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        ScrollTo(p, FullThumbPosition(p, thumb));
        break;
    case SB_TOP:
        ScrollTo(p, 0);
        break;
    case SB_BOTTOM:
        ScrollTo(p, p.pageHeight);
        break;
    default:
        break;
    }
}

// A tap: the link under it, if any, goes to the owner.
void OnTap(Page& p, int x, int y) {
    if (!p.doc || !p.doc->root())
        return;
    const int pos = ScrollPos(p);
    const int cx = x / p.scale, cy = y / p.scale;
    litehtml::element::ptr el = p.doc->root()->get_element_by_point(cx, (y + pos) / p.scale, cx, cy);
    for (; el; el = el->parent()) {
        const char* tag = el->get_tagName();
        if (tag && std::string_view(tag) == "a" && el->get_attr("href"))
            break;
    }
    if (!el)
        return;
    if (const std::string target = LinkTarget(p, el); !target.empty())
        NotifyLink(p, target);
}

// Tab and Shift+Tab step through the page's links as taps would find them, each brought into view
// and framed; Enter follows the framed one, as a tap on it does. Without them a link could only
// be followed by pen.
bool OnLinkKey(Page& p, UINT vk) {
    const auto links = FollowableLinks(p);
    const int count = static_cast<int>(links.size());
    if (vk == VK_RETURN) {
        if (p.focusedLink < 0 || p.focusedLink >= count)
            return false;
        NotifyLink(p, LinkTarget(p, links[static_cast<size_t>(p.focusedLink)]));
        return true;
    }
    if (vk != VK_TAB || count == 0)
        return false;
    const bool back = GetKeyState(VK_SHIFT) < 0;
    if (p.focusedLink < 0 || p.focusedLink >= count)
        p.focusedLink = back ? count - 1 : 0;
    else
        p.focusedLink = (p.focusedLink + (back ? count - 1 : 1)) % count;
    p.focusedElement = links[static_cast<size_t>(p.focusedLink)];
    const RECT area = LinkArea(p, links[static_cast<size_t>(p.focusedLink)]);
    const int pos = ScrollPos(p), margin = 8 * p.scale;
    if (area.top < pos || area.bottom - area.top > p.height)
        SetScroll(p, area.top - margin);
    else if (area.bottom > pos + p.height)
        SetScroll(p, area.bottom - p.height + margin);
    InvalidateRect(p.content, nullptr, FALSE);
    return true;
}

LRESULT ContentProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (msg == WM_NCCREATE) {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
    Page* p = PageOf(hwnd);
    if (!p)
        return DefWindowProc(hwnd, msg, wParam, lParam);
    switch (msg) {
    case WM_SIZE:
        p->width = LOWORD(lParam);
        p->height = HIWORD(lParam);
        if (p->dirty)
            Build(*p, ScrollPos(*p));
        else
            Layout(*p, ScrollPos(*p));
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (p->dirty)
            Build(*p, ScrollPos(*p));
        if (dc && EnsureBuffer(*p)) {
            Render(*p);
            BitBlt(dc, 0, 0, p->width, p->height, p->memDC, 0, 0, SRCCOPY);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN:
        SetCapture(hwnd);
        p->penDown = true;
        p->dragging = false;
        p->down = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        p->lastY = p->down.y;
        return 0;
    case WM_MOUSEMOVE: {
        if (!p->penDown)
            return 0;
        const int y = GET_Y_LPARAM(lParam);
        if (!p->dragging && std::abs(y - p->down.y) > p->Slop())
            p->dragging = true;
        if (p->dragging) {
            ScrollTo(*p, ScrollPos(*p) - (y - p->lastY));
            p->lastY = y;
        }
        return 0;
    }
    case WM_LBUTTONUP: {
        if (!p->penDown)
            return 0;
        p->penDown = false;
        if (GetCapture() == hwnd)
            ReleaseCapture();
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        if (!p->dragging && std::abs(x - p->down.x) <= p->Slop() && std::abs(y - p->down.y) <= p->Slop())
            OnTap(*p, x, y);
        p->dragging = false;
        return 0;
    }
    case WM_CAPTURECHANGED:
        p->penDown = false;
        p->dragging = false;
        return 0;
    case WM_KEYDOWN:
        return OnLinkKey(*p, static_cast<UINT>(wParam)) ? 0 : DefWindowProc(hwnd, msg, wParam, lParam);
    case WM_VSCROLL:
        OnVScroll(*p, LOWORD(wParam), HIWORD(wParam));
        return 0;
    case kImagesArrived: {
        // New images change sizes: lay the page out again where the reader is; a picture that
        // came to nothing gives its room back, which takes a new document. Each layout costs
        // what the page does: it is done at the first arrival, then each time the arrivals since
        // the page was built have doubled, and once the last picture is in, so a page of 40
        // pictures is laid out a few times, not 40. A page shown as its plain text shows none.
        bool failed = false;
        if (!p->images->TakeArrivals(&failed) || !p->doc)
            return 0;
        ++p->arrivals;
        p->lostPicture = p->lostPicture || failed;
        if (p->container->Work().abandoned ||
            (p->arrivals < 2 * p->laidOutAt && p->images->PendingCount() > 0))
            return 0;
        if (p->lostPicture) {
            const int arrivals = p->arrivals;
            Build(*p, ScrollPos(*p));
            p->arrivals = p->laidOutAt = arrivals;
        } else {
            Layout(*p, ScrollPos(*p));
        }
        return 0;
    }
    case WM_NCDESTROY:
        SetWindowLong(hwnd, GWL_USERDATA, 0);
        p->content = nullptr;
        break;
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

LRESULT ControlProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Page* p = PageOf(hwnd);
    switch (msg) {
    case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCT*>(lParam);
        auto page = std::make_unique<Page>();
        page->control = hwnd;
        page->dpi = std::max(Screen::Instance().Dpi(), 1);
        page->scale = std::max(1, page->dpi / 96);
        page->content = CreateWindowEx(0, kContentClass, u"", WS_CHILD | WS_VISIBLE, 0, 0, cs->cx, cs->cy,
                                       hwnd, reinterpret_cast<HMENU>(static_cast<uintptr_t>(kContentId)),
                                       cs->hInstance, page.get());
        if (!page->content)
            return -1;
        page->images = std::make_unique<html::ImageStore>(page->content, kImagesArrived);
        page->container = std::make_unique<html::Container>(*page->images, page->scale, page->dpi);
        page->width = cs->cx;
        page->height = cs->cy;
        SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(page.release()));
        return 0;
    }
    case WM_SIZE:
        // The content window takes the new size where it is.
        if (p && p->content)
            SetWindowPos(p->content, nullptr, 0, 0, LOWORD(lParam), HIWORD(lParam),
                         SWP_NOMOVE | SWP_NOZORDER);
        return 0;
    case WM_ERASEBKGND:
        return 1;
    case HTM_ADDTEXTW:
        if (!p)
            return FALSE;
        if (p->replaceNext)
            NewPage(*p);
        if (lParam)
            AppendText(p->source, reinterpret_cast<LPCWSTR>(lParam), wParam != 0);
        p->dirty = true;
        return TRUE;
    case HTM_ENDOFSOURCE:
        if (!p)
            return FALSE;
        Build(*p, ScrollPos(*p));
        return TRUE;
    case HTM_NEWPAGE:
        if (!p)
            return FALSE;
        p->replaceNext = true;
        return TRUE;
    case HTM_INITIALIZE:
        if (!p)
            return FALSE;
        NewPage(*p);
        Build(*p, 0);
        return TRUE;
    case HTM_ZOOMLEVEL: {
        if (!p || lParam < HTML_ZOOM_MIN || lParam > HTML_ZOOM_MAX)
            return FALSE;
        if (p->zoom == static_cast<int>(lParam))
            return TRUE;
        // The same place of the text stays in view: the position keeps its share of the page.
        const int pos = ScrollPos(*p), before = std::max(p->pageHeight, 1);
        p->zoom = static_cast<int>(lParam);
        Build(*p, 0);
        SetScroll(*p, static_cast<int>(static_cast<int64_t>(pos) * p->pageHeight / before));
        return TRUE;
    }
    case WM_NCDESTROY:
        SetWindowLong(hwnd, GWL_USERDATA, 0);
        delete p;
        break;
    default:
        break;
    }
    return DefWindowProc(hwnd, msg, wParam, lParam);
}

} // namespace

BOOL InitHTMLControl(HINSTANCE instance) {
    WNDCLASS wc;
    wc.lpfnWndProc = &ControlProc;
    wc.hInstance = instance;
    wc.lpszClassName = DISPLAYCLASS;
    WNDCLASS existing;
    if (!GetClassInfo(instance, DISPLAYCLASS, &existing) && !RegisterClass(&wc))
        return FALSE;
    WNDCLASS content;
    content.lpfnWndProc = &ContentProc;
    content.hInstance = instance;
    content.lpszClassName = kContentClass;
    if (!GetClassInfo(instance, kContentClass, &existing) && !RegisterClass(&content))
        return FALSE;
    html::SharedContext();
    return TRUE;
}

void AddHtmlControlText(HWND control, std::u16string_view text) {
    for (size_t from = 0; from < text.size();) {
        const size_t nul = std::min(text.find(u'\0', from), text.size());
        const std::u16string piece(text.substr(from, nul - from));
        SendMessage(control, HTM_ADDTEXTW, 0, reinterpret_cast<LPARAM>(piece.c_str()));
        from = nul + 1;
    }
}

HWND GetHtmlContentWindow(HWND control) {
    Page* p = ControlPage(control);
    return p ? p->content : nullptr;
}

std::u16string GetHtmlControlText(HWND control) {
    Page* p = ControlPage(control);
    if (!p)
        return {};
    if (p->dirty)
        Build(*p, ScrollPos(*p));
    if (!p->doc || !p->doc->root())
        return {};
    std::string text;
    p->doc->root()->get_text(text);
    return Utf8ToWide(text);
}

int GetHtmlControlPageHeight(HWND control) {
    Page* p = ControlPage(control);
    return p ? p->pageHeight : 0;
}

int GetHtmlControlPendingImages(HWND control) {
    Page* p = ControlPage(control);
    return p ? p->images->PendingCount() : 0;
}

HtmlControlBounds GetHtmlControlBounds(HWND control) {
    Page* p = ControlPage(control);
    if (!p || !p->container)
        return {};
    const html::PageWork& work = p->container->Work();
    HtmlControlBounds bounds{work.fonts,     work.layoutsKept, work.MatchingEnded(p->container->Bounds()),
                             work.abandoned, work.units,       work.parseUnits,
                             p->layouts};
    const html::PictureScaler& pictures = p->container->Pictures();
    bounds.pictureReads = pictures.WorstPaintReads();
    bounds.pictureCopies = pictures.CopiesMade();
    bounds.pictureBytes = pictures.Bytes();
    return bounds;
}

void SetHtmlControlWorkBudget(long long units) {
    g_layoutBounds.maxPageWork = units > 0 ? units : html::LayoutBounds{}.maxPageWork;
}

HtmlControlTimeLimits GetHtmlControlTimeLimits() {
    return g_timeLimits;
}

void SetHtmlControlTimeLimits(const HtmlControlTimeLimits& limits) {
    g_timeLimits = limits;
}
