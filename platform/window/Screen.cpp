/*
 * Keeps the program's one screen: an RGB565 pixel store sized by the mode, shown by a presenter,
 * which is in memory until OpenDisplayPresenter opens an SDL window. Members take the screen's
 * lock. With a thread-bound presenter, Resize, Present and RaiseHostWindow called from another
 * thread only set pending flags: Present and Resize are carried out at the presenter thread's next
 * present or PumpInput, and the raise only at its next PumpInput. Resize and input hooks are
 * copied under the lock and run after it is released. An overlay draws over a copy of the pixels
 * at each present and leaves the store unchanged.
 */
#include "platform/window/Screen.h"

#include "platform/gfx/PngImage.h"
#include "platform/window/SdlPresenter.h"

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Keeps the last presented frame, so tests and screenshots see what a user would have seen.
class MemoryPresenter final : public ScreenPresenter {
public:
    const char* Name() const override { return "memory"; }
    bool ThreadBound() const override { return false; }
    // Copies row by row through Row(y), so a frame whose stride is wider than its pixels still
    // packs into frame_ without gaps.
    void Present(const PixelBuffer& frame) override {
        width_ = frame.width;
        height_ = frame.height;
        frame_.resize(static_cast<size_t>(width_) * height_);
        const size_t rowBytes = static_cast<size_t>(width_) * sizeof(uint16_t);
        for (int y = 0; y < height_; ++y)
            std::memcpy(frame_.data() + static_cast<size_t>(y) * width_, frame.Row(y), rowBytes);
    }
    void Resize(int, int) override {}
    bool PumpInput(const std::function<void(const ScreenInput&)>&) override { return true; }
    bool ReadBack(std::vector<uint32_t>& pixels, int& width, int& height) override {
        if (frame_.empty())
            return false;
        width = width_;
        height = height_;
        pixels.resize(frame_.size());
        for (size_t i = 0; i < frame_.size(); ++i)
            pixels[i] = raster::From565(frame_[i]);
        return true;
    }

private:
    std::vector<uint16_t> frame_;
    int width_ = 0;
    int height_ = 0;
};

// Succeeds only when the whole text is a number: "12a" and "" both fail.
template <class T> bool ParseInt(std::string_view s, T& out) {
    const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc{} && p == s.data() + s.size();
}

} // namespace

// "640x480@192" gives 640, 480 and 192 dpi. Without '@', the smaller side picks the dpi: "320x240"
// gives 96 and "800x600" gives 192. On failure out is left unchanged.
bool ParseScreenMode(std::string_view text, ScreenMode& out) {
    const size_t x = text.find('x');
    if (x == std::string_view::npos)
        return false;
    const size_t at = text.find('@');
    ScreenMode m;
    // Without '@' the height runs to the end of the text.
    if (!ParseInt(text.substr(0, x), m.width) ||
        !ParseInt(text.substr(x + 1, at == std::string_view::npos ? std::string_view::npos : at - x - 1),
                  m.height))
        return false;
    if (at != std::string_view::npos) {
        if (!ParseInt(text.substr(at + 1), m.dpi))
            return false;
    } else {
        m.dpi = std::min(m.width, m.height) < 480 ? 96 : 192;
    }
    if (m.width < 1 || m.height < 1 || m.width > 8192 || m.height > 8192 || m.dpi < 48 || m.dpi > 960)
        return false;
    out = m;
    return true;
}

Screen& Screen::Instance() {
    static Screen screen;
    return screen;
}

Screen::Screen()
    : presenter_(std::make_unique<MemoryPresenter>()), presenterThread_(std::this_thread::get_id()) {
    if (const char* env = std::getenv("NUVRA_SCREEN"))
        ParseScreenMode(env, mode_); // a bad setting keeps the default
    pixels_.assign(static_cast<size_t>(mode_.width) * mode_.height, 0);
}

int Screen::Width() const {
    auto lock = Lock();
    return mode_.width;
}

int Screen::Height() const {
    auto lock = Lock();
    return mode_.height;
}

int Screen::Dpi() const {
    auto lock = Lock();
    return mode_.dpi;
}

unsigned Screen::Generation() const {
    auto lock = Lock();
    return generation_;
}

PixelBuffer Screen::Buffer() const {
    auto lock = Lock();
    PixelBuffer b;
    // Points straight into pixels_, so drawing through it changes the screen. Resize reassigns
    // pixels_ and raises the generation.
    b.origin = reinterpret_cast<BYTE*>(const_cast<uint16_t*>(pixels_.data()));
    b.width = mode_.width;
    b.height = mode_.height;
    // Two bytes per 565 pixel, with rows packed back to back.
    b.stride = static_cast<ptrdiff_t>(mode_.width) * 2;
    b.format = PixelFormat::Rgb565;
    return b;
}

void Screen::Resize(const ScreenMode& mode) {
    std::function<void(const ScreenMode&)> hook;
    {
        auto lock = Lock();
        mode_ = mode;
        ++generation_;
        pixels_.assign(static_cast<size_t>(mode.width) * mode.height, 0);
        // Off the presenter's thread only the store changes now; PresentNow resizes the presenter
        // from mode_ later.
        if (OnPresenterThread())
            presenter_->Resize(mode.width, mode.height);
        else
            presentPending_ = true; // the presenter's thread resizes at its next present
        // Copied so the hook runs unlocked and may call back into the screen.
        hook = resizeHook_;
    }
    if (hook)
        hook(mode);
}

std::function<void(const ScreenMode&)> Screen::SetResizeHook(std::function<void(const ScreenMode&)> hook) {
    auto lock = Lock();
    return std::exchange(resizeHook_, std::move(hook));
}

bool Screen::OpenDisplayPresenter(const char* title) {
    auto lock = Lock();
    // Opened at the current mode, and the calling thread becomes the one that presents and pumps
    // input.
    auto sdl = SdlPresenter::Open(title, mode_.width, mode_.height);
    if (!sdl)
        return false;
    presenter_ = std::move(sdl);
    presenterThread_ = std::this_thread::get_id();
    return true;
}

void Screen::UseMemoryPresenter() {
    auto lock = Lock();
    presenter_ = std::make_unique<MemoryPresenter>();
    presenterThread_ = std::this_thread::get_id();
    // The memory presenter has no host window that could be minimized.
    hostMinimized_ = false;
}

const char* Screen::PresenterName() const {
    auto lock = Lock();
    return presenter_->Name();
}

bool Screen::OnPresenterThread() const {
    // A presenter that is not bound to a thread accepts every thread.
    return !presenter_->ThreadBound() || std::this_thread::get_id() == presenterThread_;
}

// Runs with the lock held. Resizing each time applies a Resize made on another thread.
void Screen::PresentNow() {
    presentPending_ = false;
    presenter_->Resize(mode_.width, mode_.height);
    if (!overlay_) {
        presenter_->Present(Buffer());
        return;
    }
    // The overlay draws on a copy, so the next present starts again from the unmarked pixels.
    overlaid_ = pixels_;
    PixelBuffer frame = Buffer();
    frame.origin = reinterpret_cast<BYTE*>(overlaid_.data());
    overlay_(frame);
    presenter_->Present(frame);
}

void Screen::SetOverlay(std::function<void(const PixelBuffer&)> draw) {
    auto lock = Lock();
    overlay_ = std::move(draw);
}

void Screen::Present() {
    auto lock = Lock();
    if (!OnPresenterThread()) {
        presentPending_ = true;
        return;
    }
    PresentNow();
}

bool Screen::PumpInput() {
    std::vector<ScreenInput> events;
    bool alive = true;
    std::function<void(const ScreenInput&)> hook;
    {
        auto lock = Lock();
        // Off the presenter's thread there is nothing to pump; true keeps the caller's loop
        // running.
        if (!OnPresenterThread())
            return true;
        if (presentPending_)
            PresentNow();
        if (std::exchange(raisePending_, false))
            presenter_->Raise();
        alive = presenter_->PumpInput([&](const ScreenInput& e) {
            // Kept up to date from the events themselves, so the minimized state follows the host
            // window.
            if (e.kind == ScreenInput::Kind::Minimize || e.kind == ScreenInput::Kind::Restore)
                hostMinimized_ = e.kind == ScreenInput::Kind::Minimize;
            events.push_back(e);
        });
        hook = inputHook_;
    }
    // The hook runs unlocked: routing input may draw and present.
    if (hook)
        for (const auto& e : events)
            hook(e);
    return alive;
}

void Screen::RaiseHostWindow() {
    auto lock = Lock();
    if (!OnPresenterThread()) {
        raisePending_ = true;
        return;
    }
    raisePending_ = false;
    presenter_->Raise();
}

void Screen::SetInputHook(std::function<void(const ScreenInput&)> hook) {
    auto lock = Lock();
    inputHook_ = std::move(hook);
}

bool Screen::ReadPresented(std::vector<uint32_t>& pixels, int& width, int& height) {
    auto lock = Lock();
    return presenter_->ReadBack(pixels, width, height);
}

bool Screen::SaveScreenPng(const std::filesystem::path& path) {
    std::vector<uint32_t> pixels;
    int w = 0, h = 0;
    if (!ReadPresented(pixels, w, h))
        return false;
    return WritePng(path, pixels, w, h);
}

// False when no presenter exists or the presenter cannot reach a clipboard.
bool Screen::ReadHostClipboard(bool primary, std::u16string& text) {
    std::lock_guard lock(mutex_);
    return presenter_ && presenter_->ReadClipboard(primary, text);
}

bool Screen::WriteHostClipboard(bool primary, const std::u16string& text) {
    std::lock_guard lock(mutex_);
    return presenter_ && presenter_->WriteClipboard(primary, text);
}
