// Shows the screen in an SDL2 window on the host's display and turns host input into screen input.
#pragma once

#include "platform/window/Screen.h"

#include <memory>

class SdlPresenter final : public ScreenPresenter {
public:
    // Null when there is no display ($DISPLAY and $WAYLAND_DISPLAY unset) or SDL cannot start.
    static std::unique_ptr<SdlPresenter> Open(const char* title, int width, int height);
    ~SdlPresenter() override;

    const char* Name() const override { return "sdl"; }
    bool ThreadBound() const override { return true; }
    void Present(const PixelBuffer& frame) override;
    void Resize(int width, int height) override;
    bool PumpInput(const std::function<void(const ScreenInput&)>& sink) override;
    bool ReadBack(std::vector<uint32_t>& pixels, int& width, int& height) override;
    bool ReadClipboard(bool primary, std::u16string& text) override;
    bool WriteClipboard(bool primary, const std::u16string& text) override;
    void Raise() override;

private:
    SdlPresenter() = default;
    struct Impl;
    std::unique_ptr<Impl> impl_;
};
