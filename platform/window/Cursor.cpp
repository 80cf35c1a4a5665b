#include "platform/window/Cursor.h"

#include "platform/window/Screen.h"
#include "platform/window/WindowServer.h"

#include <algorithm>
#include <mutex>

namespace {

HCURSOR CursorOf(LPCWSTR id) {
    return reinterpret_cast<HCURSOR>(const_cast<char16_t*>(id));
}

struct CursorState {
    std::mutex mu;
    HCURSOR current = CursorOf(IDC_ARROW);
    int hidden = 0; // boxes waiting for an answer
};

CursorState& State() {
    static CursorState* const state = new CursorState;
    return *state;
}

// An hourglass in the middle of the frame: two triangles meeting in the middle, white on dark.
void DrawWaitMark(const PixelBuffer& buf) {
    const int size = std::max(16, Screen::Instance().Dpi() / 4);
    const int cx = buf.width / 2, cy = buf.height / 2;
    const RECT mark =
        raster::Intersect(RECT{cx - size / 2, cy - size / 2, cx + size / 2, cy + size / 2}, buf.Bounds());
    raster::Fill(buf, mark, buf.Bounds(), 0xFF202020u);
    const int h = mark.bottom - mark.top, w = mark.right - mark.left;
    for (int y = 2; y < h - 2; ++y) {
        const int dist = std::abs(y - h / 2);
        const int half = std::max(1, dist * (w - 4) / h);
        const RECT line{mark.left + w / 2 - half, mark.top + y, mark.left + w / 2 + half, mark.top + y + 1};
        raster::Fill(buf, line, buf.Bounds(), 0xFFFFFFFFu);
    }
}

// Over the presented frames only: what windows paint while it shows stays theirs.
void ShowMark(const CursorState& st) {
    const bool wait = st.current == CursorOf(IDC_WAIT) && st.hidden == 0;
    Screen::Instance().SetOverlay(wait ? DrawWaitMark : nullptr);
}

// Changes the state under its lock, then shows the frame with the mark as it now stands.
template <class Change> void Update(Change change) {
    CursorState& st = State();
    {
        std::lock_guard lock(st.mu);
        change(st);
        ShowMark(st);
    }
    WindowServer::Instance().Present();
}

} // namespace

HCURSOR LoadCursor(HINSTANCE, LPCWSTR name) {
    if (name == IDC_ARROW || name == IDC_WAIT)
        return CursorOf(name);
    return nullptr;
}

HCURSOR SetCursor(HCURSOR cursor) {
    if (GetCursor() == cursor)
        return cursor;
    HCURSOR old = nullptr;
    Update([&](CursorState& st) {
        old = st.current;
        st.current = cursor;
    });
    return old;
}

HCURSOR GetCursor() {
    CursorState& st = State();
    std::lock_guard lock(st.mu);
    return st.current;
}

WaitMarkHidden::WaitMarkHidden() {
    Update([](CursorState& st) { ++st.hidden; });
}

WaitMarkHidden::~WaitMarkHidden() {
    Update([](CursorState& st) { --st.hidden; });
}
