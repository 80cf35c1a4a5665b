// The HTML control as the reader shows a page: 480 × 600 (or another size) in a window of its own.
#pragma once

#include "WindowTestSupport.h"

#include "platform/html/HtmlControl.h"

namespace nztest {

// The control, or null when it cannot be made; its owner window is its parent.
inline HWND MakeHtmlControl(wintest::Handlers& keep, int width = 480, int height = 600) {
    if (!InitHTMLControl(nullptr))
        return nullptr;
    HWND owner = wintest::MakeWindow(
        keep, [](HWND, UINT, WPARAM, LPARAM) -> std::optional<LRESULT> { return std::nullopt; }, nullptr,
        RECT{0, 0, width, height});
    return CreateWindowEx(0, DISPLAYCLASS, u"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, owner, nullptr,
                          nullptr, nullptr);
}

} // namespace nztest
