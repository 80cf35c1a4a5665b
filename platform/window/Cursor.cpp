#include "platform/window/Cursor.h"

#include "platform/window/Screen.h"
#include "platform/window/WindowServer.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

HCURSOR CursorOf(LPCWSTR id) {
    return reinterpret_cast<HCURSOR>(const_cast<char16_t*>(id));
}

struct CursorState {
    std::mutex mu;
    HCURSOR current = CursorOf(IDC_ARROW);
    RECT markRect{};
    std::vector<uint16_t> saved; // the screen under the wait mark
    unsigned generation = 0;
};

CursorState& State() {
    static CursorState* const state = new CursorState;
    return *state;
}

void ShowWaitMark(CursorState& st) {
    Screen& screen = Screen::Instance();
    auto lock = screen.Lock();
    const PixelBuffer buf = screen.Buffer();
    const int size = std::max(16, screen.Dpi() / 4);
    const int cx = buf.width / 2, cy = buf.height / 2;
    st.markRect =
        raster::Intersect(RECT{cx - size / 2, cy - size / 2, cx + size / 2, cy + size / 2}, buf.Bounds());
    st.generation = screen.Generation();
    st.saved.clear();
    for (int y = st.markRect.top; y < st.markRect.bottom; ++y) {
        const auto* row = reinterpret_cast<const uint16_t*>(buf.Row(y));
        st.saved.insert(st.saved.end(), row + st.markRect.left, row + st.markRect.right);
    }
    // An hourglass: two triangles meeting in the middle, dark outline on white.
    raster::Fill(buf, st.markRect, buf.Bounds(), 0xFF202020u);
    const int h = st.markRect.bottom - st.markRect.top, w = st.markRect.right - st.markRect.left;
    for (int y = 2; y < h - 2; ++y) {
        const int dist = std::abs(y - h / 2);
        const int half = std::max(1, dist * (w - 4) / h);
        const RECT line{st.markRect.left + w / 2 - half, st.markRect.top + y, st.markRect.left + w / 2 + half,
                        st.markRect.top + y + 1};
        raster::Fill(buf, line, buf.Bounds(), 0xFFFFFFFFu);
    }
}

void HideWaitMark(CursorState& st) {
    Screen& screen = Screen::Instance();
    auto lock = screen.Lock();
    if (st.generation != screen.Generation() || st.saved.empty())
        return; // the screen was resized meanwhile: nothing of the old frame to put back
    const PixelBuffer buf = screen.Buffer();
    const int w = st.markRect.right - st.markRect.left;
    size_t i = 0;
    for (int y = st.markRect.top; y < st.markRect.bottom; ++y, i += static_cast<size_t>(w))
        std::copy_n(st.saved.data() + i, w, reinterpret_cast<uint16_t*>(buf.Row(y)) + st.markRect.left);
    st.saved.clear();
}

} // namespace

HCURSOR LoadCursor(HINSTANCE, LPCWSTR name) {
    if (name == IDC_ARROW || name == IDC_WAIT)
        return CursorOf(name);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    CursorState& st = State();
    HCURSOR old;
    {
        std::lock_guard lock(st.mu);
        old = st.current;
        if (old == cursor)
            return old;
        st.current = cursor;
        if (old == CursorOf(IDC_WAIT))
            HideWaitMark(st);
        if (cursor == CursorOf(IDC_WAIT))
            ShowWaitMark(st);
    }
    WindowServer::Instance().Present();
    return old;
}

HCURSOR GetCursor() {
    CursorState& st = State();
    std::lock_guard lock(st.mu);
    return st.current;
}
