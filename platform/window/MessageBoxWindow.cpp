/*
 * Builds and runs the on-screen message box. ShowScreenMessageBox measures the text to size the
 * box, creates a top-most popup under a ModalScope and one child button per answer, then pumps
 * messages on the calling thread until the box's result is non-zero. The Box lives on that
 * function's stack, and each window reaches its state through GWL_USERDATA. BoxProc sets the
 * result from button WM_COMMANDs, Enter, Escape or closing. ButtonProc draws the pressed state and
 * posts WM_COMMAND to the parent when the pen lifts inside it.
 */
#include "platform/window/MessageBoxWindow.h"

#include "platform/window/Cursor.h"

#include "platform/gfx/Gdi.h"
#include "platform/window/ModalScope.h"
#include "platform/window/Screen.h"

#include <algorithm>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr char16_t kButtonClass[] = u"MessageBoxButton";

struct Button {
    std::u16string label;
    bool pressed = false;
    HFONT font = nullptr;
};

struct Box {
    // Each Button is on the heap so its address stays put while the vector grows; the button
    // windows keep those addresses.
    std::vector<std::unique_ptr<Button>> buttonStates; // each button window points at its own
    std::u16string text;
    std::u16string caption;
    UINT flags = 0;
    std::vector<int> buttons;
    // 0 means no answer yet; the loop in ShowScreenMessageBox runs while it stays 0, which works
    // because every answer id is non-zero.
    int result = 0;
    // Created and deleted by ShowScreenMessageBox; the buttons share it without owning it.
    HFONT font = nullptr;
    // Whole multiples of 96 dpi, at least 1: 192 dpi gives 2, 144 dpi gives 1.
    int scale = 1; // pixels per design pixel
};

const char16_t* Label(int id) {
    switch (id) {
    case IDOK:
        return u"OK";
    case IDCANCEL:
        return u"Cancel";
    case IDABORT:
        return u"Abort";
    case IDRETRY:
        return u"Retry";
    case IDIGNORE:
        return u"Ignore";
    case IDYES:
        return u"Yes";
    case IDNO:
        return u"No";
    default:
        return u"";
    }
}

// Escape and closing: Cancel, else No, else the only button; 0 when the box cannot be dismissed so.
int EscapeAnswer(const std::vector<int>& buttons) {
    // For MB_YESNO the loop finds IDNO. For MB_ABORTRETRYIGNORE it finds neither, and with three
    // buttons the answer is 0, so Escape and closing leave that box open.
    for (int id : {IDCANCEL, IDNO})
        if (std::find(buttons.begin(), buttons.end(), id) != buttons.end())
            return id;
    return buttons.size() == 1 ? buttons.front() : 0;
}

// Makes CR and CRLF a single LF so each break wraps once: "a\r\nb\rc" becomes "a\nb\nc".
std::u16string NormaliseBreaks(std::u16string_view text) {
    std::u16string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == u'\r') {
            out += u'\n';
            if (i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

template <class T> T* Data(HWND hwnd) {
    // The pointer ShowScreenMessageBox stored, or null before it is set and after it is cleared;
    // both procedures check for null.
    return reinterpret_cast<T*>(GetWindowLong(hwnd, GWL_USERDATA));
}

void FillSolid(HDC dc, const RECT& r, COLORREF color) {
    HBRUSH brush = CreateSolidBrush(color);
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

struct IconLook {
    UINT icon;
    COLORREF color;
    const char16_t* mark;
};
// Matched against the MB_ICONMASK bits as a whole; each entry is one icon's colour and the letter
// drawn on it.
constexpr IconLook kIcons[] = {
    {MB_ICONHAND, RGB(200, 30, 30), u"X"},
    {MB_ICONQUESTION, RGB(30, 90, 200), u"?"},
    {MB_ICONEXCLAMATION, RGB(230, 180, 0), u"!"},
    {MB_ICONASTERISK, RGB(30, 90, 200), u"i"},
};

void DrawIcon(HDC dc, UINT icon, const RECT& r) {
    const IconLook* look = std::find_if(std::begin(kIcons), std::end(kIcons),
                                        [icon](const IconLook& l) { return l.icon == icon; });
    // Icon bits that match no entry draw nothing, although PaintBox and the sizing still leave
    // room for an icon.
    if (look == std::end(kIcons))
        return;
    const COLORREF color = look->color;
    const char16_t* mark = look->mark;
    HBRUSH brush = CreateSolidBrush(color);
    HPEN pen = CreatePen(PS_SOLID, 1, color);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    // Corner ellipses as large as the rect round it into a full circle or ellipse.
    RoundRect(dc, r.left, r.top, r.right, r.bottom, r.right - r.left, r.bottom - r.top);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    RECT text = r;
    SetTextColor(dc, RGB(255, 255, 255));
    DrawText(dc, mark, -1, &text, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
}

// Design-pixel metrics of the box.
constexpr int kWidth = 200, kMargin = 8, kCaption = 20, kIcon = 24, kButtonW = 56, kButtonH = 22;

// Paints a one-pixel dark border, a light body and a caption band, then the caption, an optional
// icon and the wrapped text. Every metric is in design pixels times scale. The text area matches
// the width that ShowScreenMessageBox measured and stops above the button row.
void PaintBox(HWND hwnd, HDC dc, const Box& box) {
    const int s = box.scale;
    RECT client;
    GetClientRect(hwnd, &client);
    FillSolid(dc, client, RGB(60, 60, 60));
    FillSolid(dc, RECT{1, 1, client.right - 1, client.bottom - 1}, RGB(240, 240, 240));
    FillSolid(dc, RECT{1, 1, client.right - 1, kCaption * s}, RGB(20, 60, 130));
    HGDIOBJ oldFont = SelectObject(dc, box.font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(255, 255, 255));
    RECT caption{kMargin * s, 0, client.right - kMargin * s, kCaption * s};
    DrawText(dc, box.caption.c_str(), -1, &caption, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_END_ELLIPSIS);
    int textLeft = kMargin * s;
    const UINT icon = box.flags & MB_ICONMASK;
    if (icon) {
        const int top = (kCaption + kMargin) * s;
        DrawIcon(dc, icon, RECT{kMargin * s, top, (kMargin + kIcon) * s, top + kIcon * s});
        textLeft = (2 * kMargin + kIcon) * s;
    }
    SetTextColor(dc, RGB(0, 0, 0));
    RECT text{textLeft, (kCaption + kMargin) * s, client.right - kMargin * s,
              client.bottom - (kButtonH + 2 * kMargin) * s};
    DrawText(dc, box.text.c_str(), -1, &text, DT_LEFT | DT_WORDBREAK);
    SelectObject(dc, oldFont);
}

LRESULT ButtonProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Button* b = Data<Button>(hwnd);
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        RECT r;
        GetClientRect(hwnd, &r);
        FillSolid(dc, r, RGB(60, 60, 60));
        FillSolid(dc, RECT{1, 1, r.right - 1, r.bottom - 1},
                  b && b->pressed ? RGB(20, 60, 130) : RGB(225, 225, 225));
        if (b) {
            HGDIOBJ old = SelectObject(dc, b->font);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, b->pressed ? RGB(255, 255, 255) : RGB(0, 0, 0));
            DrawText(dc, b->label.c_str(), -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
            SelectObject(dc, old);
        }
        EndPaint(hwnd, &ps);
        return 0;
    }
    // Capturing the pen makes the release arrive here even when it ends off the button.
    case WM_LBUTTONDOWN:
        if (b) {
            b->pressed = true;
            SetCapture(hwnd);
            InvalidateRect(hwnd, nullptr, FALSE);
        }
        return 0;
    case WM_MOUSEMOVE:
        return 0;
    case WM_LBUTTONUP: {
        if (!b || !b->pressed)
            return 0;
        b->pressed = false;
        ReleaseCapture();
        InvalidateRect(hwnd, nullptr, FALSE);
        RECT r;
        GetClientRect(hwnd, &r);
        const int x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
        // A click counts only if the pen lifts inside the button, so sliding off cancels it. The
        // control id is the answer, and posting lets the box's own loop deliver it.
        if (x >= 0 && y >= 0 && x < r.right && y < r.bottom)
            PostMessage(GetParent(hwnd), WM_COMMAND, static_cast<WPARAM>(GetDlgCtrlID(hwnd)),
                        reinterpret_cast<LPARAM>(hwnd));
        return 0;
    }
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

LRESULT BoxProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    Box* box = Data<Box>(hwnd);
    switch (msg) {
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(hwnd, &ps);
        if (box)
            PaintBox(hwnd, dc, *box);
        EndPaint(hwnd, &ps);
        return 0;
    }
    case WM_COMMAND:
        // Only ids among this box's buttons count; any other WM_COMMAND leaves result at 0.
        if (box && std::find(box->buttons.begin(), box->buttons.end(), LOWORD(wParam)) != box->buttons.end())
            box->result = LOWORD(wParam);
        return 0;
    case WM_KEYDOWN:
        if (!box)
            return 0;
        // Enter takes the MB_DEFBUTTONn answer; Escape answers only when EscapeAnswer finds a way
        // out.
        if (wParam == VK_RETURN)
            box->result = MessageBoxDefaultButton(box->flags);
        else if (wParam == VK_ESCAPE && EscapeAnswer(box->buttons))
            box->result = EscapeAnswer(box->buttons);
        return 0;
    // Returning without DefWindowProc keeps the window alive; ShowScreenMessageBox destroys it
    // after its loop.
    case WM_CLOSE:
        if (box && EscapeAnswer(box->buttons))
            box->result = EscapeAnswer(box->buttons);
        return 0;
    default:
        return DefWindowProc(hwnd, msg, wParam, lParam);
    }
}

// call_once registers both classes once per process, even when boxes open on several threads at
// the same time.
void RegisterClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASS wc;
        wc.lpfnWndProc = &BoxProc;
        wc.lpszClassName = kMessageBoxClass;
        RegisterClass(&wc);
        wc.lpfnWndProc = &ButtonProc;
        wc.lpszClassName = kButtonClass;
        RegisterClass(&wc);
    });
}

} // namespace

// Answers with the default button when the window cannot be created. Otherwise it answers with the
// chosen button, or, when the loop ends on WM_QUIT or an error, with the escape answer if one
// exists, else the default.
int ShowScreenMessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, UINT flags) {
    RegisterClasses();
    Box box;
    box.text = NormaliseBreaks(text);
    box.caption = std::u16string(caption);
    box.flags = flags;
    box.buttons = MessageBoxButtons(flags);
    box.scale = std::max(1, Screen::Instance().Dpi() / 96);
    const int s = box.scale;
    LOGFONTW lf;
    lf.lfHeight = -12 * s;
    box.font = CreateFontIndirect(&lf);

    // The text's height decides the box's height.
    const int screenW = GetSystemMetrics(SM_CXSCREEN), screenH = GetSystemMetrics(SM_CYSCREEN);
    // Capped at the screen width, so on a narrow screen the text wraps into less room.
    const int width = std::min(kWidth * s, screenW);
    const int textLeft = (flags & MB_ICONMASK) ? (2 * kMargin + kIcon) * s : kMargin * s;
    // DT_CALCRECT keeps this width and sets bottom to the wrapped text's height, using the same
    // font and width that PaintBox draws with.
    RECT measure{0, 0, width - kMargin * s - textLeft, 0};
    HDC screenDc = GetDC(nullptr);
    HGDIOBJ oldFont = SelectObject(screenDc, box.font);
    DrawText(screenDc, box.text.c_str(), -1, &measure, DT_LEFT | DT_WORDBREAK | DT_CALCRECT);
    SelectObject(screenDc, oldFont);
    ReleaseDC(nullptr, screenDc);
    // The body is at least as tall as the icon, so a one-line text beside an icon is not clipped.
    const int body = std::max<int>(measure.bottom - measure.top, (flags & MB_ICONMASK) ? kIcon * s : 0);
    // With scale 1 and text 30 high: 28 above, 30 of body, 46 for the button row and its margins,
    // 104 in all, capped at the screen height.
    const int height = std::min(screenH, (kCaption + kMargin) * s + body + (kButtonH + 3 * kMargin) * s);

    int answer = MessageBoxDefaultButton(flags);
    // Only a window of this process can own the box (not a stand-in for another process's); what
    // it is modal to takes no input until it closes.
    ModalScope modal(owner);
    WaitMarkHidden answerAwaited;
    const HWND hwnd =
        CreateWindowEx(WS_EX_TOPMOST, kMessageBoxClass, box.caption.c_str(), WS_POPUP, (screenW - width) / 2,
                       (screenH - height) / 2, width, height, modal.Owner(), nullptr, nullptr, nullptr);
    if (hwnd) {
        modal.Enter(hwnd);
        // Set only after CreateWindowEx returns, so messages sent during creation see a null Box.
        SetWindowLong(hwnd, GWL_USERDATA, reinterpret_cast<LONG_PTR>(&box));
        const int count = static_cast<int>(box.buttons.size());
        const int gap = kMargin * s, bw = kButtonW * s, bh = kButtonH * s;
        // Centres the row: at scale 1, two buttons take 2*56+8 = 120 of 200, so the first starts
        // at 40 and the second at 104.
        int x = (width - (count * bw + (count - 1) * gap)) / 2;
        for (int id : box.buttons) {
            box.buttonStates.push_back(std::make_unique<Button>(Button{Label(id), false, box.font}));
            Button* b = box.buttonStates.back().get();
            HWND button = CreateWindowEx(
                0, kButtonClass, b->label.c_str(), WS_CHILD | WS_VISIBLE, x, height - bh - gap, bw, bh, hwnd,
                reinterpret_cast<HMENU>(static_cast<intptr_t>(id)), nullptr, nullptr);
            if (button)
                SetWindowLong(button, GWL_USERDATA, reinterpret_cast<LONG_PTR>(b));
            x += bw + gap;
        }
        SetFocus(hwnd); // before it shows: keys routed to it then must not reach the owner
        ShowWindow(hwnd, SW_SHOW);
        UpdateWindow(hwnd);
        while (!box.result) {
            MSG msg;
            const BOOL got = GetMessage(&msg, nullptr, 0, 0);
            if (got == FALSE) {
                PostQuitMessage(static_cast<int>(msg.wParam)); // the enclosing loop ends too
                break;
            }
            // -1 is GetMessage's error; leaving the loop avoids spinning on it.
            if (got == -1)
                break;
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
        if (box.result)
            answer = box.result;
        else if (EscapeAnswer(box.buttons))
            answer = EscapeAnswer(box.buttons);
        // Cleared before destruction, so messages sent while the window goes away no longer reach
        // the Box.
        SetWindowLong(hwnd, GWL_USERDATA, 0);
        DestroyWindow(hwnd);
    }
    DeleteObject(box.font);
    return answer;
}

MessageBoxHandler UseScreenMessageBoxes() {
    return SetMessageBoxHandler(&ShowScreenMessageBox);
}
