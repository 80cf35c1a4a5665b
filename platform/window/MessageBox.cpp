/*
 * Sends every message box through one replaceable handler kept under a mutex. MessageBox copies
 * the handler under the lock and makes a null text empty and a null caption "Error". It then calls
 * the handler unlocked, or, when none is installed, writes the box to the debug output and answers
 * with its default button. MessageBoxButtons and MessageBoxDefaultButton derive a box's buttons
 * and its default answer from the flags, for this default and for the on-screen box alike.
 */
#include "platform/window/MessageBox.h"

#include "platform/kernel/Debug.h"
#include "platform/text/Text.h"

#include <mutex>

namespace {

std::mutex g_handlerMutex;
MessageBoxHandler g_handler;

int ShowOnDebugOutput(HWND, std::u16string_view text, std::u16string_view caption, UINT flags) {
    const int answer = MessageBoxDefaultButton(flags);
    OutputDebugString(FormatW(u"MessageBox [%s] %s (flags 0x%x) -> %d\n", caption, text, flags, answer));
    return answer;
}

} // namespace

std::vector<int> MessageBoxButtons(UINT flags) {
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        return {IDOK, IDCANCEL};
    case MB_ABORTRETRYIGNORE:
        return {IDABORT, IDRETRY, IDIGNORE};
    case MB_YESNOCANCEL:
        return {IDYES, IDNO, IDCANCEL};
    case MB_YESNO:
        return {IDYES, IDNO};
    case MB_RETRYCANCEL:
        return {IDRETRY, IDCANCEL};
    default:
        return {IDOK};
    }
}

int MessageBoxDefaultButton(UINT flags) {
    const auto buttons = MessageBoxButtons(flags);
    // The MB_DEFBUTTONn bits sit in 0x0F00, so shifting by 8 gives n-1: MB_YESNOCANCEL |
    // MB_DEFBUTTON2 gives index 1, IDNO; MB_YESNO | MB_DEFBUTTON3 gives index 2, past its two
    // buttons, so IDYES. The list is never empty, so front() always exists.
    const size_t index = (flags & MB_DEFMASK) >> 8;
    return index < buttons.size() ? buttons[index] : buttons.front();
}

int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT flags) {
    MessageBoxHandler handler;
    {
        std::lock_guard lock(g_handlerMutex);
        // A copy, so a SetMessageBoxHandler on another thread while this box runs does not destroy
        // the handler being called.
        handler = g_handler;
    }
    const std::u16string_view textView = text ? std::u16string_view(text) : std::u16string_view();
    const std::u16string_view captionView =
        caption ? std::u16string_view(caption) : std::u16string_view(u"Error");
    // The handler runs outside the lock: a box may run a modal loop that shows further boxes.
    return handler ? handler(owner, textView, captionView, flags)
                   : ShowOnDebugOutput(owner, textView, captionView, flags);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
    std::lock_guard lock(g_handlerMutex);
    // After the swap the parameter holds the previous handler, which is what the caller gets back.
    std::swap(g_handler, handler);
    return handler;
}
