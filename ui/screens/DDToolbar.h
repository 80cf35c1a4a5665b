// A row of image buttons drawn by a panel, with a pin button that folds the row away. Subclasses
// make the buttons.
#pragma once

#include "platform/gfx/DirectDraw.h"
#include "ui/screens/DDControl.h"
#include "ui/screens/DDToolbarPinBtn.h"

#include <memory>
#include <vector>

class DDAnimation;
class DDrawPanel;

class DDToolbar {
public:
    // Animation kinds the bar runs.
    static constexpr int kKindShow = 0;
    static constexpr int kKindFold = 1;
    // Image id and name of the spinner frames.
    static constexpr int kLoadingImageId = 2026;
    static constexpr char16_t kLoadingImageName[] = u"loading.png";

    DDToolbar() = default;
    virtual ~DDToolbar();
    DDToolbar(const DDToolbar&) = delete;
    DDToolbar& operator=(const DDToolbar&) = delete;

    // Makes the buttons on the image strip; mode 1 covers the owner's draw rectangle.
    bool Create(DDrawPanel* owner, int mode, DDSurfacePtr strip, DDSurfacePtr loading);
    // Makes the buttons (AddButton, SetPinButton, SetDefaultButton); returns the pin's rectangle.
    virtual RECT CreateButtons() { return RECT{}; }
    void DestroyButtons();
    // The display changed size: the pin and spinner follow the right edge.
    void Move(int dx, int dy);

    int GetSelectedId() const;
    void SelectDefault();
    bool SelectById(int id);
    void SetCollapsed(bool collapsed);
    bool IsCollapsed() const { return collapsed_; }

    void Draw(DirectDrawSurface* surface);
    bool OnLButtonDown(int x, int y);
    // Slides the selection to the button under the pen; true when it changed.
    bool OnMouseMove(int x, int y);
    // True when a button (or the pin) was clicked; the selected button is the one under the pen.
    bool OnLButtonUp(int x, int y);
    // Ends a press that cannot click (a box took the pen, or it was let go away from the bar):
    // every button and the pin show what they showed before it, the selection included.
    void CancelPress();
    void OnAnimationStep(DirectDrawSurface* surface, DDAnimation* animation);

    bool IsAnimating() const { return animating_; }
    void SetAnimating(bool on) { animating_ = on; }
    bool IsPressed() const { return pressed_; }
    const RECT& GetRect() const { return rect_; }
    void SetRect(const RECT& rect) { rect_ = rect; }
    int GetHeight() const { return height_; }
    const RECT& GetSpinnerRect() const { return spinnerRect_; }
    int GetSpinnerFrame() const { return spinnerFrame_; }
    DDControl* GetSelected() const { return selected_; }
    DDControl* GetLastSelected() const { return lastSelected_; }
    DDToolbarPinBtn* GetPinButton() const { return pin_.get(); }
    size_t GetButtonCount() const { return buttons_.size(); }
    DDControl* GetButton(size_t index) const { return buttons_.at(index).get(); }
    const DDSurfacePtr& GetStrip() const { return strip_; }
    const DDSurfacePtr& GetLoadingSurface() const { return loading_; }

protected:
    DDControl* AddButton(std::unique_ptr<DDControl> button);
    DDToolbarPinBtn* SetPinButton(std::unique_ptr<DDToolbarPinBtn> pin);
    void SetDefaultButton(DDControl* button) { default_ = button; }
    DDControl* FindButton(int id) const;

private:
    struct BrushDeleter {
        void operator()(GdiBrush* brush) const;
    };
    bool IsButton(const DDControl* control) const;
    int PinWidth() const;
    void DrawUnderline(HDC hdc) const;
    void DrawSpinner(DirectDrawSurface* surface, DDAnimation* animation);
    void SlideTo(int x, int y, bool& changed);

    DDrawPanel* owner_ = nullptr;
    DDSurfacePtr strip_;
    DDSurfacePtr loading_;
    RECT rect_{};
    RECT spinnerRect_{};
    int height_ = 0;
    std::unique_ptr<GdiBrush, BrushDeleter> brush_;
    bool collapsed_ = false;
    bool animating_ = false;
    bool pressed_ = false;
    int spinnerFrame_ = 0;
    std::vector<std::unique_ptr<DDControl>> buttons_;
    std::unique_ptr<DDToolbarPinBtn> pin_;
    DDControl* selected_ = nullptr;
    DDControl* selectedBeforePress_ = nullptr;
    DDControl* lastSelected_ = nullptr;
    DDControl* default_ = nullptr;
};
