/*
 * Draws a panel in one of two looks. After SetTexts it draws a title bar, tiled from the
 * three-slice image in surface slot 1, with a title and subtitle. Otherwise it draws a framed
 * tooltip naming a tab section. SetSection and ShowSection fill the title from a section id
 * without changing the look. Texts are cut to their limits, and the panel only changes in width.
 */
#include "ui/screens/CViewTip.h"

#include "platform/kernel/Debug.h"
#include "resources/StringTable.h"
#include "ui/screens/DDDrawing.h"
#include "ui/screens/DDViewHost.h"

#include <algorithm>

namespace {

constexpr COLORREF kTitleText = 0xFFFFFF;
constexpr COLORREF kTooltipFill = 0x050505;
constexpr COLORREF kTooltipFrame = 0x989898;
constexpr COLORREF kTooltipText = 0xFFAC5B;
constexpr WORD kNoImageFill = 0x3186; // 0x303030 in RGB565

// At most `limit` UTF-16 units, never splitting a surrogate pair.
std::u16string Cut(std::u16string_view text, size_t limit) {
    if (text.size() <= limit)
        return std::u16string(text);
    // A cut that would end on a high surrogate drops it. For example, with limit 3 and a pair at
    // indexes 2 and 3, only 2 units are kept.
    size_t n = limit;
    if (n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF)
        --n;
    return std::u16string(text.substr(0, n));
}

int TextWidth(HDC hdc, std::u16string_view text) {
    SIZE size{};
    GetTextExtentPoint32(hdc, text.data(), static_cast<int>(text.size()), &size);
    return size.cx;
}

void DrawLine(HDC hdc, std::u16string_view text, RECT rect, UINT format) {
    DrawText(hdc, text.data(), static_cast<int>(text.size()), &rect,
             format | DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX);
}

// The text colour and a transparent background for one scope.
class TextStyle {
public:
    // Keeps the previous colour and mode so the destructor can restore them.
    TextStyle(HDC hdc, COLORREF color)
        : hdc_(hdc), color_(SetTextColor(hdc, color)), mode_(SetBkMode(hdc, TRANSPARENT)) {}
    ~TextStyle() {
        SetTextColor(hdc_, color_);
        SetBkMode(hdc_, mode_);
    }
    TextStyle(const TextStyle&) = delete;
    TextStyle& operator=(const TextStyle&) = delete;

private:
    HDC hdc_;
    COLORREF color_;
    int mode_;
};

} // namespace

CViewTip::CViewTip(DDViewHost* owner) : DDrawPanel(owner) {}

CViewTip::~CViewTip() {
    DebugTrace(u"CViewTip::~CViewTip. \n");
}

bool CViewTip::Create(int left, int top, int right, int bottom) {
    if (!DDrawPanel::Create(left, top, right, bottom))
        return false;
    // The title-bar image goes into slot 1 only once; a later Create keeps the one already loaded.
    if (owner_ && !GetSurface(1))
        SetSurface(owner_->LoadImageSurface(kImageId, kImageName, kImageBackground), 1);
    return true;
}

void CViewTip::Resize(DDSurfacePtr shared, int dx, int /*dy*/) {
    // dy is dropped, so the height stays as created.
    DDrawPanel::Resize(std::move(shared), dx, 0);
}

std::u16string CViewTip::SectionText(int id) {
    // Ids 0 to 2 and 4 to 7 have texts. Any other id, 3 included, gives an empty title.
    switch (id) {
    case 0:
        return LoadLocalizedString(IDS_TAB_NEWS_READER);
    case 1:
        return LoadLocalizedString(IDS_TAB_PODCAST_READER);
    case 2:
        return LoadLocalizedString(IDS_TAB_SYNCHED_FOLDER);
    case 4:
        return LoadLocalizedString(IDS_BACK);
    case 5:
        return LoadLocalizedString(IDS_TAB_WATCH_CONTENT);
    case 6:
        return LoadLocalizedString(IDS_TAB_PLAYLIST_CONTENT);
    case 7:
        return LoadLocalizedString(IDS_TAB_LIBRARY_CONTENT);
    default:
        return {};
    }
}

void CViewTip::SetTexts(std::u16string_view title, std::u16string_view subtitle) {
    title_ = Cut(title, kMaxTitle);
    subtitle_ = Cut(subtitle, kMaxSubtitle);
    textsSet_ = true;
    Redraw();
}

void CViewTip::SetSection(int id) {
    section_ = id;
    title_ = Cut(SectionText(id), kMaxTitle);
    // SetSection does not redraw; ShowSection does.
    subtitle_.clear();
}

void CViewTip::ShowSection(int id) {
    SetSection(id);
    Redraw();
}

void CViewTip::Draw() {
    DirectDrawSurface* surface = GetSurface().get();
    if (!drawable_ || !owner_ || !surface)
        return;
    // SetSection does not clear textsSet_, so after SetTexts a section change still draws as a
    // title bar.
    if (textsSet_)
        DrawTitleBar(owner_, surface, GetSurface(1).get(), drawRect_, title_, subtitle_);
    else
        DrawTooltip(surface);
}

void CViewTip::DrawTitleBar(DDViewHost* owner, DirectDrawSurface* surface, DirectDrawSurface* image,
                            const RECT& rect, std::u16string_view title, std::u16string_view subtitle) {
    if (!owner || !surface || rect.right <= rect.left || rect.bottom <= rect.top)
        return;
    // The image holds three slices, each a third of Scale(48) wide: a left cap, a middle tile and
    // a right cap.
    const int slice = owner->Scale(48) / 3;
    const int height = owner->Scale(50);
    if (image && slice > 0) {
        const int bottom = rect.top + height;
        auto piece = [&](int sliceIndex, int left, int right) {
            if (right <= left)
                return;
            RECT src{sliceIndex * slice, 0, sliceIndex * slice + (right - left), height};
            RECT dst{left, rect.top, right, bottom};
            owner->Blt(surface, &dst, image, &src, DDBLT_WAIT);
        };
        // For example, with a slice of 16 and a 100-wide rect at 0: the left cap covers 0 to 16,
        // middle tiles run from 16 to 32 and on to a last 4-wide piece from 80 to 84, and the
        // right cap covers 84 to 100.
        const int middleEnd = std::max<int>(rect.left + slice, rect.right - slice);
        piece(0, rect.left, std::min<int>(rect.left + slice, rect.right));
        for (int x = rect.left + slice; x < middleEnd; x += slice)
            piece(1, x, std::min(x + slice, middleEnd));
        // A rect no wider than one slice gets only a clipped left cap and no right cap.
        if (rect.right - slice > rect.left)
            piece(2, rect.right - slice, rect.right);
    } else {
        // Without the image, or when the slice is zero, the whole rect is filled flat.
        FillSurface(surface, rect, kNoImageFill);
    }

    HDC hdc = nullptr;
    if (surface->GetDC(&hdc) != DD_OK)
        return;
    {
        TextStyle style(hdc, kTitleText);
        const int margin = owner->Scale(8);
        RECT inner{rect.left + margin, rect.top, rect.right - margin, rect.top + height};
        // Title and subtitle are joined and cut to the title limit. When the result fits, it is
        // centred as one line.
        const std::u16string joined = Cut(std::u16string(title) + std::u16string(subtitle), kMaxTitle);
        if (TextWidth(hdc, joined) <= inner.right - inner.left) {
            DrawLine(hdc, joined, inner, DT_CENTER);
        } else {
            // The counts stay readable: the subtitle keeps its width and the title gives way.
            const int subWidth = std::min<int>(TextWidth(hdc, subtitle), inner.right - inner.left);
            RECT sub{inner.right - subWidth, inner.top, inner.right, inner.bottom};
            DrawLine(hdc, subtitle, sub, DT_RIGHT);
            RECT main{inner.left, inner.top, sub.left, inner.bottom};
            DrawLine(hdc, title, main, DT_CENTER | DT_END_ELLIPSIS);
        }
    }
    surface->ReleaseDC(hdc);
}

void CViewTip::DrawTooltip(DirectDrawSurface* surface) {
    HDC hdc = nullptr;
    if (surface->GetDC(&hdc) != DD_OK)
        return;
    const RECT& r = drawRect_;
    // A dark fill, then a one-pixel frame drawn one pixel inside the edge as four thin rects. A
    // rect too small for it gets no frame.
    FillSolidRect(hdc, r, kTooltipFill);
    const RECT frame{r.left + 1, r.top + 1, r.right - 1, r.bottom - 1};
    if (frame.right > frame.left && frame.bottom > frame.top) {
        FillSolidRect(hdc, RECT{frame.left, frame.top, frame.right, frame.top + 1}, kTooltipFrame);
        FillSolidRect(hdc, RECT{frame.left, frame.bottom - 1, frame.right, frame.bottom}, kTooltipFrame);
        FillSolidRect(hdc, RECT{frame.left, frame.top, frame.left + 1, frame.bottom}, kTooltipFrame);
        FillSolidRect(hdc, RECT{frame.right - 1, frame.top, frame.right, frame.bottom}, kTooltipFrame);
    }
    {
        TextStyle style(hdc, kTooltipText);
        const int margin = owner_->Scale(8);
        // Only the title is drawn, centred between the margins, with an ellipsis when too long.
        DrawLine(hdc, title_, RECT{r.left + margin, r.top, r.right - margin, r.bottom},
                 DT_CENTER | DT_END_ELLIPSIS);
    }
    surface->ReleaseDC(hdc);
}
