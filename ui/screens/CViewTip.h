// The title bar above the entry lists, and the tab bar's section tooltip: one line of white text on
// the title-bar image, or, for the tooltip, the name of the held tab in a framed box.
#pragma once

#include "ui/screens/DDrawPanel.h"

#include <string>
#include <string_view>

class CViewTip : public DDrawPanel {
public:
    static constexpr int kImageId = 2030;
    static constexpr char16_t kImageName[] = u"tipbar.png";
    static constexpr COLORREF kImageBackground = 0x303030;
    static constexpr size_t kMaxTitle = 255;
    static constexpr size_t kMaxSubtitle = 49;

    explicit CViewTip(DDViewHost* owner = nullptr);
    ~CViewTip() override;

    // Takes the title-bar image, which it keeps for its lifetime.
    bool Create(int left, int top, int right, int bottom) override;
    void Draw() override;
    // A bar of fixed height: a display change moves only its right edge.
    void Resize(DDSurfacePtr shared, int dx, int dy) override;

    // The title bar's texts (cut to 255 and 49 characters); drawn at once.
    void SetTexts(std::u16string_view title, std::u16string_view subtitle);
    // The tooltip's section: the name of the tab button `id`, nothing for other ids.
    void SetSection(int id);
    void ShowSection(int id);

    int GetSection() const { return section_; }
    const std::u16string& GetTitle() const { return title_; }
    const std::u16string& GetSubtitle() const { return subtitle_; }
    bool HasTexts() const { return textsSet_; }
    const DDSurfacePtr& GetBarImage() const { return GetSurface(1); }

    // The tab button's tooltip text; empty for other ids.
    static std::u16string SectionText(int id);
    // The title-bar look into `rect` of `surface`: the image's three slices, then the texts.
    static void DrawTitleBar(DDViewHost* owner, DirectDrawSurface* surface, DirectDrawSurface* image,
                             const RECT& rect, std::u16string_view title, std::u16string_view subtitle);

private:
    void DrawTooltip(DirectDrawSurface* surface);

    int section_ = -1;
    std::u16string title_;
    std::u16string subtitle_;
    bool textsSet_ = false;
};
