// The start-up screen: the logo on a gradient with the version below it and a spinner that runs
// until the start-up work is done.
#pragma once

#include "platform/gfx/Gdi.h"
#include "ui/screens/DDrawPanel.h"

#include <string>

class CViewStartup : public DDrawPanel {
public:
    static constexpr int kLogoId = 2027;
    static constexpr char16_t kLogoName[] = u"act_logo.png";
    static constexpr int kSpinnerId = 2043;
    static constexpr char16_t kSpinnerName[] = u"startup_loading.png";
    static constexpr int kSpinnerFrames = 10;
    // The looping animation: one loop of ticks between checks for the end of the start-up work.
    static constexpr int kLoopFrames = 30;
    static constexpr int kAnimationKind = 3;
    static constexpr COLORREF kGradientTop = 0xFDCD0B;
    static constexpr COLORREF kGradientBottom = 0x764701;

    explicit CViewStartup(DDViewHost* owner = nullptr);
    ~CViewStartup() override;

    // Also makes the spinner's save surface; false without it.
    bool Create(int left, int top, int right, int bottom) override;
    bool LoadImages() override;
    void ReleaseImages() override;
    void Draw() override;
    void OnAnimationStep(DDAnimation* animation) override;
    void Resize(DDSurfacePtr shared, int dx, int dy) override;

    void StartAnimation();
    void SetLoading(bool loading) { loading_ = loading; }
    bool IsLoading() const { return loading_; }

    const std::u16string& GetProductName() const { return productName_; }
    const std::u16string& GetVersionText() const { return versionText_; }
    RECT GetLogoRect() const { return logoRect_; }
    RECT GetSpinnerRect() const { return spinnerRect_; }
    // 1 to 10 once the spinner ran, 0 before.
    int GetSpinnerFrame() const { return frame_; }

private:
    bool Layout();
    void DrawSpinnerFrame();

    std::u16string productName_;
    std::u16string versionText_;
    RECT logoRect_{};
    RECT spinnerRect_{};
    HBITMAP logo_ = nullptr; // both in the view manager's image cache
    HBITMAP spinner_ = nullptr;
    bool loading_ = false;
    int textHeight_ = 0;
    int frame_ = 0;
    bool saved_ = false;
};
