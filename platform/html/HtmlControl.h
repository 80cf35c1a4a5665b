// The platform's HTML control: a child window of class "DISPLAYCLASS" that shows one HTML page.
//
// The control window's first child is its content window: it paints the page, scrolls it (its
// vertical scroll information holds the page height, the view height and the position, in
// device pixels), and takes the pen: a drag scrolls, a tap on a link sends the owner the link
// notification. The control never navigates and runs no scripts; forms are not shown. The only
// network access is for the page's images (see HtmlImages.h).
//
// Pages are laid out by litehtml in CSS pixels at the screen's scale (2 on the 192-DPI screen),
// with the device's fonts (DejaVu Sans with the CJK fallback) in five text sizes.
#pragma once

#include "platform/kernel/Kernel.h"
#include "platform/window/Window.h"

#include <string>
#include <string_view>

inline constexpr char16_t DISPLAYCLASS[] = u"DISPLAYCLASS";

// Messages to the control window.
constexpr UINT HTM_ADDTEXTW = WM_USER + 102;    // wParam: 0 HTML, else plain text; lParam: LPCWSTR
constexpr UINT HTM_ENDOFSOURCE = WM_USER + 104; // the text is complete: lay it out and show it
constexpr UINT HTM_INITIALIZE = WM_USER + 110;  // once after creation: an empty page at the top
constexpr UINT HTM_ZOOMLEVEL = WM_USER + 116;   // lParam: text size 0 (smallest) .. 4 (largest)
constexpr UINT HTM_NEWPAGE = WM_USER + 125;     // the next text added replaces the page

// The code of the WM_NOTIFY the owner gets when a link is tapped (the control does not follow it).
constexpr UINT HTMN_BEFORENAVIGATE = WM_USER + 109;

struct NMHTMLLINK {
    NMHDR hdr;
    LPCWSTR target = nullptr; // the link's address, made absolute against the page's base
};

constexpr int HTML_ZOOM_MIN = 0;
constexpr int HTML_ZOOM_MAX = 4;
constexpr int HTML_ZOOM_DEFAULT = 2;

// Registers the control's window classes for the program; TRUE when they are ready (also when
// they already were).
BOOL InitHTMLControl(HINSTANCE instance);

// Adds `text` (HTML) to the control's page as HTM_ADDTEXTW does, whatever it holds: a NUL, which
// the message cannot carry, is dropped as the control drops the other characters HTML forbids,
// and the text after it stays.
void AddHtmlControlText(HWND control, std::u16string_view text);

// The content window of a control (its first child); null for anything else.
HWND GetHtmlContentWindow(HWND control);
// The text of the page as shown (whitespace as laid out), for tests and diagnostics.
std::u16string GetHtmlControlText(HWND control);
// The laid-out page height in device pixels; 0 without a page.
int GetHtmlControlPageHeight(HWND control);
// Remote images still loading for the shown page.
int GetHtmlControlPendingImages(HWND control);
// What the layout of the shown page had to bound, for tests and diagnostics.
struct HtmlControlBounds {
    int fonts = 0;              // distinct fonts made
    int layoutsKept = 0;        // boxes sized to their content left with their first layout
    bool matchingEnded = false; // the page's own style sheets spent their matching steps
    bool abandoned = false;     // the page spent its work and is shown as its plain text
    long long work = 0;         // units of work the page's last layout took
    long long parseWork = 0;    // of them, what building the page's document took
    int layouts = 0;            // layouts of the page since it was built, the first one too
    long long pictureReads = 0; // picture pixels the page's costliest paint read, to scale and draw
    int pictureCopies = 0;      // scaled pictures made for the page (reductions too)
    size_t pictureBytes = 0;    // scaled pictures kept now
};
HtmlControlBounds GetHtmlControlBounds(HWND control);
// The units of work one page may take before it is shown as its plain text with the note that it
// was cut (0: the control's own, about a second of this machine's work). For tests.
void SetHtmlControlWorkBudget(long long units);

// The CPU time the control's thread may spend on a page, whatever its work is counted as: in a new
// page's parse and layout, in each layout again (pictures arriving, a new size or text size), and
// in each paint. Past it the page is shown as its plain text with the note that it was cut; a
// paint past it leaves the rest of that paint out first. Below 0: no limit.
struct HtmlControlTimeLimits {
    long long layoutUs = 850000;
    long long paintUs = 150000;
};
HtmlControlTimeLimits GetHtmlControlTimeLimits();
// For tests, which set them to 0 (spent at once) or to none: nothing may depend on how fast the
// machine is.
void SetHtmlControlTimeLimits(const HtmlControlTimeLimits& limits);

// A page may mark the part of it that is its content; the rest is its frame (a header, a footer).
// A page shown as its plain text keeps its frame as it is, and only its content goes plain.
inline constexpr char16_t HTML_CONTENT_BEGIN[] = u"<!--content-->";
inline constexpr char16_t HTML_CONTENT_END[] = u"<!--/content-->";
